/*
 * Checks the arithmetic of a table grid on its own, with no document or painting behind it. Some
 * tests fill the grid through BeginRow, AddCell and Finish, then look at the slots, borders and
 * column widths that result. Others write columns or row heights straight into it and run a single
 * width, height or position step. Cells keep raw pointers to their items, so the tests own the
 * items while they use the grid. Where a test is a table of cases, SCOPED_TRACE puts the case name
 * into the failure message.
 */
#include "html/layout/Tesselo.Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {
namespace {

using L = TTesseloCssLength;
constexpr auto kPx = TTesseloCssUnits::cssUnitsPx;
constexpr auto kPercent = TTesseloCssUnits::cssUnitsPercentage;

// The length used for cells, rows and columns without a size of their own. The width and height
// cases treat its holders as the first to receive spare room.
L Auto() { return L::PredefValue(0); }

// The defaults make {'A'} a plain 1x1 cell, and {'A', 2, 3} spans two columns and three rows. '.'
// cannot serve as a name, because Slots() prints it where no cell starts.
struct TCellSpec {
  char Name;
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
};

// Fills a grid from rows of named cells; the items are stand-in render items owned by Items.
struct TGridFixture {
  TTesseloTableGrid Grid;
  // Items and Names run in parallel: Names[i] belongs to Items[i]. Holding the items by pointer
  // keeps their addresses unchanged when the vector grows, which matters because the grid's cells
  // already refer to them.
  std::vector<std::unique_ptr<TTesseloRenderItem>> Items;
  std::vector<char> Names;

  explicit TGridFixture(const std::vector<std::vector<TCellSpec>>& Rows) {
    for (const auto& row : Rows) {
      Grid.BeginRow(nullptr, Auto());
      for (const TCellSpec& c : row) {
        Items.push_back(std::make_unique<TTesseloRenderItem>(nullptr));
        Names.push_back(c.Name);
        Grid.AddCell(Items.back().get(), c.ColSpan, c.RowSpan, {}, Auto(), Auto());
      }
    }
    // Finish comes after the last row and before anything reads ColsCount, RowsCount or the slots.
    // Rows may still be uneven at this point; the cases expect them padded to one width.
    Grid.Finish();
  }
  // One text per row: each slot the name of the cell starting there, '.' for others.
  std::vector<std::string> Slots() {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < Grid.RowsCount; ++r) {
      std::string s;
      for (int32_t c = 0; c < Grid.ColsCount; ++c) {
        // GetCell takes the column first and the row second. A slot may give null or a cell whose
        // item is not in Items; both leave the '.' in place.
        const TTesseloTableCell* cell = Grid.GetCell(c, r);
        char name = '.';
        for (size_t i = 0; i < Items.size(); ++i)
          if (cell && cell->Item == Items[i].get()) name = Names[i];
        s += name;
      }
      rows.push_back(s);
    }
    return rows;
  }
};

// In the case of spans side by side, A holds column 0 for three rows and B column 1 for two, so D
// lands in column 2. In the last row A and D still reserve columns 0 and 2, so E takes column 1
// and F opens column 3. That fourth column is why the earlier rows end in a filler.
TEST(TableGridTest, SlotsAndFillers) {
  struct TCase {
    const char* What;
    std::vector<std::vector<TCellSpec>> Rows;
    std::vector<std::string> Slots;
  };
  const TCase cases[] = {
      {"short rows are padded", {{{'A'}, {'B'}, {'C'}}, {{'D'}}}, {"ABC", "D.."}},
      {"rowspan 3 in column 0", {{{'A', 1, 3}, {'B'}}, {{'C'}}, {{'D'}}}, {"AB", ".C", ".D"}},
      {"colspan 2 rowspan 2 reserves only its first column below",
       {{{'A', 2, 2}, {'B'}}, {{'C'}, {'D'}}},
       {"A.B", ".CD"}},
      {"a rowspan past the last row", {{{'A', 1, 5}, {'B'}}, {{'C'}}}, {"AB", ".C"}},
      {"rowspan ends where it says", {{{'A', 1, 2}, {'B'}}, {{'C'}}, {{'D'}, {'E'}}}, {"AB", ".C", "DE"}},
      {"spans of different lengths side by side, and one begun in a later row",
       {{{'A', 1, 3}, {'B', 1, 2}, {'C'}}, {{'D', 1, 2}}, {{'E'}, {'F'}}},
       {"ABC.", "..D.", ".E.F"}},
      {"colspan 0 and -1 count as 1", {{{'A', 0}, {'B', -1}, {'C'}}}, {"ABC"}},
      {"rowspan 0 and -1 count as 1", {{{'A', 1, 0}, {'B', 1, -1}}, {{'C'}, {'D'}}}, {"AB", "CD"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TGridFixture f(c.Rows);
    EXPECT_EQ(f.Slots(), c.Slots);
    // Columns and Rows must have one entry per counted column and row, since the later width and
    // height steps work on these vectors.
    EXPECT_EQ(f.Grid.Columns.size(), size_t(f.Grid.ColsCount));
    EXPECT_EQ(f.Grid.Rows.size(), size_t(f.Grid.RowsCount));
    // Coordinates just outside the grid must give null rather than a neighbouring slot, so callers
    // can probe past an edge.
    EXPECT_EQ(f.Grid.GetCell(-1, 0), nullptr);
    EXPECT_EQ(f.Grid.GetCell(f.Grid.ColsCount, 0), nullptr);
    EXPECT_EQ(f.Grid.GetCell(0, f.Grid.RowsCount), nullptr);
  }
}

TEST(TableGridTest, HugeSpansAreCutToHtmlLimits) {
  TGridFixture f({{{'A', 100000, 100000}}, {{'B'}}});
  // A is alone in its row and B needs just column 1, so the number of columns equals the capped
  // colspan.
  EXPECT_EQ(f.Grid.ColsCount, kTableMaxColSpan);
  EXPECT_EQ(f.Grid.GetCell(0, 0)->ColSpan, kTableMaxColSpan);
  // The grid has two rows, yet the cell is expected to store the limit itself, not the number of
  // rows left below it.
  EXPECT_EQ(f.Grid.GetCell(0, 0)->RowSpan, kTableMaxRowSpan);
  EXPECT_EQ(f.Grid.GetCell(1, 1)->Item, f.Items[1].get());  // B goes beside A's reserved slot
}

// Replaces the grid's columns without adding any cell, so a width step can be tested from chosen
// minimum and maximum widths. Css may be shorter than MinMax; columns beyond its end keep the CSS
// width they were initialised with.
void SetColumns(TTesseloTableGrid& Grid, const std::vector<std::pair<float, float>>& MinMax,
                const std::vector<L>& Css = {}) {
  Grid.Columns.clear();
  for (size_t i = 0; i < MinMax.size(); ++i) {
    TTesseloTableColumn col;
    col.InitWithWidths(MinMax[i].first, MinMax[i].second);
    if (i < Css.size()) col.CssWidth = Css[i];
    Grid.Columns.push_back(col);
  }
  // No Finish call follows to count the columns, so the count is set by hand to match the vector.
  Grid.ColsCount = int32_t(MinMax.size());
}

// Reads one width of all columns through the same selector that DistributeWidthByField takes, so a
// case can name the field once for both writing and checking.
std::vector<float> Field(const TTesseloTableGrid& Grid, TTesseloColumnField F) {
  std::vector<float> v;
  for (const TTesseloTableColumn& c : Grid.Columns) v.push_back(GetColumnField(c, F));
  return v;
}

// The width is added on top of what the columns have; it is not a target for their sum. In the
// first case 40 is split by the maximum widths 10 and 30 into 10 and 30, which turns the minimums
// 10 and 10 into 20 and 40. First and Last are both inclusive, and a range reaching outside the
// grid leaves the columns inside it unchanged too.
TEST(TableGridTest, SpanDistribution) {
  struct TCase {
    const char* What;
    std::vector<std::pair<float, float>> MinMax;
    float Width;
    int32_t First, Last;
    TTesseloColumnField Field;
    std::vector<float> Expected;
  };
  const auto mn = TTesseloColumnField::cfMinWidth;
  const auto mx = TTesseloColumnField::cfMaxWidth;
  const TCase cases[] = {
      {"in proportion to the maximum widths", {{10, 10}, {10, 30}}, 40, 0, 1, mn, {20, 40}},
      {"the maximum field too", {{0, 10}, {0, 30}}, 40, 0, 1, mx, {20, 60}},
      {"maximum widths all 0: even split", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 40, 0, 3, mn, {10, 10, 10, 10}},
      {"only the spanned columns", {{5, 5}, {0, 0}, {0, 0}}, 10, 1, 2, mn, {5, 5, 5}},
      {"a range past the grid does nothing", {{5, 5}, {0, 0}}, 10, 1, 2, mn, {5, 0}},
      {"a negative first column does nothing", {{5, 5}, {0, 0}}, 10, -1, 1, mn, {5, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTesseloTableGrid grid;
    SetColumns(grid, c.MinMax);
    grid.DistributeWidthByField(c.Width, c.First, c.Last, c.Field);
    EXPECT_EQ(Field(grid, c.Field), c.Expected);
  }
}

TEST(TableGridTest, EvenSplitRemainderGoesToTheFirstColumn) {
  TTesseloTableGrid grid;
  SetColumns(grid, {{0, 0}, {0, 0}, {0, 0}});
  const float width = 100;
  grid.DistributeMinWidth(width, 0, 2);
  // A third of 100 has no exact float value, so the expected result is worked out with the same
  // float steps instead of being written as a decimal.
  const float share = width / 3;
  float added = 0;
  for (int i = 0; i < 3; ++i) added += share;  // the shares as the float sum adds them
  // Just a shortfall is handed out: if the rounded sum already reaches the width, the remainder is
  // 0 and the first column gets the plain share.
  const float firstExpected = share + (width > added ? width - added : 0);
  EXPECT_EQ(grid.Columns[0].MinWidth, firstExpected);
  EXPECT_EQ(grid.Columns[1].MinWidth, share);
  EXPECT_EQ(grid.Columns[2].MinWidth, share);
  // Adding the three widths rounds once more, hence the small tolerance.
  EXPECT_GE(grid.Columns[0].MinWidth + grid.Columns[1].MinWidth + grid.Columns[2].MinWidth, width - 1e-4f);
}

// Fixed-width example: the maximum widths 50 and 100 leave 300 of 450, shared by the spreads 40
// and 80 as 100 and 200, giving 150 and 300. With percentages 60 and 60 beside a 20 px column in
// 220, the remaining 200 is split evenly into 100 and 100. The block width is no upper bound:
// content that cannot shrink makes the result larger, as in the cases giving 300 for 200 and 500
// for 400.
TEST(TableGridTest, TableWidth) {
  struct TCase {
    const char* What;
    std::vector<std::pair<float, float>> MinMax;
    std::vector<L> Css;
    float BlockWidth;
    bool IsAuto;
    float Result;
    std::vector<float> Widths;
    bool HasPercent;
  };
  const TCase cases[] = {
      {"auto table whose maximum widths fit stops at them", {{10, 50}, {20, 100}}, {}, 400, true, 150, {50, 100}, false},
      {"a fixed-width table fills the block by the auto columns' spread",
       {{10, 50}, {20, 100}},
       {},
       450,
       false,
       450,
       {150, 300},
       false},
      {"one percentage column makes an auto table fill the block",
       {{10, 50}, {20, 100}},
       {Auto(), L::Create(50, kPercent)},
       400,
       true,
       400,
       {200, 200},
       true},
      {"fixed columns keep their width, the block exactly filled",
       {{10, 50}, {20, 100}},
       {L::Create(100, kPx), L::Create(300, kPx)},
       400,
       true,
       400,
       {100, 300},
       false},
      {"a fixed width is raised to the narrowest content", {{120, 150}}, {L::Create(100, kPx)}, 120, false, 120, {120}, false},
      {"maximum widths that do not fit: columns at their minimum, the rest shared",
       {{50, 200}, {50, 200}},
       {},
       300,
       true,
       300,
       {150, 150},
       false},
      {"percentages above 100 are normalised over the width the others leave",
       {{0, 10}, {0, 10}, {20, 20}},
       {L::Create(60, kPercent), L::Create(60, kPercent), Auto()},
       220,
       false,
       220,
       {100, 100, 20},
       true},
      {"a normalised percentage column is not made narrower than its content",
       {{150, 150}, {0, 10}},
       {L::Create(60, kPercent), L::Create(60, kPercent)},
       200,
       false,
       300,
       {150, 150},
       true},
      {"a maximum width below the minimum (left so by a spanning cell) counts as the minimum",
       {{84, 73}, {86, 110}},
       {},
       400,
       false,
       400,
       {84, 316},
       false},
      {"columns that do not fit without percentages stay as they are",
       {{300, 300}, {200, 200}},
       {},
       400,
       false,
       500,
       {300, 200},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTesseloTableGrid grid;
    SetColumns(grid, c.MinMax, c.Css);
    float minW = 0;
    float maxW = 0;
    EXPECT_FLOAT_EQ(grid.CalcTableWidth(c.BlockWidth, c.IsAuto, minW, maxW), c.Result);
    const std::vector<float> widths = Field(grid, TTesseloColumnField::cfWidth);
    ASSERT_EQ(widths.size(), c.Widths.size());
    // The tolerance allows for rounding in the proportional shares.
    for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.Widths[i], 1e-3) << "column " << i;
    EXPECT_EQ(grid.HasPercentColumns, c.HasPercent);
    float sumMin = 0;
    float sumMax = 0;
    for (const auto& [a, b] : c.MinMax) {
      sumMin += a;
      // A column with minimum 84 and maximum 73 counts as 84 in the maximum sum. With 110 beside
      // it, 206 of 400 is left over. The first column has no spread, so all of it goes to the
      // second: 110 + 206 = 316.
      sumMax += std::max(a, b);
    }
    // Both outputs describe the content alone. Columns with CSS widths of 100 and 300 px still
    // report the sums 30 and 150 of their own minimum and maximum widths.
    EXPECT_EQ(minW, sumMin);
    EXPECT_EQ(maxW, sumMax);
  }
}

// The order of preference is auto columns, then percentage columns, then all columns. Within the
// chosen group the surplus follows the spread between minimum and maximum; without any spread the
// last column of the group takes it whole, so 5 and 5 with 20 to give become 5 and 25.
TEST(TableGridTest, SurplusPasses) {
  struct TCase {
    const char* What;
    std::vector<std::pair<float, float>> MinMax;
    std::vector<L> Css;
    std::vector<float> Start;
    float Width;
    std::vector<float> Widths;
  };
  const TCase cases[] = {
      {"auto columns by their spread", {{0, 10}, {0, 30}, {0, 40}}, {Auto(), Auto(), L::Create(40, kPx)}, {0, 0, 40}, 40,
       {10, 30, 40}},
      {"no auto column: the percentage columns by their spread",
       {{0, 10}, {0, 30}},
       {L::Create(10, kPercent), L::Create(30, kPercent)},
       {0, 0},
       40,
       {10, 30}},
      {"no spread among auto columns: the last one takes it all", {{5, 5}, {5, 5}}, {}, {5, 5}, 20, {5, 25}},
      {"only fixed columns: the last pass over all columns", {{5, 5}, {5, 5}}, {L::Create(5, kPx), L::Create(5, kPx)},
       {5, 5}, 10, {5, 15}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTesseloTableGrid grid;
    SetColumns(grid, c.MinMax, c.Css);
    // The surplus is added to the current Width, so the starting widths have to be in place before
    // the call.
    for (size_t i = 0; i < c.Start.size(); ++i) grid.Columns[i].Width = c.Start[i];
    grid.DistributeWidth(c.Width, 0, grid.ColsCount - 1);
    EXPECT_EQ(Field(grid, TTesseloColumnField::cfWidth), c.Widths);
  }
}

TEST(TableGridTest, ColumnEdgesKeepExactWidths) {
  // Separate borders: spacing before, between and after the columns, none of which is cut or
  // widened to a whole pixel.
  TTesseloTableGrid grid;
  SetColumns(grid, {{0, 0}, {0, 0}, {0, 0}});
  // The pairs hold pointers into grid.Columns, which stay valid because the vector is not resized
  // while they are in use.
  for (auto& [w, col] : std::vector<std::pair<float, TTesseloTableColumn*>>{
           {10.5f, &grid.Columns[0]}, {20.25f, &grid.Columns[1]}, {30, &grid.Columns[2]}})
    col->Width = w;
  // With spacing 2 the first column runs from 2 to 12.5 and the next starts at 14.5. The table
  // border of 4 does not shift the columns in this mode.
  grid.CalcHorizontalPositions({4, 4, 4, 4}, TTesseloBorderCollapse::bcSeparate, 2);
  const std::vector<std::pair<float, float>> expected = {{2, 12.5f}, {14.5f, 34.75f}, {36.75f, 66.75f}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(grid.Columns[i].Left, expected[i].first) << i;
    EXPECT_EQ(grid.Columns[i].Right, expected[i].second) << i;
  }
  // Collapsed: a table border of 4 and first-column cell borders of 2 start the first column
  // 2 px left of the content box; neighbours overlap by the thinner facing border.
  grid.Columns[0].BorderLeft = 2;
  grid.Columns[0].BorderRight = 3;
  grid.Columns[1].BorderLeft = 1;
  // The first column starts at -min(4, 2) = -2 and ends at -2 + 10.5 = 8.5. The facing borders 3
  // and 1 overlap by 1, so the second starts at 7.5. The spacing of 2 is not used here.
  grid.CalcHorizontalPositions({4, 4, 4, 4}, TTesseloBorderCollapse::bcCollapse, 2);
  EXPECT_EQ(grid.Columns[0].Left, -2);
  EXPECT_EQ(grid.Columns[0].Right, 8.5f);
  EXPECT_EQ(grid.Columns[1].Left, 7.5f);
  EXPECT_EQ(grid.Columns[1].Right, 27.75f);
}

TEST(TableGridTest, CollapsedBordersOfColumnsAndRows) {
  TTesseloTableGrid grid;
  std::vector<std::unique_ptr<TTesseloRenderItem>> items;
  // Values are in the order left, right, top, bottom. All three cells share column 0, so their
  // side borders are merged, while each row takes its top and bottom from its single cell.
  const TTesseloMargins borders[] = {{2, 3, 4, 5}, {1, 6, 0, 7}, {0, 2, 3, 1}};
  for (const TTesseloMargins& b : borders) {
    grid.BeginRow(nullptr, Auto());
    items.push_back(std::make_unique<TTesseloRenderItem>(nullptr));
    grid.AddCell(items.back().get(), 1, 1, b, Auto(), Auto());
  }
  grid.Finish();
  // Thinner wins; a 0 resets and the next border sets the value again.
  EXPECT_EQ(grid.Columns[0].BorderLeft, 0);
  EXPECT_EQ(grid.Columns[0].BorderRight, 2);
  EXPECT_EQ(grid.Rows[1].BorderTop, 0);
  EXPECT_EQ(grid.Rows[1].BorderBottom, 7);
  EXPECT_EQ(grid.Rows[2].BorderTop, 3);
}

TEST(TableGridTest, FirstSpecifiedCellWidthSetsTheColumnWidth) {
  TTesseloTableGrid grid;
  std::vector<std::unique_ptr<TTesseloRenderItem>> items(4);
  for (auto& i : items) i = std::make_unique<TTesseloRenderItem>(nullptr);
  grid.BeginRow(nullptr, Auto());
  grid.AddCell(items[0].get(), 2, 1, {}, L::Create(300, kPx), Auto());  // spanning: ignored
  grid.BeginRow(nullptr, Auto());
  // Auto does not count as specified, so column 0 stays open until the 80 px cell in the next row.
  // Column 1 is settled here by 40%.
  grid.AddCell(items[1].get(), 1, 1, {}, Auto(), Auto());
  grid.AddCell(items[2].get(), 1, 1, {}, L::Create(40, kPercent), Auto());
  grid.BeginRow(nullptr, Auto());
  grid.AddCell(items[3].get(), 1, 1, {}, L::Create(80, kPx), Auto());
  grid.Finish();
  EXPECT_EQ(grid.Columns[0].CssWidth.Val(), 80);
  EXPECT_EQ(grid.Columns[1].CssWidth.Units(), kPercent);
  EXPECT_EQ(grid.Columns[1].CssWidth.Val(), 40);
}

// When percentages ask for too much, 80% and 50% of 100 plus 20 make 150. The 50 too many is taken
// from the bottom up, never below the starting height: the second row gives 40 and stops at 10,
// and the first gives the other 10 and ends at 70.
TEST(TableGridTest, RowHeights) {
  struct TCase {
    const char* What;
    std::vector<float> Heights;
    std::vector<L> Css;
    float BlockHeight;
    std::vector<float> Expected;
  };
  const TCase cases[] = {
      {"a length raises its row", {10, 10}, {L::Create(30, kPx), Auto()}, 0, {30, 10}},
      {"extra height to the auto rows", {10, 10, 10}, {L::Create(10, kPx), Auto(), Auto()}, 70, {10, 30, 30}},
      {"no auto row: every row grows", {10, 10}, {L::Create(10, kPx), L::Create(10, kPx)}, 40, {20, 20}},
      {"a percentage of the block, the rest to the auto rows", {10, 10}, {L::Create(50, kPercent), Auto()}, 100,
       {50, 50}},
      {"percentages above the room: the last rows give height back",
       {10, 10, 20},
       {L::Create(80, kPercent), L::Create(50, kPercent), Auto()},
       100,
       {70, 10, 20}},
      {"rows that fill the block take nothing", {60, 60}, {Auto(), Auto()}, 100, {60, 60}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTesseloTableGrid grid;
    for (size_t i = 0; i < c.Heights.size(); ++i) {
      grid.BeginRow(nullptr, c.Css[i]);
      // The height stands in for the laid-out content and acts as the floor for the row, so it is
      // set before CalcRowsHeight.
      grid.Rows.back().Height = c.Heights[i];
    }
    grid.Finish();
    grid.CalcRowsHeight(c.BlockHeight, 0);
    std::vector<float> h;
    for (const TTesseloTableRow& r : grid.Rows) h.push_back(r.Height);
    EXPECT_EQ(h, c.Expected);
  }
}

TEST(TableGridTest, RowEdges) {
  TTesseloTableGrid grid;
  for (float h : {10.5f, 20.0f}) {
    grid.BeginRow(nullptr, Auto());
    grid.Rows.back().Height = h;
  }
  grid.Finish();
  // Unlike column edges, row bottoms become whole numbers, and the next row starts from the
  // rounded value: 14 + 3 = 17, not 16.5.
  grid.CalcVerticalPositions({}, TTesseloBorderCollapse::bcSeparate, 3);
  EXPECT_EQ(grid.Rows[0].Top, 3);
  EXPECT_EQ(grid.Rows[0].Bottom, 14);  // 13.5 -> 14
  EXPECT_EQ(grid.Rows[1].Top, 17);
  EXPECT_EQ(grid.Rows[1].Bottom, 37);
  grid.Rows[0].BorderTop = 1;
  grid.Rows[0].BorderBottom = 2;
  grid.Rows[1].BorderTop = 4;
  // The first row moves up by min(3, 1) = 1. The second starts min(2, 4) = 2 above the rounded
  // bottom of 10, at 8.
  grid.CalcVerticalPositions({0, 0, 3, 0}, TTesseloBorderCollapse::bcCollapse, 3);
  EXPECT_EQ(grid.Rows[0].Top, -1);
  EXPECT_EQ(grid.Rows[0].Bottom, 10);  // 9.5 -> 10
  EXPECT_EQ(grid.Rows[1].Top, 8);
  EXPECT_EQ(grid.Rows[1].Bottom, 28);
}

}  // namespace
}  // namespace orv::tesselo
