// Where rows lie: the position cache and the row at a position against a plain walk over the
// visible rows, display rectangles, clamped offsets, scroll ranges and scrolling into view.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTAutoOption;

struct TRow {
  PVetraNode Node;
  int64_t Top;
  int64_t Height;
};

// The visible rows in display order with their tops, found by walking the links (not the
// tree's visible walks): a row is shown when it and every ancestor are visible and every
// ancestor is expanded; children come after their parent, or before it with toChildrenAbove.
void CollectRows(TBaseVetraTree& Tree, PVetraNode Parent, bool ChildrenAbove, std::vector<TRow>& Rows,
                 int64_t& Top) {
  for (PVetraNode n = Parent->FirstChild; n != nullptr; n = n->NextSibling) {
    if (!n->States.Contains(vsVisible)) continue;
    const bool open = n->States.Contains(vsExpanded);
    if (!ChildrenAbove) {
      Rows.push_back({n, Top, n->NodeHeight});
      Top += n->NodeHeight;
    }
    if (open) CollectRows(Tree, n, ChildrenAbove, Rows, Top);
    if (ChildrenAbove) {
      Rows.push_back({n, Top, n->NodeHeight});
      Top += n->NodeHeight;
    }
  }
}

std::vector<TRow> Rows(TBaseVetraTree& Tree) {
  std::vector<TRow> rows;
  int64_t top = 0;
  CollectRows(Tree, Tree.GetRoot(), Tree.TreeOptions().PaintOptions().Contains(toChildrenAbove), rows, top);
  return rows;
}

// Random tree with about Visible shown rows: root nodes with 0..7 children, most expanded,
// some with grandchildren; heights 1..60.
void BuildTree(TTestTree& Tree, uint32_t Visible, std::mt19937& Rng) {
  Tree.SetOption(toAutoSort, false);
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Visible / 4 + 1);
  for (PVetraNode root = Tree.GetRoot()->FirstChild; root != nullptr; root = root->NextSibling) {
    Tree.SetChildCount(root, Rng() % 8);
    for (PVetraNode c = root->FirstChild; c != nullptr; c = c->NextSibling)
      if (Rng() % 6 == 0) Tree.SetChildCount(c, Rng() % 4);
  }
  for (PVetraNode n = Tree.GetFirstNoInit(); n != nullptr; n = Tree.GetNextNoInit(n)) {
    Tree.SetNodeHeight(n, 1 + Rng() % 60);
    if (n->ChildCount > 0 && Rng() % 10 < 7) Tree.ToggleNode(n);
  }
  Tree.EndUpdate();
}

// Compares the row at random heights and the top of random rows with the plain walk.
std::string CompareWithWalk(TTestTree& Tree, std::mt19937& Rng, const char* Stage) {
  const std::vector<TRow> rows = Rows(Tree);
  if (rows.size() != Tree.GetVisibleCount())
    return std::string(Stage) + ": walk found " + std::to_string(rows.size()) + " rows, tree counts " +
           std::to_string(Tree.GetVisibleCount());
  const int64_t total = rows.empty() ? 0 : rows.back().Top + rows.back().Height;
  // Random heights, and the edges where the cache's closing entry lies.
  const int64_t last = rows.empty() ? 0 : rows.back().Height;
  const int64_t edges[] = {0, total - 1, total, total + last - 1};
  for (int probe = 0; probe < 3004; ++probe) {
    const int64_t y = probe < 4 ? std::max<int64_t>(edges[probe], 0)
                                : static_cast<int64_t>(Rng() % static_cast<uint32_t>(total + 100));
    size_t low = 0;
    size_t high = rows.size();
    while (low < high) {  // last row whose top is at most y
      const size_t mid = (low + high) / 2;
      if (rows[mid].Top <= y) low = mid + 1; else high = mid;
    }
    const TRow* expected = low > 0 && y < rows[low - 1].Top + rows[low - 1].Height ? &rows[low - 1] : nullptr;
    int32_t top = -1;
    PVetraNode got = Tree.InternalGetNodeAt(0, static_cast<int32_t>(y), false, top);
    if (got != (expected != nullptr ? expected->Node : nullptr))
      return std::string(Stage) + ": wrong row at y " + std::to_string(y);
    if (expected != nullptr && top != expected->Top)
      return std::string(Stage) + ": row top " + std::to_string(top) + " at y " + std::to_string(y);
  }
  for (int probe = 0; probe < 302 && !rows.empty(); ++probe) {
    const TRow& row = probe == 0 ? rows.front() : probe == 1 ? rows.back() : rows[Rng() % rows.size()];
    const TRect r = Tree.GetDisplayRect(row.Node, NoColumn, false);
    if (r.Top != row.Top || r.Height() != row.Height)
      return std::string(Stage) + ": display rect top " + std::to_string(r.Top) + " != " + std::to_string(row.Top);
  }
  return {};
}

TEST(ArbolithPositionCache, RowAtAPositionAndRowTopsMatchAPlainWalk) {
  struct Case {
    uint32_t visible;
    bool childrenAbove;
  };
  const Case cases[] = {{2000, false}, {5000, false}, {30000, true}, {60000, false}, {200000, false}};
  uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE("about " + std::to_string(c.visible) + " rows");
    std::mt19937 rng(seed++);
    TTestTree tree;
    tree.SetOption(toChildrenAbove, c.childrenAbove);
    BuildTree(tree, c.visible, rng);
    EXPECT_EQ(tree.GetTreeStates().Contains(tsUseCache), tree.GetVisibleCount() > CacheThreshold);
    ASSERT_EQ(CompareWithWalk(tree, rng, "built"), "");

    // Collapse and expand, hide and show, change heights: each one outside an update, so the
    // cache is rebuilt from the first row every time.
    std::vector<PVetraNode> all;
    for (PVetraNode n = tree.GetFirstNoInit(); n != nullptr; n = tree.GetNextNoInit(n)) all.push_back(n);
    for (int i = 0; i < 8; ++i) {
      PVetraNode parent = all[rng() % all.size()];
      while (parent->ChildCount == 0) parent = all[rng() % all.size()];
      tree.ToggleNode(parent);
      tree.SetVisible(all[rng() % all.size()], false);
      tree.SetNodeHeight(all[rng() % all.size()], 1 + rng() % 200);
    }
    // Edits in collapsed or hidden branches leave the cache stale: positions are then walked.
    if (!tree.GetTreeStates().Contains(tsUseCache) && c.visible <= 60000) {
      ASSERT_EQ(CompareWithWalk(tree, rng, "stale cache"), "");
    }
    tree.BeginUpdate();
    tree.EndUpdate();
    EXPECT_EQ(tree.GetTreeStates().Contains(tsUseCache), tree.GetVisibleCount() > CacheThreshold);
    ASSERT_EQ(CompareWithWalk(tree, rng, "after edits"), "");
    EXPECT_EQ(CheckInvariants(tree), "");
  }
}

TEST(ArbolithPositionCache, BuiltOnlyAboveTwoThousandVisibleRows) {
  struct Case {
    uint32_t rows;
    bool cache;
    size_t entries;
  };
  for (const Case& c : {Case{2000, false, 0}, Case{2001, true, 3}, Case{4000, true, 3}, Case{4001, true, 4}}) {
    TTestTree tree;
    tree.SetOption(toAutoSort, false);
    tree.SetRootNodeCount(c.rows);
    EXPECT_EQ(tree.GetTreeStates().Contains(tsUseCache), c.cache) << c.rows;
    if (c.cache) {
      ASSERT_EQ(tree.PositionCache().size(), c.entries) << c.rows;
      EXPECT_EQ(tree.PositionCache()[1].AbsoluteTop, 2000u * 25u);
      EXPECT_EQ(tree.PositionCache().back().AbsoluteTop, c.rows * 25u);  // the closing entry
    }
  }
  // Collapsing a branch with thousands of rows leaves the cache stale until it is rebuilt from
  // the first row; an update bracket that changed nothing keeps it.
  TTestTree tree;
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(10);
  PVetraNode first = tree.GetFirstNoInit();
  tree.SetChildCount(first, 5000);
  tree.ToggleNode(first);
  EXPECT_TRUE(tree.GetTreeStates().Contains(tsUseCache));
  tree.ToggleNode(first);
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsUseCache));
  EXPECT_EQ(tree.GetVisibleCount(), 10u);
  tree.ToggleNode(first);
  tree.BeginUpdate();
  tree.EndUpdate();
  EXPECT_TRUE(tree.GetTreeStates().Contains(tsUseCache));
}

TEST(ArbolithPositionCache, VisibleRootIndexSkipsHiddenRoots) {
  TTestTree tree;
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(4);
  PVetraNode a = tree.GetFirstNoInit();
  PVetraNode b = a->NextSibling;
  PVetraNode c = b->NextSibling;
  tree.SetVisible(b, false);
  tree.SetChildCount(c, 1);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(a), 0u);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(b), 0u);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(c), 1u);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(c->NextSibling), 2u);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(c->FirstChild), 0u);  // not a root node
  tree.SetVisible(b, true);
  EXPECT_EQ(tree.GetVisibleRootNodeIndex(c), 2u);
}

TEST(ArbolithScrolling, OffsetsClampToTheRanges) {
  TWindowedTree tree(200, 100);
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(20);  // 20 rows of 25 pixels: 500 high
  for (int i = 0; i < 3; ++i) tree.Header().Columns().Add().SetWidth(120);  // 360 wide
  tree.UpdateRanges();
  EXPECT_EQ(tree.GetRangeY(), 500);
  EXPECT_EQ(tree.GetRangeX(), 360);
  struct Case {
    int32_t x, y;
    int32_t offsetX, offsetY;
  };
  const Case cases[] = {
      {0, 100, 0, 0},            // never positive
      {-50, -120, -50, -120},    // inside the ranges
      {-1000, -1000, -160, -400},  // client size less the range at most
      {5, -400, 0, -400},
  };
  for (const Case& c : cases) {
    tree.SetOffsetXY(c.x, c.y);
    EXPECT_EQ(tree.GetOffsetX(), c.offsetX) << c.x;
    EXPECT_EQ(tree.GetOffsetY(), c.offsetY) << c.y;
    EXPECT_EQ(tree.GetEffectiveOffsetX(), -c.offsetX);
  }
  tree.SetBottomSpace(40);
  tree.SetOffsetY(-1000);
  EXPECT_EQ(tree.GetOffsetY(), -440);
  // A shrinking tree pulls the offset back into the new range.
  tree.SetRootNodeCount(6);
  EXPECT_EQ(tree.GetOffsetY(), 100 - (150 + 40));

  // An empty tree has nothing to scroll.
  TWindowedTree empty(200, 100);
  empty.SetDefaultNodeHeight(40);
  empty.UpdateScrollBars(true);
  EXPECT_EQ(empty.GetRangeY(), 0);
  EXPECT_EQ(CheckInvariants(empty), "");
}

TEST(ArbolithScrolling, ScrollIntoViewExpandsParentsAndScrollsTheLeast) {
  TWindowedTree tree(200, 100);
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(10);
  PVetraNode parent = tree.GetFirstNoInit()->NextSibling;  // row 1
  tree.SetChildCount(parent, 3);
  PVetraNode child = parent->FirstChild->NextSibling;
  tree.SetChildCount(child, 2);
  PVetraNode target = child->LastChild;
  ASSERT_FALSE(tree.GetExpanded(parent));

  struct Step {
    PVetraNode node;
    bool center;
    bool scrolled;
    int32_t offsetY;
  };
  PVetraNode last = tree.GetRoot()->LastChild;
  PVetraNode first = tree.GetFirstNoInit();
  // Rows after expanding: 0 first, 1 parent, 2..3 children, 4..5 grandchildren, ... 14 last.
  const Step steps[] = {
      {target, false, true, -(6 * 25 - 100)},  // its bottom lands on the client bottom
      {target, false, false, -50},             // already in view
      {last, false, true, -(15 * 25 - 100)},
      {first, false, true, 0},                 // its top lands on the client top
      {target, true, true, -(6 * 25 - 50)},    // centred: its bottom at half the client height
  };
  for (const Step& s : steps) {
    EXPECT_EQ(tree.ScrollIntoView(s.node, s.center), s.scrolled);
    EXPECT_EQ(tree.GetOffsetY(), s.offsetY);
  }
  EXPECT_TRUE(tree.GetExpanded(parent));
  EXPECT_TRUE(tree.GetExpanded(child));
  EXPECT_EQ(tree.GetTopNode(), child->FirstChild);
  tree.SetTopNode(last);
  EXPECT_EQ(tree.GetOffsetY(), -(15 * 25 - 100));  // clamped: the last row cannot reach the top
  tree.SetBottomNode(first);
  EXPECT_EQ(tree.GetOffsetY(), 0);
}

TEST(ArbolithScrolling, ColumnsScrollIntoViewAndDisplayRectsFollowTheOffsets) {
  TWindowedTree tree(200, 100);
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(10);
  TVetraTreeColumns& columns = tree.Header().Columns();
  for (int i = 0; i < 4; ++i) columns.Add().SetWidth(100);
  columns[0].SetFixed(true);
  tree.UpdateRanges();
  EXPECT_TRUE(tree.ScrollIntoView(2, false));
  EXPECT_EQ(tree.GetOffsetX(), -100);  // column 2 (200..300) ends at the client's right edge
  EXPECT_TRUE(tree.ScrollIntoView(1, false));
  EXPECT_EQ(tree.GetOffsetX(), 0);     // column 1 starts right of the fixed column
  EXPECT_FALSE(tree.ScrollIntoView(7, false));

  tree.SetOffsetXY(-100, -30);
  PVetraNode third = tree.GetFirstNoInit()->NextSibling->NextSibling;
  EXPECT_EQ(tree.GetDisplayRect(third, NoColumn, false), Rect(-100, 50 - 30, 400 - 100, 75 - 30));
  EXPECT_EQ(tree.GetDisplayRect(third, 2, false), Rect(100, 20, 199, 45));  // scrolled column
  EXPECT_EQ(tree.GetDisplayRect(third, 0, false), Rect(0, 20, 99, 45));     // the fixed one stays
  TVTHeader& header = tree.Header();
  header.SetOptions(header.Options() + TVTHeaderOptions{TVTHeaderOption::hoVisible});
  EXPECT_EQ(tree.GetDisplayRect(third, 0, false).Top, 20 + header.Height());
  EXPECT_EQ(tree.ClientHeight(), 100 - header.Height());
}

}  // namespace
}  // namespace orv::arbolith::test

namespace orv::arbolith::test {
namespace {

// A right-to-left tree: the scroll bar's position counts from the right end of the columns,
// the window scrolls the other way, and narrow columns sit against the right edge.
TEST(ArbolithRightToLeft, TheScrollBarPositionCountsFromTheRightEnd) {
  TWindowedTree tree(200, 100);
  tree.SetOption(toAutoSort, false);
  tree.SetRootNodeCount(20);
  for (int i = 0; i < 3; ++i) tree.Header().Columns().Add().SetWidth(120);  // 360 wide
  tree.UpdateRanges();
  tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  EXPECT_EQ(tree.GetEffectiveOffsetX(), 160);  // at offset 0 the right end shows
  struct Case {
    int32_t X;
    int32_t OffsetX, EffectiveOffsetX, ScrolledDX;
  } cases[] = {
      {-50, -50, 110, 50},  // content moves right
      {-160, -160, 0, 110},
      {-1000, -160, 0, 0},  // clamped: nothing moves
      {0, 0, 160, -160},
  };
  for (const Case& c : cases) {
    tree.Scrolled.clear();
    tree.SetOffsetX(c.X);
    EXPECT_EQ(tree.GetOffsetX(), c.OffsetX) << c.X;
    EXPECT_EQ(tree.GetEffectiveOffsetX(), c.EffectiveOffsetX) << c.X;
    if (c.ScrolledDX != 0) {
      ASSERT_EQ(tree.Scrolled.size(), 1U) << c.X;
      EXPECT_EQ(tree.Scrolled[0].first, c.ScrolledDX) << c.X;
    } else {
      EXPECT_TRUE(tree.Scrolled.empty()) << c.X;
    }
    // The bar takes the effective offset, and setting the offset back from the bar keeps it.
    tree.UpdateScrollBars(true);
    EXPECT_EQ(tree.GetOffsetX(), c.OffsetX) << c.X;
  }
  // Scrolling a column into view sets the offset from the right end.
  tree.SetOffsetX(0);
  EXPECT_EQ(tree.Header().Columns()[0].GetLeft(), -160);
  EXPECT_TRUE(tree.ScrollIntoView(0, false));
  EXPECT_EQ(tree.GetOffsetX(), -160);
  EXPECT_EQ(tree.Header().Columns()[0].GetLeft(), 0);
  // Back to left to right: the offset is its own negation again.
  tree.SetBiDiMode(TBiDiMode::bdLeftToRight);
  EXPECT_EQ(tree.GetEffectiveOffsetX(), 160);
}

TEST(ArbolithRightToLeft, ColumnsFollowTheTreesDirectionAndSitAtTheRightEdge) {
  struct Case {
    const char* Name;
    bool AutoOrdering;
    TColumnIndex Order[2];  // column at position 0, 1
  } cases[] = {
      {"order kept", false, {0, 1}},
      {"order follows the direction", true, {1, 0}},
  };
  for (const Case& c : cases) {
    TWindowedTree tree(200, 100);
    tree.SetOption(toAutoSort, false);
    tree.SetOption(toAutoBidiColumnOrdering, c.AutoOrdering);
    tree.SetRootNodeCount(3);
    TVetraTreeColumns& columns = tree.Header().Columns();
    for (int i = 0; i < 2; ++i) columns.Add().SetWidth(50);  // 100 wide in a 200 window
    columns[1].SetOptions(columns[1].Options() - TVTColumnOptions{TVTColumnOption::coParentBidiMode});
    tree.UpdateRanges();
    tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
    EXPECT_EQ(columns[0].BiDiMode(), TBiDiMode::bdRightToLeft) << c.Name;
    EXPECT_EQ(columns[1].BiDiMode(), TBiDiMode::bdLeftToRight) << c.Name;
    EXPECT_EQ(tree.GetEffectiveOffsetX(), 0) << c.Name;
    EXPECT_EQ(tree.ComputeRTLOffset(true), 100) << c.Name;
    for (TColumnPosition p = 0; p < 2; ++p) {
      const TColumnIndex column = c.Order[p];
      EXPECT_EQ(columns.ColumnFromPosition(p), column) << c.Name;
      int32_t left = 0;
      int32_t right = 0;
      columns.GetColumnBounds(column, left, right);
      EXPECT_EQ(left, 100 + 50 * static_cast<int32_t>(p)) << c.Name;
      EXPECT_EQ(right, left + 50) << c.Name;
      EXPECT_EQ(columns.ColumnFromPosition(TPoint{left + 10, 5}, true), column) << c.Name;
    }
    // Back to left to right: the first column is first again.
    tree.SetBiDiMode(TBiDiMode::bdLeftToRight);
    EXPECT_EQ(columns.ColumnFromPosition(TColumnPosition{0}), 0) << c.Name;
    int32_t left = 0;
    int32_t right = 0;
    columns.GetColumnBounds(0, left, right);
    EXPECT_EQ(left, 0) << c.Name;
  }
}

// The text rectangle of a cell read right to left keeps its indentation on the right and
// mirrors the alignment.
TEST(ArbolithRightToLeft, TextRectanglesStartFromTheRightForRightToLeftCells) {
  class TMeasuredTree : public TWindowedTree {
  public:
    TMeasuredTree() : TWindowedTree(200, 100) {}
    int32_t TextWidth = 0;
    int32_t DoGetNodeWidth(PVetraNode, TColumnIndex) override { return TextWidth; }
  };
  using enum TAlignment;
  struct Case {
    bool RTL;
    TAlignment Alignment;
    bool Unclipped;
    int32_t TextWidth;
    int32_t Left, Right;  // -1 in Left: the right edge less the offset, less the text width
  } cases[] = {
      {false, taLeftJustify, false, 50, 0, 50},        // offset added below
      {true, taRightJustify, false, 50, 0, 50},        // mirrored to the left
      {true, taLeftJustify, false, 50, -1, 0},         // mirrored to the right
      {true, taLeftJustify, true, 500, -1, 0},         // too wide: right
      {true, taRightJustify, true, 500, -1, 0},        // too wide: right, whatever the alignment
  };
  for (const Case& c : cases) {
    TMeasuredTree tree;
    tree.SetOption(toAutoSort, false);
    tree.SetRootNodeCount(2);
    TVetraTreeColumn& column = tree.Header().Columns().Add();
    column.SetWidth(200);
    column.SetAlignment(c.Alignment);
    if (c.RTL) column.SetBiDiMode(TBiDiMode::bdRightToLeft);
    tree.UpdateRanges();
    tree.TextWidth = c.TextWidth;
    const int32_t offset = tree.GetMargin() + static_cast<int32_t>(tree.GetIndent());  // shown root
    const TRect r = tree.GetDisplayRect(tree.GetFirstNoInit(), 0, true, c.Unclipped);
    const int32_t cellRight = 199;
    if (c.Left == -1) {
      EXPECT_EQ(r.Right, cellRight - offset) << c.RTL << " " << static_cast<int>(c.Alignment);
      EXPECT_EQ(r.Left, cellRight - offset - c.TextWidth);
    } else {
      const int32_t left = c.RTL ? 0 : offset;
      EXPECT_EQ(r.Left, left) << c.RTL << " " << static_cast<int>(c.Alignment);
      EXPECT_EQ(r.Right, left + c.TextWidth);
    }
  }
}

TEST(ArbolithRightToLeft, HeaderCellsAreInvalidatedWhereTheyAreShown) {
  struct Case {
    bool ExpandToBorder;
    int32_t Left, Right;
  } cases[] = {
      {false, 100, 150},
      {true, 0, 150},  // extended to the header's left edge
  };
  for (const Case& c : cases) {
    TWindowedTree tree(200, 100);
    TVTHeader& header = tree.Header();
    header.SetOptions(header.Options() + TVTHeaderOptions{TVTHeaderOption::hoVisible});
    for (int i = 0; i < 2; ++i) header.Columns().Add().SetWidth(50);
    tree.UpdateRanges();
    tree.UpdateHeaderRect();
    tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
    tree.Invalidated.clear();
    header.Invalidate(0, c.ExpandToBorder);
    ASSERT_EQ(tree.Invalidated.size(), 1U);
    EXPECT_EQ(tree.Invalidated[0].Left, c.Left) << c.ExpandToBorder;
    EXPECT_EQ(tree.Invalidated[0].Right, c.Right) << c.ExpandToBorder;
  }
}

TEST(ArbolithRightToLeft, LoadingOrdersTheColumnsForTheDirection) {
  TWindowedTree tree(200, 100);
  tree.SetOption(toAutoBidiColumnOrdering, true);
  TVetraTreeColumns& columns = tree.Header().Columns();
  for (int i = 0; i < 3; ++i) columns.Add().SetWidth(50);
  tree.BeginLoading();
  tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  tree.Loaded();
  for (TColumnPosition p = 0; p < 3; ++p) EXPECT_EQ(columns.ColumnFromPosition(p), 2 - static_cast<TColumnIndex>(p));
}

}  // namespace
}  // namespace orv::arbolith::test
