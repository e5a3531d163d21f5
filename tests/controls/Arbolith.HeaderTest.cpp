// The header's columns: display order and layout under random edits, spreading width changes,
// automatic sizing, the fixed area, hit testing by x, the header height and the sort state.
#include "controls/tree/Arbolith.Header.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/controls/TreeTestSupport.h"

namespace orv::arbolith::test {
namespace {

using enum TVTColumnOption;
using enum TVTHeaderOption;

// Returns an empty string when the layout holds together, otherwise a list of everything found
// wrong. Besides the order and the left edges it checks that each width lies within the column's
// limits.
std::string CheckColumns(const TVetraTreeColumns& Columns) {
  std::ostringstream out;
  const TIndexArray& order = Columns.PositionToIndex();
  if (static_cast<int32_t>(order.size()) != Columns.Count()) out << "array has " << order.size() << " entries; ";
  std::vector<int> seen(static_cast<size_t>(Columns.Count()), 0);
  for (TColumnIndex index : order) {
    if (!Columns.IsValidColumn(index)) {
      out << "entry " << index << " out of range; ";
      continue;
    }
    // With the right number of entries, all in range and none twice, the array must be a
    // permutation of the column indexes.
    if (seen[static_cast<size_t>(index)]++ > 0) out << "entry " << index << " twice; ";
  }
  // Stops here because the next loop uses the entries as indexes into the columns, which is only
  // valid for a proper permutation.
  if (!out.str().empty()) return out.str();
  int32_t left = 0;
  for (size_t p = 0; p < order.size(); ++p) {
    const TVetraTreeColumn& c = Columns[order[p]];
    if (c.Position() != p) out << "column " << order[p] << " at " << p << " says " << c.Position() << "; ";
    if (c.RawLeft() != left) out << "column " << order[p] << " left " << c.RawLeft() << " != " << left << "; ";
    if (c.MinWidth() > c.MaxWidth()) out << "column " << order[p] << " min above max; ";
    if (c.Width() < c.MinWidth() || c.Width() > c.MaxWidth())
      out << "column " << order[p] << " width " << c.Width() << " outside limits; ";
    // A hidden column has a left edge but takes up no room, so its successor starts at the same x.
    // Widths 50, 60 (hidden) and 70 give left edges 0, 50 and 50 and a total of 120.
    if (c.Visible()) left += c.Width();
  }
  if (Columns.TotalWidth() != left) out << "total width " << Columns.TotalWidth() << " != " << left << "; ";
  return out.str();
}

TEST(ArbolithColumns, LayoutStaysConsistentUnderRandomEdits) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    TWindowedTree tree(800, 400);
    TVTHeader& header = tree.Header();
    TVetraTreeColumns& columns = header.Columns();
    // The output of std::mt19937 is fixed by the C++ standard, so the seed and step in a failure
    // message are enough to repeat the same edits.
    std::mt19937 rng(seed);
    // Yields 0 to n - 1 and needs n above zero. The branch for an empty header below keeps
    // pick(count) from dividing by zero.
    auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    std::vector<std::string> log;
    for (int step = 0; step < 300; ++step) {
      const int op = pick(10);
      const int count = columns.Count();
      std::ostringstream what;
      if (count == 0 || op == 0) {
        columns.Add();
        what << "add";
      } else {
        const TColumnIndex c = pick(count);
        switch (op) {
          case 1: columns.Delete(c); what << "delete " << c; break;
          case 2: {
            // Reaches up to count + 1, so positions behind the last column are tried as well.
            const auto p = static_cast<TColumnPosition>(pick(count + 2));
            columns[c].SetPosition(p);
            what << "move " << c << " to " << p;
            break;
          }
          case 3: {
            // Ranges from -50 to 449, so that negative widths and widths beyond the limits have to
            // be clamped.
            const int32_t w = pick(500) - 50;
            columns[c].SetWidth(w);
            what << "width " << c << " " << w;
            break;
          }
          case 4: columns[c].SetVisible(!columns[c].Visible()); what << "toggle visible " << c; break;
          // Minimum (-10 to 109) and maximum (0 to 399) are drawn independently, so a minimum
          // above the current maximum does come up. CheckColumns insists that the pair is still
          // ordered afterwards.
          case 5: columns[c].SetMinWidth(pick(120) - 10); what << "min " << c; break;
          case 6: columns[c].SetMaxWidth(pick(400)); what << "max " << c; break;
          case 7: columns[c].SetFixed(!columns[c].Fixed()); what << "toggle fixed " << c; break;
          case 8: {
            const int32_t by = pick(301) - 150;
            header.ResizeColumns(by, 0, count - 1, {coVisible});
            what << "spread " << by;
            break;
          }
          default: {
            TVTHeaderOptions o = header.Options();
            if (o.Contains(hoAutoResize)) o.Exclude(hoAutoResize); else o.Include(hoAutoResize);
            header.SetOptions(o);
            // Draws -1 to count - 1, where -1 selects the last column.
            header.SetAutoSizeIndex(pick(count + 1) - 1);
            what << "auto-resize switch";
            break;
          }
        }
      }
      log.push_back(what.str());
      const std::string problem = CheckColumns(columns);
      if (!problem.empty()) {
        std::ostringstream trail;
        for (const std::string& line : log) trail << line << "\n";
        // FAIL leaves the test at the first broken step, and the trail lists every edit since the
        // seed's empty header.
        FAIL() << "seed " << seed << " step " << step << ": " << problem << "\n" << trail.str();
      }
    }
  }
}

// Shrinking keeps the front of the array and lowers entries that are now too large to the last
// valid index. If that produces a duplicate, the order is reset to 0, 1, 2 and so on. Growing
// keeps the existing order and appends the new indexes.
TEST(ArbolithColumns, PositionArrayStaysAPermutationWhenItShrinks) {
  struct Case {
    TIndexArray before;
    size_t count;
    TIndexArray after;
  };
  const Case cases[] = {
      {{1, 2, 0}, 2, {0, 1}},         // lowering alone would give [1, 1]
      {{2, 0, 1}, 2, {1, 0}},         // lowering keeps a permutation: kept
      {{0, 1, 2, 3}, 2, {0, 1}},
      {{3, 2, 1, 0}, 2, {0, 1}},      // [3, 2] lowered to [1, 1]: reset
      {{0, 1}, 4, {0, 1, 2, 3}},
      {{1, 0}, 3, {1, 0, 2}},
      {{4, 0, 1, 2, 3}, 0, {}},
  };
  for (const Case& c : cases) {
    TIndexArray a = c.before;
    FitPositionArray(a, c.count);
    EXPECT_EQ(a, c.after) << "from size " << c.before.size() << " to " << c.count;
  }
}

TEST(ArbolithColumns, SpreadingSevenPixelsOverThreeColumnsRotatesTheLeftoverPixel) {
  TWindowedTree tree(1000, 400);
  TVTHeader& header = tree.Header();
  TVetraTreeColumns& columns = header.Columns();
  for (int i = 0; i < 3; ++i) columns.Add().SetWidth(100);
  // Each column gets 7 / 3 = 2 px and the one left over goes to column 0. The second call hands
  // its spare pixel to column 1, so repeated small changes do not all widen the same column.
  EXPECT_EQ(header.ResizeColumns(7, 0, 2, {coVisible}), 7);
  EXPECT_EQ((std::vector<int32_t>{columns[0].Width(), columns[1].Width(), columns[2].Width()}),
            (std::vector<int32_t>{103, 102, 102}));
  EXPECT_EQ(header.ResizeColumns(7, 0, 2, {coVisible}), 7);
  EXPECT_EQ((std::vector<int32_t>{columns[0].Width(), columns[1].Width(), columns[2].Width()}),
            (std::vector<int32_t>{105, 105, 104}));
  EXPECT_EQ(CheckColumns(columns), "");
}

TEST(ArbolithColumns, SpreadingStopsAtTheLimits) {
  struct Case {
    int32_t changeBy;
    int32_t expected;
    std::vector<int32_t> widths;
  };
  // Widths 100, 100, 100 with limits 80..110, 90..150, 10..10000; column 2 is hidden.
  const Case cases[] = {
      {+100, 60, {110, 150, 100}},
      {-100, -30, {80, 90, 100}},
      {+1, 1, {101, 100, 100}},
      {-1, -1, {100, 99, 100}},  // shrinking hands the odd pixel out from the end
      {0, 0, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps the rotation of the spare pixel from carrying over, on which
    // the +1 and -1 results depend.
    TWindowedTree tree(1000, 400);
    TVetraTreeColumns& columns = tree.Header().Columns();
    for (int i = 0; i < 3; ++i) columns.Add().SetWidth(100);
    columns[0].SetMinWidth(80);
    columns[0].SetMaxWidth(110);
    columns[1].SetMinWidth(90);
    columns[1].SetMaxWidth(150);
    columns[2].SetVisible(false);
    EXPECT_EQ(tree.Header().ResizeColumns(c.changeBy, 0, 2, {coVisible}), c.expected) << c.changeBy;
    EXPECT_EQ((std::vector<int32_t>{columns[0].Width(), columns[1].Width(), columns[2].Width()}), c.widths)
        << c.changeBy;
  }
}

TEST(ArbolithColumns, FixedColumnsStayInsideTheFixedAreaAndNeverGoNegative) {
  TWindowedTree tree(1000, 400);
  TVTHeader& header = tree.Header();
  TVetraTreeColumns& columns = header.Columns();
  for (int i = 0; i < 3; ++i) columns.Add().SetWidth(100);
  columns[0].SetFixed(true);
  columns[1].SetFixed(true);
  header.FixedAreaConstraints().SetConstraints(1, 30);  // at most 30 % of the client width
  for (int32_t w : {50, 250, 290, 1000}) {
    columns[0].SetWidth(w);
    columns[1].SetWidth(w);
    // 30 % of 1000 is 300 for both fixed columns together. Only the sum is checked, not how the
    // two share it.
    EXPECT_LE(columns.GetVisibleFixedWidth(), 300) << w;
  }
  // The other fixed column already fills the whole allowed area: nothing is left, never less.
  columns[0].SetMinWidth(0);
  columns[1].SetMinWidth(0);
  // The maximum of 400 keeps the column's own limit out of play, so that only the fixed area can
  // restrict it.
  columns[1].SetMaxWidth(400);
  columns[0].SetWidth(0);
  columns[1].SetWidth(300);
  tree.SetBounds(500, 400);  // the area shrinks to 150 while column 1 is still 300 wide
  columns[0].SetWidth(40);
  // 30 % of 500 is 150, and column 1 alone takes 300. The room for column 0 would be 150 - 300 =
  // -150, which has to end as width 0 and not as a negative number.
  EXPECT_EQ(columns[0].Width(), 0);
  EXPECT_EQ(CheckColumns(columns), "");
}

TEST(ArbolithColumns, AutoSizeColumnTakesTheRoomThatIsLeft) {
  TWindowedTree tree(500, 400);
  TVTHeader& header = tree.Header();
  TVetraTreeColumns& columns = header.Columns();
  for (int i = 0; i < 3; ++i) columns.Add().SetWidth(100);
  header.SetAutoSizeIndex(1);
  header.SetOptions(header.Options() + TVTHeaderOptions{hoAutoResize});
  // The auto-size column fills what the others leave: 500 - 100 - 100 = 300, and 250 once column 0
  // grows to 150.
  EXPECT_EQ(columns[1].Width(), 300);
  columns[0].SetWidth(150);
  EXPECT_EQ(columns[1].Width(), 250);
  columns[1].SetWidth(20);  // the auto-size column's width is not set directly
  EXPECT_EQ(columns[1].Width(), 250);
  EXPECT_EQ(columns[1].LastWidth(), 250);
  columns[1].SetMaxWidth(200);
  columns[0].SetWidth(10);
  // The room would be 500 - 10 - 100 = 390, but the column's maximum comes first and the rest of
  // the window stays empty.
  EXPECT_EQ(columns[1].Width(), 200);
  header.SetAutoSizeIndex(-1);  // the last column
  EXPECT_EQ(columns[2].Width(), 500 - 10 - 200);
  EXPECT_EQ(CheckColumns(columns), "");
}

TEST(ArbolithColumns, HitTestingNavigationAndDeletionBookkeeping) {
  TWindowedTree tree(300, 400);
  TVTHeader& header = tree.Header();
  TVetraTreeColumns& columns = header.Columns();
  EXPECT_EQ(columns.TotalWidth(), 0);
  EXPECT_EQ(columns.ColumnFromPosition(TPoint{5, 5}), InvalidColumn);
  // With no columns to average, the scroll width falls back to the tree's indent.
  EXPECT_EQ(columns.GetScrollWidth(), static_cast<int32_t>(tree.GetIndent()));
  // Starting from -1 shows that both bounds are really written. For NoColumn they span the whole
  // client width.
  int32_t left = -1;
  int32_t right = -1;
  columns.GetColumnBounds(NoColumn, left, right);
  EXPECT_EQ(std::make_pair(left, right), std::make_pair(0, 300));

  for (int i = 0; i < 4; ++i) columns.Add().SetWidth(50 + 10 * i);  // 50 60 70 80
  columns[1].SetVisible(false);
  columns[3].SetPosition(0);  // order 3 0 1 2
  struct Hit {
    int32_t x;
    TColumnIndex column;
  };
  // Columns 3, 0 and 2 cover 0..79, 80..129 and 130..199, with the right end excluded. The hidden
  // column 1 also starts at 130 but is never hit.
  for (const Hit& h : {Hit{0, 3}, Hit{79, 3}, Hit{80, 0}, Hit{129, 0}, Hit{130, 2}, Hit{199, 2},
                       Hit{200, InvalidColumn}, Hit{-1, InvalidColumn}})
    EXPECT_EQ(columns.ColumnFromPosition(TPoint{h.x, 10}), h.column) << h.x;
  EXPECT_EQ(columns.GetNextVisibleColumn(0), 2);
  EXPECT_EQ(columns.GetPreviousVisibleColumn(2), 0);
  EXPECT_EQ(columns.GetFirstVisibleColumn(), 3);
  EXPECT_EQ(columns.GetLastVisibleColumn(), 2);
  EXPECT_EQ(columns.GetNextColumn(2), InvalidColumn);
  EXPECT_EQ(columns.GetScrollWidth(), 67);  // (80 + 50 + 70) / 3

  // An index that is too high is clamped to the last column, and anything below -1 becomes -1,
  // meaning no sort column.
  header.SetSortColumn(7);
  EXPECT_EQ(header.SortColumn(), 3);
  header.SetSortColumn(-5);
  EXPECT_EQ(header.SortColumn(), -1);
  header.SetSortColumn(2);
  header.SetMainColumn(0);
  // Deleting a column with a lower index shifts the sort column from 2 to 1, so it still names the
  // same column. Deleting the sort column itself clears it, whereas the main column falls back to
  // 0 as long as a column remains.
  columns.Delete(1);  // left of the sort column
  EXPECT_EQ(header.SortColumn(), 1);
  EXPECT_EQ(header.MainColumn(), 0);
  columns.Delete(1);  // the sort column itself
  EXPECT_EQ(header.SortColumn(), -1);
  columns.Delete(0);  // the main column
  EXPECT_EQ(header.MainColumn(), 0);
  columns.Delete(0);
  EXPECT_EQ(header.MainColumn(), -1);
  EXPECT_EQ(CheckColumns(columns), "");
}

TEST(ArbolithColumns, MovingAColumnTakesItsNeighboursFixedState) {
  TWindowedTree tree(800, 400);
  TVetraTreeColumns& columns = tree.Header().Columns();
  for (int i = 0; i < 5; ++i) columns.Add();
  columns[0].SetFixed(true);
  // The order becomes 1 2 3 0 4, which is why column 1 is at position 0 when it is fixed next.
  columns[0].SetPosition(3);  // next to non-fixed columns
  EXPECT_FALSE(columns[0].Fixed());
  columns[1].SetFixed(true);  // now at position 0
  columns[4].SetPosition(0);  // left of the fixed column
  EXPECT_TRUE(columns[4].Fixed());
  EXPECT_EQ(CheckColumns(columns), "");
}

TEST(ArbolithHeader, HeightLimitsGroupViewAndDefaultHeight) {
  TWindowedTree tree(400, 300);
  TVTHeader& header = tree.Header();
  header.SetOptions(header.Options() + TVTHeaderOptions{hoVisible});
  tree.UpdateHeaderRect();
  EXPECT_EQ(header.Height(), 25);
  header.SetMinHeight(100);
  EXPECT_EQ(header.Height(), 100);
  // Client height plus header height is 300: at most 20 % of it, even below MinHeight.
  header.FixedAreaConstraints().SetConstraints(0, 20);
  // 20 % of 300 is 60.
  EXPECT_EQ(header.Height(), 60);
  header.SetHeight(500);
  EXPECT_LE(header.Height(), 60);
  // A percentage of 0 lifts the limit; otherwise the 102 expected below could not be reached.
  header.FixedAreaConstraints().SetConstraints(0, 0);
  header.SetMinHeight(10);
  header.SetHeight(51);
  header.SetOptions(header.Options() + TVTHeaderOptions{hoGroupView});
  EXPECT_EQ(header.Height(), 102);
  header.SetHeight(51);
  header.SetOptions(header.Options() - TVTHeaderOptions{hoGroupView});
  // Group view doubles the height when switched on and halves it when switched off. The odd 51
  // shows that the half is rounded down: 51 / 2 gives 25.
  EXPECT_EQ(header.Height(), 25);
  header.SetDefaultHeight(30);  // height equals the old default: it moves along
  EXPECT_EQ(header.Height(), 30);
  header.SetHeight(40);
  // The height of 40 differs from the old default of 30, so it counts as set by hand and stays.
  header.SetDefaultHeight(35);
  EXPECT_EQ(header.Height(), 40);
}

TEST(ArbolithHeader, SpringColumnsCollectFractionsUntilAWholePixel) {
  TWindowedTree tree(600, 400);
  TVTHeader& header = tree.Header();
  TVetraTreeColumns& columns = header.Columns();
  for (int i = 0; i < 3; ++i) columns.Add().SetOptions(DefaultColumnOptions + TVTColumnOptions{coAutoSpring});
  header.SetOptions(header.Options() + TVTHeaderOptions{hoAutoSpring});
  header.UpdateSpringColumns();  // remembers the width
  std::vector<int32_t> widths;
  for (int step = 1; step <= 3; ++step) {
    tree.SetBounds(600 + step, 400);
    tree.UpdateHeaderRect();
    header.UpdateSpringColumns();
    widths.push_back(columns[0].Width() + columns[1].Width() + columns[2].Width());
  }
  // Each step widens the window by 1 px, a third of a pixel per column. Nothing shows after one or
  // two steps; after the third every column has collected a whole pixel, so the sum jumps from 150
  // to 153.
  EXPECT_EQ(widths, (std::vector<int32_t>{150, 150, 153}));
}

}  // namespace
}  // namespace orv::arbolith::test
