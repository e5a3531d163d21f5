// Dragging rows: the tree's own drag manager (a press that may drag, the threshold, the tree
// under the mouse as drop target, drop or Escape), the drop target's tracking (node, mode
// above, on or below, the expand timer) and the drop mark. Qt's QDrag is not used: its nested
// event loop is not needed for rows that move within the program's trees.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "controls/tree/Arbolith.Control.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraTreeState;
using enum THitPosition;
using enum TShiftStateItem;
using enum TDropMode;

namespace {

// Shift and the command modifier of the keyboard, as the drag passes them on.
TShiftState KeyboardShift() {
  const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
  TShiftState s;
  if (m.testFlag(Qt::ShiftModifier)) s.Include(ssShift);
  if (m.testFlag(Qt::ControlModifier)) s.Include(ssMeta);
  return s;
}

}  // namespace

// ---- Events -------------------------------------------------------------------------------

bool TVetraTreeControl::DoBeforeDrag(PVetraNode Node, TColumnIndex Column) {
  bool allowed = false;
  if (OnDragAllowed) OnDragAllowed(*this, Node, Column, allowed);
  return allowed;
}

bool TVetraTreeControl::DoDragOver(TVetraTreeControl* Source, TShiftState Shift, TDragState State, TPoint Pt,
                                   TDropMode Mode) {
  bool accept = false;
  if (OnDragOver) OnDragOver(*this, Source, Shift, State, Pt, Mode, accept);
  return accept;
}

void TVetraTreeControl::DoDragDrop(TVetraTreeControl* Source, TShiftState Shift, TPoint Pt, TDropMode Mode) {
  if (OnDragDrop) OnDragDrop(*this, Source, Shift, Pt, Mode);
}

// ---- The drop target ------------------------------------------------------------------------

TDropMode TVetraTreeControl::DetermineDropMode(TPoint P, THitInfo& HitInfo, TRect& NodeRect) {
  if (HitInfo.HitNode == nullptr) return dmNowhere;
  const THitPositions& hit = HitInfo.HitPositions;
  if (hit.Contains(hiOnItemLabel) || hit.Contains(hiOnNormalIcon) || hit.Contains(hiOnStateIcon) ||
      !FOptions.PaintOptions().Contains(TVTPaintOption::toShowDropmark))
    return dmOnNode;
  return (NodeRect.Top + NodeRect.Bottom) / 2 - P.Y > 0 ? dmAbove : dmBelow;
}

void TVetraTreeControl::DragOver(TVetraTreeControl* Source, TShiftState Shift, TDragState State, TPoint P) {
  // Near an edge the rows scroll at once, by a step, until the content's end.
  TScrollDirections directions = DetermineScrollDirections(P.X, P.Y);
  if (!directions.Empty()) {
    using enum TScrollDirection;
    int32_t deltaX = 0;
    int32_t deltaY = 0;
    const int32_t stepY = std::min<int32_t>(ClientHeight(), FScrollBarOptions.VerticalIncrement);
    if (directions.Contains(sdUp)) {
      deltaY = stepY;
      if (FOffsetY == 0) directions.Exclude(sdUp);
    }
    if (directions.Contains(sdDown)) {
      deltaY = -stepY;
      if (ClientHeight() - FOffsetY == FRangeY) directions.Exclude(sdDown);
    }
    if (directions.Contains(sdLeft)) {
      deltaX = FScrollBarOptions.HorizontalIncrement;
      if (FEffectiveOffsetX == 0) directions.Exclude(sdLeft);
    }
    if (directions.Contains(sdRight)) {
      deltaX = -FScrollBarOptions.HorizontalIncrement;
      if (ClientWidth() + FEffectiveOffsetX == FRangeX) directions.Exclude(sdRight);
    }
    FScrollDirections = directions;
    using enum TScrollUpdateOption;
    DoSetOffsetXY({FOffsetX + deltaX, FOffsetY + deltaY},
                  {suoRepaintHeader, suoRepaintScrollBars, suoScrollClientArea, suoUpdateNCArea});
  }
  if (FGesture.Contains(tsLeftButtonDown)) Shift.Include(ssLeft);
  if (FGesture.Contains(tsMiddleButtonDown)) Shift.Include(ssMiddle);
  if (FGesture.Contains(tsRightButtonDown)) Shift.Include(ssRight);
  THitInfo hitInfo;
  GetHitTestInfoAt(P.X, P.Y, true, hitInfo);
  TRect r = hitInfo.HitNode != nullptr ? GetDisplayRect(hitInfo.HitNode, NoColumn, false, false, false) : TRect{};
  const TDropMode newMode = DetermineDropMode(P, hitInfo, r);
  if (hitInfo.HitNode != FDropTargetNode || newMode != LastDropMode) {
    LastDropMode = newMode;
    if (hitInfo.HitNode == FDropTargetNode) {
      InvalidateRect(&r);
    } else {
      StopTimer(ExpandTimer);
      const TRect old = FDropTargetNode != nullptr ? GetDisplayRect(FDropTargetNode, NoColumn, false) : TRect{};
      FDropTargetNode = hitInfo.HitNode;
      if (FFocusedColumn < 0) FFocusedColumn = FHeader.MainColumn();
      TRect both;
      if (UnionRect(both, old, r)) InvalidateRect(&both);
      if (FOptions.AutoOptions().Contains(TVTAutoOption::toAutoDropExpand) && FDropTargetNode != nullptr &&
          FDropTargetNode->States.Contains(vsHasChildren))
        StartTimer(ExpandTimer, AutoExpandDelay);
    }
  }
  (void)Source;
  (void)Shift;
  (void)State;
}

void TVetraTreeControl::DragLeave() {
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  FGesture.StopAutoScroll();
  if (FDropTargetNode != nullptr) {
    InvalidateNode(FDropTargetNode);
    FDropTargetNode = nullptr;
  }
  DoDragOver(nullptr, {}, TDragState::dsDragLeave, {0, 0}, LastDropMode);
}

bool TVetraTreeControl::DoDragMsg(TDragMessage DragMsg, TPoint P, TVetraTreeControl* Source, TShiftState Shift) {
  bool accepted = false;
  switch (DragMsg) {
    case TDragMessage::dmDragEnter:
    case TDragMessage::dmDragMove: {
      if (DragMsg == TDragMessage::dmDragEnter) FGesture.DragEntered();
      if (DragMsg == TDragMessage::dmDragMove) DoAutoScroll(P.X, P.Y);
      const TDragState state =
          DragMsg == TDragMessage::dmDragEnter ? TDragState::dsDragEnter : TDragState::dsDragMove;
      // An error in the tracking or in the owner's handler refuses the drag here; it does not
      // leave the mouse event.
      try {
        DragOver(Source, Shift, state, P);
        // The owner decides with the mode the tracking found.
        accepted = DoDragOver(Source, Shift, state, P, LastDropMode);
      } catch (const std::exception& e) {
        qWarning("Drag over the tree failed: %s", e.what());
        accepted = false;
      }
      FLastDropTarget = FDropTargetNode;
      break;
    }
    case TDragMessage::dmDragLeave:
      FGesture.DragEnded();
      DragLeave();
      FLastDropTarget = nullptr;
      break;
    case TDragMessage::dmDragDrop:
      if (FDropTargetNode != nullptr) InvalidateNode(FDropTargetNode);
      FDropTargetNode = FLastDropTarget;
      DoDragDrop(Source, Shift, P, LastDropMode);
      StopTimer(ExpandTimer);
      StopTimer(ScrollTimer);
      FGesture.StopAutoScroll();
      if (FDropTargetNode != nullptr) InvalidateNode(FDropTargetNode);
      FDropTargetNode = nullptr;
      FGesture.DragEnded();
      accepted = true;
      break;
    case TDragMessage::dmDragCancel: break;
  }
  return accepted;
}

void TVetraTreeControl::DoPaintDropMark(TCanvas& Canvas, PVetraNode /*Node*/, const TRect& R) {
  if ((LastDropMode != dmAbove && LastDropMode != dmBelow) || !FRenderer) return;
  FRenderer->DrawNodeDropMark(Canvas.Painter(), R, LastDropMode == dmAbove,
                              FColors.GetColor(TVTColors::DropMarkColor));
}

void TVetraTreeControl::DrawColumnDropMark(TCanvas& Canvas, const TRect& R, TVTDropMarkMode Mode) {
  if (Mode == TVTDropMarkMode::dmmNone || !FRenderer) return;
  // A 24-pixel square inside the cell; the renderer sets the arrow a little further in.
  const bool left = Mode == TVTDropMarkMode::dmmLeft;
  const TRect square = Bounds(left ? R.Left + 4 : R.Right - 28, (R.Top + R.Bottom - 24) / 2, 24, 24);
  FRenderer->DrawColumnDropMark(Canvas.Painter(), square, left);
}

// ---- The drag manager -----------------------------------------------------------------------

void TVetraTreeControl::BeginDrag(TPoint Pos) {
  FDragStart = Pos;
  FGesture.DragPending();
}

TVetraTreeControl* TVetraTreeControl::DragTargetAt(TPoint P, TPoint& TargetP) {
  const QPoint global = viewport()->mapToGlobal(QPoint(P.X, P.Y));
  for (QWidget* w = QApplication::widgetAt(global); w != nullptr; w = w->parentWidget()) {
    auto* tree = dynamic_cast<TVetraTreeControl*>(w);
    if (tree == nullptr) continue;
    const QPoint local = tree->viewport()->mapFromGlobal(global);
    if (!tree->viewport()->rect().contains(local)) return nullptr;  // over its scroll bars or frame
    TargetP = {local.x(), local.y()};
    return tree;
  }
  // Without a window system that reports the widget under a point, the tree itself.
  if (viewport()->rect().contains(QPoint(P.X, P.Y))) {
    TargetP = P;
    return this;
  }
  return nullptr;
}

void TVetraTreeControl::StartDragging(TPoint P) {
  if (FCurrentHotNode != nullptr) {
    InvalidateNode(FCurrentHotNode);
    FCurrentHotNode = nullptr;
  }
  if (FFocusedNode != nullptr && !FFocusedNode->States.Contains(vsSelected)) {
    AddToSelection(FFocusedNode);
    InvalidateNode(FFocusedNode);
  }
  FDragSelection = GetSortedSelection(false);
  FGesture.BeginDragging();
  LastDropMode = dmOnNode;
  FDragRunning = true;
  FDragAccepted = false;
  FDragTarget = nullptr;
  FLastDragPos = P;
}

void TVetraTreeControl::EndDrag(bool Drop, TPoint P) {
  TVetraTreeControl* target = FDragTarget;
  if (target != nullptr) {
    TPoint targetP;
    // The drag ends in any case; an error of the owner's drop handler does not leave the
    // mouse event.
    try {
      if (Drop && FDragAccepted && DragTargetAt(P, targetP) == target)
        target->DoDragMsg(TDragMessage::dmDragDrop, targetP, this, KeyboardShift());
      else
        target->DoDragMsg(TDragMessage::dmDragLeave, {0, 0}, this, {});
    } catch (const std::exception& e) {
      qWarning("Dropping on the tree failed: %s", e.what());
      target->FGesture.DragEnded();
      target->FDropTargetNode = nullptr;
    }
  }
  FDragTarget = nullptr;
  FDragRunning = false;
  FDragAccepted = false;
  FDragSelection.clear();
  DragFinished();
}

void TVetraTreeControl::DragFinished() {
  if (!FGesture.Contains(tsDragging) && !FGesture.Contains(tsDragPending) && !FGesture.Contains(tsDragFinished)) return;
  FGesture.ResetDrag();
}

bool TVetraTreeControl::DragMouseMove(TPoint Pos) {
  if (!FGesture.Contains(tsDragPending) && !FDragRunning) return false;
  if (!FDragRunning) {
    if (std::abs(Pos.X - FDragStart.X) <= DragThreshold && std::abs(Pos.Y - FDragStart.Y) <= DragThreshold)
      return true;
    StartDragging(Pos);
  }
  FLastDragPos = Pos;
  TPoint targetP;
  TVetraTreeControl* target = DragTargetAt(Pos, targetP);
  const TShiftState shift = KeyboardShift();
  if (target != FDragTarget) {
    if (FDragTarget != nullptr) FDragTarget->DoDragMsg(TDragMessage::dmDragLeave, {0, 0}, this, {});
    FDragTarget = target;
    FDragAccepted = target != nullptr && target->DoDragMsg(TDragMessage::dmDragEnter, targetP, this, shift);
  } else if (target != nullptr) {
    FDragAccepted = target->DoDragMsg(TDragMessage::dmDragMove, targetP, this, shift);
  }
  return true;
}

void TVetraTreeControl::DragButtonUp(TPoint Pos) {
  // The drop (or the end of a drag that never started); the release itself then ends the
  // gesture like any other.
  if (!FGesture.Contains(tsDragPending) && !FDragRunning) return;
  if (FDragRunning)
    EndDrag(true, Pos);
  else
    DragFinished();
}

bool TVetraTreeControl::DragKeyDown(int Key) {
  if (!FGesture.Contains(tsDragPending) && !FDragRunning) return false;
  if (Key != Qt::Key_Escape) return true;
  if (!FDragRunning) {
    DragFinished();
    return true;
  }
  EndDrag(false, FLastDragPos);
  // The gesture ends here; the button's later release finds nothing pending.
  if (FGesture.Contains(tsRightButtonDown))
    WMRButtonUp(0, FLastDragPos);
  else if (FGesture.Contains(tsMiddleButtonDown))
    WMMButtonUp(0, FLastDragPos);
  else
    WMLButtonUp(0, FLastDragPos);
  return true;
}

void TVetraTreeControl::DragCancelled() {
  if (!FGesture.Contains(tsDragPending) && !FDragRunning) return;
  if (FDragRunning) EndDrag(false, FLastDragPos);
  DragFinished();
}

}  // namespace orv::arbolith
