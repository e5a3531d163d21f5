// Mouse and keyboard input of the tree widget: hit testing, button presses and releases,
// double clicks, the wheel, and key and focus events handed to the tree's keyboard handling.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdlib>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum THitPosition;
using enum TShiftStateItem;
using enum TVTSelectionOption;
using enum TVTMiscOption;
using enum TVTPaintOption;

namespace {

// The toolkit's modifier bits the messages carry are Qt's.
static_assert(ToolkitShiftModifier == Qt::ShiftModifier && ToolkitControlModifier == Qt::ControlModifier &&
              ToolkitAltModifier == Qt::AltModifier && ToolkitMetaModifier == Qt::MetaModifier);
TShiftState ShiftStateOf(uint32_t QtModifiers) { return ShiftStateOfModifiers(QtModifiers); }
uint32_t ShiftOfModifiers(Qt::KeyboardModifiers Modifiers) { return static_cast<uint32_t>(Modifiers.toInt()); }

// Qt's key as the virtual-key number the keyboard handling compares.
uint16_t VirtualKeyOf(int Key) {
  switch (Key) {
    case Qt::Key_Backspace: return VK::Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own, Key_Backtab. Both become Tab, and the Shift itself
    // reaches the keyboard handling through the separate shift state.
    case Qt::Key_Backtab: return VK::Tab;
    case Qt::Key_Escape: return VK::Escape;
    case Qt::Key_Space: return VK::Space;
    case Qt::Key_PageUp: return VK::Prior;
    case Qt::Key_PageDown: return VK::Next;
    case Qt::Key_End: return VK::End;
    case Qt::Key_Home: return VK::Home;
    case Qt::Key_Left: return VK::Left;
    case Qt::Key_Up: return VK::Up;
    case Qt::Key_Right: return VK::Right;
    case Qt::Key_Down: return VK::Down;
    case Qt::Key_Menu: return VK::Apps;
    case Qt::Key_F1: return VK::F1;
    default: break;
  }
  // Letters, digits and the ASCII operators carry their character codes, except the characters
  // whose codes are navigation or menu keys ('!' to '(' and ']'): those are plain typed text.
  if ((Key >= VK::Prior && Key <= VK::Down) || Key == VK::Apps) return 0xFF;
  // Qt numbers letters by their capitals, so 'a' and 'A' both give 0x41; the case shows only in
  // the event's text, which keyPressEvent reads for the search.
  if (Key >= 0x20 && Key < 0x7F) return static_cast<uint16_t>(Key);
  return 0xFF;  // no virtual key of its own: a character key when it typed text
}

Qt::CursorShape QtCursorOf(TCursor Cursor) {
  switch (Cursor) {
    case TCursor::crHSplit: return Qt::SplitHCursor;
    case TCursor::crVSplit: return Qt::SplitVCursor;
    case TCursor::crDrag: return Qt::DragMoveCursor;
    case TCursor::crHandPoint: return Qt::PointingHandCursor;
    case TCursor::crDefault:
    case TCursor::crArrow: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

// ---- Hit testing ---------------------------------------------------------------------------------

void TVetraTreeControl::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo) {
  // HandleMouseDown passes the same THitInfo again for a second test, so the results of an earlier
  // one must go first: much of what follows adds positions to the set instead of replacing it.
  HitInfo = THitInfo{};
  const bool headerVisible = FHeader.Options().Contains(TVTHeaderOption::hoVisible);
  const int32_t headerHeight = headerVisible ? FHeader.Height() : 0;
  // The limits are the larger of window and content, so blank space beside a narrow tree or below
  // a short one is not "outside". It goes on to the node lookup and ends as hiNowhere there if no
  // row is found.
  if (X < 0) HitInfo.HitPositions.Include(hiToLeft);
  else if (X > std::max(ClientWidth(), GetRangeX())) HitInfo.HitPositions.Include(hiToRight);
  if (Y < headerHeight) HitInfo.HitPositions.Include(hiAbove);
  else if (Y > std::max(headerHeight + ClientHeight(), GetRangeY())) HitInfo.HitPositions.Include(hiBelow);
  TVetraTreeColumns& columns = FHeader.Columns();
  // From client to tree coordinates. Fixed columns do not scroll sideways, so X is shifted only
  // beyond them. The vertical offset is zero or negative when scrolled down: with a header of 20
  // and an offset of -100, a client Y of 50 becomes 50 - (20 - 100) = 130.
  if (Relative) {
    if (X >= columns.GetVisibleFixedWidth()) X += GetEffectiveOffsetX();
    Y -= headerHeight + GetOffsetY();
  }
  HitInfo.HitPoint = {X, Y};
  // A point outside carries its converted HitPoint, but its node and column stay at their
  // defaults.
  if (!HitInfo.HitPositions.Empty()) return;

  int32_t top = 0;
  HitInfo.HitNode = InternalGetNodeAt(X, Y, false, top);
  if (HitInfo.HitNode == nullptr) {
    HitInfo.HitPositions = {hiNowhere};
    return;
  }
  // The tests below read the node's child flag and check type, which a node that was not
  // initialized yet may still lack.
  if (!HitInfo.HitNode->States.Contains(vsInitialized)) InitNode(HitInfo.HitNode);

  int32_t right = 0;
  if (FHeader.UseColumns()) {
    int32_t left = 0;
    int32_t columnRight = 0;
    HitInfo.HitColumn = columns.GetColumnAndBounds({X, Y}, left, columnRight, false);
    if (HitInfo.HitColumn > NoColumn && FOptions.AutoOptions().Contains(TVTAutoOption::toAutoSpanColumns)) {
      // An empty cell belongs to the nearest filled cell on its left. With widths 100, 50 and 60
      // and only column 0 filled, a hit in column 2 starts with left = 150 and walks back over 50
      // and 100 to column 0 with left = 0. If no cell on the left is filled, the walk stops at the
      // first visible column.
      const TColumnIndex original = HitInfo.HitColumn;
      while (HitInfo.HitColumn > NoColumn && ColumnIsEmpty(HitInfo.HitNode, HitInfo.HitColumn)) {
        const TColumnIndex previous = columns.GetPreviousVisibleColumn(HitInfo.HitColumn);
        if (previous <= NoColumn) break;
        HitInfo.HitColumn = previous;
        left -= columns[previous].Width();
      }
      // The extension to the right starts from the column first hit, because columnRight is that
      // column's edge; starting from the column found by the walk would add the columns in between
      // twice.
      for (TColumnIndex next = columns.GetNextVisibleColumn(original);
           next > NoColumn && ColumnIsEmpty(HitInfo.HitNode, next); next = columns.GetNextVisibleColumn(next))
        columnRight += columns[next].Width();
    }
    // From here on X counts from the cell's left edge and right is the cell's width, including the
    // empty cells it spans. HitPoint keeps the tree coordinates.
    right = columnRight - left;
    X -= left;
  } else {
    // Without columns the whole row is one cell, as wide as the window or the content, and X stays
    // as it is.
    HitInfo.HitColumn = NoColumn;
    right = std::max(ClientWidth(), GetRangeX());
  }
  // To the side of all columns the position is hiNowhere, yet HitNode stays set to the row at that
  // height. Callers must therefore test the positions and not just the node.
  if (HitInfo.HitColumn == InvalidColumn) {
    HitInfo.HitPositions = {hiNowhere};
    return;
  }
  HitInfo.HitPositions = {hiOnItem};
  if (FOptions.MiscOptions().Contains(toNodeHeightResize)) {
    const TRect r = GetDisplayRect(HitInfo.HitNode, HitInfo.HitColumn, false);
    // The display rectangle is in client coordinates, below the header strip; Y is in tree
    // coordinates.
    const int32_t rowTop = r.Top - headerHeight - GetOffsetY();
    const int32_t rowBottom = r.Bottom - headerHeight - GetOffsetY();
    // For a row from 100 to 118, Y up to 101 is the upper edge and Y from 115 on is the lower one.
    // On a very low row where the two zones meet, the upper one wins. Both are added to hiOnItem,
    // and the part of the cell is still worked out below.
    if (Y <= rowTop + 1) HitInfo.HitPositions.Include(hiUpperSplitter);
    else if (Y >= rowBottom - 3) HitInfo.HitPositions.Include(hiLowerSplitter);
  }
  // A column's own alignment and reading direction take precedence; the tree's settings apply only
  // when no column was hit.
  const bool columnShown = HitInfo.HitColumn > NoColumn;
  const TAlignment alignment = columnShown ? columns[HitInfo.HitColumn].Alignment() : FAlignment;
  const bool rightToLeft =
      columnShown ? columns[HitInfo.HitColumn].UseRightToLeftReading() : BiDiMode() != TBiDiMode::bdLeftToRight;
  if (rightToLeft)
    DetermineHitPositionRTL(HitInfo, X, right, alignment);
  else
    DetermineHitPositionLTR(HitInfo, X, right, alignment);
}

// Width of the indentation before a row's content, which exists in the main column only. With an
// indent of 18, a node at level 2 takes 36 pixels, or 54 with toShowRoot, which adds a step for
// the root's lines and buttons. With toFixedIndent it is one step at every level.
int32_t TVetraTreeControl::HitIndentWidth(PVetraNode Node, bool MainColumn) const {
  if (!MainColumn) return 0;
  const TVTPaintOptions& paint = FOptions.PaintOptions();
  if (paint.Contains(toFixedIndent)) return static_cast<int32_t>(FIndent);
  const int32_t level = static_cast<int32_t>(GetNodeLevel(Node)) + (paint.Contains(toShowRoot) ? 1 : 0);
  return static_cast<int32_t>(FIndent) * level;
}

// The mirror of the left-to-right test: the indentation, check box and images lie on the right
// of the cell and are counted leftwards from its right edge.
void TVetraTreeControl::DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                                TAlignment Alignment) {
  PVetraNode node = HitInfo.HitNode;
  const TColumnIndex column = HitInfo.HitColumn;
  const bool mainColumn = column == FHeader.MainColumn() || !FHeader.UseColumns();
  // Right becomes the inner edge of the indentation and then moves left past each part of the
  // cell; the first part whose edge lies left of Offset is the hit. The order must match the order
  // in which the parts stand in the cell.
  Right -= HitIndentWidth(node, mainColumn);
  if (Offset >= Right) {
    // The button sits in the indentation step next to the content. With a cell of 200 and an
    // indentation of 36 in steps of 18, Right is 164: offsets 164 to 182 hit the button of a node
    // with children, and those beyond are plain indentation.
    if (FOptions.PaintOptions().Contains(toShowButtons) && node->States.Contains(vsHasChildren)) {
      if (Offset <= Right + static_cast<int32_t>(FIndent)) HitInfo.HitPositions.Include(hiOnItemButton);
      if (Offset <= Right + GetButtonSize().cx) HitInfo.HitPositions.Include(hiOnItemButtonExact);
    }
    if (!HitInfo.HitPositions.Contains(hiOnItemButton) && !HitInfo.HitPositions.Contains(hiOnItemButtonExact))
      HitInfo.HitPositions.Include(hiOnItemIndent);
    return;
  }
  Right -= FMargin;
  if (mainColumn && FOptions.MiscOptions().Contains(toCheckSupport) && HasCheckImages() &&
      node->CheckType != TCheckType::ctNone)
    Right -= GetRealCheckImagesWidth() + 2;
  if (mainColumn && Offset > Right) {
    // Assigning the set anew drops a splitter position found earlier, so a press on the check box
    // near the row's edge is not taken for a change of the row height.
    HitInfo.HitPositions = {hiOnItem};
    if (node->CheckType != TCheckType::ctNone) HitInfo.HitPositions.Include(hiOnItemCheckbox);
    return;
  }
  // State image, normal image and text follow each other. An image the node does not have takes no
  // room, and each one present takes its width plus a gap of 2 pixels.
  if (FStateImages != nullptr && HasImage(node, TVTImageKind::ikState, column)) {
    Right -= GetRealStateImagesWidth() + 2;
    if (Offset > Right) {
      HitInfo.HitPositions.Include(hiOnStateIcon);
      return;
    }
  }
  if (FImages != nullptr && HasImage(node, TVTImageKind::ikNormal, column)) {
    Right -= GetNodeImageSize(node).cx + 2;
    if (Offset > Right) {
      HitInfo.HitPositions.Include(hiOnNormalIcon);
      return;
    }
  }
  const int32_t textWidth = DoGetNodeWidth(node, column);
  // Text wider than the room left for it fills that room whatever the alignment, so no side of it
  // can be hit.
  if (Right < textWidth) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  switch (ChangeBiDiModeAlignment(Alignment)) {
    case TAlignment::taRightJustify:
      HitInfo.HitPositions.Include(Offset < Right - textWidth ? hiOnItemLeft : hiOnItemLabel);
      break;
    case TAlignment::taCenter: {
      // The text is centred between 0 and Right. With Right = 150 and a text of 50 it starts at
      // 50: offsets below 50 are left of it, 50 to 99 are on the label, and 100 and more are right
      // of it.
      const int32_t start = (Right - textWidth) / 2;
      HitInfo.HitPositions.Include(Offset < start ? hiOnItemLeft
                                   : Offset < start + textWidth ? hiOnItemLabel
                                                                : hiOnItemRight);
      break;
    }
    default:
      HitInfo.HitPositions.Include(Offset > textWidth ? hiOnItemRight : hiOnItemLabel);
      break;
  }
}

// Finds the part of the cell under Offset, counted from the cell's left edge. The running sum is
// the right edge of the parts passed so far: indentation and margin, check box, state image,
// normal image. The first part that ends beyond Offset is the hit, and what remains is text or the
// blank space around it. GetHitTestInfoAt has already put hiOnItem, and possibly a splitter
// position, into the set.
void TVetraTreeControl::DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                                TAlignment Alignment) {
  PVetraNode node = HitInfo.HitNode;
  const TColumnIndex column = HitInfo.HitColumn;
  const bool mainColumn = column == FHeader.MainColumn() || !FHeader.UseColumns();
  const TVTPaintOptions& paint = FOptions.PaintOptions();
  const int32_t indentWidth = HitIndentWidth(node, mainColumn);
  if (mainColumn && Offset < FMargin + indentWidth) {
    if (paint.Contains(toShowButtons) && node->States.Contains(vsHasChildren)) {
      // With an indentation of 36 in steps of 18 and a margin of 4, offsets 18 to 39 hit the
      // button of a node with children and 0 to 17 are plain indentation. The exact position is
      // the narrower strip of the button's own width, again including the margin; HandleHotTrack
      // uses it to highlight the button.
      if (Offset >= indentWidth - static_cast<int32_t>(FIndent)) HitInfo.HitPositions.Include(hiOnItemButton);
      if (Offset >= indentWidth - GetButtonSize().cx) HitInfo.HitPositions.Include(hiOnItemButtonExact);
    }
    if (!HitInfo.HitPositions.Contains(hiOnItemButton) && !HitInfo.HitPositions.Contains(hiOnItemButtonExact))
      HitInfo.HitPositions.Include(hiOnItemIndent);
    return;
  }
  int32_t sum = indentWidth + FMargin;
  const bool checkBox = mainColumn && FOptions.MiscOptions().Contains(toCheckSupport) && HasCheckImages() &&
                        node->CheckType != TCheckType::ctNone;
  if (checkBox) sum += GetRealCheckImagesWidth() + 2;
  if (mainColumn && Offset < sum) {
    // As in the right-to-left test, a splitter position is dropped here. An offset in this strip
    // on a node without a check type is simply on the item.
    HitInfo.HitPositions = {hiOnItem};
    if (node->CheckType != TCheckType::ctNone) HitInfo.HitPositions.Include(hiOnItemCheckbox);
    return;
  }
  if (FStateImages != nullptr && HasImage(node, TVTImageKind::ikState, column)) {
    sum += GetRealStateImagesWidth() + 2;
    if (Offset < sum) {
      HitInfo.HitPositions.Include(hiOnStateIcon);
      return;
    }
  }
  if (FImages != nullptr && HasImage(node, TVTImageKind::ikNormal, column)) {
    sum += GetNodeImageSize(node).cx + 2;
    if (Offset < sum) {
      HitInfo.HitPositions.Include(hiOnNormalIcon);
      return;
    }
  }
  const int32_t textWidth = DoGetNodeWidth(node, column);
  if (Right - sum < textWidth) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  switch (Alignment) {
    case TAlignment::taRightJustify:
      HitInfo.HitPositions.Include(Offset < Right - textWidth ? hiOnItemLeft : hiOnItemLabel);
      break;
    case TAlignment::taCenter: {
      // The text is centred in the room after the images, not in the whole cell. With Right = 200,
      // sum = 60 and a text of 40 the start is (200 + 60 - 40) / 2 = 110, which leaves 50 pixels
      // on either side.
      const int32_t start = (Right + sum - textWidth) / 2;
      HitInfo.HitPositions.Include(Offset < start ? hiOnItemLeft
                                   : Offset < start + textWidth ? hiOnItemLabel
                                                                : hiOnItemRight);
      break;
    }
    default:
      HitInfo.HitPositions.Include(Offset < sum + textWidth ? hiOnItemLabel : hiOnItemRight);
      break;
  }
}

// ---- Buttons ---------------------------------------------------------------------------------------

bool TVetraTreeControl::CanSplitterResizeNode(TPoint P, PVetraNode Node, TColumnIndex Column) {
  // Row heights can be dragged in fixed columns only, but this is just the default answer: the
  // handler receives it and may turn it either way. It is asked in every case, also for a null
  // Node, which the callers can pass when they look for the row above the first one.
  bool allowed = FOptions.MiscOptions().Contains(toNodeHeightResize) && Node != nullptr && Node != GetRoot() &&
                 Column >= 0 && FHeader.Columns().IsValidColumn(Column) && FHeader.Columns()[Column].Fixed();
  if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(*this, P, Node, Column, allowed);
  return allowed;
}

// Carries out a press in the order in which the parts of a row claim it: row edge, expand button,
// check box, then rubber band, selection, focus and drag. The first three return at once and leave
// selection and focus alone. A rubber band, a drag or a deferred clearing of the selection is only
// prepared here through FGesture; MouseMove and HandleMouseUp finish it.
void TVetraTreeControl::HandleMouseDown(TShiftState Keys, TPoint Pos, THitInfo& HitInfo) {
  // Taking the focus runs focusInEvent, which ends in EnsureNodeSelected and may change the tree,
  // so the hit found before that is worked out again.
  if (!hasFocus() && focusPolicy() != Qt::NoFocus) {
    setFocus(Qt::MouseFocusReason);
    GetHitTestInfoAt(Pos.X, Pos.Y, true, HitInfo);
  }
  const THitPositions& hit = HitInfo.HitPositions;
  // Remembered for the release and the double click, which report a column click only when they
  // hit this same column.
  FHeader.Columns().ClickIndex = HitInfo.HitColumn;
  const TVTSelectionOptions& selection = FOptions.SelectionOptions();
  const TVTMiscOptions& misc = FOptions.MiscOptions();
  // Selection changes raise OnChange at once, and its handler may delete rows: the press goes
  // on with the hit node only while it exists.
  PVetraNode hitNode = HitInfo.HitNode;
  TNodeWatch watch(*this, hitNode);
  // The watch holds hitNode by reference, and a difference from HitInfo.HitNode means that the
  // node was deleted. A press on blank space starts with null in both, so it does not count as
  // gone.
  auto hitNodeGone = [&] { return hitNode != HitInfo.HitNode; };

  bool newColumn = false;
  TColumnIndex column = FFocusedColumn;
  // The column focus moves only with a press on the label, or anywhere in the row when whole rows
  // or grid cells are selected. Without toExtendedFocus the target is the main column. A column
  // that refuses the focus leaves the focused one in place.
  if (hit.Contains(hiOnItemLabel) || selection.Contains(toFullRowSelect) || misc.Contains(toGridExtensions)) {
    newColumn = HitInfo.HitColumn != FFocusedColumn;
    column = selection.Contains(toExtendedFocus) ? HitInfo.HitColumn : FHeader.MainColumn();
    if (newColumn && !FHeader.AllowFocus(column)) {
      newColumn = false;
      column = FFocusedColumn;
    }
  }
  const bool newNode = FFocusedNode != HitInfo.HitNode;

  // The intersection drops the mouse buttons, and Alt is moved to altPressed. An empty shift
  // therefore means that neither Shift nor Meta is held; it says nothing about Alt.
  TShiftState shift = Keys * TShiftState{ssShift, ssAlt, ssMeta};
  const bool altPressed = shift.Contains(ssAlt);
  shift.Exclude(ssAlt);

  // Alt switches off both the label hit and the cell hit. That is how a rubber band can start on
  // top of a label, where a plain press would select or drag the row.
  const bool isLabelHit = !altPressed && !selection.Contains(toSimpleDrawSelection) &&
                          (hit.Contains(hiOnItemLabel) || hit.Contains(hiOnNormalIcon));
  const bool isCellHit = !altPressed && !isLabelHit && HitInfo.HitNode != nullptr &&
                         !hit.Contains(hiOnItemButton) && !hit.Contains(hiOnItemCheckbox) &&
                         (selection.Contains(toFullRowSelect) ||
                          (misc.Contains(toGridExtensions) && HitInfo.HitColumn > NoColumn));
  const bool isAnyHit = isLabelHit || isCellHit;
  const bool multiSelect = selection.Contains(toMultiSelect);
  const bool shiftEmpty = shift.Empty();
  // isAnyHit implies a node: label and icon positions are set only after a node was found, and
  // isCellHit tests for one.
  const bool nodeSelected = isAnyHit && HitInfo.HitNode->States.Contains(vsSelected);
  bool fullRowDrag = false;
  // Where a rubber band is possible, dragging by the whole row competes with it. The row is then
  // dragged only if it is already selected or was pressed on its label or icon; a press elsewhere
  // in an unselected row starts a band.
  if (!multiSelect || selection.Contains(toDisableDrawSelection))
    fullRowDrag = misc.Contains(toFullRowDrag);
  else
    fullRowDrag = misc.Contains(toFullRowDrag) && isCellHit && !hit.Contains(hiNowhere) &&
                  (nodeSelected || hit.Contains(hiOnItemLabel) || hit.Contains(hiOnNormalIcon));
  const bool leftPress = Keys.Contains(ssLeft);
  const bool isHeightTracking = leftPress && hit.Contains(hiOnItem) &&
                                (hit.Contains(hiUpperSplitter) || hit.Contains(hiLowerSplitter));
  // A press on a cell outside the label drags only when whole rows may be dragged. In manual mode
  // DoBeforeDrag decides, and it is asked before the place of the press is considered.
  bool autoDrag = (DragMode == TDragMode::dmAutomatic || FGesture.Contains(tsDragging)) && (!isCellHit || fullRowDrag);
  if (HitInfo.HitNode != nullptr && !autoDrag && DragMode == TDragMode::dmManual)
    autoDrag = DoBeforeDrag(HitInfo.HitNode, column) && (fullRowDrag || isLabelHit);

  // Row height tracking: the upper edge belongs to the row above.
  if (isHeightTracking) {
    FHeightTrackNode = hit.Contains(hiUpperSplitter) ? GetPreviousVisible(HitInfo.HitNode) : HitInfo.HitNode;
    if (CanSplitterResizeNode(Pos, FHeightTrackNode, HitInfo.HitColumn)) {
      FHeightTrackColumn = HitInfo.HitColumn;
      const TRect r = GetDisplayRect(FHeightTrackNode, FHeightTrackColumn, false);
      // The row's top left corner in client coordinates. MouseMove takes the new height as the
      // distance from this top to the mouse. If resizing is refused for this row, the press goes
      // on as an ordinary one.
      FHeightTrackPoint = {r.Left, r.Top};
      FGesture.HeightTrackPending();
      return;
    }
  }

  // The expand button.
  if (hit.Contains(hiOnItemButton) && HitInfo.HitNode != nullptr && HitInfo.HitNode->States.Contains(vsHasChildren)) {
    ToggleNode(HitInfo.HitNode);
    return;
  }
  if (hit.Contains(hiOnItemCheckbox)) {
    MouseCheckPress(HitInfo.HitNode, Keys.Contains(ssLeft));
    return;
  }

  // A press without Shift or Meta, or one with nothing selected, sets the level anew. Blank space
  // counts as the last visible row, and a tree without one gives -1.
  if ((GetRootNodeCount() > 0 && shiftEmpty) || FSelectionCount == 0) {
    PVetraNode levelNode = HitInfo.HitNode != nullptr ? HitInfo.HitNode : GetLastVisible();
    FLastSelectionLevel = levelNode != nullptr ? static_cast<int32_t>(GetNodeLevel(levelNode)) : -1;
  }
  // A press on one of several selected rows may be the start of dragging them all, so they must
  // stay selected for now. If no drag follows, HandleMouseUp clears the others.
  if (multiSelect && shiftEmpty && isAnyHit && autoDrag && nodeSelected) FGesture.ClearOnRelease();

  bool drawSelection = false;
  if (!selection.Contains(toDisableDrawSelection) && !fullRowDrag && !isLabelHit && multiSelect) {
    // A rectangle selection may start here; it begins only when the mouse moves far enough.
    drawSelection = true;
    FGesture.RubberBandPending();
    FDrawSelShiftState = shift;
    // The band is kept in tree coordinates, so its starting corner stays on the same content when
    // the tree scrolls. It starts with no extent, and the empty FLastSelRect tells
    // InvalidateSelectionRect that no band was shown before.
    int32_t y = Pos.Y - GetOffsetY();
    if (FHeader.Options().Contains(TVTHeaderOption::hoVisible)) y -= FHeader.Height();
    FNewSelRect = {Pos.X + GetEffectiveOffsetX(), y, Pos.X + GetEffectiveOffsetX(), y};
    FLastSelRect = {};
  }

  // The old selection goes if the focus change is allowed and the press is either a plain one
  // beside the rows with multiple selection, or one on a row that is unselected or is about to be
  // neither dragged nor given a menu. Shift or Meta keeps a multiple selection for
  // HandleClickSelection to extend. With toAlwaysSelectNode a press on blank space clears nothing.
  const bool rightDown = FGesture.Contains(tsRightButtonDown);
  if (DoFocusChanging(FFocusedNode, HitInfo.HitNode, FFocusedColumn, column) &&
      ((!fullRowDrag && !isAnyHit && multiSelect && shiftEmpty) ||
       (isAnyHit && (!nodeSelected || (!autoDrag && !(rightDown && HasPopupMenu(HitInfo.HitNode, HitInfo.HitColumn, Pos)))) &&
        (!multiSelect || shiftEmpty)))) {
    if (nodeSelected || (altPressed && HitInfo.HitNode != nullptr && HitInfo.HitColumn == FHeader.MainColumn() &&
                         !hit.Contains(hiNowhere))) {
      // A row that was selected stays so while the others go. If it was the only one, nothing has
      // changed and no change is reported; if there were several, one Change(nullptr) stands for
      // the whole step.
      const uint32_t before = FSelectionCount;
      InternalClearSelection();
      InternalAddToSelection(HitInfo.HitNode, false);
      if (before > 1) {
        Invalidate();
        Change(nullptr);
      }
    } else if (!(hit.Contains(hiNowhere) && selection.Contains(toAlwaysSelectNode))) {
      ClearSelection();
    }
  }
  if (hitNodeGone()) return;
  // With a band prepared and no cell hit, focus and selection are left to the band, which
  // MouseMove starts.
  if (drawSelection && (!isCellHit || hit.Contains(hiNowhere))) return;

  FLastClickPos = Pos;
  // The handler behind DoFocusChanging is asked a second time for the same press, so it should
  // give the same answer to the same question and not count its calls.
  if (isAnyHit && DoFocusChanging(FFocusedNode, HitInfo.HitNode, FFocusedColumn, column)) {
    // Taken before DoFocusNode moves the focus, since HandleClickSelection needs the row that was
    // focused before this press.
    PVetraNode lastFocused = FFocusedNode;
    if (newColumn) {
      InvalidateColumn(FFocusedColumn);
      InvalidateColumn(column);
      FFocusedColumn = column;
    }
    if (newNode) DoFocusNode(HitInfo.HitNode, false);
    if (hitNodeGone()) return;
    if (multiSelect && !shiftEmpty) {
      HandleClickSelection(lastFocused, HitInfo.HitNode, shift, autoDrag);
    } else {
      // A plain press sets the row from which a later press with Shift can extend the range. An
      // already selected row is not added again.
      if (shiftEmpty) FRangeAnchor = HitInfo.HitNode;
      if (!nodeSelected) AddToSelection(HitInfo.HitNode);
    }
    if (hitNodeGone()) return;
    if (newNode || newColumn) {
      // Scrolling and the focus event come last, when the selection is settled and the row is
      // known to exist still, so a handler sees the final state.
      ScrollIntoView(FFocusedNode, selection.Contains(toCenterScrollIntoView), !selection.Contains(toFullRowSelect));
      DoFocusChange(FFocusedNode, FFocusedColumn);
    }
  }
  const bool buttonDown = FGesture.Contains(tsLeftButtonDown) || FGesture.Contains(tsMiddleButtonDown) || rightDown;
  // A right press on a tree with a menu opens the menu on release; it never drags rows.
  if (autoDrag && isAnyHit && buttonDown && !(rightDown && HasPopupMenu(HitInfo.HitNode, column, Pos))) BeginDrag(Pos);
}

// Finishes what HandleMouseDown prepared. The button-up handlers call it after DragButtonUp and
// after noting the button in FGesture; a drag still pending ends it at once, without clicks. The
// pending flags are read before PressReleased, and the click events come last, so their handlers
// find the press completed.
void TVetraTreeControl::HandleMouseUp(TShiftState Keys, const THitInfo& HitInfo) {
  if (FGesture.Contains(tsDragPending)) return;
  if (FGesture.Contains(tsDrawSelPending) || FGesture.Contains(tsDrawSelecting)) {
    FGesture.ReleaseRubberBand();
    Invalidate();
  }
  // Selection changes raise OnChange at once, and its handler may delete rows: the hit node is
  // used only while it exists.
  PVetraNode hitNode = HitInfo.HitNode;
  TNodeWatch watch(*this, hitNode);
  if (FGesture.Contains(tsClearPending)) {
    // The deferred part of a press on a selected row that did not turn into a drag: all rows are
    // deselected and the focused one is selected again. Its state must be read before the
    // clearing, and the focused node is tested again after it, because a change handler may have
    // removed it.
    const bool reselect = FFocusedNode != nullptr && FFocusedNode->States.Contains(vsSelected);
    ClearSelection();
    if (reselect && FFocusedNode != nullptr) AddToSelection(FFocusedNode);
  }
  // The toggle applies only when press and release meet on the focused row. With
  // toAlwaysSelectNode the last selected row cannot be deselected this way.
  if (FGesture.Contains(tsToggleFocusedSelection) && hitNode != nullptr && hitNode == FFocusedNode) {
    if (!hitNode->States.Contains(vsSelected))
      AddToSelection(hitNode);
    else if (!(FOptions.SelectionOptions().Contains(toAlwaysSelectNode) && FSelectionCount == 1))
      RemoveFromSelection(hitNode);
    if (hitNode != nullptr) InvalidateNode(hitNode);
  }
  FGesture.PressReleased();
  StopTimer(ScrollTimer);
  MouseCheckRelease(hitNode, HitInfo.HitPositions.Contains(hiOnItem));
  // A column counts as clicked only when the press hit it as well.
  TVetraTreeColumns& columns = FHeader.Columns();
  if (columns.ClickIndex > NoColumn && columns.ClickIndex == HitInfo.HitColumn)
    DoColumnClick(HitInfo.HitColumn, Keys);
  // The column click handler has just run and may have deleted the row as well, so the watch is
  // consulted once more. A click on blank space raises no node click.
  if (hitNode != nullptr && hitNode == HitInfo.HitNode) DoNodeClick(HitInfo);
}

void TVetraTreeControl::HandleMouseDblClick(TShiftState Keys, TPoint Pos, const THitInfo& HitInfo) {
  const uint64_t freed = FreedNodeCount();
  if (FHeader.Columns().ClickIndex == HitInfo.HitColumn) DoColumnDblClick(HitInfo.HitColumn, Keys);
  // The double-click handler may delete nodes (a dialog it opens can clear the table): the hit
  // node is used afterwards only when nothing was freed meanwhile.
  if (HitInfo.HitNode != nullptr) DoNodeDblClick(HitInfo);
  if (HitInfo.HitNode == nullptr || FreedNodeCount() != freed) return;
  const THitPositions& hit = HitInfo.HitPositions;
  // A double click on a row's edge in a fixed column gives the row the default height again.
  const TVetraTreeColumns& columns = FHeader.Columns();
  if (hit.Contains(hiOnItem) && columns.IsValidColumn(HitInfo.HitColumn) && columns[HitInfo.HitColumn].Fixed() &&
      (hit.Contains(hiUpperSplitter) || hit.Contains(hiLowerSplitter))) {
    PVetraNode node = hit.Contains(hiUpperSplitter) ? GetPreviousVisible(HitInfo.HitNode) : HitInfo.HitNode;
    if (node != nullptr && node != GetRoot() && FOptions.MiscOptions().Contains(toNodeHeightDblClickResize)) {
      // The handler may refuse the default height, but the double click is used up either way and
      // does not toggle the node. With the option off, it goes on to the tests below.
      if (DoNodeHeightDblClickResize(node, HitInfo.HitColumn, Keys, Pos)) SetNodeHeight(node, FDefaultNodeHeight);
      return;
    }
  }
  if (hit.Contains(hiOnItemCheckbox)) {
    MouseCheckPress(HitInfo.HitNode, true);  // only the left button's double click comes here
    return;
  }
  // Qt sends a double click in place of the second press, so the button toggles here again and two
  // quick clicks on it count as two. Elsewhere on the row a double click toggles only with
  // toToggleOnDblClick, and outside label and images only if whole rows are selected.
  if (hit.Contains(hiOnItemButton) ||
      (FOptions.MiscOptions().Contains(toToggleOnDblClick) &&
       (hit.Contains(hiOnItemLabel) || hit.Contains(hiOnNormalIcon) || hit.Contains(hiOnStateIcon) ||
        FOptions.SelectionOptions().Contains(toFullRowSelect))))
    ToggleNode(HitInfo.HitNode);
}

// Moves the gesture on that HandleMouseDown prepared: a pending one becomes a running one, a
// running one is updated. Returns true when the move belonged to such a gesture, and false when it
// was only hovering, which goes to HandleHotTrack.
bool TVetraTreeControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FLastMousePos = {X, Y};

  // While a screen cursor is set, the tree leaves its own alone. Otherwise the resize cursor comes
  // first, then the hot cursor, and the handler in DoGetCursor has the last word.
  if (FScreenCursor == TCursor::crDefault) {
    TCursor cursor = TCursor::crDefault;
    if (FOptions.MiscOptions().Contains(toNodeHeightResize)) {
      THitInfo hit;
      GetHitTestInfoAt(X, Y, true, hit);
      if (hit.HitPositions.Contains(hiOnItem)) {
        if ((hit.HitPositions.Contains(hiUpperSplitter) &&
             CanSplitterResizeNode({X, Y}, GetPreviousVisible(hit.HitNode), hit.HitColumn)) ||
            (hit.HitPositions.Contains(hiLowerSplitter) && CanSplitterResizeNode({X, Y}, hit.HitNode, hit.HitColumn)))
          cursor = TCursor::crVSplit;
      }
    }
    if (cursor == TCursor::crDefault && FOptions.PaintOptions().Contains(toHotTrack) && FCurrentHotNode != nullptr)
      cursor = HotCursor;
    DoGetCursor(cursor);
    SetCursor(cursor);
  }

  if (FGesture.Contains(tsNodeHeightTrackPending)) {
    CancelHint();
    StopTimer(ExpandTimer);
    StopTimer(ScrollTimer);
    StopIncrementalSearch();
    // This first move only switches the state and stops whatever else was going on; the height
    // follows from the next move on.
    FGesture.BeginHeightTracking();
    return true;
  }

  if (FGesture.Contains(tsDrawSelPending)) {
    if (CalculateSelectionRect(X, Y)) {
      InvalidateSelectionRect();
      const TRect r = FNewSelRect;
      // The band starts once either side exceeds the threshold. With a threshold of 5, a move of 6
      // to the right and 0 down is enough, while 5 and 5 is still an unsteady click.
      if (std::abs(r.Right - r.Left) <= DragThreshold && std::abs(r.Bottom - r.Top) <= DragThreshold) return true;
      // The clearing deferred to the release is done now, because the press has become a selection
      // of its own.
      if (FGesture.Contains(tsClearPending)) {
        FGesture.DropPendingClear();
        ClearSelection();
      }
      FGesture.BeginRubberBand();
      FFocusedColumn = FHeader.MainColumn();
      if (HandleDrawSelection(X, Y)) Invalidate();
    }
    return true;
  }

  if (FGesture.Contains(tsNodeHeightTracking)) {
    TPoint p{X, Y};
    if (DoNodeHeightTracking(FHeightTrackNode, FHeightTrackColumn, Shift, FHeightTrackPoint, p)) {
      // A row never gets smaller than one pixel.
      if (p.Y <= FHeightTrackPoint.Y) p.Y = FHeightTrackPoint.Y + 1;
      // The height is measured from a top edge which the handler may have moved. With that top at
      // 100 and the mouse at 95, the line above makes it 101 and the height 1; without it the
      // negative difference would wrap to a huge unsigned height.
      SetNodeHeight(FHeightTrackNode, static_cast<uint32_t>(p.Y - FHeightTrackPoint.Y));
    }
    return true;
  }
  if (CanAutoScroll()) DoAutoScroll(X, Y);
  if (!IsMouseSelecting()) {
    HandleHotTrack(X, Y);
    return false;
  }
  if (FGesture.Contains(tsScrolling)) return true;
  // If rows entered or left the selection, everything is painted again; otherwise repainting the
  // band's old and new area is enough.
  if (CalculateSelectionRect(X, Y)) {
    if (HandleDrawSelection(X, Y)) Invalidate();
    else InvalidateSelectionRect();
  }
  return true;
}

// The band's previous and current extent, in client coordinates.
void TVetraTreeControl::InvalidateSelectionRect() {
  const TRect a = FLastSelRect;
  const TRect b = FNewSelRect;
  TRect r = Rect(std::min({a.Left, a.Right, b.Left, b.Right}), std::min({a.Top, a.Bottom, b.Top, b.Bottom}),
                 std::max({a.Left, a.Right, b.Left, b.Right}) + 1, std::max({a.Top, a.Bottom, b.Top, b.Bottom}) + 1);
  // Without a previous band, its zero corners would stretch the area to the tree's origin. A first
  // band from (300, 400) to (310, 405) then repaints only itself, up to (311, 406), and not
  // everything from (0, 0).
  if (FLastSelRect.IsEmpty() && FLastSelRect.Left == 0 && FLastSelRect.Top == 0)
    r = Rect(std::min(b.Left, b.Right), std::min(b.Top, b.Bottom), std::max(b.Left, b.Right) + 1,
             std::max(b.Top, b.Bottom) + 1);
  // The reverse of the conversion in GetHitTestInfoAt: with an offset of -100 and a header of 20,
  // a tree Y of 130 is a client Y of 50.
  OffsetRect(r, -GetEffectiveOffsetX(), GetOffsetY() + HeaderHeightIfVisible());
  InvalidateRect(&r);
}

void TVetraTreeControl::PaintSelectionRectangle(TCanvas& Target, int32_t WindowOrgX, const TRect& SelectionRect,
                                                const TRect& TargetRect) {
  // The band can be dragged up or to the left, so its corners are put in order first. WindowOrgX
  // takes out the horizontal scroll position; the vertical one is left to the caller.
  TRect r = Rect(std::min(SelectionRect.Left, SelectionRect.Right), std::min(SelectionRect.Top, SelectionRect.Bottom),
                 std::max(SelectionRect.Left, SelectionRect.Right), std::max(SelectionRect.Top, SelectionRect.Bottom));
  OffsetRect(r, -WindowOrgX, 0);
  QPainter& painter = Target.Painter();
  painter.save();
  painter.setClipRect(ToQRect(TargetRect), Qt::IntersectClip);
  if (DrawSelectionMode == TVTDrawSelectionMode::smBlendedRectangle || FPaint.Contains(tsUseThemes)) {
    TRect inside;
    // The fill is cut to the target here, while the four border lines below rely on the painter's
    // clip. A border running outside the target is therefore not drawn along the target's edge.
    if (IntersectRect(inside, r, TargetRect))
      AlphaBlend(nullptr, &painter, inside, {0, 0}, TBlendMode::bmConstantAlphaAndColor, SelectionBlendFactor,
                 FColors.GetColor(TVTColors::SelectionRectangleBlendColor));
    const TColor border = ColorToRGB(FColors.GetColor(TVTColors::SelectionRectangleBorderColor));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    const QColor color = ColorToQColor(border);
    painter.fillRect(QRect(r.Left, r.Top, r.Width(), 1), color);
    painter.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), color);
    painter.fillRect(QRect(r.Left, r.Top, 1, r.Height()), color);
    painter.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), color);
  } else {
    // The pen colour is the canvas's own setting and not part of what the painter saves, so it is
    // put back by hand.
    const TColor pen = Target.PenColor;
    Target.PenColor = clGray;
    Target.DottedFrame(r);
    Target.PenColor = pen;
  }
  painter.restore();
}

void TVetraTreeControl::HandleHotTrack(int32_t X, int32_t Y) {
  THitInfo hit;
  GetHitTestInfoAt(X, Y, true, hit);
  // A hint belongs to one cell: moving to another hides it.
  if (ShowHint && (hit.HitNode != FLastHintNode || hit.HitColumn != FHotColumn)) {
    // FHotColumn still holds the column of the previous move here, which is why this test has to
    // come before the update further down.
    CancelHint();
    FLastHintNode = hit.HitNode;
  }
  const THitPositions& positions = hit.HitPositions;
  PVetraNode node = nullptr;
  if (positions.Contains(hiOnItemLabel) || positions.Contains(hiOnItemCheckbox) ||
      (FOptions.SelectionOptions().Contains(toFullRowSelect) && !positions.Contains(hiNowhere)))
    node = hit.HitNode;
  const bool invalidate =
      FOptions.PaintOptions().Contains(toHotTrack) || FOptions.MiscOptions().Contains(toCheckSupport);
  bool changed = false;
  if (node != FCurrentHotNode || hit.HitColumn != FHotColumn) {
    changed = true;
    // The handler is told while FCurrentHotNode is still the old node. The old row is repainted
    // here; the new one follows below, where a change of the button's highlight is included in the
    // same repaint.
    DoHotChange(FCurrentHotNode, node);
    if (invalidate && FCurrentHotNode != nullptr) InvalidateNode(FCurrentHotNode);
    FCurrentHotNode = node;
    FHotColumn = hit.HitColumn;
  }
  const bool buttonHit = positions.Contains(hiOnItemButtonExact) && FOptions.PaintOptions().Contains(toHotTrack);
  if (FCurrentHotNode != nullptr) {
    if (buttonHit != FHotNodeButtonHit || (changed && invalidate)) {
      FHotNodeButtonHit = buttonHit;
      InvalidateNode(FCurrentHotNode);
    }
  } else {
    FHotNodeButtonHit = false;
  }
}

void TVetraTreeControl::UpdateHotTrackAfterScroll() {
  // Scrolling moves the rows under a resting mouse without any mouse event, so the row under the
  // pointer is looked up from the global position. A pointer outside the view leaves the hot row
  // as it is.
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  if (viewport()->rect().contains(p)) HandleHotTrack(p.x(), p.y());
}

void TVetraTreeControl::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (IsLoading()) return;
  switch (Event->type()) {
    case QEvent::FontChange:
      // A larger font needs taller rows; the rows and the header (drawn in the control's
      // font) are painted again.
      AutoScale();
      Invalidate();
      FHeader.Invalidate();
      break;
    case QEvent::PaletteChange: Invalidate(); break;
    default: break;
  }
}

bool TVetraTreeControl::ExecuteAction(TVTEditAction Action) {
  switch (Action) {
    case TVTEditAction::eaSelectAll: SelectAll(false); return true;
    case TVTEditAction::eaDelete: DeleteSelectedNodes(); return true;
  }
  return false;
}

void TVetraTreeControl::CMMouseLeave() {
  HeaderHandles(TVTMessageKind::WM_MOUSELEAVE);
  CancelHint();  // the mouse left the control: its hint goes, and the next one is worked out anew
  StopTimer(ScrollTimer);
  FGesture.MouseLeft();
  if (FCurrentHotNode != nullptr) {
    PVetraNode old = FCurrentHotNode;
    DoHotChange(old, nullptr);
    if (FOptions.PaintOptions().Contains(toHotTrack) || FOptions.MiscOptions().Contains(toCheckSupport))
      InvalidateNode(old);
    FCurrentHotNode = nullptr;
  }
  FHotColumn = NoColumn;
  FHotNodeButtonHit = false;
  FHeader.Columns().DownIndex = NoColumn;
  FHeader.Columns().HoverIndex = NoColumn;
  FHeader.Columns().CheckBoxHit = false;
  DoMouseLeave();
}

void TVetraTreeControl::WMCancelMode() {
  HeaderHandles(TVTMessageKind::WM_CANCELMODE);
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopIncrementalSearch();
  // Read before the states are reset, since afterwards it could no longer be told whether a band
  // has to be erased.
  const bool bandShown = IsMouseSelecting();
  DragCancelled();
  // Reports a release over no node, so a check box that was pressed does not see its release on
  // itself.
  MouseCheckRelease(nullptr, false);
  FGesture.ModeCancelled();
  if (bandShown) Invalidate();
}

// True while mouse moves belong to a button that went down earlier: a band, a drag, a height
// change or a check box, pending or running, or something the header is following. Hovering and an
// open menu do not count.
bool TVetraTreeControl::FollowsPress() const {
  for (TVetraTreeState s : {tsDrawSelPending, tsDrawSelecting, tsDragPending, tsNodeHeightTracking,
                            tsNodeHeightTrackPending, tsMouseCheckPending})
    if (FGesture.Contains(s)) return true;
  return FDragRunning || FHeader.HasInputState();
}

bool TVetraTreeControl::event(QEvent* Event) {
  // A modal window opening blocks this window (whether or not it takes the focus); another
  // window or application becoming active deactivates it. Either way the release of a press
  // in progress goes elsewhere.
  if (Event->type() == QEvent::WindowBlocked || Event->type() == QEvent::WindowDeactivate) WMCancelMode();
  return QAbstractScrollArea::event(Event);
}

void TVetraTreeControl::WMContextMenu(TPoint Pos) {
  FGesture.MenuRequested();
  // DoPopupMenu sets tsPopupMenuShown, which keeps a menu request for the same click from opening
  // a second menu. The header has its own way, DoHeaderPopupMenu.
  if (FHeader.InHeader(Pos) || FGesture.Contains(tsPopupMenuShown)) return;
  if (PopupMenu != nullptr) PopupMenu->popup(viewport()->mapToGlobal(QPoint(Pos.X, Pos.Y)));
}

void TVetraTreeControl::DoEnter() { EnsureNodeSelected(); }

void TVetraTreeControl::DoNodeClick(const THitInfo& HitInfo) {
  if (OnNodeClick) OnNodeClick(*this, HitInfo);
}

void TVetraTreeControl::DoNodeDblClick(const THitInfo& HitInfo) {
  if (OnNodeDblClick) OnNodeDblClick(*this, HitInfo);
}

void TVetraTreeControl::DoColumnClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnClick) OnColumnClick(*this, Column, Shift);
}

void TVetraTreeControl::DoColumnDblClick(TColumnIndex Column, TShiftState Shift) {
  if (OnColumnDblClick) OnColumnDblClick(*this, Column, Shift);
}

// Allowed unless a handler objects. TrackPoint is passed by reference, so the handler can move the
// edge from which the height is measured; P is a copy, and changing it has no effect on MouseMove.
bool TVetraTreeControl::DoNodeHeightTracking(PVetraNode Node, TColumnIndex Column, TShiftState Shift,
                                             TPoint& TrackPoint, TPoint P) {
  bool allowed = true;
  if (OnNodeHeightTracking) OnNodeHeightTracking(*this, Node, Column, Shift, TrackPoint, P, allowed);
  return allowed;
}

bool TVetraTreeControl::DoNodeHeightDblClickResize(PVetraNode Node, TColumnIndex Column, TShiftState Shift,
                                                   TPoint P) {
  bool allowed = true;
  if (OnNodeHeightDblClickResize) OnNodeHeightDblClickResize(*this, Node, Column, Shift, P, allowed);
  return allowed;
}

void TVetraTreeControl::DoGetCursor(TCursor& Cursor) {
  if (OnGetCursor) OnGetCursor(*this, Cursor);
}

void TVetraTreeControl::DoMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(*this);
}

void TVetraTreeControl::DoMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(*this);
}

QMenu* TVetraTreeControl::DoGetPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) {
  if (!OnGetPopupMenu) return nullptr;
  QMenu* menu = nullptr;
  bool askParent = true;
  const TNodeLinks links = Links();
  // Blank space has no parents to ask: the handler is called once with a null node and no column,
  // whatever column was passed in.
  if (Node == nullptr || Node == links.Root()) {
    OnGetPopupMenu(*this, nullptr, NoColumn, Position, askParent, menu);
    return menu;
  }
  // A row without a menu of its own may take its parent's (a group's menu for its members).
  for (PVetraNode run = Node;; run = links.Parent(run)) {
    OnGetPopupMenu(*this, run, Column, Position, askParent, menu);
    if (menu != nullptr || !askParent || links.IsTopLevel(run)) break;
  }
  return menu;
}

bool TVetraTreeControl::HasPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) {
  // Finding out means calling the handler, so OnGetPopupMenu can run several times for one right
  // click: during the press and again when the menu is shown. It must not open anything itself. A
  // fixed PopupMenu answers without it.
  return PopupMenu != nullptr || DoGetPopupMenu(Node, Column, Position) != nullptr;
}

void TVetraTreeControl::DoPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) {
  QMenu* menu = DoGetPopupMenu(Node, Column, Position);
  if (menu == nullptr) return;
  FGesture.PopupMenuShown();
  menu->popup(viewport()->mapToGlobal(QPoint(Position.X, Position.Y)));
}

// The nearest ancestor with a non-zero HelpContext wins. A widget without that property yields an
// invalid variant, which converts to 0 and is passed over like an explicit 0.
int32_t TVetraTreeControl::ParentHelpContext() const {
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    const int context = w->property("HelpContext").toInt();
    if (context != 0) return context;
  }
  return 0;
}

void TVetraTreeControl::ShowHelpContext(int32_t Context) {
  if (ShowApplicationHelp) ShowApplicationHelp(Context);
}

bool TVetraTreeControl::DoHeaderPopupMenu(TColumnIndex Column, TPoint P) {
  // The fallback to the handler looks like a request for blank space, as DoGetPopupMenu replaces
  // the column by NoColumn when there is no node. False tells the caller that no menu was opened.
  QMenu* menu = HeaderPopupMenu != nullptr ? HeaderPopupMenu.data() : DoGetPopupMenu(nullptr, Column, P);
  if (menu == nullptr) return false;
  FGesture.MenuOverHeader();
  menu->popup(viewport()->mapToGlobal(QPoint(P.X, P.Y)));
  return true;
}

void TVetraTreeControl::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  TBaseVetraTree::SetCursor(Value);
  viewport()->setCursor(QtCursorOf(Value));
}

void TVetraTreeControl::SetScreenCursor(TCursor Value) {
  if (Value == FScreenCursor) return;
  // Qt keeps override cursors on a stack, so each one set must be taken off again. Going from
  // crHSplit to crDrag restores and then sets, going to crDefault only restores, and the tree thus
  // has at most one entry there.
  if (FScreenCursor != TCursor::crDefault) QGuiApplication::restoreOverrideCursor();
  TBaseVetraTree::SetScreenCursor(Value);
  if (Value != TCursor::crDefault) QGuiApplication::setOverrideCursor(QtCursorOf(Value));
}

// ---- Input handlers ---------------------------------------------------------------------------------
// The Qt event handlers call these directly. Each hands the header its message first (the header
// may take it), then hides a hint the input makes stale, lets a running drag see it, and then
// does the tree's own part.

bool TVetraTreeControl::HeaderHandles(TVTMessageKind Kind, TPoint Pos, uint32_t Modifiers, int32_t Key) {
  TVTMessage message;
  message.Msg = Kind;
  message.Pos = Pos;
  message.Shift = Modifiers;
  message.Key = Key;
  const bool handled = FHeader.HandleMessage(message);
  HeaderDropBefore = FHeader.Columns().DropBefore;  // where the painted drop mark goes
  return handled;
}

void TVetraTreeControl::MouseButtonDown(TVTMessageKind Kind, TShiftStateItem Button, TVetraTreeState State,
                                        bool Select, uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(Kind, Pos, Modifiers)) return;
  HideHintOnInput();
  TShiftState keys = ShiftStateOf(Modifiers);
  // The modifiers carry keyboard keys only; the pressed button is added here, and HandleMouseDown
  // relies on it to recognize a left press.
  keys.Include(Button);
  // The button is noted before the checks below, so it counts as down even when this button does
  // not select or the header is busy.
  FGesture.ButtonDown(State);
  if (Button != ssLeft && FHeader.HasInputState()) return;
  if (!Select) return;
  THitInfo hitInfo;
  GetHitTestInfoAt(Pos.X, Pos.Y, true, hitInfo);
  HandleMouseDown(keys, Pos, hitInfo);
}

void TVetraTreeControl::MouseButtonDblClk(TVTMessageKind Kind, TVetraTreeState State, bool Select,
                                          uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(Kind, Pos, Modifiers)) return;
  TShiftState keys = ShiftStateOf(Modifiers);
  keys.Include(ssDouble);
  // The state is set only while the double click is handled; the matching EndDoubleClick must
  // follow on every path, also when nothing is selected.
  FGesture.BeginDoubleClick(State);
  if (Select) {
    THitInfo hitInfo;
    GetHitTestInfoAt(Pos.X, Pos.Y, true, hitInfo);
    HandleMouseDblClick(keys, Pos, hitInfo);
  }
  FGesture.EndDoubleClick(State);
}

void TVetraTreeControl::WMLButtonDown(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDown(TVTMessageKind::WM_LBUTTONDOWN, ssLeft, tsLeftButtonDown, true, Modifiers, Pos);
}

void TVetraTreeControl::WMRButtonDown(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDown(TVTMessageKind::WM_RBUTTONDOWN, ssRight, tsRightButtonDown,
                  FOptions.SelectionOptions().Contains(toRightClickSelect), Modifiers, Pos);
}

void TVetraTreeControl::WMMButtonDown(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDown(TVTMessageKind::WM_MBUTTONDOWN, ssMiddle, tsMiddleButtonDown,
                  FOptions.SelectionOptions().Contains(toMiddleClickSelect), Modifiers, Pos);
}

void TVetraTreeControl::WMLButtonDblClk(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDblClk(TVTMessageKind::WM_LBUTTONDBLCLK, tsLeftDblClick, true, Modifiers, Pos);
}

void TVetraTreeControl::WMRButtonDblClk(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDblClk(TVTMessageKind::WM_RBUTTONDBLCLK, tsRightDblClick,
                    FOptions.SelectionOptions().Contains(toRightClickSelect), Modifiers, Pos);
}

void TVetraTreeControl::WMMButtonDblClk(uint32_t Modifiers, TPoint Pos) {
  MouseButtonDblClk(TVTMessageKind::WM_MBUTTONDBLCLK, tsMiddleDblClick,
                    FOptions.SelectionOptions().Contains(toMiddleClickSelect), Modifiers, Pos);
}

void TVetraTreeControl::WMLButtonUp(uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(TVTMessageKind::WM_LBUTTONUP, Pos, Modifiers)) return;
  // The drag is finished before the hit test, so the test sees the tree as a drop has left it.
  DragButtonUp(Pos);
  FGesture.LeftButtonUp();
  THitInfo hitInfo;
  GetHitTestInfoAt(Pos.X, Pos.Y, true, hitInfo);
  HandleMouseUp(ShiftStateOf(Modifiers), hitInfo);
}

void TVetraTreeControl::WMRButtonUp(uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(TVTMessageKind::WM_RBUTTONUP, Pos, Modifiers)) return;
  DragButtonUp(Pos);
  FGesture.RightButtonUp();
  if (FHeader.HasInputState()) return;
  CancelHint();
  // A band still being drawn with the right button ends before the menu opens, since the menu
  // would otherwise appear over an unfinished selection.
  if (PopupMenu != nullptr && IsMouseSelecting()) {
    FGesture.EndRubberBand();
    Invalidate();
  }
  THitInfo hitInfo;
  GetHitTestInfoAt(Pos.X, Pos.Y, true, hitInfo);
  if (FOptions.SelectionOptions().Contains(toRightClickSelect)) HandleMouseUp(ShiftStateOf(Modifiers), hitInfo);
  if (PopupMenu == nullptr) DoPopupMenu(hitInfo.HitNode, hitInfo.HitColumn, Pos);
  // The menu request that follows the release: the window system sends it at the press
  // already, while the click was not handled yet.
  else WMContextMenu(Pos);
}

void TVetraTreeControl::WMMButtonUp(uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(TVTMessageKind::WM_MBUTTONUP, Pos, Modifiers)) return;
  DragButtonUp(Pos);
  FGesture.MiddleButtonUp();
  if (FHeader.HasInputState() || !FOptions.SelectionOptions().Contains(toMiddleClickSelect)) return;
  THitInfo hitInfo;
  GetHitTestInfoAt(Pos.X, Pos.Y, true, hitInfo);
  HandleMouseUp(ShiftStateOf(Modifiers), hitInfo);
}

bool TVetraTreeControl::WMMouseMove(uint32_t Modifiers, TPoint Pos) {
  if (HeaderHandles(TVTMessageKind::WM_MOUSEMOVE, Pos, Modifiers)) return true;
  if (!FLastHintRect.IsEmpty() && !PtInRect(FLastHintRect, Pos)) CancelHint();
  // A running drag takes the move first; only a move it leaves reaches the tree's own gestures and
  // hot tracking. True means that the move was used up.
  if (DragMouseMove(Pos)) return true;
  return MouseMove(ShiftStateOf(Modifiers), Pos.X, Pos.Y);
}

void TVetraTreeControl::CMMouseWheel(uint32_t Modifiers, int32_t WheelDelta, int32_t HorizontalDelta) {
  HideHintOnInput();
  const TShiftState keys = ShiftStateOf(Modifiers);
  FGesture.BeginWheelScroll();
  const int lines = QApplication::wheelScrollLines();
  // Deltas are carried over between events (in 1/120 of a notch times the step), so that small
  // touchpad steps add up instead of being truncated away.
  auto amountOf = [](int64_t Step, int32_t Delta, int64_t& Remainder) {
    // With a step of 60 pixels a delta of 30 gives 1800 / 120 = 15 pixels at once. A delta of 1
    // gives 0 and leaves 60, and the next one brings the sum to 120 and moves by one pixel.
    // Division truncates towards zero, so the remainder keeps its sign and the opposite direction
    // behaves alike.
    Remainder += Step * Delta;
    const int64_t amount = Remainder / 120;
    Remainder -= amount * 120;
    return static_cast<int32_t>(amount);
  };
  // A positive delta scrolls towards the content's start: up, or left on screen. Right-to-left
  // offsets count the other way, so the view moves the same way on screen.
  auto scrollHorizontally = [&](int32_t Delta) {
    // With Meta the view moves by a page, which excludes the fixed columns because they do not
    // scroll.
    const int64_t step = keys.Contains(ssMeta) ? ClientWidth() - FHeader.Columns().GetVisibleFixedWidth()
                                               : static_cast<int64_t>(FHeader.Columns().GetScrollWidth()) * lines;
    const int32_t amount = amountOf(step, Delta, FWheelRemainderX);
    SetOffsetX(GetOffsetX() + (UseRightToLeftAlignment() ? -amount : amount));
    return amount;
  };
  bool scrolled = false;
  if (WheelDelta != 0) {
    // When all rows fit into the window there is nothing to scroll vertically, so the wheel moves
    // the tree sideways, just as it does with Shift.
    if (ClientHeight() >= GetRangeY() || keys.Contains(ssShift)) {
      scrolled = scrollHorizontally(WheelDelta) != 0;
    } else {
      // A negative line count from the system is taken as a request for whole pages, like Meta.
      const int64_t step =
          keys.Contains(ssMeta) || lines < 0 ? ClientHeight() : static_cast<int64_t>(FDefaultNodeHeight) * lines;
      const int32_t amount = amountOf(step, WheelDelta, FWheelRemainderY);
      SetOffsetY(GetOffsetY() + amount);
      scrolled = amount != 0;
    }
  }
  // A sideways wheel (and Alt with the wheel, which the toolkit turns into one) scrolls sideways.
  if (HorizontalDelta != 0 && scrollHorizontally(HorizontalDelta) != 0) scrolled = true;
  if (scrolled && ShowHint) FLastHintRect = {};
  FGesture.EndWheelScroll();
}

void TVetraTreeControl::CMMouseEnter() { DoMouseEnter(); }

void TVetraTreeControl::keyPressEvent(QKeyEvent* Event) {
  if ((Event->key() == Qt::Key_Tab || Event->key() == Qt::Key_Backtab) && !WantTabs) {
    QAbstractScrollArea::keyPressEvent(Event);
    return;
  }
  Event->accept();
  const uint32_t modifiers = ShiftOfModifiers(Event->modifiers());
  // The header compares Qt's key numbers, while the tree's own handling below gets the translated
  // virtual key.
  if (HeaderHandles(TVTMessageKind::WM_KEYDOWN, {}, modifiers, Event->key())) return;
  HideHintOnInput();
  if (DragKeyDown(Event->key())) return;
  const uint16_t vk = VirtualKeyOf(Event->key());
  WMKeyDown(vk, ShiftStateOf(modifiers));
  // WMKeyDown runs first and leaves the search pending if the key may be search text. Keys it used
  // for navigation or commands stop here and type nothing.
  if (!FSearch.Pending()) return;
  // Backspace edits the search text, but its character, 0x08, would be dropped by the filter for
  // printable characters below, so it is passed on separately.
  if (vk == VK::Back) {
    WMChar(VK::Back);
    return;
  }
  // Only printable characters are typed text: the control characters some keys carry (Delete's
  // DEL, Return's CR) are no search.
  std::vector<char32_t> typed;
  // Converting to UCS-4 gives one code per character, even for those that UTF-16 stores as two
  // units. A single event may also carry several characters.
  for (const char32_t c : Event->text().toUcs4())
    if (c >= 0x20 && c != 0x7F) typed.push_back(c);
  // A key without printable text must still close the pending state, since no WMChar follows to do
  // so.
  if (typed.empty()) FSearch.KeySettled();
  for (const char32_t c : typed) WMChar(c);
}

void TVetraTreeControl::keyReleaseEvent(QKeyEvent* Event) {
  // A held key repeats as release and press pairs: only the real release ends it (a held space
  // bar would otherwise toggle its check box over and over).
  Event->accept();
  if (Event->isAutoRepeat()) return;
  WMKeyUp(VirtualKeyOf(Event->key()), ShiftStateOf(ShiftOfModifiers(Event->modifiers())));
}

void TVetraTreeControl::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  WMSetFocus();
  DoEnter();
}

void TVetraTreeControl::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  if (HeaderHandles(TVTMessageKind::WM_KILLFOCUS)) return;
  HideHintOnInput();
  // Whatever took the keyboard (Tab, a shortcut, a menu, another window) also ends a press
  // being followed: its release may never come here.
  WMCancelMode();
  WMKillFocus();
}

void TVetraTreeControl::Beep() { QApplication::beep(); }

}  // namespace orv::arbolith
