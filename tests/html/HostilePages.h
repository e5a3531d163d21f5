// Pages and SVG pictures of the classes that once crashed the engine or took it seconds to
// minutes, at the sizes that showed it, and plain ones to compare them with. Shared by the
// layout tests, the page tool tests, the benchmark and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::tesselo::test {

inline std::string TesseloRepeat(const std::string& Piece, size_t Times) {
  std::string s;
  s.reserve(Piece.size() * Times);
  for (size_t i = 0; i < Times; ++i) s += Piece;
  return s;
}

// Paragraphs of ordinary text, Bytes long or a little longer.
inline std::string TesseloPlainPage(size_t Bytes) {
  const std::string p = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\n";
  return "<html><body>" + TesseloRepeat(p, Bytes / p.size() + 1) + "</body></html>";
}

// A long content string on each of Count paragraphs.
inline std::string TesseloLongContentPage(size_t Words, size_t Count) {
  return "<style>p::before{content:'" + TesseloRepeat("w ", Words) + "'}</style>" + TesseloRepeat("<p>p</p>", Count);
}

// Generated content that a hover restyle replaces, on Count paragraphs.
inline std::string TesseloHoverGeneratedPage(size_t Count) {
  return "<style>p::before{content:'AAAA'} p:hover::before{content:'BBBB'} li::marker{color:red}"
         "li:hover{display:block}</style><body style='margin:0'>" +
         TesseloRepeat("<p style='margin:0'>text</p><ul><li>item</li></ul>", Count);
}

// Custom properties that double at every one of Levels levels, used by Users elements.
inline std::string TesseloDoublingVarPage(int Levels, size_t Users) {
  std::string css = ":root{--l0:x";
  for (int i = 1; i <= Levels; ++i)
    css += ";--l" + std::to_string(i) + ":var(--l" + std::to_string(i - 1) + ") var(--l" + std::to_string(i - 1) + ")";
  const std::string top = "var(--l" + std::to_string(Levels) + ")";
  css += "} div{--u:" + top + "} div::before{content:" + top + "} div:hover{color:red}";
  return "<style>" + css + "</style><body>" + TesseloRepeat("<div>d</div>", Users);
}

// Rows of CellsPerRow cells, each spanning ColSpan columns.
inline std::string TesseloSpanningTablePage(size_t CellsPerRow, int ColSpan, size_t Rows) {
  const std::string row = "<tr>" + TesseloRepeat("<td colspan=" + std::to_string(ColSpan) + ">c</td>", CellsPerRow);
  return "<table>" + TesseloRepeat(row, Rows) + "</table>";
}

// Items of a grid, each spanning Span rows and columns.
inline std::string TesseloSpanningGridPage(size_t Items, int Span) {
  const std::string s = std::to_string(Span);
  return "<div style='display:grid'>" +
         TesseloRepeat("<div style='grid-row:span " + s + ";grid-column:span " + s + "'>g</div>", Items) + "</div>";
}

// A table of Rows rows of three cells (with a ::before on every cell when Before).
inline std::string TesseloLongTablePage(size_t Rows, bool Before) {
  return std::string(Before ? "<style>td::before{content:'-'}</style>" : "") + "<table id=t>" +
         TesseloRepeat("<tr><td>a</td><td>b</td><td>c</td></tr>", Rows) + "</table>";
}

// Rows whose style depends on their previous sibling, restyled when one is hovered.
inline std::string TesseloSiblingRowsPage(size_t Rows) {
  return "<style>tr + tr td{color:blue} tr:hover{color:red}</style><table style='border-spacing:0'>" +
         TesseloRepeat("<tr><td>r</td></tr>", Rows) + "</table>";
}

// Floats inside one long line that does not wrap.
inline std::string TesseloNowrapFloatsPage(size_t Floats) {
  return "<div style='white-space:nowrap;width:300px'>" +
         TesseloRepeat("word <span style='float:left;width:1px;height:1px'></span>", Floats) + "</div>";
}

// A text area of Lines lines.
inline std::string TesseloLongTextAreaPage(size_t Lines) {
  return "<body style='margin:0'><textarea id=a rows=20 cols=40>" + TesseloRepeat("line of text\n", Lines) +
         "</textarea>";
}

// Column flex containers nested Levels deep: every level measures its item at its own height
// and at the line's before laying it out.
inline std::string TesseloNestedColumnFlexPage(size_t Levels) {
  return TesseloRepeat("<div style='display:flex;flex-direction:column'>", Levels) + "x" +
         TesseloRepeat("</div>", Levels);
}

// Row flex containers nested Levels deep with text beside each level, every level a pixel
// narrower than the one around it (so no two levels measure at the same width).
inline std::string TesseloNestedRowFlexPage(size_t Levels) {
  return TesseloRepeat("<div style='display:flex;padding-left:1px'><div>h</div><div style='flex-grow:1'>", Levels) +
         "c" + TesseloRepeat("</div><div>d</div></div>", Levels);
}

// Row flex containers nested Levels deep, each holding text, a growing item with text and a
// growing item that holds the next level: the two share the free space, so every level is
// laid out at widths of its own (halves of the widths around it).
inline std::string TesseloNestedSharedRowFlexPage(size_t Levels) {
  return TesseloRepeat("<div style='display:flex;padding-left:1px'><div>h</div><div style='flex-grow:1'>h</div>"
                       "<div style='flex-grow:1'>",
                       Levels) +
         "c" + TesseloRepeat("</div></div>", Levels);
}

// Flex containers nested Levels deep that align their items on their baselines.
inline std::string TesseloNestedBaselineFlexPage(size_t Levels) {
  return TesseloRepeat("<div style='display:flex;align-items:baseline'><div>a</div><div>", Levels) + "x" +
         TesseloRepeat("</div></div>", Levels);
}

// Inline flex boxes nested Levels deep.
inline std::string TesseloNestedInlineFlexPage(size_t Levels) {
  return TesseloRepeat("<span style='display:inline-flex'>", Levels) + "x" + TesseloRepeat("</span>", Levels);
}

// Count small positioned boxes in one stacking context, each with a z-index of its own in a
// shuffled order (negative ones too) when Distinct, else all with the same one.
inline std::string TesseloZIndexPage(size_t Count, bool Distinct) {
  std::string s = "<body style='margin:0'><div style='position:relative'>";
  for (size_t i = 0; i < Count; ++i) {
    const int64_t z = Distinct ? int64_t(i * 7919 % Count) - int64_t(Count / 2) : 1;
    s += "<div style='position:absolute;z-index:" + std::to_string(z) + ";left:" + std::to_string(i % 100 * 6) +
         "px;top:" + std::to_string(i / 100 * 6) + "px;width:8px;height:8px;background:#abc'></div>";
  }
  return s + "</div>";
}

// Blocks blocks inside one decorated inline (with nested inlines and text around them) when
// Wrapped; else the same inline, empty, before the same blocks.
inline std::string TesseloInlineAroundBlocksPage(size_t Blocks, bool Wrapped) {
  const std::string open = "<span style='background:#ff0;border:1px solid;text-decoration:underline'>x<em>y";
  const std::string close = "z</em></span>";
  const std::string blocks = TesseloRepeat("<div>b</div>", Blocks);
  return "<body style='margin:0'>" + (Wrapped ? open + blocks + close : open + close + blocks);
}

// Count small boxes, left and right in turn: floats when Floats, else inline blocks of the
// same sizes.
inline std::string TesseloManyFloatsPage(size_t Count, bool Floats) {
  const std::string left = Floats ? "float:left" : "display:inline-block";
  const std::string right = Floats ? "float:right" : "display:inline-block";
  return "<style>body{margin:0} i{" + left + ";width:9px;height:9px} b{" + right + ";width:7px;height:13px}</style>" +
         TesseloRepeat("<i></i><b></b>", Count / 2);
}

// Declarations that give lengths near the largest float a style sheet can hold, each kind of
// length (a size, an offset, a spacing, a line height; in px, em, vw, percent, calc(), fr).
inline std::vector<std::string> TesseloHugeLengthDeclarations() {
  return {
      "width:3.4e38px",
      "height:3.4e38px",
      "min-width:3.4e38px;min-height:3.4e38px",
      "max-width:-3.4e38px;max-height:-3.4e38px",
      "margin:3.4e38px",
      "margin:-3.4e38px 3.4e38px",
      "margin-left:-3.4e38px;width:3.4e38px",
      "padding:3.4e38px",
      "border:3.4e38px solid",
      "outline:3.4e38px solid",
      "position:relative;left:3.4e38px;top:3.4e38px",
      "position:absolute;top:-3.4e38px;left:3.4e38px",
      "position:absolute;right:3.4e38px;bottom:3.4e38px;width:3.4e38px",
      "position:fixed;left:-3.4e38px;top:3.4e38px",
      "line-height:3.4e38px",
      "line-height:3.4e38",
      "line-height:3.4e38%",
      "letter-spacing:3.4e38px;word-spacing:3.4e38px",
      "text-indent:3.4e38px",
      "vertical-align:3.4e38px",
      "width:3.4e38em",
      "width:3.4e38rem;height:3.4e38ex",
      "width:1e38vw;height:1e38vh",
      "width:3.4e38in",
      "width:3.4e38%",
      "width:calc(3.4e38% - 1px)",
      "width:calc(3.4e38px + 3.4e38px)",
      "border-spacing:3.4e38px",
      "flex-basis:3.4e38px",
      "flex-grow:3.4e38;flex-shrink:3.4e38",
      "gap:3.4e38px",
      "grid-template-columns:3.4e38px 3.4e38fr;grid-template-rows:3.4e38fr",
      "box-shadow:3.4e38px 3.4e38px 3.4e38px 3.4e38px red",
      "border-radius:3.4e38px",
      "background:linear-gradient(red,blue) 3.4e38px 3.4e38px / 3.4e38px",
      "text-shadow:3.4e38px 3.4e38px 3.4e38px red",
  };
}

// Declaration on every kind of box: a block with an inline, a table and its cell, flex and
// grid containers and their items, a list item, a text area, and a block after them all.
inline std::string TesseloHugeLengthBoxes(const std::string& Declaration, const std::string& Prefix = "") {
  const std::string s = " style=\"" + Declaration + "\"";
  return "<div id=" + Prefix + "a" + s + ">text <span id=" + Prefix + "s" + s + ">a</span> word</div>" +
         "<table id=" + Prefix + "t" + s + "><tr><td id=" + Prefix + "c" + s + ">c</td><td>d</td></tr></table>" +
         "<div id=" + Prefix + "f" + s + "><div id=" + Prefix + "fi" + s + ">f</div><div" + s + ">g</div></div>" +
         "<div style=\"display:flex;" + Declaration + "\"><div id=" + Prefix + "fa" + s + ">f</div><div" + s +
         ">g</div></div>" + "<div style=\"display:grid;" + Declaration + "\"><div id=" + Prefix + "g" + s +
         ">h</div><div>i</div></div>" + "<ul" + s + "><li id=" + Prefix + "l" + s + ">x</li></ul>" +
         "<textarea id=" + Prefix + "x" + s + ">t</textarea><input id=" + Prefix + "i" + s + " value=v>" +
         "<div id=" + Prefix + "b>after</div>";
}

// Every huge-length declaration on every kind of box, one after the other.
inline std::string TesseloHugeLengthsPage() {
  std::string html = "<body>";
  const std::vector<std::string> declarations = TesseloHugeLengthDeclarations();
  for (size_t i = 0; i < declarations.size(); ++i)
    html += TesseloHugeLengthBoxes(declarations[i], "d" + std::to_string(i) + "-");
  return html;
}

// Rules with a pseudo-element part that match generated elements as well (22 bytes: the
// first rule alone).
inline std::string TesseloGeneratedInGeneratedPage() {
  return "<style>:hover:before{} *:hover::before{content:\"H\"} :focus::before{} :first-child::before{}"
         ":not(.a)::after{}</style><p>a</p><input>";
}

// Text fields sized by the largest attribute values there are; or (not Huge) by ordinary ones,
// below a box as tall as those make the page (taller than the page tools paint).
inline std::string TesseloHugeFieldSizesPage(bool Huge = true) {
  if (!Huge) {
    return "<div style='height:2000000px'></div><input size=20><textarea cols=20 rows=2></textarea><input size=10>"
           "<textarea cols=40></textarea>";
  }
  return "<input size=2147483647><textarea cols=2147483647 rows=2147483647></textarea><input size=10000000>"
         "<textarea cols=99999999999></textarea>";
}

// A rule of Compounds type selectors joined by Combinator (' ' or '~') against Count nested
// divs (descendants) or Count paragraphs (siblings), which it never matches.
inline std::string TesseloSelectorChainPage(size_t Compounds, char Combinator, size_t Count) {
  const bool siblings = Combinator == '~';
  const std::string type = siblings ? "p" : "div";
  std::string rule = type;
  for (size_t i = 1; i < Compounds; ++i) rule += siblings ? " ~ " + type : " " + type;
  return "<style>" + rule + "{color:red}</style><body>" +
         (siblings ? TesseloRepeat("<p>x</p>", Count) : TesseloRepeat("<div>", Count) + "x");
}

// Lists nested in lists, Bytes long: the parser caps the depth, so most end up side by side
// at the deepest level, where the master sheet's ul ul rules search all their ancestors. Not
// Nested, as many lists side by side at the top.
inline std::string TesseloNestedListsPage(size_t Bytes, bool Nested = true) {
  return TesseloRepeat(Nested ? "<ul><li>" : "<ul><li></ul>", Bytes / 8);
}

// One element with Count attributes.
inline std::string TesseloManyAttributesPage(size_t Count) {
  std::string html = "<div";
  for (size_t i = 0; i < Count; ++i) html += " a" + std::to_string(i) + "=v";
  return html + ">x</div>";
}

// Count paragraphs, each incrementing the same Counters counters, none of them reset.
inline std::string TesseloCountersWithoutResetPage(size_t Count, size_t Counters) {
  std::string names;
  for (size_t i = 0; i < Counters; ++i) names += " c" + std::to_string(i);
  return "<style>p{counter-increment:" + names + "} p::before{content:counter(c1)}</style>" +
         TesseloRepeat("<p>x</p>", Count);
}

// Table cells, rows and row groups outside any table, Count of each, every one between two
// words: each gets anonymous parents of its own up to a table.
inline std::string TesseloTablePartRunsPage(size_t Count) {
  return "<style>i{display:table-cell} u{display:table-row} s{display:table-row-group}</style><body>" +
         TesseloRepeat("<i>c</i>t<u>r</u>t<s>g</s>t", Count);
}

// Elements divs, each matched by Rules distinct rules without pseudo-classes, and one rule
// with :hover.
inline std::string TesseloManyRulesPage(size_t Elements, size_t Rules) {
  std::string css = "div:hover{color:red}";
  for (size_t i = 0; i < Rules; ++i) css += "div{width:" + std::to_string(i) + "px}";
  return "<style>" + css + "</style><body>" + TesseloRepeat("<div>d</div>", Elements);
}

// A list of Count items counted by :nth-child() and :nth-last-child() among those of a class.
inline std::string TesseloNthOfPage(size_t Count) {
  return "<style>li:nth-child(2n+1 of .a){color:red} li:nth-last-child(3 of .b){color:blue}"
         "li:nth-child(odd of :hover){color:green}</style><ul>" +
         TesseloRepeat("<li class=a>x</li><li class=b>y</li>", Count / 2) + "</ul>";
}

// Count paragraphs, each in a div of its own, each incrementing the same Counters counters
// without a reset: as cousins, each paragraph starts the counters anew.
inline std::string TesseloCousinCountersPage(size_t Count, size_t Counters) {
  std::string names;
  for (size_t i = 0; i < Counters; ++i) names += " c" + std::to_string(i);
  return "<style>p{counter-increment:" + names + "} p::before{content:counter(c1)}</style>" +
         TesseloRepeat("<div><p>x</p></div>", Count);
}

struct THostilePage {
  const char* Name;
  std::string Html;
  // A page of the same work with what makes Html hostile taken out, where a plain page of
  // Html's size does other work (empty: that plain page), and how many times its CPU time Html
  // may take.
  std::string Harmless = {};
  double Factor = 10;
};

// The page that Page is judged against.
inline std::string TesseloTwinOf(const THostilePage& Page) {
  return Page.Harmless.empty() ? TesseloPlainPage(Page.Html.size()) : Page.Harmless;
}

// An 800 x 600 picture of Body.
inline std::string TesseloSvgPicture(const std::string& Body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>" + Body + "</svg>";
}

// Count small black rectangles spread over the picture: what an ordinary picture costs.
inline std::string TesseloSvgSmallRectsPicture(size_t Count) {
  std::string body;
  for (size_t i = 0; i < Count; ++i)
    body += "<rect x='" + std::to_string(i % 790) + "' y='" + std::to_string(i * 7 % 590) + "' width='5' height='5'/>";
  return TesseloSvgPicture(body);
}

// Count points spread over the picture, the same each time.
inline std::string TesseloSvgScatteredPoints(size_t Count, const std::string& Before = "") {
  uint32_t seed = 12345;
  const auto next = [&](uint32_t N) {
    seed = seed * 1664525u + 1013904223u;
    return std::to_string((seed >> 8) % N);
  };
  std::string points;
  for (size_t i = 0; i < Count; ++i) {
    points += Before + next(800);
    points += "," + next(600) + " ";
  }
  return points;
}

// Count texts of eight glyphs of 300 px scattered over the picture: each glyph is filled as
// a path, and text was charged by its characters only (3,000: 12 s).
inline std::string TesseloSvgLargeGlyphsPicture(size_t Count) {
  std::string body;
  for (size_t i = 0; i < Count; ++i)
    body += "<text x='" + std::to_string(int64_t(i * 7919 % 1000) - 300) + "' y='" + std::to_string(i * 104729 % 900) +
            "' font-size='300'>xxxxxxxx</text>";
  return TesseloSvgPicture(body);
}

// A path of Count quarter arcs of radius 1, stroked 20 wide (Dashed: with a dash pattern),
// from the middle of the picture down and right far beyond it: it was stroked and filled
// whole (50,000: 171 MB and seconds).
inline std::string TesseloSvgFarStrokedArcsPicture(size_t Count, bool Dashed) {
  return TesseloSvgPicture("<path fill='none' stroke='red' stroke-width='20'" +
                           std::string(Dashed ? " stroke-dasharray='3 1'" : "") + " d='M400,300 " +
                           TesseloRepeat("a1,1 0 0,1 1,1 ", Count) + "'/>");
}

// Count boxes at the top left of the view, each with an opacity, Size wide and high (the first
// Large of them the size of the view instead): boxes the size of the view ("100%") were each
// painted flat past the layer budget, filling the whole view (80,000: 78 s).
inline std::string TesseloOpacityBoxesPage(size_t Count, const std::string& Size, size_t Large = 0) {
  return "<style>div{position:fixed;left:0;top:0;width:" + Size + ";height:" + Size + ";opacity:.5;background:red}" +
         (Large ? "div.v{width:100%;height:100%}" : "") + "</style>" + TesseloRepeat("<div class=v></div>", Large) +
         TesseloRepeat("<div></div>", Count - Large);
}

// One picture of each class of shapes that cost far more to paint than their elements, at
// the size where the old code was clearly slow.
inline std::vector<THostilePage> TesseloCostlySvgPictures() {
  std::string text;
  for (size_t i = 0; i < 10'000; ++i)
    text += "<text x='10' y='" + std::to_string(20 + i % 500) + "' font-size='" + (i % 2 ? "10" : "11.5") + "'>x</text>";
  return {
      {"scattered-polygon", TesseloSvgPicture("<polygon points='" + TesseloSvgScatteredPoints(5000) + "'/>")},
      {"long-polyline", TesseloSvgPicture("<polyline fill='none' stroke='black' stroke-width='3' points='" +
                                          TesseloSvgScatteredPoints(100'000) + "'/>")},
      {"many-arcs", TesseloSvgPicture("<path fill='none' stroke='red' d='M10,10 " +
                                      TesseloSvgScatteredPoints(50'000, "A300,300 0 1,1 ") + "'/>")},
      {"full-rectangles",
       TesseloSvgPicture(TesseloRepeat("<rect width='800' height='600' fill-opacity='0.5'/>", 20'000))},
      {"two-font-sizes", TesseloSvgPicture(text)},
      {"large-glyphs", TesseloSvgLargeGlyphsPicture(6000)},
      {"far-stroked-arcs", TesseloSvgFarStrokedArcsPicture(200'000, false)},
      {"far-dashed-arcs", TesseloSvgFarStrokedArcsPicture(200'000, true)},
  };
}

// One page of each class, at the size where the old code was clearly slow or crashed.
inline std::vector<THostilePage> TesseloHostilePages() {
  return {
      {"hover-generated-content", TesseloHoverGeneratedPage(3000)},
      {"doubling-var", TesseloDoublingVarPage(16, 200)},
      {"spanning-table", TesseloSpanningTablePage(40, 1000, 100)},
      {"spanning-grid", TesseloSpanningGridPage(100, 1000)},
      {"long-table-with-before", TesseloLongTablePage(16'000, true)},
      {"sibling-rows", TesseloSiblingRowsPage(16'000)},
      {"nowrap-floats", TesseloNowrapFloatsPage(5000)},
      {"long-text-area", TesseloLongTextAreaPage(8000)},
      {"huge-lengths", TesseloHugeLengthsPage()},
      {"long-content", TesseloLongContentPage(15'000, 2'000)},
      {"generated-in-generated", TesseloGeneratedInGeneratedPage()},
      // The fields' page is cut at the tallest picture the page tools paint, as an ordinary
      // page that tall is; building strings of such sizes took minutes.
      {"huge-field-sizes", TesseloHugeFieldSizesPage(), TesseloHugeFieldSizesPage(false)},
      {"descendant-chain", TesseloSelectorChainPage(29, ' ', 28)},
      {"sibling-chain", TesseloSelectorChainPage(29, '~', 28)},
      // 40,000 list elements nested as deep as the parser lets them, against as many side by
      // side: 1.6 to 2.4 times their time (3.5 once beside busy loops on every core), where
      // searching every ancestor took 12 to 14 times.
      {"nested-lists", TesseloNestedListsPage(160'000), TesseloNestedListsPage(160'000, false), 6},
      {"many-attributes", TesseloManyAttributesPage(150'000)},
      {"nested-column-flex", TesseloNestedColumnFlexPage(240)},
      {"nested-row-flex", TesseloNestedRowFlexPage(60)},
      {"nested-shared-row-flex", TesseloNestedSharedRowFlexPage(22)},
      {"nested-baseline-flex", TesseloNestedBaselineFlexPage(120)},
      {"nested-inline-flex", TesseloNestedInlineFlexPage(512)},
      {"distinct-z-index", TesseloZIndexPage(5'000, true)},
      {"table-part-runs", TesseloTablePartRunsPage(2'000)},
      {"many-rules", TesseloManyRulesPage(6'000, 3'000)},
      {"nth-of-selector", TesseloNthOfPage(20'000)},
      {"cousin-counters", TesseloCousinCountersPage(4'000, 2'000)},
  };
}

}  // namespace orv::tesselo::test
