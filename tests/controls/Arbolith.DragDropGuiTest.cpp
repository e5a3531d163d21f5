// Dragging rows on the real widget (offscreen), driven by QTest mouse and key events: the
// drop mode by the position within a row and the mark the renderer paints for it, Escape,
// the drop with the last target and mode (moving the rows as the host table does), and the
// drag-expand timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum TDropMode;
using enum THitPosition;
using enum TVTNodeAttachMode;

// Drives trees through whole drags with simulated mouse and key events, then checks what the
// owner's handlers were told and what state the tree is left in. DragTree lays its rows out at a
// fixed height, logs the over and drop calls as short strings and moves the rows in its own drop
// handler. A drag starts with a press on a row and a move past the threshold, and ends with a
// release or Escape. Rows are named by their number at construction, so the order read back
// afterwards shows which rows moved where.
const char* ModeName(TDropMode M) {
  // Indexed by the enum's numeric value, so the order of these strings must match the order of
  // TDropMode's values.
  static const char* const names[] = {"nowhere", "above", "on", "below"};
  return names[static_cast<int>(M)];
}

// Ten rows ("host 0" ... "host 9"), multi-selection, rows dragged automatically.
class DragTree : public TTreeProbe<TVetraStringTree> {
public:
  // The root nodes in their order at construction. It is not updated when rows move, so a node
  // keeps its number here while its Index changes. Nodes added later are not in it.
  std::vector<PVetraNode> Rows;
  // One entry per OnDragOver call, state then mode, such as "enter above" or "move nowhere".
  std::vector<std::string> Over;
  // One entry per OnDragDrop call, mode then the target's original row number, such as "above 7".
  std::vector<std::string> Dropped;
  DragTree() {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    // Starts without automatic behaviour, so hovering neither expands nor scrolls; the tests for
    // those turn on the one option they need.
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetPaintOptions({TVTPaintOption::toShowDropmark});
    TreeOptions().SetSelectionOptions({TVTSelectionOption::toMultiSelect});
    TreeOptions().SetMiscOptions({TVTMiscOption::toFullRowDrag});
    DragMode = TDragMode::dmAutomatic;
    // The coordinates in the tests rest on this height: row n begins at y 20n while nothing is
    // scrolled or expanded. Ten rows fill 200 of the 260 pixels, which leaves an empty strip below
    // for the "nowhere" case.
    SetDefaultNodeHeight(20);
    resize(300, 260);
    OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = "host " + std::to_string(Node->Index);
    };
    OnDragOver = [this](TVetraTreeControl&, TVetraTreeControl* Source, TShiftState, TDragState State, TPoint,
                        TDropMode Mode, bool& Accept) {
      static const char* const states[] = {"enter", "leave", "move"};
      Over.push_back(std::string(states[static_cast<int>(State)]) + " " + ModeName(Mode));
      // Accepts drags that began in this same tree; the test with two trees replaces this handler
      // on the receiving one.
      Accept = Source == this;
    };
    OnDragDrop = [this](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TPoint, TDropMode Mode) {
      PVetraNode target = LastDropTarget();
      Dropped.push_back(std::string(ModeName(Mode)) + " " + std::to_string(Row(target)));
      // What the host table does: each selected row, in tree order, before or after the target.
      const TVTNodeAttachMode attach = Mode == dmAbove ? amInsertBefore : amInsertAfter;
      // The target can itself be selected and is skipped, since it cannot be placed relative to
      // itself. Inserting after the same target one row at a time reverses the rows: 1, 2, 3
      // dropped below 7 end up as 7 3 2 1, while above 7 they keep their order.
      for (PVetraNode n : GetSortedSelection(false))
        if (n != target) MoveTo(n, target, attach, false);
    };
    SetRootNodeCount(10);
    for (PVetraNode n = GetFirst(); n != nullptr; n = GetNext(n)) Rows.push_back(n);
    show();
    // Delivers the pending show and resize events, so the geometry is settled before a test asks
    // for row positions.
    QApplication::processEvents();
  }
  // Gives the original row number, or -1 for null and for nodes missing from Rows. The tests use
  // -1 to mean that there is no drop target.
  int Row(PVetraNode Node) const {
    auto it = std::find(Rows.begin(), Rows.end(), Node);
    return it == Rows.end() ? -1 : static_cast<int>(it - Rows.begin());
  }
  // Lists the root rows as they stand now, by original number. It steps from sibling to sibling,
  // so children are left out even when their parent is expanded.
  std::string Order() {
    std::string out;
    for (PVetraNode n = GetFirst(); n != nullptr; n = GetNextSibling(n))
      out += (out.empty() ? "" : " ") + std::to_string(Row(n));
    return out;
  }
  // The whole row in viewport coordinates, read from the tree at the time of the call, so it
  // follows scrolling and expanding.
  TRect RowRect(int Row) { return GetDisplayRect(Rows[static_cast<size_t>(Row)], NoColumn, false); }
  // A point on the row's text at half its height: (20, 130) for row 6 in the initial layout.
  QPoint Label(int Row) {
    const TRect r = RowRect(Row);
    return {20, (r.Top + r.Bottom) / 2};
  }
  // A point of the row beside its text at Y offset Dy from the row's top.
  QPoint Beside(int Row, int Dy) { return {250, RowRect(Row).Top + Dy}; }
  // Presses without releasing; the test must end the drag itself with a release or Escape.
  void Press(int Row) { QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, Label(Row)); }
  void Move(QPoint P) { QTest::mouseMove(viewport(), P); }
  QImage Render() { return RenderTree(*this); }
};

class DragDropGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

TEST_F(DragDropGuiTest, TheDropModeFollowsThePositionInTheRow) {
  DragTree tree;
  tree.Press(2);
  // Three pixels is too short to begin a drag, so the press stays pending. The first case below
  // moves far enough to start it.
  tree.Move(tree.Label(2) + QPoint(3, 0));
  EXPECT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragPending)) << "within the threshold";
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  struct Case {
    const char* What;
    QPoint P;
    int Target;
    TDropMode Mode;
  };
  // Rows are 20 pixels high: the middle (10) counts as below.
  const Case cases[] = {
      {"upper half beside the text", tree.Beside(5, 2), 5, dmAbove},
      {"just above the middle", tree.Beside(5, 9), 5, dmAbove},
      {"exact middle", tree.Beside(5, 10), 5, dmBelow},
      {"lower half", tree.Beside(5, 18), 5, dmBelow},
      {"on the text", tree.Label(6), 6, dmOnNode},
      {"below the last row", QPoint(100, 250), -1, dmNowhere},
      {"back above a row", tree.Beside(7, 1), 7, dmAbove},
  };
  // The cases form one continuous drag and their order matters: the first produces the "enter"
  // entry, and the last leaves row 7 as the target for the release below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    tree.Move(c.P);
    EXPECT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
    EXPECT_EQ(tree.Row(tree.DropTargetNode()), c.Target);
    EXPECT_STREQ(ModeName(tree.LastDropMode), ModeName(c.Mode));
    ASSERT_FALSE(tree.Over.empty());
    // Leaving the rows for the empty strip is still a move inside the control, so it logs "move
    // nowhere" and not a leave.
    EXPECT_EQ(tree.Over.back(), std::string(tree.Over.size() == 1 ? "enter " : "move ") + ModeName(c.Mode));
  }
  EXPECT_EQ(tree.DragSelection().size(), 1u);
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Beside(7, 1));
  EXPECT_EQ(tree.Dropped, std::vector<std::string>{"above 7"});
  // Row 2 was taken out and put back directly before row 7.
  EXPECT_EQ(tree.Order(), "0 1 3 4 5 6 2 7 8 9");
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragPending));
  EXPECT_EQ(tree.DropTargetNode(), nullptr);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST_F(DragDropGuiTest, TheMarkIsPaintedAlongTheTopOrBottomEdge) {
  // A temporary tree supplies the mark's colour, so the test follows the control's default.
  const QRgb mark = ColorToQColor(DragTree().Colors().GetColor(TVTColors::DropMarkColor)).rgb();
  for (int dy : {3, 16}) {
    SCOPED_TRACE(dy);
    DragTree tree;
    // Rendered before the press, as the picture without any mark. The press changes row 1, which
    // is not compared; the checks look at row 4 alone.
    const QImage before = tree.Render();
    tree.Press(1);
    tree.Move(tree.Beside(4, dy));
    const QImage during = tree.Render();
    const TRect r = tree.RowRect(4);
    const bool above = dy < 10;
    // Row 4 covers y 80 to 99, so the edge sampled is y 80 for a drop above and y 98 for one
    // below; the inside samples are y 84 and y 95.
    const int edge = above ? r.Top : r.Bottom - 2;
    const int inside = above ? r.Top + 4 : r.Bottom - 5;
    for (int x : {20, 150, 280}) {
      SCOPED_TRACE(x);
      EXPECT_EQ(during.pixel(x, edge), mark);
      EXPECT_EQ(during.pixel(x, inside), before.pixel(x, inside)) << "the bracket is only two pixels thick there";
    }
    // Nothing else of the row changes but the bracket (and its pointed ends).
    for (int y = r.Top; y < r.Bottom; ++y) {
      for (int x = 0; x < before.width(); ++x) {
        if (during.pixel(x, y) == before.pixel(x, y)) continue;
        // Pixels in another colour than the mark may differ only near the marked edge: y 80 to 86
        // when above, y 92 to 99 when below.
        ASSERT_TRUE(during.pixel(x, y) == mark || (above ? y < r.Top + 7 : y >= r.Bottom - 8)) << x << "," << y;
      }
    }
    // Ends the drag before the tree goes out of scope at the end of the pass.
    QTest::keyClick(&tree, Qt::Key_Escape);
  }
}

TEST_F(DragDropGuiTest, EscapeCancelsAndNothingMoves) {
  DragTree tree;
  tree.Press(1);
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Label(1));
  // Shift extends the selection from row 1 to row 3, so the later press on row 2 drags three rows.
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::ShiftModifier, tree.Label(3));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::ShiftModifier, tree.Label(3));
  tree.Press(2);
  tree.Move(tree.Beside(6, 2));
  ASSERT_EQ(tree.Row(tree.DropTargetNode()), 6);
  EXPECT_EQ(tree.DragSelection().size(), 3u);
  QTest::keyClick(&tree, Qt::Key_Escape);
  EXPECT_EQ(tree.DropTargetNode(), nullptr);
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  // The leave call repeats the mode of the last position, here above row 6.
  EXPECT_EQ(tree.Over.back(), "leave above");
  // The button still counts as held after Escape. Moving on and releasing must neither revive the
  // drag nor drop anything.
  tree.Move(tree.Beside(8, 2));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Beside(8, 2));
  EXPECT_TRUE(tree.Dropped.empty());
  EXPECT_EQ(tree.Order(), "0 1 2 3 4 5 6 7 8 9");
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST_F(DragDropGuiTest, SelectedRowsDropBeforeOrAfterTheTarget) {
  struct Case {
    int Dy;
    const char* Drop;
    const char* Order;
  };
  const Case cases[] = {
      {2, "above 7", "0 4 5 6 1 2 3 7 8 9"},
      {17, "below 7", "0 4 5 6 7 3 2 1 8 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Drop);
    DragTree tree;
    tree.Press(1);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Label(1));
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::ShiftModifier, tree.Label(3));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::ShiftModifier, tree.Label(3));
    tree.Press(2);
    EXPECT_EQ(tree.GetSelectedCount(), 3u) << "the press keeps the selection for the drag";
    // Passes over row 5 first, so the drop has to use the latest target and not the one the drag
    // began with.
    tree.Move(tree.Beside(5, c.Dy));
    tree.Move(tree.Beside(7, c.Dy));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Beside(7, c.Dy));
    EXPECT_EQ(tree.Dropped, std::vector<std::string>{c.Drop});
    EXPECT_EQ(tree.Order(), c.Order);
    EXPECT_EQ(tree.GetSelectedCount(), 3u);
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST_F(DragDropGuiTest, HoveringOverACollapsedParentExpandsItWhenTheTimerFires) {
  DragTree tree;
  TManualTimerHost timers(tree);
  tree.SetTimerHost(&timers);
  tree.TreeOptions().SetAutoOptions({TVTAutoOption::toAutoDropExpand});
  tree.AutoExpandDelay = 1000;
  // Gives row 5 a child while leaving it collapsed, so there is something to expand.
  tree.AddChild(tree.Rows[5]);
  ASSERT_FALSE(tree.Rows[5]->States.Contains(vsExpanded));
  tree.Press(1);
  tree.Move(tree.Label(5));
  EXPECT_TRUE(timers.Running(ExpandTimer));
  // One millisecond short of the delay, then exactly on it, to pin the moment of expansion.
  timers.Advance(999);
  EXPECT_FALSE(tree.Rows[5]->States.Contains(vsExpanded));
  timers.Advance(1);
  EXPECT_TRUE(tree.Rows[5]->States.Contains(vsExpanded));
  // Moving on to a row without children starts no timer.
  tree.Move(tree.Label(8));
  // With row 5 open, its child pushes row 8 down by 20 pixels; Label reads the current rectangle
  // and still hits it.
  EXPECT_FALSE(timers.Running(ExpandTimer));
  QTest::keyClick(&tree, Qt::Key_Escape);
  // The timer host is destroyed before the tree, because it was declared later, so it is detached
  // first.
  tree.SetTimerHost(nullptr);
}

TEST_F(DragDropGuiTest, AnErrorInTheOwnersHandlersEndsTheDragCleanly) {
  DragTree tree;
  // A drop on one of the dragged rows' own children is refused by MoveTo with an error.
  tree.OnDragDrop = [&](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TPoint, TDropMode) {
    // The child is looked up when the drop happens, so it may be added after the handler is set.
    // The error is raised inside the mouse release, and the control has to keep it from reaching
    // the event loop.
    tree.MoveTo(tree.Rows[2], tree.Rows[2]->FirstChild, amInsertAfter, false);
  };
  tree.AddChild(tree.Rows[2]);
  tree.Press(2);
  tree.Move(tree.Beside(5, 2));
  EXPECT_NO_THROW(QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Beside(5, 2)));
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  EXPECT_EQ(tree.DropTargetNode(), nullptr);
  EXPECT_EQ(tree.Order(), "0 1 2 3 4 5 6 7 8 9");
  // A handler that fails while the mouse moves refuses the drag there.
  tree.OnDragOver = [](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TDragState, TPoint, TDropMode, bool&) {
    throw Exception("no");
  };
  bool dropped = false;
  tree.OnDragDrop = [&](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TPoint, TDropMode) { dropped = true; };
  // A second drag on the same tree, which also shows that the failed drop left nothing behind to
  // block a new one.
  tree.Press(1);
  EXPECT_NO_THROW(tree.Move(tree.Beside(6, 2)));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.Beside(6, 2));
  EXPECT_FALSE(dropped);
  EXPECT_EQ(CheckInvariants(tree), "");
}

TEST_F(DragDropGuiTest, ADragCanEndOnAnotherTree) {
  QWidget window;
  window.resize(640, 300);
  DragTree left;
  DragTree right;
  left.setParent(&window);
  right.setParent(&window);
  left.move(0, 0);
  right.move(320, 0);
  window.show();
  QApplication::processEvents();
  TVetraTreeControl* source = nullptr;
  right.OnDragOver = [&](TVetraTreeControl&, TVetraTreeControl* Source, TShiftState, TDragState State, TPoint,
                         TDropMode Mode, bool& Accept) {
    // Leave calls are passed over, so the recorded source comes from an enter or a move.
    if (State != TDragState::dsDragLeave) source = Source;
    Accept = Mode != dmNowhere;
  };
  std::string dropped;
  right.OnDragDrop = [&](TVetraTreeControl& Sender, TVetraTreeControl* Source, TShiftState, TPoint, TDropMode Mode) {
    dropped = std::string(Source == &left ? "from left" : "?") + " " + ModeName(Mode) + " " +
              std::to_string(right.Row(Sender.LastDropTarget()));
  };
  left.Press(1);
  left.Move(left.Beside(3, 2));
  EXPECT_EQ(left.Row(left.DropTargetNode()), 3) << "first over its own rows";
  // The right tree's row 4, in the left tree's coordinates.
  const QPoint over = left.viewport()->mapFromGlobal(right.viewport()->mapToGlobal(right.Beside(4, 2)));
  // The mouse events keep going to the left tree, where the button was pressed, even with the
  // pointer outside it. Row 4 of the right tree is at about (570, 82) in its coordinates, and the
  // left tree has to find the tree under that point.
  left.Move(over);
  EXPECT_EQ(left.DropTargetNode(), nullptr) << "the left tree was left";
  EXPECT_EQ(left.Over.back(), "leave above");
  EXPECT_EQ(source, &left);
  EXPECT_EQ(right.Row(right.DropTargetNode()), 4);
  QTest::mouseRelease(left.viewport(), Qt::LeftButton, Qt::NoModifier, over);
  EXPECT_EQ(dropped, "from left above 4");
  EXPECT_TRUE(left.Dropped.empty());
  EXPECT_FALSE(right.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  EXPECT_FALSE(left.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  // The trees are local variables, so they are taken out of the window to keep it from deleting
  // them as its children.
  left.setParent(nullptr);
  right.setParent(nullptr);
}

TEST_F(DragDropGuiTest, DraggingNearAnEdgeScrollsUntilTheEnd) {
  DragTree tree;
  tree.SetRootNodeCount(30);  // 600 pixels of rows in 260
  tree.TreeOptions().SetAutoOptions({TVTAutoOption::toAutoScroll});
  // Without a delay a move into the edge zone scrolls at once, and the test needs no timer.
  tree.AutoScrollDelay = 0;
  tree.Press(1);
  // Row 3 lies outside both edge zones, so the drag starts without scrolling.
  tree.Move(tree.Label(3));
  ASSERT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragging));
  EXPECT_EQ(tree.GetOffsetY(), 0);
  // In the bottom zone (one row high) each move scrolls one step.
  tree.Move(QPoint(150, 250));
  EXPECT_EQ(tree.GetOffsetY(), -20);
  // The x differs by one pixel so that this is a move to a new point; the loop below alternates x
  // for the same reason.
  tree.Move(QPoint(151, 250));
  EXPECT_EQ(tree.GetOffsetY(), -40);
  // At the top: back up, and no further than the start.
  for (int i = 0; i < 5; ++i) tree.Move(QPoint(150 + i % 2, 5));
  // Two of the five moves undo the 40 pixels, and the remaining three must leave the offset at 0.
  EXPECT_EQ(tree.GetOffsetY(), 0);
  EXPECT_FALSE(tree.ScrollDirections().Contains(TScrollDirection::sdUp));
  QTest::keyClick(&tree, Qt::Key_Escape);
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsScrollPending));
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsScrolling));
}

}  // namespace
}  // namespace orv::arbolith::test
