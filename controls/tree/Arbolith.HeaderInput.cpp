// Header input: dragging a column's edge to resize it, dragging the header's bottom edge,
// dragging a caption to reorder the columns, and header clicks (with sort on click).
// Positions are client coordinates of the tree, the header strip at the top.
#include <algorithm>
#include <cstdlib>

#include "controls/tree/Arbolith.Core.h"

namespace orv::arbolith {

using enum TVTHeaderState;
using enum TVTHeaderOption;
using enum TVTColumnOption;

namespace {
// The toolkit's Escape key as the message carries it, and the classic key number.
constexpr int32_t ToolkitEscape = 0x01000000;
}  // namespace

// Turns the message's modifier bits into the shift set that events receive. The control and meta
// bits cross over: control yields ssMeta and meta yields ssCtrl, so code testing ssCtrl reacts to
// the meta bit. Mouse buttons and double clicks are not represented here; HandleClick adds
// ssDouble itself.
TShiftState ShiftStateOfModifiers(uint32_t Modifiers) {
  using enum TShiftStateItem;
  TShiftState s;
  if ((Modifiers & ToolkitShiftModifier) != 0) s.Include(ssShift);
  if ((Modifiers & ToolkitControlModifier) != 0) s.Include(ssMeta);
  if ((Modifiers & ToolkitAltModifier) != 0) s.Include(ssAlt);
  if ((Modifiers & ToolkitMetaModifier) != 0) s.Include(ssCtrl);
  return s;
}

// ---- Header events of the tree ----------------------------------------------------------------

void TBaseVetraTree::DoHeaderMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseDown) OnHeaderMouseDown(FHeader, Button, Shift, X, Y);
}

void TBaseVetraTree::DoHeaderMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseUp) OnHeaderMouseUp(FHeader, Button, Shift, X, Y);
}

void TBaseVetraTree::DoHeaderMouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnHeaderMouseMove) OnHeaderMouseMove(FHeader, Shift, X, Y);
}

// Lets a handler veto the drag. The answer starts as true, so without a handler the action goes
// ahead; the other bool event methods below work the same way.
bool TBaseVetraTree::DoHeaderDragging(TColumnIndex Column) {
  bool allowed = true;
  if (OnHeaderDragging) OnHeaderDragging(FHeader, Column, allowed);
  return allowed;
}

void TBaseVetraTree::DoBeforeColumnWidthTracking(TColumnIndex Column, TShiftState Shift) {
  if (OnBeforeColumnWidthTracking) OnBeforeColumnWidthTracking(FHeader, Column, Shift);
}

// TrackPoint is the caller's FTrackPoint by reference, and the new width is worked out from it
// after this returns, so a change made to it here would shift the resulting width.
bool TBaseVetraTree::DoColumnWidthTracking(TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint, TPoint P) {
  bool allowed = true;
  if (OnColumnWidthTracking) OnColumnWidthTracking(FHeader, Column, Shift, TrackPoint, P, allowed);
  return allowed;
}

void TBaseVetraTree::DoAfterColumnWidthTracking(TColumnIndex Column) {
  if (OnAfterColumnWidthTracking) OnAfterColumnWidthTracking(FHeader, Column);
}

void TBaseVetraTree::DoBeforeHeightTracking(TShiftState Shift) {
  if (OnBeforeHeaderHeightTracking) OnBeforeHeaderHeightTracking(FHeader, Shift);
}

// P arrives with its Y already relative to the current header height, not as a client position,
// and the caller adds that Y to the height afterwards. Changing P.Y therefore changes how far the
// header grows or shrinks.
bool TBaseVetraTree::DoHeightTracking(TPoint& P, TShiftState Shift) {
  bool allowed = true;
  if (OnHeaderHeightTracking) OnHeaderHeightTracking(FHeader, P, Shift, allowed);
  return allowed;
}

void TBaseVetraTree::DoAfterHeightTracking() {
  if (OnAfterHeaderHeightTracking) OnAfterHeaderHeightTracking(FHeader);
}

bool TBaseVetraTree::DoColumnWidthDblClickResize(TColumnIndex Column, TPoint P, TShiftState Shift) {
  bool allowed = true;
  if (OnColumnWidthDblClickResize) OnColumnWidthDblClickResize(FHeader, Column, Shift, P, allowed);
  return allowed;
}

bool TBaseVetraTree::DoHeightDblClickResize(TPoint& P, TShiftState Shift) {
  bool allowed = true;
  if (OnHeaderHeightDblClickResize) OnHeaderHeightDblClickResize(FHeader, P, Shift, allowed);
  return allowed;
}

void TBaseVetraTree::DoGetHeaderCursor(TCursor& Cursor) {
  if (OnGetHeaderCursor) OnGetHeaderCursor(FHeader, Cursor);
}

// ---- Header ----------------------------------------------------------------------------------

bool TVTHeader::HasInputState() const {
  // Pending and active states both count, so a press that might become a drag or a resize already
  // makes this true.
  for (TVTHeaderState s : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                           htsHeightTracking, htsHeightTrackPending})
    if (FStates.Contains(s)) return true;
  return false;
}

// Finds the column whose resizable edge lies under P by walking the edges inwards from the outer
// end, and records it in TrackIndex with the anchor in FTrackPoint. This is not a pure query:
// TrackIndex is overwritten on each call, also when the pointer merely hovers. Example, left to
// right with a range of 230, no scroll offset and a last column 80 wide: its edge is at 230, X
// from 228 to 234 hits, and the anchor becomes 230 - 80 = 150.
bool TVTHeader::DetermineSplitterIndex(TPoint P) {
  TVetraTreeColumns& columns = *FColumns;
  columns.TrackIndex = NoColumn;
  if (columns.Count() == 0) return false;
  const int32_t offset = FTree.GetEffectiveOffsetX();
  const int32_t fixedWidth = columns.GetVisibleFixedWidth();
  // Left to right a column is resized by its right edge and the walk starts at the last column;
  // right to left by its left edge, from the first column, and the zone leans the other way.
  const bool rightToLeft = FTree.UseRightToLeftAlignment();
  // The walk moves left by each width in left to right mode and right by each width in right to
  // left mode. The same sign later leads from the grabbed edge to the opposite one.
  const int32_t step = rightToLeft ? 1 : -1;
  const int32_t zoneLeft = rightToLeft ? 5 : 3;
  const int32_t zoneRight = rightToLeft ? 3 : 5;
  int32_t edge = FTree.GetRangeX() - offset;
  // When the columns are narrower than the client area they sit against its right side, so the
  // first left edge starts at the unused width; otherwise the maximum keeps the start at zero
  // before scrolling.
  if (rightToLeft) edge = -offset + std::max(FTree.ClientWidth() - FTree.GetRangeX(), 0);
  const int32_t count = columns.Count();
  for (int32_t i = 0; i < count; ++i) {
    const auto position = static_cast<TColumnPosition>(rightToLeft ? i : count - 1 - i);
    const TColumnIndex index = columns.ColumnFromPosition(position);
    if (index <= NoColumn) continue;
    TVetraTreeColumn& column = columns[index];
    // Hidden columns are skipped before their width is added, since they take no room and would
    // push the following edges out of place.
    if (!column.Visible()) continue;
    const bool fixed = column.Fixed();
    // The running edge includes the scroll offset, which fixed columns do not follow, so it is
    // added back for them.
    const int32_t e = fixed ? edge + offset : edge;
    // A scrolling column's edge that has slid under the fixed columns must not be grabbed, hence
    // the test against fixedWidth. Both zone comparisons are strict, so the limits themselves
    // miss.
    if (P.X > e - zoneLeft && P.X < e + zoneRight && (fixed || P.X > fixedWidth) && CanSplitterResize(P, index)) {
      columns.TrackIndex = index;
      // The anchor is the edge that stays put while the other is dragged. HandleHeaderMouseMove
      // takes the distance from it to the pointer as the new width.
      FTrackPoint = {e + step * column.Width(), P.Y};
      return true;
    }
    edge += step * column.Width();
  }
  return false;
}

// Works out what was clicked, updates check box and sort order, then raises the click or double
// click event. Without Force the column must be the one in DownIndex, so press and release have to
// meet on the same caption; the right and middle buttons pass Force because their presses do not
// set DownIndex. The event is raised even when no clickable column was hit, with Column set to
// NoColumn.
void TVTHeader::HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick, uint32_t Shift) {
  TVetraTreeColumns& columns = *FColumns;
  TVTHeaderHitInfo info;
  info.X = P.X;
  info.Y = P.Y;
  info.Button = Button;
  info.Shift = ShiftStateOfModifiers(Shift);
  if (DblClick) info.Shift.Include(TShiftStateItem::ssDouble);
  TColumnIndex column = columns.ColumnFromPosition(P, true);
  if (columns.IsValidColumn(column) && columns[column].Options().Contains(coAllowClick) &&
      (Force || column == columns.DownIndex)) {
    columns.ClickIndex = column;
    info.HitPosition.Include(TVTHeaderHitPosition::hhiOnColumn);
    TVetraTreeColumn& clicked = columns[column];
    // ImageRect is consulted only while ImageRectValid is set; otherwise the click counts as on
    // the column but not on its icon or check box.
    if (clicked.ImageRectValid && PtInRect(clicked.ImageRect, P)) {
      info.HitPosition.Include(TVTHeaderHitPosition::hhiOnIcon);
      if (clicked.CheckBox) {
        info.HitPosition.Include(TVTHeaderHitPosition::hhiOnCheckbox);
        // Other buttons still report the check box hit, but leave its state alone.
        if (Button == TMouseButton::mbLeft) FTree.UpdateColumnCheckState(clicked);
      }
    }
  } else {
    columns.ClickIndex = NoColumn;
    column = NoColumn;
    info.HitPosition.Include(TVTHeaderHitPosition::hhiNoWhere);
  }
  info.Column = column;
  // A click on the check box must not also sort, so it is ruled out here along with double clicks
  // and the other buttons.
  if (Button == TMouseButton::mbLeft && !DblClick && !info.HitPosition.Contains(TVTHeaderHitPosition::hhiOnCheckbox) &&
      FOptions.Contains(hoHeaderClickAutoSort) && column > NoColumn) {
    // Clicking the current sort column flips its direction, while another column starts with its
    // own default. With column 2 sorted ascending, a click on it gives descending, and a click on
    // column 0 then sorts by column 0 in that column's DefaultSortDirection.
    if (column == FSortColumn) {
      SetSortDirection(FSortDirection == TSortDirection::sdDescending ? TSortDirection::sdAscending
                                                                       : TSortDirection::sdDescending);
    } else {
      SetSortColumn(column);
      SetSortDirection(columns[column].DefaultSortDirection);
    }
  }
  // Raised after the sort calls, so a handler runs when the new order has already been requested.
  const TBaseVetraTree::TVTHeaderClickEvent& event = DblClick ? FTree.OnHeaderDblClick : FTree.OnHeaderClick;
  if (event) event(*this, info);
  if (column > NoColumn) Invalidate(column);
}

// Tests for a column edge and, through DetermineSplitterIndex, leaves the column in TrackIndex for
// the caller. Read TrackIndex only after a true result: the checks below can still return false
// once it has been set.
bool TVTHeader::IsColumnSplitterHit(TPoint P) {
  if (!FOptions.Contains(hoColumnResize) || !DetermineSplitterIndex(P)) return false;
  if (FOptions.Contains(hoVisible) && InHeader(P)) return true;
  // Below the header only the edge between the fixed and the scrolling columns is grabbed.
  TVetraTreeColumns& columns = *FColumns;
  const TColumnIndex hit = columns.TrackIndex;
  if (!columns.IsValidColumn(hit) || !columns[hit].Fixed()) return false;
  const TColumnIndex next = columns.GetNextVisibleColumn(hit);
  // The hit column must be the last visible fixed one, with a scrolling column next to it, and the
  // pointer must not lie below the tree's content.
  return columns.IsValidColumn(next) && !columns[next].Fixed() && P.Y <= FTree.GetRangeY();
}

bool TVTHeader::IsHeaderSplitterHit(TPoint P) { return InHeaderSplitterArea(P) && CanSplitterResize(P); }

// Moves OldIndex, the caller's own field, to the column under P, invalidating the captions that
// lose and gain it, and returns whether it changed. With column groups the upper half of the
// header belongs to no column: at a height of 40, Y from 0 to 19 gives NoColumn.
bool TVTHeader::GetNewIndex(TPoint P, TColumnIndex& OldIndex) {
  if (HasColumnGroups() && P.Y >= 0 && P.Y < FHeight / 2) {
    if (OldIndex == NoColumn) return false;
    Invalidate(OldIndex);
    OldIndex = NoColumn;
    return true;
  }
  const TColumnIndex newIndex = FColumns->ColumnFromPosition(P, true);
  if (newIndex == OldIndex) return false;
  if (FColumns->IsValidColumn(OldIndex)) Invalidate(OldIndex);
  OldIndex = newIndex;
  if (FColumns->IsValidColumn(newIndex)) Invalidate(newIndex);
  return true;
}

bool TVTHeader::AdjustHoverColumn(TPoint P) { return GetNewIndex(P, FColumns->HoverIndex); }

// Marks the pressed caption, provided it allows clicks and is enabled. The column under P is
// returned even if it was not marked, so WM_LBUTTONDOWN can prepare a drag of a column that does
// not accept clicks.
TColumnIndex TVTHeader::AdjustDownColumn(TPoint P) {
  TVetraTreeColumns& columns = *FColumns;
  if (HasColumnGroups() && P.Y >= 0 && P.Y < FHeight / 2) return NoColumn;
  const TColumnIndex c = columns.ColumnFromPosition(P, true);
  if (columns.IsValidColumn(c) && c != columns.DownIndex && columns[c].Options().Contains(coAllowClick) &&
      columns[c].Options().Contains(coEnabled)) {
    if (columns.IsValidColumn(columns.DownIndex)) Invalidate(columns.DownIndex);
    columns.DownIndex = c;
    const TVetraTreeColumn& down = columns[c];
    // Remembers whether the press landed on the check box image, which needs a valid image
    // rectangle.
    columns.CheckBoxHit = down.CheckBox && down.ImageRectValid && PtInRect(down.ImageRect, P);
    Invalidate(c);
  }
  return c;
}

// Raises the closing events and changes no state. Callers must clear FStates themselves, and must
// call this for a width before resetting TrackIndex, because the event carries that index.
void TVTHeader::EndTracking(bool Width, bool Height) {
  if (Width) FTree.DoAfterColumnWidthTracking(FColumns->TrackIndex);
  if (Height) FTree.DoAfterHeightTracking();
}

// Advances the gesture begun by the left press, using the state flags to choose the step. True
// means the move belonged to a gesture; a pending drag that has not started yet returns false.
bool TVTHeader::HandleHeaderMouseMove(TVTMessage& Message, TShiftState Shift) {
  TVetraTreeColumns& columns = *FColumns;
  TPoint p = Message.Pos;
  // The first move after the press only turns the pending state into tracking. The width changes
  // from the second move on, so a press and release without a move resizes nothing.
  if (FStates.Contains(htsWidthTrackPending)) {
    FStates.Exclude(htsWidthTrackPending).Include(htsWidthTracking);
    return true;
  }
  if (FStates.Contains(htsHeightTrackPending)) {
    FStates.Exclude(htsHeightTrackPending).Include(htsHeightTracking);
    return true;
  }
  if (FStates.Contains(htsWidthTracking)) {
    if (columns.IsValidColumn(columns.TrackIndex) &&
        FTree.DoColumnWidthTracking(columns.TrackIndex, Shift, FTrackPoint, p)) {
      TVetraTreeColumn& tracked = columns[columns.TrackIndex];
      const bool rightToLeft = FTree.UseRightToLeftAlignment();
      // The distance from the fixed edge, mirrored for right to left. With the anchor at 150 and
      // the pointer at 240, the width becomes 90.
      const int32_t newWidth = rightToLeft ? FTrackPoint.X - p.X : p.X - FTrackPoint.X;
      const TColumnIndex next = rightToLeft ? columns.GetPreviousVisibleColumn(columns.TrackIndex)
                                            : columns.GetNextVisibleColumn(columns.TrackIndex);
      // The auto-size column keeps filling the rest: its neighbour takes the change instead.
      if (FOptions.Contains(hoAutoResize) && columns.TrackIndex == FAutoSizeIndex && next > NoColumn &&
          columns[next].Options().Contains(coResizable) && newWidth > tracked.MinWidth() &&
          newWidth < tracked.MaxWidth())
        columns[next].SetWidth(columns[next].Width() + tracked.Width() - newWidth);
      else
        tracked.SetWidth(newWidth);
    }
    return true;
  }
  if (FStates.Contains(htsHeightTracking)) {
    // Makes Y the change in height, the form DoHeightTracking expects. At a height of 24 with the
    // pointer at 30, the difference is 6 and the new height 30.
    p.Y -= FHeight;
    if (FTree.DoHeightTracking(p, Shift)) SetHeight(FHeight + p.Y);
    return true;
  }
  if (FStates.Contains(htsColumnDragPending)) {
    // The drag starts once the pointer is more than DragThreshold away from the press point on
    // either axis. The handler is asked before the distance is tested, so it can be called on
    // several moves before a drag begins.
    if (!FOptions.Contains(hoDrag) || !FTree.DoHeaderDragging(columns.DownIndex) ||
        (std::abs(p.X - FDragStart.X) <= DragThreshold && std::abs(p.Y - FDragStart.Y) <= DragThreshold))
      return false;
    // Must come before DownIndex is reset, or the pressed caption would not be repainted.
    Invalidate(columns.DownIndex);
    columns.DownIndex = NoColumn;
    columns.HoverIndex = NoColumn;
    columns.DropTarget = NoColumn;
    // The dragged column is looked up at the press point, since the pointer may have reached
    // another caption by the time the threshold is passed.
    columns.DragIndex = columns.ColumnFromPosition(FDragStart, true);
    FTree.SetScreenCursor(TCursor::crDrag);
    FStates.Exclude(htsColumnDragPending).Include(htsColumnDragging);
    return true;
  }
  if (FStates.Contains(htsColumnDragging)) {
    // A pointer above the header counts as being on its top row, so the drop target is kept while
    // dragging there.
    const TColumnIndex target = columns.ColumnFromPosition({p.X, std::max(p.Y, 0)}, true);
    // InvalidColumn leaves the current drop target standing, whereas a different result, NoColumn
    // included, replaces it.
    bool repaint = target != InvalidColumn && target != columns.DropTarget;
    if (columns.IsValidColumn(target)) {
      int32_t left = 0;
      int32_t right = 0;
      columns.GetColumnBounds(target, left, right);
      // The half of the caption under the pointer decides the side of the drop. For bounds 100 to
      // 200, X 149 drops before and 150 after. Crossing the middle needs a repaint even though the
      // target is the same.
      const bool before = p.X < (left + right) / 2;
      if (before != columns.DropBefore) {
        columns.DropBefore = before;
        repaint = true;
      }
    }
    if (repaint) {
      // The old target is invalidated as well as the new one, so that its drop mark disappears.
      if (columns.IsValidColumn(columns.DropTarget)) Invalidate(columns.DropTarget);
      columns.DropTarget = NoColumn;
      if (columns.IsValidColumn(target)) {
        Invalidate(target);
        columns.DropTarget = target;
      }
    }
    return true;
  }
  return false;
}

// Routes each message through the header first. True means the header has dealt with it; false
// leaves it to the tree.
bool TVTHeader::HandleMessage(TVTMessage& Message) {
  using enum TVTMessageKind;
  TVetraTreeColumns& columns = *FColumns;
  const TPoint p = Message.Pos;
  const bool inHeader = FOptions.Contains(hoVisible) && InHeader(p);
  const TShiftState shift = ShiftStateOfModifiers(Message.Shift);
  // Taken before any branch clears the flags, so the result can still tell whether a gesture was
  // under way.
  const bool anyState = HasInputState();
  switch (Message.Msg) {
    case WM_KILLFOCUS:
    case WM_KEYDOWN: {
      // Other keys are not the header's concern, while a loss of focus goes through the same
      // cancelling steps as Escape.
      if (Message.Msg == WM_KEYDOWN && Message.Key != ToolkitEscape && Message.Key != 27) return false;
      // Nothing needs moving back: a column's position is set on release, not during the drag.
      if (FStates.Contains(htsColumnDragging)) {
        FTree.SetScreenCursor(TCursor::crDefault);
        FStates.Exclude(htsColumnDragging);
        columns.DropTarget = NoColumn;
        Invalidate();
        return true;
      }
      const bool width = FStates.Contains(htsWidthTracking);
      const bool height = FStates.Contains(htsHeightTracking);
      EndTracking(width, height);
      for (TVTHeaderState s : {htsWidthTracking, htsWidthTrackPending, htsHeightTracking, htsHeightTrackPending})
        FStates.Exclude(s);
      // A resize that was still pending is dropped without claiming the message.
      return width || height;
    }
    case WM_CANCELMODE: {
      // No release will come: a dragged column stays where it was, a tracked size stays as far
      // as it got, and a pressed caption is no longer drawn pressed.
      if (FStates.Contains(htsColumnDragging)) {
        FTree.SetScreenCursor(TCursor::crDefault);
        columns.DropTarget = NoColumn;
        Invalidate();
      }
      // Has to run before the flags and TrackIndex are cleared below, as it depends on both.
      EndTracking(FStates.Contains(htsWidthTracking), FStates.Contains(htsHeightTracking));
      for (TVTHeaderState s : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                               htsHeightTracking, htsHeightTrackPending})
        FStates.Exclude(s);
      if (columns.IsValidColumn(columns.DownIndex)) Invalidate(columns.DownIndex);
      columns.DownIndex = NoColumn;
      columns.TrackIndex = NoColumn;
      return anyState;
    }
    case WM_MOUSEMOVE: {
      const bool handled = HandleHeaderMouseMove(Message, shift);
      if (inHeader) {
        FTree.DoHeaderMouseMove(shift, p.X, p.Y);
        // Compared with the hover column from before this move. While a caption is held down and
        // the pointer was last on another one, the whole header is repainted.
        const bool pressedElsewhere = columns.IsValidColumn(columns.DownIndex) && columns.DownIndex != columns.HoverIndex;
        if (AdjustHoverColumn(p) || pressedElsewhere) Invalidate();
      } else {
        if (columns.IsValidColumn(columns.HoverIndex)) Invalidate(columns.HoverIndex);
        columns.HoverIndex = NoColumn;
        columns.ClickIndex = NoColumn;
        // Leaving the header forgets the pressed caption, so a later release does not count as a
        // click on it.
        columns.DownIndex = NoColumn;
        columns.CheckBoxHit = false;
      }
      // Leaves before the edge tests, because DetermineSplitterIndex would overwrite TrackIndex
      // and FTrackPoint in the middle of a resize.
      if (HasInputState()) return true;
      TCursor cursor = TCursor::crDefault;
      const bool headerEdge = IsHeaderSplitterHit(p);
      const bool columnEdge = !headerEdge && IsColumnSplitterHit(p);
      if (headerEdge && FOptions.Contains(hoHeightResize)) cursor = TCursor::crVSplit;
      else if (columnEdge) cursor = TCursor::crHSplit;
      if (headerEdge || columnEdge) {
        // The handler also runs over a header edge whose height may not be resized, where the
        // proposed cursor is the default one; choosing another cursor there makes it take effect.
        FTree.DoGetHeaderCursor(cursor);
        if (cursor != TCursor::crDefault) {
          FTree.SetCursor(cursor);
          return true;
        }
      }
      return handled;
    }
    case WM_LBUTTONDOWN: {
      FTree.StopTimer(ScrollTimer);
      FTree.FGesture.StopAutoScroll();
      // Kept for the drag threshold and for finding the dragged column later.
      FDragStart = p;
      // The header's bottom edge wins where both edges meet, and the column test is then skipped,
      // leaving TrackIndex as it was.
      const bool headerEdge = IsHeaderSplitterHit(p);
      const bool columnEdge = !headerEdge && IsColumnSplitterHit(p);
      bool result = false;
      if (headerEdge || columnEdge) {
        columns.HoverIndex = NoColumn;
        if (headerEdge) {
          FTree.DoBeforeHeightTracking(shift);
          FStates.Include(htsHeightTrackPending);
        } else {
          FTree.DoBeforeColumnWidthTracking(columns.TrackIndex, shift);
          FStates.Include(htsWidthTrackPending);
        }
        result = true;
      } else if (inHeader) {
        // Reached only away from both edges, so starting a resize does not press a caption.
        const TColumnIndex c = AdjustDownColumn(p);
        if (columns.IsValidColumn(c) && FOptions.Contains(hoDrag) && columns[c].Options().Contains(coDraggable))
          FStates.Include(htsColumnDragPending);
        result = true;
      }
      // Raised for a press on an edge too, as long as it lies within the header.
      if (inHeader) FTree.DoHeaderMouseDown(TMouseButton::mbLeft, shift, p.X, p.Y);
      return result;
    }
    case WM_LBUTTONUP: {
      if (FStates.Contains(htsWidthTracking) && !inHeader) FTree.SetCursor(TCursor::crDefault);
      if (FStates.Contains(htsColumnDragging)) {
        FTree.SetScreenCursor(TCursor::crDefault);
        const TColumnIndex dragged = columns.DragIndex;
        const TRect window = FTree.GetWindowClientRect();
        const TColumnIndex target = columns.DropTarget;
        // The column moves only if it is dropped on a different valid column inside the client
        // rectangle. Other drops, including one back on itself, go to OnHeaderDraggedOut.
        if (columns.IsValidColumn(target) && target != dragged && columns.IsValidColumn(dragged) &&
            PtInRect(window, p)) {
          const TColumnPosition oldPosition = columns[dragged].Position();
          const TColumnPosition targetPosition = columns[target].Position();
          // Taking the column out shifts those behind it, so the result depends on the direction.
          // From position 1, dropping before 3 gives 2 and after 3 gives 3; from position 4,
          // before 1 gives 1 and after 1 gives 2.
          TColumnPosition newPosition = targetPosition;
          if (columns.DropBefore) {
            if (oldPosition < targetPosition) newPosition = targetPosition > 0 ? targetPosition - 1 : 0;
          } else if (oldPosition > targetPosition) {
            newPosition = targetPosition + 1;
          }
          columns[dragged].SetPosition(newPosition);
          // The handler gets the old position; the new one can be read from the column.
          if (FTree.OnHeaderDragged) FTree.OnHeaderDragged(*this, dragged, oldPosition);
        } else if (FTree.OnHeaderDraggedOut) {
          FTree.OnHeaderDraggedOut(*this, dragged, p);
        }
        columns.DropTarget = NoColumn;
        FStates.Exclude(htsColumnDragging);
        Invalidate();
        // A finished drag ends here, so it raises neither a click nor a mouse up event.
        return true;
      }
      // Must run while DownIndex still holds the pressed caption, since HandleClick compares the
      // released column with it.
      if (columns.IsValidColumn(columns.DownIndex)) HandleClick(p, TMouseButton::mbLeft, false, false, Message.Shift);
      if (anyState) FTree.DoHeaderMouseUp(TMouseButton::mbLeft, shift, p.X, p.Y);
      if (columns.IsValidColumn(columns.TrackIndex)) {
        // The width's closing event comes before TrackIndex is reset; the height's needs no index
        // and follows further down.
        EndTracking(FStates.Contains(htsWidthTracking), false);
        Invalidate(columns.TrackIndex);
        columns.TrackIndex = NoColumn;
      }
      if (columns.IsValidColumn(columns.DownIndex)) {
        Invalidate(columns.DownIndex);
        columns.DownIndex = NoColumn;
      }
      EndTracking(false, FStates.Contains(htsHeightTracking));
      for (TVTHeaderState s : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                               htsHeightTracking, htsHeightTrackPending})
        FStates.Exclude(s);
      // The tree still sees a release that ended no header state (its own tracking ends there).
      return anyState;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      // The double click is consumed even if the handler refuses the resize.
      if (FOptions.Contains(hoHeightDblClickResize) && InHeaderSplitterArea(p) && FDefaultHeight > 0) {
        TPoint q = p;
        if (FTree.DoHeightDblClickResize(q, shift)) SetHeight(FMinHeight);
        return true;
      }
      // The order of the tests matters: IsColumnSplitterHit fills TrackIndex, which the last
      // condition then checks.
      if (Message.Msg == WM_LBUTTONDBLCLK && FOptions.Contains(hoDblClickResize) && IsColumnSplitterHit(p) &&
          columns.IsValidColumn(columns.TrackIndex)) {
        if (FTree.DoColumnWidthDblClickResize(columns.TrackIndex, p, shift)) {
          const TColumnPosition position = columns[columns.TrackIndex].Position();
          AutoFitColumns(TSmartAutoFitType::smaUseColumnOption, position, static_cast<int32_t>(position));
        }
        return true;
      }
      if (Message.Msg != WM_LBUTTONDBLCLK && inHeader)
        HandleClick(p, Message.Msg == WM_RBUTTONDBLCLK ? TMouseButton::mbRight : TMouseButton::mbMiddle, true, true,
                    Message.Shift);
      return inHeader;
    }
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // These presses raise the event but record no pressed column, which is why their releases
      // force the click.
      if (!inHeader) return false;
      FTree.DoHeaderMouseDown(Message.Msg == WM_RBUTTONDOWN ? TMouseButton::mbRight : TMouseButton::mbMiddle, shift,
                              p.X, p.Y);
      return true;
    case WM_RBUTTONUP:
      FTree.CancelHint();
      if (!inHeader) return false;
      HandleClick(p, TMouseButton::mbRight, true, false, Message.Shift);
      FTree.DoHeaderMouseUp(TMouseButton::mbRight, shift, p.X, p.Y);
      columns.DownIndex = NoColumn;
      columns.TrackIndex = NoColumn;
      columns.CheckBoxHit = false;
      // The menu comes after the click and mouse up events. If the call returns true, scrolling is
      // stopped and the hover mark is dropped.
      if (FTree.DoHeaderPopupMenu(columns.ColumnFromPosition(p, true), p)) {
        FTree.StopTimer(ScrollTimer);
        columns.HoverIndex = NoColumn;
        FTree.FGesture.MenuOverHeader();
      }
      return true;
    case WM_MBUTTONUP:
      if (!inHeader) return false;
      HandleClick(p, TMouseButton::mbMiddle, true, false, Message.Shift);
      FTree.DoHeaderMouseUp(TMouseButton::mbMiddle, shift, p.X, p.Y);
      columns.DownIndex = NoColumn;
      columns.CheckBoxHit = false;
      return true;
    // Clears the hover, click and press marks but not the gesture flags or TrackIndex, so a resize
    // in progress can go on with the next move. The tree still gets the message.
    case WM_MOUSELEAVE:
      if (columns.IsValidColumn(columns.HoverIndex)) Invalidate(columns.HoverIndex);
      columns.HoverIndex = NoColumn;
      columns.ClickIndex = NoColumn;
      columns.DownIndex = NoColumn;
      return false;
    default:
      return false;
  }
}

}  // namespace orv::arbolith
