/*
 * Checks how a render item sizes, places and collapses its box, one rule per test, each driven by
 * a table of cases. A case builds a tiny document from inline styles, wraps elements found by id
 * in render items and calls one method on the item for b. No layout runs, so a test that needs
 * used edges or a width writes them into the item before that call. The document is declared ahead
 * of the items because they are built on pointers to its elements.
 */
#include <gtest/gtest.h>

#include <string>

#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

using enum TTesseloCbcValueType;

TTesseloMargins Edges(float V) { return TTesseloMargins{V, V, V, V}; }

// Both sizes are absolute, so an auto or percentage type in a result comes from the item's own
// style and not from the parent block.
TTesseloContainingBlockContext Context(float Width, float Height, int32_t SizeMode = 0) {
  TTesseloContainingBlockContext cb;
  cb.Init();
  cb.Width = TTesseloTypedPixel::Create(Width, cbcvAbsolute);
  cb.Height = TTesseloTypedPixel::Create(Height, cbcvAbsolute);
  cb.SizeMode = SizeMode;
  return cb;
}

// Width is the size the style asks for, and RenderWidth is what remains for content. With
// border-box, 300px less 2 * 5 border and 2 * 10 padding gives a RenderWidth of 270 while Width
// stays 300. An auto width takes the parent's width less all edges: 500 - 20 - 4 - 10 = 466. A
// calc() counts as a percentage only if its percent part is not zero.
TEST(BoxGeometryTest, ContainingBlockHandedToChildren) {
  struct TCase {
    const char* Style;
    float Margin, Border, Padding;
    int32_t SizeMode;
    TTesseloTypedPixel Width, RenderWidth, MinWidth, MaxWidth;
  };
  // Some cases set a width that must not win: with SizeMode 1 the 100px gives way to the parent's
  // 400, and a table cell takes 400 - 10 = 390. A table's width includes its edges even without
  // border-box: 100 - 2 - 8 = 90.
  const TCase cases[] = {
      {"", 10, 2, 5, 0, {466, cbcvAuto}, {466, cbcvAuto}, {0, cbcvNone}, {466, cbcvNone}},
      {"width:50%", 0, 0, 0, 0, {200, cbcvPercentage}, {200, cbcvPercentage}, {0, cbcvNone}, {400, cbcvNone}},
      {"width:calc(10px + 0%)", 0, 0, 0, 0, {10, cbcvAbsolute}, {10, cbcvAbsolute}, {0, cbcvNone}, {400, cbcvNone}},
      {"width:calc(10px + 10%)", 0, 0, 0, 0, {50, cbcvPercentage}, {50, cbcvPercentage}, {0, cbcvNone}, {400, cbcvNone}},
      {"width:300px;box-sizing:border-box", 0, 5, 10, 0,
       {300, cbcvAbsolute}, {270, cbcvAbsolute}, {0, cbcvNone}, {370, cbcvNone}},
      {"min-width:100px;max-width:50%;box-sizing:border-box", 0, 0, 10, 0,
       {380, cbcvAuto}, {380, cbcvAuto}, {80, cbcvAbsolute}, {180, cbcvPercentage}},
      {"width:100px", 0, 0, 0, 1, {400, cbcvAbsolute}, {400, cbcvAbsolute}, {0, cbcvNone}, {400, cbcvNone}},
      {"display:table-cell;width:100px;min-width:10px", 0, 0, 5, 0,
       {390, cbcvAuto}, {390, cbcvAuto}, {10, cbcvAbsolute}, {390, cbcvNone}},
      {"display:table;width:100px", 0, 1, 4, 0, {90, cbcvAbsolute}, {90, cbcvAbsolute}, {0, cbcvNone}, {390, cbcvNone}},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=p><div id=b style='") + c.Style + "'></div></div>");
    TTesseloRenderItem parent(&built.ById("p"));
    TTesseloRenderItem item(&built.ById("b"));
    item.SetParentItem(&parent);
    // The styles name no edges; the calculation reads these used values from the item.
    item.EditMargins() = Edges(c.Margin);
    item.EditBorders() = Edges(c.Border);
    item.EditPadding() = Edges(c.Padding);
    // The one case with margins gets a wider parent, 500, and the others 400.
    const float width = c.Margin ? 500 : 400;
    const TTesseloContainingBlockContext r = item.CalculateContainingBlockContext(Context(width, 300, c.SizeMode));
    const auto expect = [&](const char* Field, TTesseloTypedPixel Got, TTesseloTypedPixel Want) {
      EXPECT_FLOAT_EQ(Got.Value, Want.Value) << c.Style << " " << Field;
      EXPECT_EQ(Got.Type, Want.Type) << c.Style << " " << Field;
    };
    expect("Width", r.Width, c.Width);
    expect("RenderWidth", r.RenderWidth, c.RenderWidth);
    expect("MinWidth", r.MinWidth, c.MinWidth);
    expect("MaxWidth", r.MaxWidth, c.MaxWidth);
    // The context for the children is one level deeper than the one passed in.
    EXPECT_EQ(r.Depth, 1) << c.Style;
  }
}

// A flex-basis other than auto replaces the size along the main axis, so that size turns auto even
// though the style sets 100px by 50px. A row opens the width and a column the height; the cross
// size stays absolute. A basis of 0 counts as given, just like 10px.
TEST(BoxGeometryTest, FlexBasisMakesTheMainSizeOpen) {
  struct TCase {
    const char* Direction;
    const char* Basis;
    TTesseloCbcValueType Width, Height;
  };
  const TCase cases[] = {
      {"row", "0", cbcvAuto, cbcvAbsolute},
      {"row-reverse", "10px", cbcvAuto, cbcvAbsolute},
      {"column", "0", cbcvAbsolute, cbcvAuto},
      {"row", "auto", cbcvAbsolute, cbcvAbsolute},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=p style='display:flex;flex-direction:") + c.Direction +
                                   "'><div id=b style='width:100px;height:50px;flex-basis:" + c.Basis +
                                   "'></div></div>");
    TTesseloRenderItem parent(&built.ById("p"));
    TTesseloRenderItem item(&built.ById("b"));
    item.SetParentItem(&parent);
    EXPECT_TRUE(item.IsFlexItem());
    EXPECT_FALSE(item.IsGridItem());
    const TTesseloContainingBlockContext r = item.CalculateContainingBlockContext(Context(400, 300));
    EXPECT_EQ(r.Width.Type, c.Width) << c.Direction << " " << c.Basis;
    EXPECT_EQ(r.Height.Type, c.Height) << c.Direction << " " << c.Basis;
  }
}

// The free space is the available width less the box and its fixed margin: 500 - 200 = 300, split
// 150 and 150 between two auto margins, or 500 - 200 - 20 = 280 for one. It stops at 0 when the
// box is wider than the space. The -webkit- alignments of the parent drop the given 40px margins
// and share out the whole 300.
TEST(BoxGeometryTest, AutoMargins) {
  struct TCase {
    const char* ParentStyle;
    const char* Style;
    float UsedLeft, UsedRight;  // what the layout resolved the margins to before
    float Available;
    // Result is the left margin the call worked out, and 0 where the left margin was given or the
    // box is not adjusted.
    float Left, Right, Result;
  };
  const TCase cases[] = {
      {"", "margin:0 auto", 0, 0, 500, 150, 150, 150},
      {"", "margin:0 auto", 0, 0, 150, 0, 0, 0},
      {"", "margin-left:auto;margin-right:20px", 0, 20, 500, 280, 20, 280},
      {"", "margin-left:30px;margin-right:auto", 30, 0, 500, 30, 270, 0},
      {"", "margin-left:30px;margin-right:auto", 30, 0, 100, 30, 0, 0},
      {"text-align:-webkit-right", "margin:0 40px", 40, 40, 500, 300, 0, 300},
      {"text-align:-webkit-left", "margin:0 40px", 40, 40, 500, 0, 300, 0},
      {"text-align:-webkit-center", "margin:0 40px", 40, 40, 500, 150, 150, 150},
      {"", "margin:0 auto;float:left", 7, 7, 500, 7, 7, 0},  // floats keep their margins
      {"", "margin:0 auto;display:inline-block", 7, 7, 500, 7, 7, 0},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=p style='") + c.ParentStyle + "'><div id=b style='" +
                                   c.Style + "'></div></div>");
    TTesseloRenderItem item(&built.ById("b"));
    // The free space depends on the box width, which layout would have set by now.
    item.Pos.Width = 200;
    item.EditMargins() = TTesseloMargins{c.UsedLeft, c.UsedRight, 0, 0};
    const float result = item.CalcAutoMargins(c.Available);
    EXPECT_EQ(item.Margins().Left, c.Left) << c.ParentStyle << " " << c.Style << " in " << c.Available;
    EXPECT_EQ(item.Margins().Right, c.Right) << c.ParentStyle << " " << c.Style << " in " << c.Available;
    EXPECT_EQ(result, c.Result) << c.ParentStyle << " " << c.Style << " in " << c.Available;
  }
}

// Each end is judged alone: a border of 1 at the top stops only the top margin, and a padding of 2
// at the bottom only the bottom one. A box that is floated, absolute, inline-block, flow-root or
// has hidden overflow collapses at neither end. A flex or grid parent stops the top only.
TEST(BoxGeometryTest, MarginCollapsing) {
  struct TCase {
    const char* ParentStyle;
    const char* Style;
    // Values run left, right, top, bottom, so {0, 0, 10, 10} sets the top and bottom margins.
    TTesseloMargins Margins, Borders, Padding;
    bool Top, Bottom;
  };
  const TCase cases[] = {
      {"", "", {0, 0, 10, 10}, {}, {}, true, true},
      {"", "", {0, 0, -5, 10}, {}, {}, false, true},  // a negative margin never collapses
      {"", "", {0, 0, 10, 10}, {0, 0, 1, 0}, {}, false, true},
      {"", "", {0, 0, 10, 10}, {}, {0, 0, 0, 2}, true, false},
      {"", "overflow:hidden", {0, 0, 10, 10}, {}, {}, false, false},
      {"", "display:flow-root", {0, 0, 10, 10}, {}, {}, false, false},
      {"", "display:inline-block", {0, 0, 10, 10}, {}, {}, false, false},
      {"", "float:left", {}, {}, {}, false, false},
      {"", "position:absolute", {}, {}, {}, false, false},
      {"", "position:relative", {}, {}, {}, true, true},
      {"display:flex", "", {}, {}, {}, false, true},
      {"display:grid", "", {}, {}, {}, false, true},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=p style='") + c.ParentStyle + "'><div id=b style='" +
                                   c.Style + "'></div></div>");
    TTesseloRenderItem parent(&built.ById("p"));
    TTesseloRenderItem item(&built.ById("b"));
    item.SetParentItem(&parent);
    item.EditMargins() = c.Margins;
    item.EditBorders() = c.Borders;
    item.EditPadding() = c.Padding;
    EXPECT_EQ(item.CollapseTopMargin(), c.Top) << c.ParentStyle << " " << c.Style;
    EXPECT_EQ(item.CollapseBottomMargin(), c.Bottom) << c.ParentStyle << " " << c.Style;
  }
  const auto built = test::Build("<div id=b></div>");
  TTesseloRenderItem orphan(&built.ById("b"));
  EXPECT_FALSE(orphan.CollapseTopMargin());  // no parent item
  EXPECT_FALSE(orphan.CollapseBottomMargin());
}

// Left wins over right and top over bottom; the losing side counts only when the other is unset,
// and then with its sign turned, so right:20px moves by -20. Percentages use the block's size on
// the same axis: bottom:10% of 300 gives -30, and calc(5px + 10%) of 400 gives 45.
TEST(BoxGeometryTest, RelativeShift) {
  struct TCase {
    const char* Style;
    float X, Y;
  };
  const TCase cases[] = {
      {"position:relative;left:10px;right:20px", 10, 0},
      {"position:relative;right:20px;bottom:10%", -20, -30},
      {"position:relative;top:1em;bottom:5px", 0, 16},
      {"position:relative;left:calc(5px + 10%)", 45, 0},
      {"position:static;left:10px;top:10px", 0, 0},
      {"position:relative", 0, 0},
  };
  for (const TCase& c : cases) {
    // The fixed font size makes 1em come out as 16.
    const auto built = test::Build(std::string("<div id=b style='font-size:16px;") + c.Style + "'></div>");
    TTesseloRenderItem item(&built.ById("b"));
    // The position starts at 0, so what it holds afterwards is the shift itself.
    item.ApplyRelativeShift(Context(400, 300));
    EXPECT_EQ(item.Pos.X, c.X) << c.Style;
    EXPECT_EQ(item.Pos.Y, c.Y) << c.Style;
  }
}

}  // namespace
}  // namespace orv::tesselo
