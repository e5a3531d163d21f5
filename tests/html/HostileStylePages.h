// Pages whose style sheets, selectors or generated content once cost seconds to minutes or
// gigabytes in tess-render, each with a page of the same shape that costs what an ordinary
// page does (the hostile part made harmless), at the sizes that showed it. Shared by the page
// tool tests, the benchmark and the fuzz seeds.
#pragma once

#include <string>
#include <vector>

#include "tests/html/HostilePages.h"

namespace orv::tesselo::test {

// Count paragraphs, each with a ::before of one word of WordBytes letters.
inline std::string TesseloLongGeneratedWordPage(size_t Count, size_t WordBytes) {
  return "<style>p::before{content:'" + std::string(WordBytes, 'w') + "'}</style>" + TesseloRepeat("<p>p</p>", Count);
}

// Lists nested Depth deep, then Items more items in the deepest, each item showing
// counters() of every level joined by a separator of SeparatorBytes letters.
inline std::string TesseloLongCountersPage(size_t Depth, size_t Items, size_t SeparatorBytes) {
  return "<style>ol{counter-reset:c} li{counter-increment:c} li::before{content:counters(c, '" +
         std::string(SeparatorBytes, 's') + "')}</style>" + TesseloRepeat("<ol><li>i", Depth) +
         TesseloRepeat("<li>i</li>", Items);
}

// A linear gradient of Stops stops (red and blue in turn) as the background of Count
// paragraphs, each of a width of its own when Distinct (so no two share their declarations).
inline std::string TesseloManyStopsPage(size_t Stops, size_t Count, bool Distinct) {
  std::string stops;
  for (size_t i = 0; i < Stops; ++i) stops += i % 2 ? ",blue" : ",red";
  std::string body;
  for (size_t i = 0; i < Count; ++i)
    body += Distinct ? "<p style='width:" + std::to_string(10 + i % 700) + "px'>p</p>" : std::string("<p>p</p>");
  return "<style>p{background:linear-gradient(" + stops.substr(1) + ")}</style>" + body;
}

// Boxes boxes the size of the view on top of each other (or, Tall, one box 2000 px high) with
// Layers background layers each: a one-pixel PNG tiled, or a gradient.
inline std::string TesseloManyLayersPage(size_t Layers, bool Images, size_t Boxes, bool Tall = false) {
  const std::string layer =
      Images ? "url(data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhK"
               "mMIQAAAABJRU5ErkJggg==)"
             : "linear-gradient(red,rgba(0,0,255,0.1))";
  std::string layers = layer;
  for (size_t i = 1; i < Layers; ++i) layers += "," + layer;
  const std::string box = Tall ? "height:2000px" : "position:absolute;left:0;top:0;width:800px;height:600px";
  return "<style>div{" + box + ";background-image:" + layers + "}</style>" + TesseloRepeat("<div></div>", Boxes);
}

// A page named Name that links itself as a style sheet Links times, with Rules rules of its
// own in a style element.
inline std::string TesseloSelfLinkingPage(const std::string& Name, size_t Links, size_t Rules) {
  std::string rules;
  for (size_t i = 0; i < Rules; ++i) rules += "p.c" + std::to_string(i) + "{color:red}";
  return "<style>" + rules + "</style>" + TesseloRepeat("<link rel=stylesheet href='" + Name + "'>", Links) + "<p>x</p>";
}

// Count paragraphs sized by a calc() of Terms terms in em.
inline std::string TesseloLongCalcPage(size_t Terms, size_t Count) {
  std::string calc = "1em";
  for (size_t i = 1; i < Terms; ++i) calc += " + 1em";
  return "<style>p{width:calc(" + calc + ")}</style>" + TesseloRepeat("<p>p</p>", Count);
}

// Rules rules inside @media blocks nested Levels deep.
inline std::string TesseloNestedMediaPage(size_t Levels, size_t Rules) {
  std::string rules;
  for (size_t i = 0; i < Rules; ++i) rules += "p.c" + std::to_string(i) + "{color:red}";
  return "<style>" + TesseloRepeat("@media all{", Levels) + rules + TesseloRepeat("}", Levels) + "</style><p>x</p>";
}

// Count paragraphs, each in a font family of its own that is not installed (or, without
// Families, in a colour of its own: the same styles to compute, no family to look up).
inline std::string TesseloManyFamiliesPage(size_t Count, bool Families) {
  std::string body;
  for (size_t i = 0; i < Count; ++i)
    body += Families ? "<p style='font-family:f" + std::to_string(i) + "'>p</p>"
                     : "<p style='color:#" + std::to_string(100000 + i % 900000) + "'>p</p>";
  return body;
}

// Rules [title*=xN] (Operator '*'), [title~=xN] ('~') or [title=xN] ('=') for N below
// Rules, against one paragraph whose title is Value.
inline std::string TesseloAttributeRulesPage(char Operator, size_t Rules, const std::string& Value) {
  std::string css;
  const std::string op = Operator == '=' ? "=" : std::string(1, Operator) + "=";
  for (size_t i = 0; i < Rules; ++i) css += "[title" + op + "x" + std::to_string(i) + "]{color:red}";
  return "<style>" + css + "</style><p title='" + Value + "'>x</p>";
}

// Words words "w0 w1 ...".
inline std::string TesseloWords(size_t Words) {
  std::string words;
  for (size_t i = 0; i < Words; ++i) words += (i ? " w" : "w") + std::to_string(i);
  return words;
}

// One title of ValueBytes letters Letter, searched by [title*=...] for a run of PatternBytes
// letters a followed by a b (which the title does not hold).
inline std::string TesseloLongSubstringPage(size_t ValueBytes, size_t PatternBytes, char Letter = 'a') {
  return "<style>[title*=" + std::string(PatternBytes, 'a') +
         "b]{color:red}</style><p title=" + std::string(ValueBytes, Letter) + ">x</p>";
}

// Elements divs nested in each other, and as many rules for Selector each declaring a custom
// property of its own.
inline std::string TesseloNestedRulesPage(size_t Elements, const std::string& Selector) {
  std::string css;
  for (size_t i = 0; i < Elements; ++i) css += Selector + "{--v" + std::to_string(i) + ":1}";
  return "<style>" + css + "</style>" + TesseloRepeat("<div>", Elements) + "x";
}

// Elements sibling divs under Rules rules, rule I as Rule(I) writes it.
template <class F>
std::string TesseloSiblingsUnderRulesPage(size_t Elements, size_t Rules, const F& Rule) {
  std::string css;
  for (size_t i = 0; i < Rules; ++i) css += Rule(i);
  return "<style>" + css + "</style>" + TesseloRepeat("<div>x</div>", Elements);
}

// Rules rules Tag:nth-child(kn+1) (k from 1 to 7 in turn) each setting a colour of its own, or
// a custom property of its own when Custom: with Tag div each element is matched by about a
// third of them.
inline std::string TesseloPositionalRulesPage(size_t Elements, size_t Rules, const std::string& Tag,
                                              bool Custom = false) {
  return TesseloSiblingsUnderRulesPage(Elements, Rules, [&](size_t i) {
    return Tag + ":nth-child(" + std::to_string(i % 7 + 1) + "n+1){" +
           (Custom ? "--v" + std::to_string(i) + ":1" : "color:#" + std::to_string(100000 + i)) + "}";
  });
}

// Rules rules Tag:nth-child(An+B) (A from 1 to 50, B from 0 to 6 in turn), each setting a
// custom property of its own: with Tag div the siblings are matched by runs of rules that few
// share, a thousand values each at 12,000 rules.
inline std::string TesseloDistinctPositionalRulesPage(size_t Elements, size_t Rules, const std::string& Tag) {
  return TesseloSiblingsUnderRulesPage(Elements, Rules, [&](size_t i) {
    return Tag + ":nth-child(" + std::to_string(i % 50 + 1) + "n+" + std::to_string(i % 7) + "){--v" +
           std::to_string(i) + ":" + std::to_string(i) + "}";
  });
}

// Rules rules "Tag:nth-last-child(An+B) + div ~ div" (A from 1 to 50, B from 0 to 6 in turn),
// each setting a colour of its own: every div asks, for each rule, whether an earlier sibling
// follows a Tag at such a place.
inline std::string TesseloSiblingChainRulesPage(size_t Elements, size_t Rules, const std::string& Tag) {
  return TesseloSiblingsUnderRulesPage(Elements, Rules, [&](size_t i) {
    return Tag + ":nth-last-child(" + std::to_string(i % 50 + 1) + "n+" + std::to_string(i % 7) +
           ") + div ~ div{color:#" + std::to_string(100000 + i) + "}";
  });
}

// A hostile page and its harmless twin, to be written as page.html and harmless.html in one
// folder (the self-linking page links its own file); the hostile page must take at most
// Factor times the harmless one's CPU time.
struct THostileStylePair {
  const char* Name;
  std::string Page;
  std::string Harmless;
  double Factor = 5;
};

// Every class at the size where the old code took many times the harmless page's time or far
// more memory; the names start with the class.
inline std::vector<THostileStylePair> TesseloHostileStylePairs() {
  const std::string words = TesseloWords(50'000);
  const std::string letters(300'000, 'x');
  const std::string matched = TesseloManyRulesPage(12'000, 12'000);
  std::string unmatched = matched;
  for (size_t at = unmatched.find("div{"); at != std::string::npos; at = unmatched.find("div{", at))
    unmatched.replace(at, 3, "dl");
  return {
      // A 20 KB word before each of 5,000 paragraphs; counters() repeating a 20 KB separator
      // at each of 100 levels.
      {"generated-word", TesseloLongGeneratedWordPage(5'000, 20'000), TesseloLongGeneratedWordPage(5'000, 1)},
      {"generated-counters", TesseloLongCountersPage(100, 900, 20'000), TesseloLongCountersPage(100, 900, 1)},
      // 1,000 stops on 6,000 paragraphs that share no declarations; 2,000 on as many that do.
      {"gradient-distinct", TesseloManyStopsPage(1'000, 6'000, true), TesseloManyStopsPage(2, 6'000, true)},
      {"gradient-shared", TesseloManyStopsPage(2'000, 6'000, false), TesseloManyStopsPage(2, 6'000, false)},
      // 1,000 picture layers on a box the size of the view, against the 32 an element keeps:
      // the same layers to paint, so that neither the cores' speed nor the number of threads
      // painting them moves one page's time against the other's (against a single layer, the
      // sound page's painting took 3 to 7 times the twin's time, by machine). Keeping them all
      // painted them until the budget of filled pixels ran out: six times the twin's time.
      {"layers-images", TesseloManyLayersPage(1'000, true, 1), TesseloManyLayersPage(32, true, 1), 2.5},
      {"layers-gradients", TesseloManyLayersPage(4'000, false, 1, true), TesseloManyLayersPage(1, false, 1, true)},
      // 100 boxes the size of the view on top of each other, with 32 picture layers each.
      {"layers-many-boxes", TesseloManyLayersPage(32, true, 100), TesseloManyLayersPage(1, true, 100)},
      {"sheet-self-link", TesseloSelfLinkingPage("page.html", 1'500, 1'000),
       TesseloSelfLinkingPage("harmless.html", 1, 1'000)},
      {"sheet-calc", TesseloLongCalcPage(20'000, 2'000), TesseloLongCalcPage(2, 2'000)},
      {"sheet-nested-media", TesseloNestedMediaPage(127, 20'000), TesseloNestedMediaPage(1, 20'000)},
      {"font-families", TesseloManyFamiliesPage(20'000, true), TesseloManyFamiliesPage(20'000, false), 3},
      // 20,000 ~= and *= rules against a long title, against as many = rules; a 1.2 MB run of
      // one letter searched for a 600 KB run of it and another letter, against a title of a
      // third letter (the same sheet to read and search with, each search failing at its first
      // letter: a search that went back over the run for every letter took minutes).
      {"attribute-words", TesseloAttributeRulesPage('~', 20'000, words), TesseloAttributeRulesPage('=', 20'000, words)},
      {"attribute-substrings", TesseloAttributeRulesPage('*', 20'000, letters),
       TesseloAttributeRulesPage('=', 20'000, letters)},
      {"attribute-long-substring", TesseloLongSubstringPage(1'200'000, 600'000),
       TesseloLongSubstringPage(1'200'000, 600'000, 'c')},
      // 12,000 elements each matched by 12,000 rules, against the same rules matching none;
      // 3,000 elements nested in each other (each unlike all the others) each matched by
      // 3,000 rules of custom properties, against the same rules matching none; 6,000
      // siblings each matched by about 2,200 of 6,000 :nth-child() rules (each match costs
      // its work, so a looser factor), against the same rules matching none, with colours and
      // with a custom property of each rule's own (2,200 values an element).
      {"rules-many", matched, unmatched},
      {"rules-nested", TesseloNestedRulesPage(3'000, "div"), TesseloNestedRulesPage(3'000, "dl")},
      {"rules-positional", TesseloPositionalRulesPage(6'000, 6'000, "div"),
       TesseloPositionalRulesPage(6'000, 6'000, "dl"), 8},
      {"rules-positional-custom", TesseloPositionalRulesPage(6'000, 6'000, "div", true),
       TesseloPositionalRulesPage(6'000, 6'000, "dl", true), 5},
      // 12,000 siblings told apart by 12,000 rules of 350 selectors, each element matched by
      // about a thousand rules of custom properties of their own: twelve million values that
      // each cost their work (3.8-4.8 times the twin's time on a quiet machine), so the looser
      // factor; holding them a block per element took 10-15 times and 1.36 GB.
      {"rules-positional-distinct", TesseloDistinctPositionalRulesPage(12'000, 12'000, "div"),
       TesseloDistinctPositionalRulesPage(12'000, 12'000, "dl"), 8},
      // 6,000 siblings under 6,000 rules of a sibling chain, against the same rules whose
      // first compound matches none of them.
      {"rules-sibling-chain", TesseloSiblingChainRulesPage(6'000, 6'000, "div"),
       TesseloSiblingChainRulesPage(6'000, 6'000, "dl"), 5},
      // The same where one more rule reads one of the custom properties through var().
      {"rules-positional-var",
       "<style>div{color:var(--v1,red)}</style>" + TesseloPositionalRulesPage(6'000, 6'000, "div", true),
       "<style>div{color:var(--v1,red)}</style>" + TesseloPositionalRulesPage(6'000, 6'000, "dl", true), 5},
  };
}

}  // namespace orv::tesselo::test
