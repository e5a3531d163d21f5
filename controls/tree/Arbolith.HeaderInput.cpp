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

bool TVTHeader::HasInputState() const {
  for (TVTHeaderState s : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                           htsHeightTracking, htsHeightTrackPending})
    if (FStates.Contains(s)) return true;
  return false;
}

bool TVTHeader::DetermineSplitterIndex(TPoint P) {
  TVetraTreeColumns& columns = *FColumns;
  columns.TrackIndex = NoColumn;
  if (columns.Count() == 0) return false;
  const int32_t offset = FTree.GetEffectiveOffsetX();
  const int32_t fixedWidth = columns.GetVisibleFixedWidth();
  if (FTree.UseRightToLeftAlignment()) {
    // A right-to-left column is resized by its left edge; the zone leans the other way.
    int32_t edge = -offset;
    if (FTree.GetRangeX() < FTree.ClientWidth()) edge += FTree.ClientWidth() - FTree.GetRangeX();
    for (TColumnPosition position = 0; position < static_cast<TColumnPosition>(columns.Count()); ++position) {
      const TColumnIndex index = columns.ColumnFromPosition(position);
      if (index <= NoColumn) continue;
      TVetraTreeColumn& column = columns[index];
      if (!column.Visible()) continue;
      const bool fixed = column.Fixed();
      const int32_t e = fixed ? edge + offset : edge;
      if (P.X > e - 5 && P.X < e + 3 && (fixed || P.X > fixedWidth) && CanSplitterResize(P, index)) {
        columns.TrackIndex = index;
        FTrackPoint = {e + column.Width(), P.Y};
        return true;
      }
      edge += column.Width();
    }
    return false;
  }
  int32_t edge = FTree.GetRangeX() - offset;
  for (TColumnPosition position = static_cast<TColumnPosition>(columns.Count()); position-- > 0;) {
    const TColumnIndex index = columns.ColumnFromPosition(position);
    if (index <= NoColumn) continue;
    TVetraTreeColumn& column = columns[index];
    if (!column.Visible()) continue;
    const bool fixed = column.Fixed();
    const int32_t e = fixed ? edge + offset : edge;
    if (P.X > e - 3 && P.X < e + 5 && (fixed || P.X > fixedWidth) && CanSplitterResize(P, index)) {
      columns.TrackIndex = index;
      FTrackPoint = {e - column.Width(), P.Y};
      return true;
    }
    edge -= column.Width();
  }
  return false;
}

void TVTHeader::HandleClick(TPoint P, bool Left, bool Force, bool DblClick, uint32_t /*Shift*/) {
  TVetraTreeColumns& columns = *FColumns;
  TColumnIndex column = columns.ColumnFromPosition(P, true);
  if (columns.IsValidColumn(column) && columns[column].Options().Contains(coAllowClick) &&
      (Force || column == columns.DownIndex)) {
    columns.ClickIndex = column;
  } else {
    columns.ClickIndex = NoColumn;
    column = NoColumn;
  }
  if (Left && !DblClick && FOptions.Contains(hoHeaderClickAutoSort) && column > NoColumn) {
    if (column == FSortColumn) {
      SetSortDirection(FSortDirection == TSortDirection::sdDescending ? TSortDirection::sdAscending
                                                                       : TSortDirection::sdDescending);
    } else {
      SetSortColumn(column);
      SetSortDirection(columns[column].DefaultSortDirection);
    }
  }
  if (FTree.OnHeaderClick) FTree.OnHeaderClick(*this, column, P, DblClick);
  if (column > NoColumn) Invalidate(column);
}

bool TVTHeader::HandleMessage(TVTMessage& Message) {
  using enum TVTMessageKind;
  TVetraTreeColumns& columns = *FColumns;
  const TPoint p = Message.Pos;
  const bool inHeader = FOptions.Contains(hoVisible) && InHeader(p);
  auto columnSplitterHit = [&]() {
    if (!FOptions.Contains(hoColumnResize) || !DetermineSplitterIndex(p)) return false;
    if (inHeader) return true;
    return false;
  };
  auto headerSplitterHit = [&]() { return InHeaderSplitterArea(p) && CanSplitterResize(p); };
  const bool anyState = FStates.Contains(htsColumnDragging) || FStates.Contains(htsColumnDragPending) ||
                        FStates.Contains(htsWidthTracking) || FStates.Contains(htsWidthTrackPending) ||
                        FStates.Contains(htsHeightTracking) || FStates.Contains(htsHeightTrackPending);
  switch (Message.Msg) {
    case WM_KILLFOCUS:
    case WM_KEYDOWN: {
      if (Message.Msg == WM_KEYDOWN && Message.Key != ToolkitEscape && Message.Key != 27) return false;
      if (FStates.Contains(htsColumnDragging)) {
        FStates.Exclude(htsColumnDragging);
        columns.DropTarget = NoColumn;
        Invalidate();
        return true;
      }
      const bool tracking = FStates.Contains(htsWidthTracking) || FStates.Contains(htsHeightTracking);
      for (TVTHeaderState s : {htsWidthTracking, htsWidthTrackPending, htsHeightTracking, htsHeightTrackPending})
        FStates.Exclude(s);
      return tracking;
    }
    case WM_MOUSEMOVE: {
      if (FStates.Contains(htsWidthTrackPending)) {
        FStates.Exclude(htsWidthTrackPending).Include(htsWidthTracking);
        return true;
      }
      if (FStates.Contains(htsHeightTrackPending)) {
        FStates.Exclude(htsHeightTrackPending).Include(htsHeightTracking);
        return true;
      }
      if (FStates.Contains(htsWidthTracking)) {
        if (columns.IsValidColumn(columns.TrackIndex)) {
          TVetraTreeColumn& tracked = columns[columns.TrackIndex];
          const bool rightToLeft = FTree.UseRightToLeftAlignment();
          const int32_t newWidth = rightToLeft ? FTrackPoint.X - p.X : p.X - FTrackPoint.X;
          const TColumnIndex next = rightToLeft ? columns.GetPreviousVisibleColumn(columns.TrackIndex)
                                                : columns.GetNextVisibleColumn(columns.TrackIndex);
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
        SetHeight(p.Y);
        return true;
      }
      if (FStates.Contains(htsColumnDragPending)) {
        if (!FOptions.Contains(hoDrag) ||
            (std::abs(p.X - FDragStart.X) <= DragThreshold && std::abs(p.Y - FDragStart.Y) <= DragThreshold))
          return true;
        Invalidate(columns.DownIndex);
        columns.DownIndex = NoColumn;
        columns.HoverIndex = NoColumn;
        columns.DropTarget = NoColumn;
        columns.DragIndex = columns.ColumnFromPosition(FDragStart, true);
        FStates.Exclude(htsColumnDragPending).Include(htsColumnDragging);
        return true;
      }
      if (FStates.Contains(htsColumnDragging)) {
        const TColumnIndex target = columns.ColumnFromPosition({p.X, std::max(p.Y, 0)}, true);
        bool repaint = target != InvalidColumn && target != columns.DropTarget;
        if (columns.IsValidColumn(target)) {
          int32_t left = 0;
          int32_t right = 0;
          columns.GetColumnBounds(target, left, right);
          const bool before = p.X < (left + right) / 2;
          if (before != columns.DropBefore) {
            columns.DropBefore = before;
            repaint = true;
          }
        }
        if (repaint) {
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
    case WM_LBUTTONDOWN: {
      FDragStart = p;
      const bool headerEdge = headerSplitterHit();
      const bool columnEdge = !headerEdge && columnSplitterHit();
      if (headerEdge || columnEdge) {
        columns.HoverIndex = NoColumn;
        FStates.Include(headerEdge ? htsHeightTrackPending : htsWidthTrackPending);
        return true;
      }
      if (!inHeader) return false;
      const TColumnIndex c = columns.ColumnFromPosition(p, true);
      if (columns.IsValidColumn(c) && columns[c].Options().Contains(coAllowClick) &&
          columns[c].Options().Contains(coEnabled)) {
        columns.DownIndex = c;
        Invalidate(c);
      }
      if (columns.IsValidColumn(c) && FOptions.Contains(hoDrag) && columns[c].Options().Contains(coDraggable))
        FStates.Include(htsColumnDragPending);
      return true;
    }
    case WM_LBUTTONUP: {
      if (FStates.Contains(htsColumnDragging)) {
        const TColumnIndex dragged = columns.DragIndex;
        const TRect window = FTree.GetWindowClientRect();
        const TColumnIndex target = columns.DropTarget;
        if (columns.IsValidColumn(target) && target != dragged && columns.IsValidColumn(dragged) &&
            PtInRect(window, p)) {
          const TColumnPosition oldPosition = columns[dragged].Position();
          const TColumnPosition targetPosition = columns[target].Position();
          TColumnPosition newPosition = targetPosition;
          if (columns.DropBefore) {
            if (oldPosition < targetPosition) newPosition = targetPosition > 0 ? targetPosition - 1 : 0;
          } else if (oldPosition > targetPosition) {
            newPosition = targetPosition + 1;
          }
          columns[dragged].SetPosition(newPosition);
          if (FTree.OnHeaderDragged) FTree.OnHeaderDragged(*this, dragged, oldPosition);
        } else if (FTree.OnHeaderDraggedOut) {
          FTree.OnHeaderDraggedOut(*this, dragged, p);
        }
        columns.DropTarget = NoColumn;
        FStates.Exclude(htsColumnDragging);
        Invalidate();
        return true;
      }
      if (columns.IsValidColumn(columns.DownIndex)) HandleClick(p, true, false, false, Message.Shift);
      if (columns.IsValidColumn(columns.TrackIndex)) {
        Invalidate(columns.TrackIndex);
        columns.TrackIndex = NoColumn;
      }
      if (columns.IsValidColumn(columns.DownIndex)) {
        Invalidate(columns.DownIndex);
        columns.DownIndex = NoColumn;
      }
      for (TVTHeaderState s : {htsColumnDragging, htsColumnDragPending, htsWidthTracking, htsWidthTrackPending,
                               htsHeightTracking, htsHeightTrackPending})
        FStates.Exclude(s);
      // The tree still sees a release that ended no header state (its own tracking ends there).
      return anyState;
    }
    case WM_LBUTTONDBLCLK: {
      if (FOptions.Contains(hoHeightDblClickResize) && InHeaderSplitterArea(p) && FDefaultHeight > 0) {
        SetHeight(FMinHeight);
        return true;
      }
      if (FOptions.Contains(hoDblClickResize) && columnSplitterHit() && columns.IsValidColumn(columns.TrackIndex)) {
        const TColumnPosition position = columns[columns.TrackIndex].Position();
        AutoFitColumns(TSmartAutoFitType::smaUseColumnOption, position, static_cast<int32_t>(position));
        return true;
      }
      return inHeader;
    }
    case WM_RBUTTONUP:
      if (!inHeader) return false;
      HandleClick(p, false, true, false, Message.Shift);
      columns.DownIndex = NoColumn;
      columns.TrackIndex = NoColumn;
      columns.CheckBoxHit = false;
      return true;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return inHeader;
    default:
      return false;
  }
}

}  // namespace orv::arbolith
