// The widths the tree measures of its content: the widest row of a column (auto-fit) and the
// horizontal extent without columns. Content widths come from a stand-in for the text.
#include <gtest/gtest.h>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTAutoOption;

// Node width 10 × (index + 1) + 5 × column; extra width 7 in column 2; the cell-paint event
// would take 3 + 4 pixels off column 1.
class TMeasuredTree : public TWindowedTree {
public:
  TMeasuredTree() : TWindowedTree(300, 200) { SetOption(toAutoSort, false); }
  int32_t DoGetNodeWidth(PVetraNode Node, TColumnIndex Column) override {
    return 10 * static_cast<int32_t>(Node->Index + 1) + 5 * std::max(Column, 0);
  }
  int32_t DoGetNodeExtraWidth(PVetraNode /*Node*/, TColumnIndex Column) override { return Column == 2 ? 7 : 0; }
  TPoint DoGetCellContentMargin(PVetraNode /*Node*/, TColumnIndex Column, int /*MarginType*/) override {
    return Column == 1 ? TPoint{7, 0} : TPoint{0, 0};
  }
};

TEST(ArbolithMeasure, MaxColumnWidthCountsIndentMarginsAndEveryRow) {
  struct Case {
    const char* Name;
    bool ShowRoot;
    bool VertGridLines;
    bool ExpandFirst;  // shows three children (level 1) of the first root node
    TColumnIndex Column;
    int32_t Expected;
  } cases[] = {
      // Main column 0: margin 4, indent 18 per level (+1 with toShowRoot); widest row of 4 roots is 40.
      {"main, root shown", true, false, false, 0, 18 + 4 + 40},
      {"main, no root", false, false, false, 0, 4 + 40},
      // Children sit one indent further; the third child (30 wide) at 36 + 4 = 70 beats 18 + 4 + 40.
      {"main, children", true, false, true, 0, 36 + 4 + 30},
      {"column 1: no indent, content margin", true, false, false, 1, 4 + 40 + 5 + 7},
      {"column 2: extra width", true, false, false, 2, 4 + 40 + 10 + 7},
      {"grid lines add one", true, true, false, 2, 4 + 40 + 10 + 7 + 1},
  };
  for (const Case& c : cases) {
    TMeasuredTree tree;
    for (int i = 0; i < 3; ++i) tree.Header().Columns().Add().SetWidth(50);
    tree.SetOption(toShowRoot, c.ShowRoot);
    tree.SetOption(toShowVertGridLines, c.VertGridLines);
    tree.SetRootNodeCount(4);
    if (c.ExpandFirst) {
      PVetraNode first = tree.GetFirst();
      tree.SetChildCount(first, 3);
      tree.ToggleNode(first);
    }
    EXPECT_EQ(tree.GetMaxColumnWidth(c.Column, false), c.Expected) << c.Name;
  }
}

TEST(ArbolithMeasure, SmartWidthMeasuresOnlyTheRowsInViewAndTheEventsMayChangeIt) {
  TMeasuredTree tree;  // 200 high: rows 0..7 of 25 px are in view
  tree.Header().Columns().Add().SetWidth(50);
  tree.Header().Columns().Add().SetWidth(50);
  tree.SetRootNodeCount(30);
  EXPECT_EQ(tree.GetMaxColumnWidth(1, false), 4 + 300 + 5 + 7);
  EXPECT_EQ(tree.GetMaxColumnWidth(1, true), 4 + 80 + 5 + 7);  // up to and including the bottom row
  std::vector<std::string> trace;
  tree.OnBeforeGetMaxColumnWidth = [&](TVTHeader&, TColumnIndex Column, bool& Smart) {
    trace.push_back("before " + std::to_string(Column));
    Smart = true;
  };
  tree.OnAfterGetMaxColumnWidth = [&](TVTHeader&, TColumnIndex, int32_t& Width) {
    trace.push_back("after " + std::to_string(Width));
    Width += 1000;
  };
  EXPECT_EQ(tree.GetMaxColumnWidth(1, false), 4 + 80 + 5 + 7 + 1000);
  EXPECT_EQ(trace, (std::vector<std::string>{"before 1", "after 96"}));

  // Auto-fit takes the measured widths.
  tree.OnBeforeGetMaxColumnWidth = nullptr;
  tree.OnAfterGetMaxColumnWidth = nullptr;
  tree.Header().AutoFitColumns(TSmartAutoFitType::smaNoColumn);
  EXPECT_EQ(tree.Header().Columns()[0].Width(), 18 + 4 + 300);
  EXPECT_EQ(tree.Header().Columns()[1].Width(), 4 + 300 + 5 + 7);
}

TEST(ArbolithMeasure, HorizontalExtentWithoutColumnsStartsOneIndentInWithTheRootShown) {
  TMeasuredTree tree;
  tree.SetRootNodeCount(3);
  tree.SetOption(toShowRoot, true);
  EXPECT_EQ(tree.GetMaxRightExtend(), 18 + 30 + 4);
  tree.SetOption(toShowRoot, false);
  EXPECT_EQ(tree.GetMaxRightExtend(), 30 + 4);
}

}  // namespace
}  // namespace orv::arbolith::test
