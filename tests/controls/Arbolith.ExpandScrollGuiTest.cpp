// Expanding and collapsing on a real widget (offscreen) moves the view as the reader expects:
// children that fit are scrolled in just far enough, taller ones start at their parent, and
// with children above their parent the parent stays where it was.
#include <gtest/gtest.h>

#include <QApplication>

#include "controls/tree/Arbolith.Control.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith {
namespace {

using enum TVTAutoOption;
using enum TVTPaintOption;

// Thirty rows of 25 pixels in a view 200 pixels high; row i has i % 10 + 1 children, row 7
// has forty.
class ExpandTree : public TVetraTreeControl {
public:
  ExpandTree() {
    setFrameStyle(QFrame::NoFrame);
    SetDefaultNodeHeight(25);
    OnInitNode = [](TBaseVetraTree&, PVetraNode Parent, PVetraNode, TVetraNodeInitStates& States) {
      if (Parent == nullptr) States.Include(TVetraNodeInitState::ivsHasChildren);
    };
    OnInitChildren = [](TBaseVetraTree&, PVetraNode Node, uint32_t& Count) {
      Count = Node->Index == 7 ? 40 : Node->Index % 10 + 1;
    };
    resize(300, 200);
    show();
    QApplication::processEvents();
    SetRootNodeCount(30);
  }
  PVetraNode Root(uint32_t Index) {
    PVetraNode n = GetFirstChild(nullptr);
    while (n != nullptr && n->Index != Index) n = GetNextSibling(n);
    return n;
  }
  int32_t Top(PVetraNode Node) { return GetDisplayRect(Node, NoColumn, false).Top; }
  int32_t Bottom(PVetraNode Node) { return GetDisplayRect(Node, NoColumn, false).Bottom; }
};

class ExpandScrollGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_F(ExpandScrollGuiTest, ChildrenThatFitAreScrolledInJustFarEnough) {
  ExpandTree tree;
  ASSERT_EQ(tree.ClientHeight(), 200);
  PVetraNode node = tree.Root(5);  // rows 125..150, six children (150 pixels)
  tree.ToggleNode(node);
  EXPECT_EQ(tree.Bottom(tree.GetLastChild(node)), 200) << "the last child ends at the bottom edge";
  EXPECT_EQ(tree.GetOffsetY(), -(150 + 150 - 200));
  // Children already in view need no scrolling.
  tree.SetOffsetY(0);
  tree.ToggleNode(tree.Root(0));
  EXPECT_EQ(tree.GetOffsetY(), 0);
}

TEST_F(ExpandScrollGuiTest, ChildrenTallerThanTheViewStartAtTheirParent) {
  ExpandTree tree;
  PVetraNode node = tree.Root(7);
  tree.ToggleNode(node);
  EXPECT_EQ(tree.GetTopNode(), node);
  EXPECT_EQ(tree.Top(node), 0);
}

TEST_F(ExpandScrollGuiTest, WithoutAutoScrollTheViewStays) {
  ExpandTree tree;
  TVTAutoOptions options = tree.TreeOptions().AutoOptions();
  options.Exclude(toAutoScrollOnExpand);
  tree.TreeOptions().SetAutoOptions(options);
  tree.ToggleNode(tree.Root(5));
  EXPECT_EQ(tree.GetOffsetY(), 0);
}

// Children above their parent: expanding or collapsing a parent in the middle of the view
// leaves the parent's row where it was.
TEST_F(ExpandScrollGuiTest, AParentWithItsChildrenAboveStaysInPlace) {
  for (const bool autoScroll : {true, false}) {
    SCOPED_TRACE(autoScroll ? "auto-scroll on expand" : "no auto-scroll");
    ExpandTree tree;
    TVTAutoOptions options = tree.TreeOptions().AutoOptions();
    if (!autoScroll) options.Exclude(toAutoScrollOnExpand);
    tree.TreeOptions().SetAutoOptions(options);
    TVTPaintOptions paint = tree.TreeOptions().PaintOptions();
    paint.Include(toChildrenAbove);
    tree.TreeOptions().SetPaintOptions(paint);
    tree.SetOffsetY(-200);
    PVetraNode node = tree.Root(11);  // two children; at 275 - 200 = 75
    ASSERT_EQ(tree.Top(node), 75);
    tree.ToggleNode(node);
    EXPECT_EQ(tree.Top(node), 75);
    EXPECT_EQ(tree.Bottom(tree.GetLastChild(node)), 75) << "the children sit right above it";
    tree.ToggleNode(node);
    EXPECT_EQ(tree.Top(node), 75);
  }
}

}  // namespace
}  // namespace orv::arbolith
