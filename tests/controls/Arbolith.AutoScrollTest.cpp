// Which edges scroll by themselves: the zones along the window's edges, the start delay of a
// drag entering a zone from inside the tree, and the scroll-bar codes.
#include <gtest/gtest.h>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

// 100 rows of 25 px in a 400 x 300 window without a header: the rows overflow downwards.
class ScrollTree : public TWindowedTree {
public:
  using TBaseVetraTree::DoStateChange;
  uint64_t Now = 5000;
  ScrollTree() : TWindowedTree(400, 300) {
    SetOption(TVTAutoOption::toAutoScroll, true);
    SetRootNodeCount(100);
    UpdateScrollBars(false);
  }
  [[nodiscard]] uint64_t TickCount() const override { return Now; }
};

std::string Directions(const TScrollDirections& D) {
  std::string out;
  if (D.Contains(TScrollDirection::sdLeft)) out += "L";
  if (D.Contains(TScrollDirection::sdUp)) out += "U";
  if (D.Contains(TScrollDirection::sdRight)) out += "R";
  if (D.Contains(TScrollDirection::sdDown)) out += "D";
  return out;
}

TEST(ArbolithAutoScroll, ZonesAlongTheEdges) {
  ScrollTree tree;
  EXPECT_EQ(Directions(tree.DetermineScrollDirections(200, 290)), "") << "neither selecting nor dragging";
  tree.DoStateChange({tsDrawSelecting});
  struct Case {
    int X, Y, OffsetY;
    const char* Expected;
  };
  const Case cases[] = {
      {200, 290, 0, "D"},   // within a row height of the bottom
      {200, 276, 0, "D"},
      {200, 275, 0, ""},    // just outside the zone
      {200, 400, 0, "D"},   // below the window
      {200, 10, 0, ""},     // the top zone, but nothing above to show
      {200, 10, -50, "U"},
      {200, 0, -50, ""},    // the zone lies strictly below the top edge
      {200, 290, -2200, ""},  // the last row is shown
      {5, 150, 0, ""},      // nothing to the left or right
  };
  for (const Case& c : cases) {
    tree.SetOffsetY(c.OffsetY);
    EXPECT_EQ(Directions(tree.DetermineScrollDirections(c.X, c.Y)), c.Expected) << c.X << "," << c.Y;
  }
}

// A drag that enters a zone from inside the tree waits AutoScrollDelay first; leaving the zones
// starts the wait anew. A rectangle selection waits through the timer instead.
TEST(ArbolithAutoScroll, ADragInsideTheTreeWaitsBeforeScrolling) {
  ScrollTree tree;
  tree.DoStateChange({tsDragging});
  struct Step {
    uint64_t Now;
    int Y;
    const char* Expected;
  };
  const Step steps[] = {{5000, 290, ""},  {5999, 290, ""}, {6000, 290, "D"}, {6100, 150, ""},
                        {6200, 290, ""},  {7199, 290, ""}, {7200, 290, "D"}, {7300, 320, "D"}};
  for (const Step& s : steps) {
    tree.Now = s.Now;
    EXPECT_EQ(Directions(tree.DetermineScrollDirections(200, s.Y)), s.Expected) << s.Now;
  }
}

TEST(ArbolithAutoScroll, ScrollBarCodes) {
  ScrollTree tree;
  const int line = tree.ScrollBarOptions().VerticalIncrement;
  const int page = tree.ClientHeight();
  const int last = tree.ClientHeight() - tree.GetRangeY();
  struct Case {
    int32_t Code;
    int Expected;
  };
  const Case cases[] = {{1, -line}, {3, -line - page}, {0, -page}, {7, last}, {2, last + page}, {6, 0}, {-1, 0}};
  for (const Case& c : cases) {
    tree.WMVScroll(c.Code);
    EXPECT_EQ(tree.GetOffsetY(), c.Expected) << "code " << c.Code;
  }
}

}  // namespace
}  // namespace orv::arbolith::test
