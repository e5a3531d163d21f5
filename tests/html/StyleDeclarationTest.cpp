/*
 * Checks how declaration text becomes stored properties. Each table row is parsed into a fresh
 * style, turned back into text by the StyleDump helpers and compared with the expected text,
 * either as a whole block or item by item. An accepted shorthand normally shows up as its
 * longhands, and a rejected declaration as an empty dump. Keywords appear as numbers, with a
 * leading # where the value is a length, so renumbering a keyword changes the expectations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo {
namespace {

using test::DumpDeclarations;
using test::DumpStyle;
using test::DumpValue;

// One row: the block to parse and the dump it must give. It holds bare pointers, so text built at
// run time has to outlive the CheckTable call that reads it.
struct TCase {
  const char* Css;
  // "" when nothing is stored; otherwise "name=value" items (space-separated) that must be
  // stored exactly so. With Exact, they are the whole block.
  const char* Expected;
  // False suits rows about a few of many longhands; a stored property that the row does not name
  // then goes unnoticed. It has no effect when Expected is empty.
  bool Exact = true;
};

// Splits at spaces outside quotes and brackets.
std::vector<std::string> SplitItems(const std::string& S) {
  // Starting with one empty item makes back() valid for the first character. An empty string thus
  // gives one empty item, not an empty list.
  std::vector<std::string> items(1);
  int depth = 0;
  bool quoted = false;
  // For "background-image={url(a.png) none} background-color=red" the space before "none" is at
  // depth 1 and stays in the item, while the one after "}" is at depth 0 and splits, giving two
  // items.
  for (char c : S) {
    // Quotes only toggle, with no escape, so an expected value must not hold a single quote of its
    // own.
    if (c == '\'') quoted = !quoted;
    // The three bracket kinds share one counter: "{linear-gradient(" reaches 2, and it takes both
    // closers to get back to 0.
    if (!quoted && (c == '[' || c == '{' || c == '(')) ++depth;
    if (!quoted && (c == ']' || c == '}' || c == ')')) --depth;
    if (c == ' ' && depth == 0 && !quoted) items.emplace_back();
    else items.back() += c;
  }
  return items;
}

// Compares either the whole dump as one string, where item order and spacing count too, or each
// expected item with the dump of that single property.
void CheckStyle(const TTesseloStyle& Style, const TCase& C) {
  const std::string expected = C.Expected;
  // An empty expectation is compared as a whole even without Exact: it has no items to look up,
  // and "nothing is stored" can only be seen from the full dump.
  if (expected.empty() || C.Exact) {
    EXPECT_EQ(DumpStyle(Style), expected);
    return;
  }
  for (const std::string& item : SplitItems(expected)) {
    const size_t eq = item.find('=');
    ASSERT_NE(eq, std::string::npos) << item;
    // The name is put back in front so that a failure shows which property differs. DumpValue also
    // writes the trailing "!" of an important value, so "margin-left=1px!" checks the flag along
    // with the length.
    EXPECT_EQ(item.substr(0, eq) + "=" + DumpValue(Style.GetProperty(TesseloId(item.substr(0, eq)))), item);
  }
}

// Every row gets its own style, so no row depends on the ones before it. The trace adds the row's
// CSS to a failure, which would otherwise show only the shared check.
void CheckTable(const std::vector<TCase>& Cases) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Css);
    TTesseloStyle style;
    // The second argument is the base URL; it comes back as 'base/' in the -baseurl properties
    // stored beside images.
    style.Add(c.Css, "base/");
    CheckStyle(style, c);
  }
}

const char* const kRed = "rgba(255,0,0,255)";

// Each property's accepted syntax and stored form; values that do not fit store nothing.
TEST(StyleDeclarationTest, PropertiesStoreTheirAcceptedForms) {
  // Edge values run top, right, bottom, left, and a missing left copies right: "1px 2px 3px" gives
  // left 2px. Out-of-range numbers are clamped for opacity (1.7 becomes 1) and order (the int32
  // limits), but rejected for font-weight (1001). An alpha of 50% is 127.5 and is stored as 128. A
  // grid span is stored as a negative number, so "span 2" is -2 and a plain 0 is refused. Inherit
  // reaches the longhands of font but stays on border-radius itself.
  CheckTable({
      // keywords: matched after lower-casing, one token only
      {"display: BLOCK", "display=1"},
      {"display: block flex", ""},
      {"display: contents", ""},
      {"position: absolute", "position=2"},
      {"word-wrap: break-word", "overflow-wrap=1"},
      // lengths: a unitless number is no length, except 0
      {"width: 10", ""},
      {"width: 0", "width=0px"},
      {"width: -5px", ""},
      {"width: auto", "width=#0"},
      {"width: 5q", ""},
      {"margin-left: -5px", "margin-left=-5px"},
      {"max-width: none", "max-width=#0"},
      {"text-indent: -1em", "text-indent=-1em"},
      {"z-index: 2.5", ""},
      {"z-index: 3", "z-index=3"},
      {"z-index: 0", "z-index=0px"},
      {"z-index: auto", "z-index=#0"},
      {"line-height: 1.5", "line-height=1.5"},
      {"line-height: -1", ""},
      {"font-size: x-large", "font-size=#5"},
      {"font-size: 12PX", "font-size=12px"},
      {"flex-basis: content", "flex-basis=#1"},
      {"row-gap: normal", "row-gap=#0"},
      {"text-decoration-thickness: from-font", "text-decoration-thickness=#1"},
      // four-edge shorthands
      {"margin: 1px 2px 3px", "margin-bottom=3px margin-left=2px margin-right=2px margin-top=1px"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"margin: auto 10%", "margin-bottom=#0 margin-left=10% margin-right=10% margin-top=#0"},
      {"padding: 1px -2px", ""},
      {"padding: 4px", "padding-bottom=4px padding-left=4px padding-right=4px padding-top=4px"},
      {"border-width: thin medium thick 2px",
       "border-bottom-width=5px border-left-width=2px border-right-width=3px border-top-width=1px"},
      {"border-style: solid dashed",
       "border-bottom-style=4 border-left-style=3 border-right-style=3 border-top-style=4"},
      {"border-color: red blue green",
       "border-bottom-color=rgba(0,128,0,255) border-left-color=rgba(0,0,255,255) "
       "border-right-color=rgba(0,0,255,255) border-top-color=rgba(255,0,0,255)"},
      {"border-left-width: thick", "border-left-width=5px"},
      {"border-left-width: 10%", ""},
      {"border-top-left-radius: 5px 10%", "border-top-left-radius-x=5px border-top-left-radius-y=10%"},
      {"border-top-left-radius: 5px 1px 2px", ""},
      {"border-spacing: 2px", "-tesselo-border-spacing-x=2px -tesselo-border-spacing-y=2px"},
      {"border-spacing: 2px 10%", ""},
      {"gap: 4px", "column-gap=4px row-gap=4px"},
      {"gap: normal 3%", "column-gap=3% row-gap=#0"},
      // colours
      {"color: currentcolor", "color=inherit"},
      {"background-color: currentcolor", "background-color=currentcolor"},
      {"color: rgb(255 0 0 / 50%)", "color=rgba(255,0,0,128)"},
      {"color: red blue", ""},
      {"text-decoration-color: auto", "text-decoration-color=currentcolor"},
      {"background-color: auto", ""},
      // strings and numbers
      {"list-style-image: url(a.png)", "list-style-image='a.png' list-style-image-baseurl='base/'"},
      {"list-style-image: none", "list-style-image='' list-style-image-baseurl='base/'"},
      {"font-family: \"Times New Roman\", serif", "font-family='Times New Roman,serif'"},
      {"font-family: Helvetica  Neue, monospace", "font-family='Helvetica Neue,monospace'"},
      {"font-family: a,,b", ""},
      {"font-family: a, initial", ""},
      {"font-weight: bold", "font-weight=#1"},
      {"font-weight: 1000", "font-weight=1000"},
      {"font-weight: 1001", ""},
      {"opacity: 1.7", "opacity=1"},
      {"opacity: -2", "opacity=0"},
      {"opacity: 50%", ""},
      {"order: -3", "order=-3"},
      {"order: 2.0", ""},
      {"order: 99999999999999999999", "order=2147483647"},
      {"order: -99999999999999999999", "order=-2147483648"},
      {"width: calc(1e30px * 1e30)", ""},
      {"color: hsl(1e38 1e38% 50%)", "color=rgba(255,0,0,255)"},
      {"color: hsl(1e39 100% 50%)", "color=rgba(255,255,255,255)"},  // an overflowing hue converts safely
      {"flex-grow: 2.5", "flex-grow=2.5"},
      {"flex-shrink: -1", ""},
      {"grid-row-start: span 2", "grid-row-start=-2"},
      {"grid-row-start: 0", ""},
      {"grid-row-start: span -1", ""},
      {"grid-column-end: auto", "grid-column-end=#0"},
      {"counter-reset: a 1 b", "counter-reset=['a' '1' 'b']"},
      {"content: \"x\" attr(title)", "content='\"x\" attr(title)'"},
      {"text-emphasis-style: filled  circle", "text-emphasis-style='filled circle'"},
      // custom properties keep their tokens; names are compared ignoring ASCII case
      {"--x:", "--x={}"},
      {"--x: )", ""},
      {"--Gap: 1px  2px", "--gap={1px 2px}"},
      {"--: 1px", ""},
      // inherit, unknown properties, nested rules
      {"font: inherit",
       "font-family=inherit font-size=inherit font-style=inherit font-variant=inherit font-weight=inherit "
       "line-height=inherit"},
      {"border-radius: inherit", "border-radius=inherit"},
      {"width: initial", ""},
      {"unknown-prop: 1px", ""},
      {"color:red; & p { color: blue }", "color=rgba(255,0,0,255)"},
      {"width:", ""},
  });
}

// An !important value is replaced only by another; among equals the later one wins.
TEST(StyleDeclarationTest, ImportantValuesWin) {
  // The flag of a shorthand passes to its longhands, which is why the later margin-left: 2px loses
  // to the 1px from margin. With a space after "!", the mark counts as part of the value, and the
  // declaration is dropped.
  CheckTable({
      {"color: red !important; color: blue", "color=rgba(255,0,0,255)!"},
      {"color: red !important; color: blue !important", "color=rgba(0,0,255,255)!"},
      {"color: red; color: blue", "color=rgba(0,0,255,255)"},
      {"color: red ! important", ""},
      {"margin: 1px !important; margin-left: 2px", "margin-left=1px!", false},
  });
  // Combine follows the same rule with b as the later block: the important red stays, width
  // becomes 2px and height is added.
  TTesseloStyle a, b;
  a.Add("color: red !important; width: 1px", "");
  b.Add("color: blue; width: 2px; height: 3px", "");
  a.Combine(b);
  EXPECT_EQ(DumpStyle(a), "color=rgba(255,0,0,255)! height=3px width=2px");
}

// Layered properties hold one entry per comma-separated layer, but the colour is single and is
// accepted only in the last layer, so "red, url(a.png)" stores nothing. Parts left out are reset
// to defaults. One box keyword sets both origin and clip; with two, the first is the origin and
// the second the clip; a third is an error. In "right 10px, top" the second layer names only the
// vertical side, so its x becomes 50% and its y 0%.
TEST(StyleDeclarationTest, BackgroundShorthands) {
  CheckTable({
      {"background: red",
       "background-attachment=[0] background-clip=[0] background-color=rgba(255,0,0,255) background-image={none} "
       "background-image-baseurl='base/' background-origin=[1] background-position-x=[0%] "
       "background-position-y=[0%] background-repeat=[0] background-size=[#0/#0]"},
      {"background: url(a.png) no-repeat, red",
       "background-repeat=[3 0] background-image={url(a.png) none} background-color=rgba(255,0,0,255)", false},
      {"background: red, url(a.png)", ""},
      {"background: url(a.png) center / cover",
       "background-position-x=[50%] background-position-y=[50%] background-size=[#1/#1]", false},
      {"background: url(a.png) 10px 20% / 5px", "background-position-x=[10px] background-position-y=[20%] "
       "background-size=[5px/#0]", false},
      {"background: url(a.png) center /", ""},
      {"background: content-box padding-box", "background-origin=[2] background-clip=[1]", false},
      {"background: content-box", "background-origin=[2] background-clip=[2]", false},
      {"background: border-box border-box border-box", ""},
      {"background: linear-gradient(red, blue) fixed repeat-y",
       "background-image={linear-gradient(red , blue)} background-attachment=[1] background-repeat=[2]", false},
      {"background: red blue", ""},
      {"background-position: right 10px, top",
       "background-position-x=[100% 50%] background-position-y=[10px 0%]"},
      {"background-position: left left", ""},
      {"background-position: 10px 20px 30px", ""},
      {"background-size: cover, 50%, 1px 2px", "background-size=[#1/#1 50%/#0 1px/2px]"},
      {"background-size: contain 10px", ""},
      {"background-size: -1px", ""},
      {"background-repeat: repeat-x, no-repeat", "background-repeat=[1 3]"},
      {"background-repeat: repeat-x repeat-y", ""},
      {"background-clip: content-box", "background-clip=[2]"},
      {"background-image: url(a.png), none, foo(1)",
       "background-image={url(a.png) none foo(1)} background-image-baseurl='base/'"},
      {"background-image: url(a.png) none", ""},
  });
}

TEST(StyleDeclarationTest, BorderAndListShorthands) {
  // Built in the order of the dump, sides by name and then color, style, width, because the row
  // using it is compared as one string. A named variable keeps the text alive while the table
  // points into it.
  const std::string sides = [] {
    std::string s;
    for (const char* side : {"bottom", "left", "right", "top"})
      s += std::string(" border-") + side + "-color=currentcolor border-" + side + "-style=3 border-" + side +
           "-width=2px";
    // Drops the space that the loop puts before the first item.
    return s.substr(1);
  }();
  // A border part left out gets its default: style 0, width 3px, colour currentcolor. Radii before
  // the slash are x and those after it y; with two values, the first goes to top-left and
  // bottom-right, the second to the other corners. In list-style, "none" fills whichever of type
  // and image is still open: "none square" leaves it for the image, while "square url(a.png) none"
  // has no place for it and fails.
  CheckTable({
      {"border: 2px dashed", sides.c_str()},
      {"border: solid 2px red", "border-top-width=2px border-left-style=4 border-right-color=rgba(255,0,0,255)", false},
      {"border: solid dashed", ""},
      {"border-top: red", "border-top-color=rgba(255,0,0,255) border-top-style=0 border-top-width=3px"},
      {"border-radius: 10px / 5px",
       "border-top-left-radius-x=10px border-bottom-right-radius-x=10px border-top-left-radius-y=5px "
       "border-bottom-left-radius-y=5px", false},
      {"border-radius: 1px 2px",
       "border-bottom-left-radius-x=2px border-bottom-left-radius-y=2px border-bottom-right-radius-x=1px "
       "border-bottom-right-radius-y=1px border-top-left-radius-x=1px border-top-left-radius-y=1px "
       "border-top-right-radius-x=2px border-top-right-radius-y=2px"},
      {"border-radius: 1px /", ""},
      {"border-radius: 1px 2px 3px 4px 5px", ""},
      {"list-style: none", "list-style-image='' list-style-image-baseurl='base/' list-style-position=1 list-style-type=0"},
      {"list-style: none square", "list-style-type=3 list-style-image=''", false},
      {"list-style: none none square", ""},
      {"list-style: none none", "list-style-type=0", false},
      {"list-style: square url(a.png) none", ""},
      {"list-style: inside url(b.png)", "list-style-position=0 list-style-type=2 list-style-image='b.png'", false},
      {"list-style: circle square", ""},
  });
}

TEST(StyleDeclarationTest, FontDecorationFlexGridShorthands) {
  // Font needs both size and family and resets what is left out, whereas text-decoration stores
  // only the parts given. In flex, a second bare number is the shrink factor, so "2 0" keeps a
  // basis of 0px. Line keywords are added as bits: underline is 1, overline adds 2 to make 3, and
  // the unknown "foo" is skipped. A minmax() takes three entries of the track list, a marker and
  // its two bounds, so three tracks give five entries. Without a slash, the end of grid-column is
  // auto.
  CheckTable({
      {"font: bold 12px/1.5 Arial, sans-serif",
       "font-family='Arial,sans-serif' font-size=12px font-style=0 font-variant=0 font-weight=#1 line-height=1.5"},
      {"font: italic small-caps 14px serif", "font-style=1 font-variant=1 font-weight=#0 font-size=14px", false},
      {"font: 12px", ""},
      {"font: menu",
       "font-family='menu' font-size=#3 font-style=0 font-variant=0 font-weight=#0 line-height=#0"},
      {"font: normal normal 600 large/normal x", "font-weight=600 font-size=#4 line-height=#0", false},
      {"font: 12px/ serif", ""},
      {"text-decoration: underline red wavy",
       "text-decoration-color=rgba(255,0,0,255) text-decoration-line=1 text-decoration-style=4"},
      {"text-decoration: none", "text-decoration-line=0"},
      {"text-decoration: auto 2px", "text-decoration-color=currentcolor text-decoration-thickness=2px"},
      {"text-decoration-line: underline overline", "text-decoration-line=3"},
      {"text-decoration-line: line-through foo", "text-decoration-line=4"},
      {"text-emphasis: filled circle red", "text-emphasis-color=rgba(255,0,0,255) text-emphasis-style='filled circle'"},
      {"text-emphasis-position: over right", "text-emphasis-position=-2147483644"},
      {"text-emphasis-position: under left", "text-emphasis-position=3"},
      {"flex: 1", "flex-basis=0px flex-grow=1 flex-shrink=1"},
      {"flex: none", "flex-basis=#0 flex-grow=0 flex-shrink=0"},
      {"flex: initial", "flex-basis=#0 flex-grow=0 flex-shrink=1"},
      {"flex: auto", "flex-basis=#0 flex-grow=1 flex-shrink=1"},
      {"flex: 2 3 10%", "flex-basis=10% flex-grow=2 flex-shrink=3"},
      {"flex: 10px 2", "flex-basis=10px flex-grow=2 flex-shrink=1"},
      {"flex: 2 0", "flex-basis=0px flex-grow=2 flex-shrink=0"},
      {"flex: 1 2 3 4", ""},
      {"flex: 1 2 red", ""},
      {"flex-flow: wrap column", "flex-direction=2 flex-wrap=1"},
      {"flex-flow: row row", ""},
      {"align-items: auto", ""},
      {"align-self: auto", "align-self=0"},
      {"align-items: first baseline", "align-items=259"},
      {"align-items: baseline last", "align-items=515"},
      {"align-items: safe center", "align-items=2052"},
      {"justify-self: unsafe flex-end", "justify-self=1034"},
      {"align-items: safe stretch", ""},
      {"grid-template-columns: 100px 1fr minmax(10px, auto)",
       "grid-template-columns=[100px 1fr #32766 10px #0]"},
      {"grid-template-rows: none", "grid-template-rows=#0"},
      {"grid-template-rows: minmax(10px) 1fr", ""},
      {"grid-template-rows: 1fr -1fr", ""},
      {"grid-column: 2 / span 3", "grid-column-end=-3 grid-column-start=2"},
      {"grid-column: 2", "grid-column-end=#0 grid-column-start=2"},
      {"grid-row: / 4", "grid-row-end=4"},
  });
}

}  // namespace
}  // namespace orv::tesselo
