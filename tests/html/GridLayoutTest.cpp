/*
 * Lays out small grid containers and checks the track sizes, item placements and item positions
 * that come out. A case supplies the container's style and one style per item; these become a
 * page, the page is rendered, and the grid's render item is read for its tracks and items. Those
 * fields are results of the layout, so they mean nothing before rendering. The occupancy map and
 * the track helpers are also called directly, to pin down what they answer outside their range.
 */
#include "html/layout/Tesselo.RenderGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

// The fixed 400px width and 20px item height are what the expected numbers are worked out from. An
// item's inline style overrides the height, as "height:auto" does below.
const char* const kHead = "<style>body{margin:0} .g{display:grid;width:400px} .g>div{height:20px}</style>";

// Grid points into the render tree of the document in B, so it must not be used after the TGrid is
// gone.
struct TGrid {
  test::TBuiltDocument B;
  TTesseloRenderGrid* Grid = nullptr;
  float Result = 0;
};

// Lays out a grid container with the given style and items; the container is "g".
TGrid Lay(const std::string& Style, const std::vector<std::string>& Items) {
  // Styles are put between single quotes, so neither Style nor an item may contain one.
  std::string body = "<div id=g class=g style='" + Style + "'>";
  for (const std::string& i : Items) body += "<div style='" + i + "'></div>";
  body += "</div>";
  TGrid g{test::Build(std::string(kHead) + body)};
  g.B.Doc->Render(800);
  // The cast gives null when the element did not get a grid box. EXPECT is used because ASSERT
  // can't be used in a function that returns a value; callers therefore check Grid themselves
  // before they go on.
  g.Grid = dynamic_cast<TTesseloRenderGrid*>(g.B.ById("g").GetRenderItem());
  EXPECT_NE(g.Grid, nullptr);
  return g;
}

std::vector<float> Sizes(const std::vector<TTesseloGridTrack>& Tracks) {
  std::vector<float> v;
  for (const TTesseloGridTrack& t : Tracks) v.push_back(t.Size);
  return v;
}

TEST(GridLayoutTest, ColumnTracks) {
  struct TCase {
    const char* Style;
    std::vector<float> Sizes;
  };
  // Gaps come off first, then fixed tracks, and fractions share the rest: 400 - 2 * 10 - 100 =
  // 280, of which 1fr gets 93.33 and 2fr 186.67. Beside 350px only 50 would be left for
  // minmax(100px,1fr), so its minimum of 100 holds and the grid overflows; beside 100px it grows
  // to 300.
  const TCase cases[] = {
      {"grid-template-columns:100px 1fr 2fr;column-gap:10px", {100, 280.0f / 3, 560.0f / 3}},
      {"grid-template-columns:0.5fr", {400}},  // fractions below 1 still share all the space
      {"grid-template-columns:minmax(150px,100px)", {100}},  // the maximum wins
      {"grid-template-columns:minmax(100px,1fr) 350px", {100}},
      {"grid-template-columns:minmax(100px,1fr) 100px", {300}},
      {"grid-template-columns:25% 1fr;column-gap:normal", {100, 300}},
      {"grid-template-columns:1fr 1fr;column-gap:-5px", {200, 200}},  // a negative gap counts 0
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Style);
    const TGrid g = Lay(c.Style, {""});
    ASSERT_TRUE(g.Grid);
    const std::vector<float> sizes = Sizes(g.Grid->ColTracks);
    // A case may list only the leading tracks, so there can be more tracks than expected sizes but
    // not fewer.
    ASSERT_GE(sizes.size(), c.Sizes.size());
    for (size_t i = 0; i < c.Sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.Sizes[i], 1e-3) << i;
  }
  const TGrid g = Lay("grid-template-columns:100px 1fr 2fr;column-gap:10px", {""});
  // An offset includes the gaps before the track: 100 + 10 = 110, then 110 + 93.33 + 10 = 213.33.
  EXPECT_NEAR(g.Grid->ColTracks[1].Offset, 110, 1e-3);
  EXPECT_NEAR(g.Grid->ColTracks[2].Offset, 213.333f, 1e-3);
  EXPECT_EQ(g.B.ById("g").GetRenderItem()->Pos.Width, 400);
}

TEST(GridLayoutTest, Placement) {
  // Tracks count from 0 and the end is exclusive, while CSS lines count from 1: "grid-row-start:2"
  // gives RowStart 1 and RowEnd 2.
  struct TPlace {
    int32_t RowStart, RowEnd, ColStart, ColEnd;
  };
  struct TCase {
    const char* What;
    const char* Style;
    std::vector<std::string> Items;
    std::vector<TPlace> Expected;
  };
  const char* three = "grid-template-columns:100px 100px 100px";
  // In the case with holes, the first item takes columns 0 and 1 of row 0. The second needs two
  // columns, does not fit in the one left and moves to row 1; the third follows it at row 1,
  // column 2, and column 2 of row 0 stays empty.
  const TCase cases[] = {
      {"no template: one column, a row per item", "", {"", "", "", ""},
       {{0, 1, 0, 1}, {1, 2, 0, 1}, {2, 3, 0, 1}, {3, 4, 0, 1}}},
      {"a span then auto items", three, {"grid-column-start:1;grid-column-end:span 2", "", ""},
       {{0, 1, 0, 2}, {0, 1, 2, 3}, {1, 2, 0, 1}}},
      {"an end line not after the start: placed by the cursor with a row span of 1", three,
       {"grid-row-start:3;grid-row-end:2"}, {{0, 1, 0, 1}}},
      {"only an end column: auto-placed with a span of 1", three, {"", "grid-column-end:3"},
       {{0, 1, 0, 1}, {0, 1, 1, 2}}},
      {"a start column with an auto row is placed by the cursor", three, {"grid-column-start:3"},
       {{0, 1, 0, 1}}},
      {"a definite row gets the first free column, new ones when needed", "",
       {"grid-row-start:2;grid-column-start:1", "grid-row-start:2"}, {{1, 2, 0, 1}, {1, 2, 1, 2}}},
      {"a definite column with an auto row only gives its span", three,
       {"grid-column-start:2;grid-column-end:span 2", "", "grid-column-end:span 3"},
       {{0, 1, 0, 2}, {0, 1, 2, 3}, {1, 2, 0, 3}}},
      {"the cursor never moves back: holes stay", three, {"grid-column-end:span 2", "grid-column-end:span 2", ""},
       {{0, 1, 0, 2}, {1, 2, 0, 2}, {1, 2, 2, 3}}},
      // A line past the last one puts the item in the last track the grid may have.
      {"line numbers are cut to the bounded grid", three, {"grid-row-start:100000000", "grid-column-end:span 99999"},
       {{kGridMaxTracks - 1, kGridMaxTracks, 0, 1}, {0, 1, 0, kGridMaxTracks}}},
      {"items spanning the whole grid overlap rather than add tracks", "",
       {"grid-row:span 1000;grid-column:span 1000", "grid-row:span 1000;grid-column:span 1000",
        "grid-row:span 999;grid-column:span 1000"},
       {{0, kGridMaxTracks, 0, kGridMaxTracks}, {0, kGridMaxTracks, 0, kGridMaxTracks}, {0, kGridMaxTracks - 1, 0, kGridMaxTracks}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TGrid g = Lay(c.Style, c.Items);
    ASSERT_TRUE(g.Grid);
    // Stops before the loop indexes Items; the expected placements are in the order of the items
    // in the page.
    ASSERT_EQ(g.Grid->Items.size(), c.Expected.size());
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      const TTesseloGridPlacement& p = g.Grid->Items[i]->Placement;
      EXPECT_EQ(p.RowStart, c.Expected[i].RowStart) << i;
      EXPECT_EQ(p.RowEnd, c.Expected[i].RowEnd) << i;
      EXPECT_EQ(p.ColStart, c.Expected[i].ColStart) << i;
      EXPECT_EQ(p.ColEnd, c.Expected[i].ColEnd) << i;
    }
  }
}

TEST(GridLayoutTest, RowTracks) {
  struct TCase {
    const char* Style;
    std::vector<std::string> Items;
    std::vector<float> Sizes;
  };
  // With a height of 200, 50% takes 100 and 30px stays, so 1fr gets 70. With a row gap of 20, 180
  // is shared 1 to 3 as 45 and 135. In the last case each row's share is 50, but the first keeps
  // its 80 of content and the second still gets 50, so the rows exceed the container.
  const TCase cases[] = {
      // Height auto: fr rows by their content, percentage rows 0.
      {"grid-template-columns:100px;grid-template-rows:1fr 50% 30px", {"height:25px", "", ""}, {25, 0, 30}},
      {"grid-template-columns:100px;height:200px;grid-template-rows:1fr 50% 30px", {"height:25px", "", ""}, {70, 100, 30}},
      {"grid-template-columns:100px;height:200px;grid-template-rows:1fr 3fr;row-gap:20px", {"", ""}, {45, 135}},
      {"grid-template-columns:100px;height:100px;grid-template-rows:1fr 1fr", {"height:80px", ""}, {80, 50}},  // content stays when larger
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Style);
    const TGrid g = Lay(c.Style, c.Items);
    ASSERT_TRUE(g.Grid);
    EXPECT_EQ(Sizes(g.Grid->RowTracks), c.Sizes);
  }
}

TEST(GridLayoutTest, ItemsAlignInTheirArea) {
  const TGrid g = Lay("grid-template-columns:200px;grid-template-rows:60px 60px",
                      {"width:50px;align-self:center;justify-self:center", "height:auto;width:auto"});
  ASSERT_TRUE(g.Grid);
  const TTesseloRenderItem* a = g.Grid->Items[0]->Box;
  // Centred in a cell of 200 by 60: (200 - 50) / 2 = 75 across and, with the 20px height from the
  // style sheet, (60 - 20) / 2 = 20 down.
  EXPECT_EQ(a->Pos.X, 75);
  EXPECT_EQ(a->Pos.Y, 20);
  const TTesseloRenderItem* b = g.Grid->Items[1]->Box;
  EXPECT_EQ(b->Pos.Y, 60);
  EXPECT_EQ(b->Pos.Height, 60);  // an auto height fills the area
  EXPECT_EQ(b->Pos.Width, 200);
}

TEST(GridLayoutTest, OccupancyOutsideTheMapIsFree) {
  TTesseloGridOccupancy o;
  // The arguments are first row, first column, end row and end column, ends exclusive: this marks
  // columns 1 and 2 of row 1, and the map grows to 2 by 3 to hold them.
  o.Mark(1, 1, 2, 3);
  EXPECT_EQ(o.RowCount, 2);
  EXPECT_EQ(o.ColCount, 3);
  // This block includes the marked cell at row 1, column 1; the next one covers row 0 only and is
  // free.
  EXPECT_TRUE(o.IsOccupied(0, 0, 2, 2));
  EXPECT_FALSE(o.IsOccupied(0, 0, 1, 3));
  EXPECT_FALSE(o.IsOccupied(5, 5, 9, 9));
  // Looks in row 1 for 1, 2 and then 3 free columns side by side. Column 0 is free alone; two fit
  // only from column 3 on, past the map but below the limit of 5.
  EXPECT_EQ(o.FindFreeColumn(1, 1, 5), 0);
  EXPECT_EQ(o.FindFreeColumn(1, 2, 5), 3);
  EXPECT_EQ(o.FindFreeColumn(1, 3, 3), 3);  // none fits: the limit
  o.Clear();
  EXPECT_EQ(o.RowCount, 0);
  EXPECT_FALSE(o.IsOccupied(1, 1, 2, 2));
}

TEST(GridLayoutTest, TrackHelpers) {
  std::vector<TTesseloGridTrack> none;
  // An empty track list puts every line at 0.
  EXPECT_EQ(TTesseloRenderGrid::TrackPosition(none, 3), 0);
  const TGrid g = Lay("grid-template-columns:100px 50px;column-gap:10px", {""});
  ASSERT_TRUE(g.Grid);
  EXPECT_EQ(TTesseloRenderGrid::TrackPosition(g.Grid->ColTracks, 1), 110);
  // The end of the last track is 110 + 50 = 160. A span over both tracks is 160 as well, because
  // it includes the gap between them.
  EXPECT_EQ(TTesseloRenderGrid::TrackPosition(g.Grid->ColTracks, 7), 160);  // past the list: the end
  EXPECT_EQ(g.Grid->TrackSpanSize(g.Grid->ColTracks, 0, 2), 160);
  EXPECT_EQ(g.Grid->TrackSpanSize(g.Grid->ColTracks, 1, 9), 50);  // missing tracks add nothing
}

}  // namespace
}  // namespace orv::tesselo
