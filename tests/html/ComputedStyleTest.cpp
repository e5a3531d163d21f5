// Computed style of built documents: display and float fix-ups, pixel conversion, borders,
// line height, fonts and weights, text decoration, backgrounds, flex and grid values.
#include "html/css/Tesselo.CssProperties.h"

#include <gtest/gtest.h>

#include "tests/html/DocumentSupport.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo::test {
namespace {

// Absolute position resets float to none and makes the box block-level: a becomes a block, b a
// table. A float does the same to the table-cell c, but e stays inline-flex. Of the two
// inline-grid items, f2 keeps its value in a flex container while g1 becomes grid in a grid
// container.
TEST(ComputedStyleTest, DisplayAndFloatFixUps) {
  const auto built = Build(R"H(<html style="display: list-item"><body>
      <span id=a style="position:absolute; float:left">x</span>
      <span id=b style="position:absolute; display:inline-table">x</span>
      <span id=c style="float:right; display:table-cell">x</span>
      <div id=d style="display:none; float:left">x</div>
      <span id=e style="display:inline-flex; float:left">x</span>
      <div id=f style="display:flex"><span id=f1>x</span><span id=f2 style="display:inline-grid">y</span></div>
      <div id=g style="display:grid"><span id=g1 style="display:inline-grid">x</span></div></body></html>)H");
  // In the Float column 0 is none, 1 is left and 2 is right.
  const struct {
    const char* Id;
    uint8_t Display, Float;
  } cases[] = {
      {"a", kDisplayBlock, 0},      {"b", kDisplayTable, 0},     {"c", kDisplayBlock, 2},
      {"d", kDisplayNone, 0},       {"e", kDisplayInlineFlex, 1}, {"f1", kDisplayBlock, 0},
      {"f2", kDisplayInlineGrid, 0}, {"g1", kDisplayGrid, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(built.Css(c.Id).Display, c.Display);
    EXPECT_EQ(built.Css(c.Id).Float, c.Float);
  }
  EXPECT_EQ(built.Doc->Root->Css().Display, kDisplayBlock);  // a root list-item becomes block
}

TEST(ComputedStyleTest, LengthsBordersAndLineHeight) {
  const auto built = Build(R"H(<div id=p style="font-size:20px; line-height:1.5; color:red;
        border-left: 10px none; border-right: 0.4px solid; border-top: 2.7px solid; border-bottom: 1em solid green">
      <div id=c style="font-size:10px; margin-left:2em; width:50%; height:calc(10px + 50%)">x</div></div>
      <div id=q style="font-size:20px; line-height:150%"><div id=q1 style="font-size:10px">x</div></div>)H");
  const auto& p = built.Css("p");
  // A border with style none has no width, whatever was declared. Otherwise 0.4px is raised to
  // 1px, 2.7px is cut to 2px, and 1em is the element's own 20px.
  EXPECT_EQ(DumpLength(p.Borders.Left.Width), "0px");
  EXPECT_EQ(DumpLength(p.Borders.Right.Width), "1px");
  EXPECT_EQ(DumpLength(p.Borders.Top.Width), "2px");
  EXPECT_EQ(DumpLength(p.Borders.Bottom.Width), "20px");
  EXPECT_EQ(p.Borders.Top.Color, TTesseloWebColor::Create(255, 0, 0, 255));  // the element's colour
  EXPECT_EQ(p.Borders.Bottom.Color, TTesseloWebColor::Create(0, 128, 0, 255));
  EXPECT_FLOAT_EQ(p.LineHeightPx, 30);
  const auto& c = built.Css("c");
  // The factor 1.5 is applied again to the child's own font size: 1.5 * 10 = 15, not the parent's
  // 30.
  EXPECT_FLOAT_EQ(c.LineHeightPx, 15);  // a bare number is inherited as a number
  // em uses the child's own font size, 2 * 10 = 20. The percentage width below stays a percentage,
  // and the calc height keeps its own unit.
  EXPECT_EQ(DumpLength(c.MarginLeft), "20px");
  EXPECT_EQ(DumpLength(c.Width), "50%");
  EXPECT_EQ(c.Height.Units(), TTesseloCssUnits::cssUnitsCalc);
  EXPECT_FLOAT_EQ(built.Css("q").LineHeightPx, 30);
  // 150% of 20px is fixed at 30px on the parent, and the child takes that over although its own
  // font is only 10px.
  EXPECT_EQ(DumpLength(built.Css("q1").LineHeight), "30px");  // a percentage is inherited as pixels
}

// Keywords depend on the container's default size and not on the parent's 24px; x-large only
// happens to give the same number. smaller and larger divide and multiply the parent size by 1.2,
// giving 20 and 28.8, while 150% and 2em give 36 and 48. 2rem is twice the root's 16px.
TEST(ComputedStyleTest, FontSizesFollowTheKeywordTableAndTheParent) {
  const auto built = Build(R"H(<div id=r style="font-size:24px">
      <p id=small style="font-size:small">x</p><p id=xl style="font-size:x-large">x</p>
      <p id=xxs style="font-size:xx-small">x</p><p id=smaller style="font-size:smaller">x</p>
      <p id=larger style="font-size:larger">x</p><p id=pc style="font-size:150%">x</p>
      <p id=em style="font-size:2em">x</p><p id=ex style="font-size:1ex">x</p>
      <p id=ch style="font-size:1ch">x</p><p id=rem style="font-size:2rem">x</p></div>)H");
  const struct {
    const char* Id;
    float Px;
  } cases[] = {{"small", 13}, {"xl", 24},   {"xxs", 9}, {"smaller", 20}, {"larger", 28.8f},
               {"pc", 36},    {"em", 48},   {"ex", 24}, {"ch", 0},       {"rem", 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_NEAR(built.Css(c.Id).GetFontSize(), c.Px, 1e-4);
  }
  // These documents are put together by hand because the default font size must be set before
  // CreateFromString computes the styles.
  TBuiltDocument twelve;
  twelve.Container->DefaultFontSize = 12;
  twelve.Doc = TTesseloDocument::CreateFromString("<p id=s style='font-size:small'>x</p>", twelve.Container.get(), {},
                                                  {});
  // The value comes from a table: scaling 12 by the 8/9 used for a default of 20 would give about
  // 10.67.
  EXPECT_EQ(twelve.Css("s").GetFontSize(), 10);
  TBuiltDocument twenty;
  twenty.Container->DefaultFontSize = 20;
  twenty.Doc = TTesseloDocument::CreateFromString(
      "<p id=s style='font-size:small'>x</p><p id=x style='font-size:x-large'>x</p>", twenty.Container.get(), {}, {});
  // A default of 20 is scaled by a ratio instead: 20 * 8 / 9 is about 17.78 for small, and 20 * 3
  // / 2 = 30 for x-large.
  EXPECT_NEAR(twenty.Css("s").GetFontSize(), 20.0f * 8 / 9, 1e-4);
  EXPECT_EQ(twenty.Css("x").GetFontSize(), 30);
}

// By these cases bolder goes to 400 from a parent below 400, to 700 from 500 or 599, and to 900
// from 700. lighter gives 100 from 500, 400 from 700 or 799, and 700 from 800. The parents 399,
// 599 and 799 lie in the ranges where the parity test accepts a departure from Chromium. A plain
// number such as 550 ignores the parent.
TEST(ComputedStyleTest, BolderAndLighterFollowTheParentWeight) {
  const struct {
    int Parent;
    const char* Keyword;
    float Weight;
  } cases[] = {{300, "bolder", 400}, {500, "bolder", 700}, {700, "bolder", 900}, {399, "bolder", 400},
               {599, "bolder", 700}, {700, "lighter", 400}, {500, "lighter", 100}, {799, "lighter", 400},
               {800, "lighter", 700}, {400, "550", 550}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Parent) + " " + c.Keyword);
    const auto built = Build("<div style='font-weight:" + std::to_string(c.Parent) + "'><p id=p style='font-weight:" +
                             c.Keyword + "'>x</p></div>");
    EXPECT_EQ(built.Css("p").FontWeight.Val(), c.Weight);
  }
}

// A descendant cannot switch off an ancestor's line, so s keeps the underline despite its none.
// The inline-block and the float start without it.
TEST(ComputedStyleTest, DecorationLinesAccumulateExceptIntoAtomicAndOutOfFlowBoxes) {
  const auto built = Build(R"H(<div id=d style="text-decoration: underline">
      <span id=s style="text-decoration-line: none">x</span>
      <span id=ib style="display:inline-block">x</span><span id=f style="float:left">x</span>
      <span id=o style="text-decoration: overline">x</span></div><p id=n>x</p>)H");
  const uint32_t underline = built.Css("d").TextDecorationLine;
  // Without this check a zero value would let the comparisons with underline below pass for
  // nothing.
  EXPECT_NE(underline, 0u);
  // The decorated element has its line colour resolved to its text colour, black, while n, which
  // has no decoration, keeps the current-colour marker.
  EXPECT_EQ(built.Css("d").TextDecorationColor, TTesseloWebColor::Black());
  EXPECT_EQ(built.Css("s").TextDecorationLine, underline);
  EXPECT_EQ(built.Css("ib").TextDecorationLine, 0u);
  EXPECT_EQ(built.Css("f").TextDecorationLine, 0u);
  // Together the two checks show that o has the inherited underline and at least one further line,
  // its own overline.
  EXPECT_EQ(built.Css("o").TextDecorationLine & underline, underline);
  EXPECT_NE(built.Css("o").TextDecorationLine, underline);
  EXPECT_TRUE(built.Css("n").TextDecorationColor.IsCurrentColor);
}

TEST(ComputedStyleTest, BackgroundsFlexAndGridValues) {
  const auto built = Build(R"H(<div id=p style="background-color: yellow; color: blue; font-size: 10px">
      <p id=d>x</p><p id=i style="background-color: inherit">x</p>
      <p id=c style="background-color: currentcolor; background-position: 2em 0, 30% 0;
         background-image: url(a.png), linear-gradient(red, blue)">x</p></div>
      <div id=fx style="display:flex; font-size:10px"><p id=b0 style="flex-basis:0">x</p>
         <p id=b5 style="flex-basis:5">x</p><p id=b10 style="flex-basis:10em; flex-grow: 2">x</p></div>
      <div id=g style="display:grid; grid-template-columns: 1fr 2em; font-size:10px"><p id=g1 style="grid-column: 2 / span 3">x</p></div>
      <div id=ng style="grid-template-columns: 10px">x</div>)H");
  // An element without a background still has one entry in its position, repeat and origin lists,
  // but no image. The parent's yellow does not reach d; i gets it by asking for inherit.
  const TTesseloBackground& d = *built.Css("d").Background;
  EXPECT_EQ(d.Color, TTesseloWebColor::Transparent());
  ASSERT_EQ(d.PositionX.size(), 1u);
  EXPECT_EQ(DumpLength(d.PositionX[0]), "0%");
  EXPECT_EQ(d.Repeat, (std::vector<int32_t>{0}));
  EXPECT_EQ(d.Origin, (std::vector<int32_t>{1}));
  EXPECT_TRUE(d.Images.empty());
  EXPECT_EQ(built.Css("i").Background->Color, TTesseloWebColor::Create(255, 255, 0, 255));
  const TTesseloBackground& c = *built.Css("c").Background;
  // currentcolor resolves to the blue inherited from the parent.
  EXPECT_EQ(c.Color, TTesseloWebColor::Create(0, 0, 255, 255));
  ASSERT_EQ(c.PositionX.size(), 2u);
  // 2em of the inherited 10px font is 20px, while 30% stays a percentage.
  EXPECT_EQ(DumpLength(c.PositionX[0]), "20px");
  EXPECT_EQ(DumpLength(c.PositionX[1]), "30%");
  ASSERT_EQ(c.Images.size(), 2u);
  EXPECT_EQ(c.Images[0]->Url, "a.png");
  // Only the url image is asked of the container; the gradient needs no loading.
  EXPECT_EQ(built.Container->Count("LoadImage"), 1);
  EXPECT_EQ(DumpLength(built.Css("b0").FlexBasis), "0px");
  // A bare 0 is accepted as a length, but a bare 5 is not, so the basis stays a keyword. 10em of
  // the 10px font gives 100px.
  EXPECT_TRUE(built.Css("b5").FlexBasis.IsPredefined());
  EXPECT_EQ(DumpLength(built.Css("b10").FlexBasis), "100px");
  EXPECT_EQ(built.Css("b10").FlexGrow, 2);
  EXPECT_EQ(built.Css("fx").FlexShrink, 1);  // not a flex item: the initial value stays
  ASSERT_NE(built.Css("g").GridTemplateColumns, nullptr);
  EXPECT_EQ(DumpLength((*built.Css("g").GridTemplateColumns)[1]), "20px");
  EXPECT_EQ(built.Css("g1").GridColumnStart.Val(), 2);
  // A span is stored as a negative number, so "span 3" becomes -3, while the line number 2 stays
  // positive.
  EXPECT_EQ(built.Css("g1").GridColumnEnd.Val(), -3);
  // Track lists are computed only for a grid container, so on a plain div the pointer stays null.
  EXPECT_EQ(built.Css("ng").GridTemplateColumns, nullptr);
}

// With no document there is no container to create a font: the handle stays 0 and the metrics are
// derived from the 15px size, with the height equal to it and the x-height and ch width half of
// it, 7.5.
TEST(ComputedStyleTest, WithoutADocumentFontMetricsComeFromTheSize) {
  TTesseloHtmlTag tag(nullptr);
  tag.DeclaredStyle.Add("font-size: 15px; cursor: move", "");
  // Compute is called by hand because no document build does it for this tag, so the declared
  // style must be added first.
  tag.CssW().Compute(tag, nullptr);
  const TTesseloFontMetrics& m = tag.Css().FontMetrics;
  EXPECT_EQ(tag.Css().FontHandle, 0u);
  EXPECT_EQ(m.FontSize, 15);
  EXPECT_EQ(m.Height, 15);
  EXPECT_EQ(m.XHeight, 7.5f);
  EXPECT_EQ(m.ChWidth, 7.5f);
  EXPECT_EQ(tag.Css().FontFamily, "serif");
  EXPECT_EQ(tag.Css().Cursor, "move");
}

}  // namespace
}  // namespace orv::tesselo::test
