// Header input on a tree with a window of known size: the column-edge zone, width tracking
// within the limits, column dragging with its drop rules and drops outside the tree, header
// clicks that sort, and Escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTHeaderOption;
using enum TVTHeaderState;
using enum TVTMessageKind;

// Five columns of 100 px in a 600 x 300 window, header visible (25 px), column edges at
// 100, 200, 300, 400 and 500.
class HeaderTree {
public:
  TWindowedTree Tree{600, 300};
  // Extra is added to the header's default options, not put in their place. The defaults already
  // contain hoColumnResize: edges can be grabbed here without asking for it, and the first test
  // has to exclude it to turn grabbing off.
  explicit HeaderTree(TVTHeaderOptions Extra = {}) {
    for (int i = 0; i < 5; ++i) Tree.Header().Columns().Add().SetWidth(100);
    TVTHeaderOptions options = Tree.Header().Options();
    options.Include(hoVisible);
    options += Extra;
    Tree.Header().SetOptions(options);
    Tree.UpdateHeaderRect();
    Tree.UpdateScrollBars(false);
  }
  // The message goes straight to the header's HandleMessage, so the tests depend on its state
  // machine alone. The result is that call's own answer, for example true for an Escape that ended
  // tracking and false for one that left a pending drag alone.
  bool Send(TVTMessageKind Kind, int X, int Y, int32_t Key = 0) {
    TVTMessage m;
    m.Msg = Kind;
    m.Pos = {X, Y};
    m.Key = Key;
    return Tree.Header().HandleMessage(m);
  }
  // Lists column indexes by display position, one digit each, so it reads correctly only below ten
  // columns. "12034" means that column 0 now sits at position 2, behind columns 1 and 2.
  std::string Order() {
    std::string out;
    for (TColumnPosition p = 0; p < 5; ++p) out += std::to_string(Tree.Header().Columns().ColumnFromPosition(p));
    return out;
  }
  TVetraTreeColumn& Column(int I) { return Tree.Header().Columns()[I]; }
};

TEST(ArbolithHeaderInput, AColumnEdgeIsGrabbedFromTwoLeftToFourRight) {
  struct Case {
    int X;
    bool Tracks;
  };
  // The edge at 200 is the right edge of column 1, hence TrackIndex 1. 198 is 200 - 2 and 204 is
  // 200 + 4, both still inside the zone; 197 and 205 are the first misses, and 150 lies in the
  // middle of the column.
  const Case cases[] = {{196, false}, {197, false}, {198, true}, {200, true}, {204, true}, {205, false}, {150, false}};
  for (const Case& c : cases) {
    // A new tree for each x, because a grabbed edge leaves its pending state behind and would
    // carry over into the next case.
    HeaderTree h;
    h.Send(WM_LBUTTONDOWN, c.X, 10);
    EXPECT_EQ(h.Tree.Header().States().Contains(htsWidthTrackPending), c.Tracks) << "x " << c.X;
    if (c.Tracks) {
      EXPECT_EQ(h.Tree.Header().Columns().TrackIndex, 1) << "x " << c.X;
    }
  }
  HeaderTree off;  // without hoColumnResize nothing is grabbed
  TVTHeaderOptions options = off.Tree.Header().Options();
  options.Exclude(hoColumnResize);
  off.Tree.Header().SetOptions(options);
  off.Send(WM_LBUTTONDOWN, 200, 10);
  EXPECT_FALSE(off.Tree.Header().States().Contains(htsWidthTrackPending));
}

// Right to left the five columns sit at the right end (100..600) and a column is resized by
// its left edge: column 1 by the edge at 200, grabbed from 4 px left to 2 px right of it.
TEST(ArbolithHeaderInput, RightToLeftTheLeftEdgeIsGrabbedFromFourLeftToTwoRight) {
  struct Case {
    int X;
    bool Tracks;
  };
  // The zone is mirrored, not just moved: four pixels now lie to the left of 200 (196) and two to
  // the right (202).
  const Case cases[] = {{195, false}, {196, true}, {200, true}, {202, true}, {203, false}, {250, false}};
  for (const Case& c : cases) {
    HeaderTree h;
    h.Tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
    h.Send(WM_LBUTTONDOWN, c.X, 10);
    EXPECT_EQ(h.Tree.Header().States().Contains(htsWidthTrackPending), c.Tracks) << "x " << c.X;
    if (c.Tracks) {
      EXPECT_EQ(h.Tree.Header().Columns().TrackIndex, 1) << "x " << c.X;
    }
  }
  // Dragging the left edge leftwards widens the column by dx.
  HeaderTree h;
  h.Tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  h.Send(WM_LBUTTONDOWN, 199, 10);
  // The first move only switches from pending to tracking, so the width is checked after the
  // second one.
  h.Send(WM_MOUSEMOVE, 195, 10);
  h.Send(WM_MOUSEMOVE, 170, 10);
  // The right edge of column 1 stays at 300, so the width is 300 - x: 130 at x 170 and 40 at x
  // 260. Pressing at 199 instead of exactly 200 does not shift the result by a pixel.
  EXPECT_EQ(h.Column(1).Width(), 130);
  h.Send(WM_MOUSEMOVE, 260, 10);
  EXPECT_EQ(h.Column(1).Width(), 40);
  h.Send(WM_LBUTTONUP, 260, 10);
}

TEST(ArbolithHeaderInput, DraggingAnEdgeSetsTheWidthWithinTheLimits) {
  HeaderTree h;
  h.Column(1).SetMinWidth(30);
  h.Column(1).SetMaxWidth(160);
  std::vector<int> widths;
  h.Send(WM_LBUTTONDOWN, 201, 10);
  h.Send(WM_MOUSEMOVE, 205, 10);  // the first move only starts tracking
  EXPECT_EQ(h.Column(1).Width(), 100);
  EXPECT_TRUE(h.Tree.Header().States().Contains(htsWidthTracking));
  // Column 1 starts at 100, so the raw widths are 130, 190, 20 and -80. The limits 30 and 160 turn
  // the last three into 160, 30 and 30. The jump from 290 to 120 shows that each step is computed
  // afresh, not added to the clamped width.
  for (int x : {230, 290, 120, 20}) {
    h.Send(WM_MOUSEMOVE, x, 10);
    widths.push_back(h.Column(1).Width());
  }
  EXPECT_EQ(widths, (std::vector<int>{130, 160, 30, 30}));  // dx from the column's left edge, clamped
  EXPECT_TRUE(h.Send(WM_LBUTTONUP, 20, 10));
  EXPECT_TRUE(h.Tree.Header().States().Empty());
  // The columns to the right follow the new width: column 2 starts at 100 + 30.
  EXPECT_EQ(h.Column(2).RawLeft(), 130);
}

TEST(ArbolithHeaderInput, EscapeEndsTrackingAndLeavesAPendingDrag) {
  HeaderTree h({hoDrag});
  h.Send(WM_LBUTTONDOWN, 200, 10);
  h.Send(WM_MOUSEMOVE, 210, 10);
  // Key 27 is Escape. Tracking is active after the single move, so the header handles the key and
  // clears its states.
  EXPECT_TRUE(h.Send(WM_KEYDOWN, 0, 0, 27));
  EXPECT_TRUE(h.Tree.Header().States().Empty());
  h.Send(WM_LBUTTONUP, 210, 10);
  h.Send(WM_LBUTTONDOWN, 50, 10);
  // A press in the middle of column 0 with hoDrag only prepares a drag. Escape is then reported as
  // not handled and the pending state survives.
  EXPECT_FALSE(h.Send(WM_KEYDOWN, 0, 0, 27));
  EXPECT_TRUE(h.Tree.Header().States().Contains(htsColumnDragPending));
}

// The half of the target column under the pointer decides the side of the drop. Dragging column 0
// to 260, right of the middle of column 2 (250), puts it behind column 2; 240 puts it in front.
// Dropping on itself or outside the tree keeps the order and fires the dragged-out event instead.
TEST(ArbolithHeaderInput, DraggedColumnsFollowTheDropRules) {
  struct Case {
    const char* Name;
    int FromX, ToX, ToY;
    const char* Order;
    bool DraggedOut;
  };
  const Case cases[] = {
      {"lower position onto a right half", 50, 260, 10, "12034", false},
      {"lower position onto a left half", 50, 240, 10, "10234", false},
      {"higher position onto a left half", 450, 110, 10, "04123", false},
      {"higher position onto a right half", 450, 160, 10, "01423", false},
      {"onto itself", 250, 230, 10, "01234", true},
      {"released outside the tree", 50, 260, 400, "01234", true},
      {"within the threshold it is a click", 50, 54, 10, "01234", false},
  };
  for (const Case& c : cases) {
    HeaderTree h({hoDrag});
    // -2 marks an event that has not fired; any real column index is zero or higher.
    int dragged = -2, draggedOut = -2, clicked = -2;
    h.Tree.OnHeaderDragged = [&](TVTHeader&, TColumnIndex Column, TColumnPosition) { dragged = Column; };
    h.Tree.OnHeaderDraggedOut = [&](TVTHeader&, TColumnIndex Column, TPoint) { draggedOut = Column; };
    h.Tree.OnHeaderClick = [&](TVTHeader&, const TVTHeaderHitInfo& Info) { clicked = Info.Column; };
    h.Send(WM_LBUTTONDOWN, c.FromX, 10);
    // The move to the midpoint is there to start the drag, the next one to reach the target. From
    // 250 to 230 the midpoint is already 10 px away and a drag begins, while 50 to 54 never gets
    // further than 4 px and stays a click.
    h.Send(WM_MOUSEMOVE, (c.FromX + c.ToX) / 2, 12);
    h.Send(WM_MOUSEMOVE, c.ToX, 12);
    h.Send(WM_LBUTTONUP, c.ToX, c.ToY);
    EXPECT_EQ(h.Order(), c.Order) << c.Name;
    EXPECT_EQ(draggedOut >= 0, c.DraggedOut) << c.Name;
    // Columns are 100 px wide, so the start x gives the index: 450 / 100 is column 4. The check is
    // skipped where the order is unchanged, as no column was moved.
    if (!c.DraggedOut && std::string(c.Order) != "01234") {
      EXPECT_EQ(dragged, c.FromX / 100) << c.Name;
    }
    // The click case is recognised by the word in its name, so renaming it would silently drop
    // this check.
    if (std::string(c.Name).find("click") != std::string::npos) {
      EXPECT_EQ(clicked, 0) << c.Name;
    }
    EXPECT_TRUE(h.Tree.Header().States().Empty()) << c.Name;
  }
}

TEST(ArbolithHeaderInput, HeaderClicksSortWithAutoSort) {
  HeaderTree h({hoHeaderClickAutoSort});
  h.Column(3).DefaultSortDirection = TSortDirection::sdDescending;
  // A click needs both messages. Separate press and release positions let the last call below end
  // over a different column.
  auto click = [&](int PressX, int ReleaseX) {
    h.Send(WM_LBUTTONDOWN, PressX, 10);
    h.Send(WM_LBUTTONUP, ReleaseX, 10);
  };
  click(250, 250);
  EXPECT_EQ(h.Tree.Header().SortColumn(), 2);
  EXPECT_EQ(h.Tree.Header().SortDirection(), TSortDirection::sdAscending);
  click(250, 250);
  EXPECT_EQ(h.Tree.Header().SortDirection(), TSortDirection::sdDescending);
  click(250, 250);
  EXPECT_EQ(h.Tree.Header().SortDirection(), TSortDirection::sdAscending);
  click(350, 350);
  EXPECT_EQ(h.Tree.Header().SortColumn(), 3);
  EXPECT_EQ(h.Tree.Header().SortDirection(), TSortDirection::sdDescending) << "the column's default direction";
  click(150, 250);  // released over another column: no click
  EXPECT_EQ(h.Tree.Header().SortColumn(), 3);
}

// The tracking events fire around a drag of an edge; the tracking event may refuse a step.
TEST(ArbolithHeaderInput, TrackingEventsAndARefusedStep) {
  HeaderTree h({hoHeightResize});
  std::vector<std::string> log;
  bool allowWidth = true;
  h.Tree.OnBeforeColumnWidthTracking = [&](TVTHeader&, TColumnIndex C, TShiftState) {
    log.push_back("before " + std::to_string(C));
  };
  // The handler reads allowWidth by reference, so the test can switch between refusing and
  // accepting while the same drag goes on.
  h.Tree.OnColumnWidthTracking = [&](TVTHeader&, TColumnIndex, TShiftState, TPoint&, TPoint, bool& Allowed) {
    Allowed = allowWidth;
  };
  h.Tree.OnAfterColumnWidthTracking = [&](TVTHeader&, TColumnIndex C) { log.push_back("after " + std::to_string(C)); };
  h.Tree.OnBeforeHeaderHeightTracking = [&](TVTHeader&, TShiftState) { log.push_back("before height"); };
  h.Tree.OnAfterHeaderHeightTracking = [&](TVTHeader&) { log.push_back("after height"); };
  h.Send(WM_LBUTTONDOWN, 300, 10);
  // One pixel is enough to start width tracking; unlike a column drag, it has no distance to
  // overcome first.
  h.Send(WM_MOUSEMOVE, 301, 10);
  allowWidth = false;
  h.Send(WM_MOUSEMOVE, 340, 10);
  EXPECT_EQ(h.Column(2).Width(), 100) << "refused";
  allowWidth = true;
  h.Send(WM_MOUSEMOVE, 330, 10);
  // Column 2 starts at 200, so x 330 gives 130. The refused move to 340 leaves no trace in the
  // later width.
  EXPECT_EQ(h.Column(2).Width(), 130);
  h.Send(WM_LBUTTONUP, 330, 10);
  // The header's bottom edge (25) tracks the height; Escape ends it.
  h.Send(WM_LBUTTONDOWN, 50, 25);
  EXPECT_TRUE(h.Tree.Header().States().Contains(htsHeightTrackPending));
  h.Send(WM_MOUSEMOVE, 50, 26);
  h.Send(WM_MOUSEMOVE, 50, 40);
  // The height follows the pointer's y directly, so y 40 gives a height of 40.
  EXPECT_EQ(h.Tree.Header().Height(), 40);
  EXPECT_TRUE(h.Send(WM_KEYDOWN, 0, 0, 27));
  EXPECT_TRUE(h.Tree.Header().States().Empty());
  // Each before event has exactly one after event. The refused step does not end the tracking
  // early, and Escape fires the after event just as a button release does.
  EXPECT_EQ(log, (std::vector<std::string>{"before 2", "after 2", "before height", "after height"}));
}

TEST(ArbolithHeaderInput, CursorsAndTheHoveredColumn) {
  HeaderTree h({hoHeightResize, hoHotTrack});
  struct Case {
    int X, Y;
    TCursor Cursor;
    TColumnIndex Hover;
  };
  const Case cases[] = {
      {150, 10, TCursor::crDefault, 1},  // on a caption
      {201, 10, TCursor::crHSplit, 2},   // a column edge
      {60, 24, TCursor::crVSplit, 0},    // the header's bottom edge
      {60, 120, TCursor::crDefault, NoColumn},  // below the header
  };
  // All cases share one tree, so the last one also shows that leaving the header clears the
  // hovered column. At 201 the hover is column 2, the one under the pointer, although a press
  // there would resize column 1.
  for (const Case& c : cases) {
    // The cursor is reset so that a split cursor from the previous case cannot pass for the result
    // of this move.
    h.Tree.SetCursor(TCursor::crDefault);
    h.Send(WM_MOUSEMOVE, c.X, c.Y);
    EXPECT_EQ(h.Tree.GetCursor(), c.Cursor) << c.X << "," << c.Y;
    EXPECT_EQ(h.Tree.Header().Columns().HoverIndex, c.Hover) << c.X << "," << c.Y;
  }
  h.Tree.OnGetHeaderCursor = [](TVTHeader&, TCursor& Cursor) { Cursor = TCursor::crDefault; };
  h.Tree.SetCursor(TCursor::crArrow);
  // Once the handler turns the cursor back to crDefault, the header leaves the tree's cursor alone
  // and reports the move as not handled.
  EXPECT_FALSE(h.Send(WM_MOUSEMOVE, 201, 10)) << "the owner declined the edge cursor";
  EXPECT_EQ(h.Tree.GetCursor(), TCursor::crArrow);
}

TEST(ArbolithHeaderInput, ColumnDragsAskTheOwnerAndShowTheDragCursor) {
  HeaderTree h({hoDrag});
  bool allowed = false;
  h.Tree.OnHeaderDragging = [&](TVTHeader&, TColumnIndex Column, bool& Allowed) {
    EXPECT_EQ(Column, 0);
    Allowed = allowed;
  };
  h.Send(WM_LBUTTONDOWN, 50, 10);
  h.Send(WM_MOUSEMOVE, 90, 10);
  // The pointer has moved 40 px, well past the drag threshold, so only the handler holds the drag
  // back. The refusal is not final: the next move asks again.
  EXPECT_TRUE(h.Tree.Header().States().Contains(htsColumnDragPending)) << "refused: still pending";
  allowed = true;
  h.Send(WM_MOUSEMOVE, 95, 10);
  EXPECT_TRUE(h.Tree.Header().States().Contains(htsColumnDragging));
  EXPECT_EQ(h.Tree.GetScreenCursor(), TCursor::crDrag);
  h.Send(WM_LBUTTONUP, 95, 10);
  EXPECT_EQ(h.Tree.GetScreenCursor(), TCursor::crDefault);
}

TEST(ArbolithHeaderInput, DoubleClicksOnTheBottomBandAndTheFixedEdge) {
  HeaderTree h({hoHeightDblClickResize});
  h.Tree.Header().SetHeight(60);
  // The height was set from code, so the header rectangle is brought up to date before the double
  // click at the new bottom edge, y 60.
  h.Tree.UpdateHeaderRect();
  EXPECT_TRUE(h.Send(WM_LBUTTONDBLCLK, 50, 60));
  EXPECT_EQ(h.Tree.Header().Height(), h.Tree.Header().MinHeight());
  HeaderTree zero({hoHeightDblClickResize});
  zero.Tree.Header().SetMinHeight(0);
  zero.Tree.Header().SetDefaultHeight(0);
  zero.Tree.Header().SetHeight(60);
  zero.Tree.UpdateHeaderRect();
  const int before = zero.Tree.Header().Height();
  zero.Send(WM_LBUTTONDBLCLK, 50, before);
  EXPECT_EQ(zero.Tree.Header().Height(), before) << "without a default height nothing changes";

  // Below the header only the edge between the fixed and the scrolling columns is grabbed.
  HeaderTree f;
  f.Tree.SetRootNodeCount(10);
  f.Column(0).SetFixed(true);
  // y 100 is far below the 25 px header. x 100 is the right edge of the fixed column 0, while x
  // 200 separates two scrolling columns and is not grabbed.
  f.Send(WM_LBUTTONDOWN, 100, 100);
  EXPECT_TRUE(f.Tree.Header().States().Contains(htsWidthTrackPending));
  f.Send(WM_LBUTTONUP, 100, 100);
  f.Send(WM_LBUTTONDOWN, 200, 100);
  EXPECT_FALSE(f.Tree.Header().States().Contains(htsWidthTrackPending));
}

}  // namespace
}  // namespace orv::arbolith::test
