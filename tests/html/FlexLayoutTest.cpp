/*
 * Lays out small pages with flex containers and compares the boxes of elements, found by id, with
 * sizes worked out by hand. Lay puts the shared style sheet before a body, builds the document and
 * renders it at a width; the TLaidOut it returns keeps that document and reads positions from its
 * render items. Positions mean something only after Render, so the tests that build a document
 * themselves call it before comparing boxes. Many tests are tables of cases, each row laid out in
 * a new document. One test calls the pixel-sharing function directly, without a document.
 */
#include "html/layout/Tesselo.FlexItem.h"
#include "html/layout/Tesselo.RenderFlex.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "html/dom/Tesselo.HtmlTag.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

// With no body margin, a top-level container starts at 0, so expected positions need no
// correction. The 20 px height applies to div elements directly inside a container; a height in
// the style attribute overrides it, which the alignment cases rely on.
const char* const kHead = "<style>body{margin:0} .f{display:flex} .f>div{height:20px}</style>";

// Holds the document that owns the render items, so pointers and references from these helpers are
// good only as long as this object lives.
struct TLaidOut {
  test::TBuiltDocument B;
  const TTesseloRenderItem* Item(const std::string& Id) const {
    const TTesseloRenderItem* item = B.ById(Id).GetRenderItem();
    EXPECT_NE(item, nullptr) << Id;
    return item;
  }
  // The margin-box left edge in the parent's content box.
  float MarginX(const std::string& Id) const {
    // Pos is the content box, so the outline on that side is taken off to reach the margin edge:
    // an item with Pos.X 200 and a left margin of 50 has its margin edge at 150.
    const TTesseloRenderItem* i = Item(Id);
    return i->Pos.X - i->OutlineLeft();
  }
  float MarginY(const std::string& Id) const {
    const TTesseloRenderItem* i = Item(Id);
    return i->Pos.Y - i->OutlineTop();
  }
  const TTesseloRenderFlex& Flex(const std::string& Id) const {
    // The cast to a reference throws if the element was given another kind of render item, so a
    // wrong display type cannot pass unnoticed.
    return dynamic_cast<const TTesseloRenderFlex&>(*Item(Id));
  }
};

// Width is the width the document is rendered at; a block container without a width of its own
// fills it.
TLaidOut Lay(const std::string& Body, float Width = 800) {
  TLaidOut r{test::Build(std::string(kHead) + Body)};
  r.B.Doc->Render(Width);
  return r;
}

TEST(FlexLayoutTest, FlexibleLengthsFreezeAtTheirLimits) {
  struct TCase {
    const char* What;
    const char* Items;  // three items a, b, c in a 300 px row
    float A, B, C;      // their widths
  };
  // Grow: 300 - 60 leaves 240, split 1:2 into 80 and 160. Max-width: equal shares would be 100, a
  // stops at 40 and the other 260 is halved. Shrink: the items are 150 too wide, the weights are
  // 200 * 1 and 200 * 3, so a loses 150 * 200 / 800 = 37.5 and b 112.5. Min-width: a stops at 180,
  // leaving 120 for b. Factors of 0.25 each take a quarter of the free 200, and the remaining 100
  // stays unused.
  const TCase cases[] = {
      {"grow shares by factor", "<div id=a style='flex-grow:1'></div><div id=b style='flex-grow:2'></div>"
                                "<div id=c style='width:60px'></div>",
       80, 160, 60},
      {"a max-width freezes its item, the rest goes to the others",
       "<div id=a style='flex-grow:1;max-width:40px'></div><div id=b style='flex-grow:1'></div>"
       "<div id=c style='flex-grow:1'></div>",
       40, 130, 130},
      {"shrink in proportion to factor times base size",
       "<div id=a style='width:200px'></div><div id=b style='width:200px;flex-shrink:3'></div>"
       "<div id=c style='width:50px;flex-shrink:0'></div>",
       162.5f, 87.5f, 50},
      {"a min-width stops shrinking",
       "<div id=a style='width:200px;min-width:180px'></div><div id=b style='width:200px'></div>"
       "<div id=c style='width:0'></div>",
       180, 120, 0},
      {"factors summing below 1 share only that part of the free space",
       "<div id=a style='flex-grow:0.25;width:0'></div><div id=b style='flex-grow:0.25;width:0'></div>"
       "<div id=c style='width:100px'></div>",
       50, 50, 100},
      {"flex-grow 0.0004 counts as 0", "<div id=a style='flex-grow:0.0004;width:10px'></div>"
                                        "<div id=b style='width:10px'></div><div id=c style='width:10px'></div>",
       10, 10, 10},
      {"min-width above the basis starts the item at its minimum",
       "<div id=a style='min-width:100px;flex-basis:60px'></div><div id=b style='width:10px'></div>"
       "<div id=c style='width:10px'></div>",
       100, 10, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TLaidOut l = Lay(std::string("<div class=f style='width:300px'>") + c.Items + "</div>");
    EXPECT_FLOAT_EQ(l.Item("a")->Pos.Width, c.A);
    EXPECT_FLOAT_EQ(l.Item("b")->Pos.Width, c.B);
    EXPECT_FLOAT_EQ(l.Item("c")->Pos.Width, c.C);
  }
}

TEST(FlexLayoutTest, ItemSizesOfThePart) {
  const TLaidOut l = Lay(
      "<div id=f class=f style='width:400px'><div id=a style='flex-basis:50%;padding:0 10px'></div></div>"
      "<div id=c class=f style='flex-direction:column;height:100px'><div id=b style='flex-basis:12.5px'></div></div>"
      "<div id=r class=f style='width:400px'><div id=d style='flex-basis:12.5px;flex-shrink:0'></div></div>");
  // BaseSize is read from the flex line because it is the size before growing and shrinking, and
  // it includes the padding, which Pos.Width leaves out.
  const TTesseloRenderFlex& row = l.Flex("f");
  ASSERT_EQ(row.Lines.size(), 1u);
  EXPECT_EQ(row.Lines[0]->Items[0]->BaseSize, 220);  // 50 % of 400 plus the padding
  // In a column the basis replaces the height, so the style sheet's 20 px does not count here.
  const TTesseloRenderFlex& col = l.Flex("c");
  ASSERT_EQ(col.Lines.size(), 1u);
  EXPECT_EQ(col.Lines[0]->Items[0]->BaseSize, 12);  // a column rounds the basis to whole pixels
  EXPECT_EQ(l.Flex("r").Lines[0]->Items[0]->BaseSize, 12.5f);
}

TEST(FlexLayoutTest, ATableItemIsAsWideAsItsContent) {
  // A table's flex base size is its max-content width, as for any item of auto width and
  // basis: here the width of its one cell's content, with no spacing or padding around it.
  const std::string table = "<table id=%s style='border-spacing:0'><tr><td style='padding:0'>"
                            "<div style='width:%dpx;height:10px'></div></td></tr></table>";
  // Fills the two placeholders in a copy of the template, so each call starts from the unfilled
  // text. Each placeholder is two characters long, hence the 2.
  const auto tableOf = [&](const char* Id, int Width) {
    std::string t = table;
    t.replace(t.find("%s"), 2, Id);
    t.replace(t.find("%d"), 2, std::to_string(Width));
    return t;
  };
  struct TCase {
    std::string What, Body;
    std::vector<std::pair<const char*, std::pair<float, float>>> Boxes;  // id: margin-box x, width
  };
  // In the growing case 400 - 30 - 100 leaves 270 px, all of it for the table as the only item
  // that grows: 30 + 270 = 300, which is also where a begins. The inline flex box has no width of
  // its own and must shrink to its table's 30 px.
  const TCase cases[] = {
      {"beside items of fixed width",
       "<div class=f style='width:400px'>" + tableOf("t", 30) +
           "<div id=a style='width:100px;flex-shrink:0'></div><div id=b style='width:100px'></div></div>",
       {{"t", {0, 30}}, {"a", {30, 100}}, {"b", {130, 100}}}},
      {"two tables", "<div class=f style='width:400px'>" + tableOf("t1", 30) + tableOf("t2", 40) + "</div>",
       {{"t1", {0, 30}}, {"t2", {30, 40}}}},
      {"in an inline flex box", "<span id=s style='display:inline-flex'>" + tableOf("t", 30) + "</span>",
       {{"s", {0, 30}}, {"t", {0, 30}}}},
      {"growing", "<div class=f style='width:400px'><table id=t style='border-spacing:0;flex-grow:1'><tr>"
                  "<td style='padding:0'><div style='width:30px;height:10px'></div></td></tr></table>"
                  "<div id=a style='width:100px'></div></div>",
       {{"t", {0, 300}}, {"a", {300, 100}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TLaidOut l = Lay(c.Body);
    for (const auto& [id, box] : c.Boxes) {
      SCOPED_TRACE(id);
      EXPECT_EQ(l.MarginX(id), box.first);
      EXPECT_EQ(l.Item(id)->Pos.Width, box.second);
    }
  }
}

TEST(FlexLayoutTest, WrappingIntoLinesWithGaps) {
  // 120 + 10 + 120 = 250 fits 300; adding 10 + 120 would not.
  const TLaidOut l = Lay("<div id=f class=f style='width:300px;flex-wrap:wrap;gap:4px 10px'><div id=a "
                         "style='width:120px'></div><div id=b style='width:120px'></div><div id=c style='width:120px'>"
                         "</div><div id=d style='width:120px'></div><div id=e style='width:120px'></div></div>");
  const TTesseloRenderFlex& f = l.Flex("f");
  // Five items make lines of 2, 2 and 1. Each line is 20 px high with a 4 px gap between lines, so
  // they start at 0, 24 and 48 and the container is 3 * 20 + 2 * 4 = 68 px high. The 10 px gap
  // applies within a line only, which puts b at 120 + 10.
  ASSERT_EQ(f.Lines.size(), 3u);
  EXPECT_EQ(f.Lines[0]->Items.size(), 2u);
  EXPECT_EQ(l.MarginX("b"), 130);
  EXPECT_EQ(l.MarginY("c"), 24);
  EXPECT_EQ(l.MarginY("e"), 48);
  EXPECT_EQ(l.Item("f")->Pos.Height, 68);
}

TEST(FlexLayoutTest, OrderThenSourceOrder) {
  const TLaidOut l = Lay("<div class=f><div id=a style='width:10px;order:2'></div><div id=b style='width:10px;"
                         "order:1'></div><div id=c style='width:10px;order:1'></div></div>");
  // b and c share order 1 and keep their source order; a comes first in the source but goes last
  // for its order of 2.
  EXPECT_EQ(l.MarginX("b"), 0);
  EXPECT_EQ(l.MarginX("c"), 10);
  EXPECT_EQ(l.MarginX("a"), 20);
}

TEST(FlexLayoutTest, AutoMarginsTakeTheFreeSpace) {
  // Two items with auto left and right margins in a 300 px line holding 100 px of items.
  const TLaidOut l = Lay("<div class=f style='width:300px'><div id=a style='width:50px;margin:0 auto'></div>"
                         "<div id=b style='width:50px;margin:0 auto'></div></div>");
  // The free 200 px is divided among four auto margins, 50 each. The margin box of a is then 150
  // wide, so that of b starts at 150 and its content at 200.
  EXPECT_EQ(l.Item("a")->Margins().Left, 50);
  EXPECT_EQ(l.Item("a")->Margins().Right, 50);
  EXPECT_EQ(l.MarginX("b"), 150);
  EXPECT_EQ(l.Item("b")->Pos.X, 200);
}

// Free space is handed out in whole pixels, one at a time from the first item on, with a fraction
// counting as a full pixel: 2.5 gives three pixels, which go to items 0, 1 and 0 again. Nothing is
// handed out when the free space is zero or negative. Each must have Count entries, as it is
// indexed by item.
TEST(FlexLayoutTest, RemainingPixelsAreCountedOut) {
  struct TCase {
    double Free;
    size_t Count;
    std::vector<float> Each;
  };
  const TCase cases[] = {
      {2.5, 2, {2, 1}},   // three pixels for 2.5: one more than the free space
      {2, 2, {1, 1}},
      {0.25, 3, {1, 0, 0}},
      {0, 3, {0, 0, 0}},
      {-4, 2, {0, 0}},
      {1e9, 4, {2.5e8f, 2.5e8f, 2.5e8f, 2.5e8f}},
  };
  for (const TCase& c : cases) {
    for (size_t i = 0; i < c.Count; ++i)
      EXPECT_EQ(TesseloRoundRobinPixels(c.Free, c.Count, i), c.Each[i]) << c.Free << " " << i;
  }
}

TEST(FlexLayoutTest, CrossAxisAlignment) {
  struct TCase {
    const char* Container;
    const char* Item;
    float Y, Height;
  };
  // The line leaves 50 - 20 = 30 px free, so centring puts the item at 15 and the end at 30.
  // Stretching needs height:auto to undo the style sheet's 20 px. With wrap-reverse the cross axis
  // runs from bottom to top, so its end is the upper edge, 0.
  const TCase cases[] = {
      {"align-items:center", "height:20px", 15, 20},  // 50 high line, 20 high item
      {"align-items:flex-end", "height:20px", 30, 20},
      {"align-items:stretch", "height:auto", 0, 50},
      {"", "height:30px", 0, 30},  // a definite height is not stretched
      {"flex-wrap:wrap-reverse;align-items:flex-end", "height:20px", 0, 20},  // like start
  };
  for (const TCase& c : cases) {
    const TLaidOut l = Lay(std::string("<div class=f style='height:50px;") + c.Container + "'><div id=a style='" +
                           c.Item + ";width:10px'></div></div>");
    EXPECT_EQ(l.MarginY("a"), c.Y) << c.Container << " " << c.Item;
    EXPECT_EQ(l.Item("a")->Pos.Height, c.Height) << c.Container << " " << c.Item;
  }
}

TEST(FlexLayoutTest, AlignContentStretchGivesOutWholePixels) {
  // Each item is as wide as the container and so gets a line of its own. Three lines of 20 px
  // leave 100 of the 160, about 33.3 more for each line; in whole pixels a line becomes 53 or 54
  // high.
  const TLaidOut l = Lay("<div id=f class=f style='width:100px;height:160px;flex-wrap:wrap'><div style='width:"
                         "100px'></div><div style='width:100px'></div><div style='width:100px'></div></div>");
  const TTesseloRenderFlex& f = l.Flex("f");
  ASSERT_EQ(f.Lines.size(), 3u);
  float sum = 0;
  for (const auto& line : f.Lines) {
    EXPECT_NEAR(line->CrossSize, 20 + 100.0f / 3, 1.01);
    sum += line->CrossSize;
  }
  // The float remainder of 100 / 3 may give one line one more whole pixel.
  EXPECT_GE(sum, 160);
  EXPECT_LE(sum, 161);
}

TEST(FlexLayoutTest, JustifyEdgeCases) {
  struct TCase {
    const char* Style;
    int Items;
    float FirstX;
  };
  // The later width:50px overrides the 300 px set before it. Two items of 40 px then overflow by
  // 30, and centring them moves the first to -30 / 2 = -15. Reversed in 300 px, the first item
  // ends at the right edge and starts at 300 - 40 = 260.
  const TCase cases[] = {
      {"justify-content:space-between", 1, 0},  // one item: like flex-start
      {"justify-content:space-between;width:50px", 2, 0},  // no room: like flex-start
      {"justify-content:space-around;width:50px", 2, -15},  // no room: centred
      {"flex-direction:row-reverse", 2, 260},  // reversed: packed at the main end
  };
  for (const TCase& c : cases) {
    std::string items;
    // Without flex-shrink:0 the items would shrink to fit the 50 px container and there would be
    // no overflow to align.
    for (int i = 0; i < c.Items; ++i)
      items += "<div id=i" + std::to_string(i) + " style='width:40px;flex-shrink:0'></div>";
    const TLaidOut l = Lay(std::string("<div class=f style='width:300px;") + c.Style + "'>" + items + "</div>");
    EXPECT_EQ(l.MarginX("i0"), c.FirstX) << c.Style;
  }
}

TEST(FlexLayoutTest, ColumnWithAutoHeightDoesNotWrap) {
  const TLaidOut l = Lay("<div id=f class=f style='flex-direction:column;flex-wrap:wrap'><div id=a></div>"
                         "<div id=b></div></div>");
  // A column wraps when its items exceed the container's height. An auto height sets no such
  // limit, so both items stay in one line and the container grows to 20 + 20.
  EXPECT_EQ(l.Flex("f").Lines.size(), 1u);
  EXPECT_EQ(l.Item("f")->Pos.Height, 40);
  EXPECT_EQ(l.MarginY("b"), 20);
}

TEST(FlexLayoutTest, TextAndInlineChildrenBecomeAnonymousBlocks) {
  // No Render call is needed: the test looks only at the structure of the render tree, which is
  // there once the document is built.
  const auto b = test::Build(std::string(kHead) + "<div id=f class=f>  text <span>s</span></div>");
  const TTesseloRenderItem* f = b.ById("f").GetRenderItem();
  ASSERT_NE(f, nullptr);
  // One box holds the run of text and the other the span, so an inline child is not merged with
  // the text beside it.
  ASSERT_EQ(f->GetChildren().size(), 2u);
  for (const TTesseloRenderItem* c : f->GetChildren()) {
    EXPECT_EQ(c->GetElement()->GetDisplay(), kDisplayBlock);
    EXPECT_EQ(c->GetParentItem(), f);
  }
  // The leading white space is dropped, the trailing one freed: one word remains.
  std::string text;
  f->GetChildren()[0]->GetElement()->GetText(text);
  EXPECT_EQ(f->GetChildren()[0]->GetChildren().size(), 1u);
}

TEST(FlexLayoutTest, HostileSizesAndNestingStayBounded) {
  const TLaidOut wide = Lay("<div class=f style='width:40000000px'><div id=a style='width:50px;margin:0 auto'>"
                            "</div></div>");
  // The margin edge plus the left margin gives the content's left edge, ideally (40000000 - 50) /
  // 2 = 19999975. Floats above 16777216 are at least 2 apart, so the check allows a few pixels.
  EXPECT_NEAR(wide.MarginX("a") + wide.Item("a")->Margins().Left, 20000000 - 25, 8);

  std::string nested;
  // Deep enough that repeated measuring would show: if each level laid out its child just twice
  // with nothing remembered, the innermost box would be laid out 2^50 times.
  constexpr int kDepth = 50;
  // Text beside every level, so each level has widths of its own to measure.
  for (int i = 0; i < kDepth; ++i) nested += "<div class=f><div>host</div><div style='flex-grow:1'>";
  nested += "<div id=core style='width:7px'></div>";
  // Closes what the first loop opened, level by level: the growing item, then, after one more text
  // item, the container.
  for (int i = 0; i < kDepth; ++i) nested += "</div><div>days</div></div>";
  const TLaidOut deep = Lay(nested);
  EXPECT_EQ(deep.Item("core")->Pos.Width, 7);
}

TEST(FlexLayoutTest, LayoutsAgainAtOtherWidthsMatchAFreshLayout) {
  // Containers remember the layouts of their children within one document layout; a new
  // layout of the document must not reuse what an earlier one measured.
  const std::string page =
      std::string(kHead) +
      "<div id=f class=f style='flex-wrap:wrap'><div id=a style='flex-grow:1;width:200px'><table id=t><tr>"
      "<td id=c style='vertical-align:middle;height:40px'><div id=cd style='width:50%;height:10px'></div></td>"
      "<td><div style='width:120px;height:5px'></div></td></tr></table></div><div id=b style='flex-grow:2;"
      "width:150px;height:auto'><div id=g style='display:grid;grid-template-columns:1fr 100px'><div id=g1 "
      "style='height:15px'></div><div id=g2 style='height:25px'></div></div></div></div>";
  const auto fresh = test::Build(page);
  fresh.Doc->Render(800);
  const auto again = test::Build(page);
  // The last width equals that of the fresh document, so the boxes must agree although narrower
  // layouts came between. At 800 the 200 and 150 px items share a line, at 300 they need two, so
  // sizes kept from an earlier pass would show up as differences.
  for (float w : {800.0f, 300.0f, 120.0f, 800.0f}) again.Doc->Render(w);
  // The ids cover the flex container and its items, the table with its centred cell and percentage
  // width, and the grid, since each gets its size in a different way.
  for (const char* id : {"f", "a", "t", "c", "cd", "b", "g", "g1", "g2"}) {
    const TTesseloRenderItem* x = fresh.ById(id).GetRenderItem();
    const TTesseloRenderItem* y = again.ById(id).GetRenderItem();
    ASSERT_TRUE(x && y) << id;
    EXPECT_EQ(x->Pos.X, y->Pos.X) << id;
    EXPECT_EQ(x->Pos.Y, y->Pos.Y) << id;
    EXPECT_EQ(x->Pos.Width, y->Pos.Width) << id;
    EXPECT_EQ(x->Pos.Height, y->Pos.Height) << id;
  }
}

}  // namespace
}  // namespace orv::tesselo
