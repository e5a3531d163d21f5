// Selector matching against built documents and the cascade of the master, author and user
// sheets, inline styles and presentational hints.
#include "html/dom/Tesselo.HtmlTag.h"

#include <gtest/gtest.h>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Stylesheet.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// The ids of the elements Selector selects, in document order, space-separated.
std::string Selected(const TBuiltDocument& Built, const std::string& Selector) {
  // Tokenises and parses the selector, then collects from the root down, so matching runs without
  // any stylesheet or cascade.
  TTesseloCssTokenList tokens = TesseloCssNormalizeStr(Selector, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  // Parsing in the document's own mode keeps the selector's ids and classes in the letter case the
  // elements use. In a document without a doctype, .a therefore finds class A.
  const TTesseloCssSelectorList list = TesseloParseSelectorList(tokens, 0, Built.Doc->DocumentMode);
  TTesseloElementList found;
  // The matches of a comma list gather in one list, one selector after the other, so a case with a
  // comma names its ids in selector order.
  for (const auto& s : list) {
    Built.Doc->Root->SelectAll(*s, found);
  }
  std::string out;
  for (const TTesseloElement* el : found) {
    const std::string id = el->GetAttr("id", "");
    // An element without an id is dropped, so an empty result can also mean that only elements
    // without an id matched.
    if (id.empty()) continue;
    if (!out.empty()) out += ' ';
    out += id;
  }
  return out;
}

// The document has no doctype, so it is in quirks mode; the .a and #OUTER cases depend on that.
TEST(CascadeTest, SelectorsMatchTheElementsTheyName) {
  const auto built = Build(R"H(<div id=outer class="A b"><div id=inner><p id=p1 lang=en-GB>x</p></div>
      <ul id=ul><li id=l1>1</li> <li id=l2>2</li> <li id=l3 title=english>3</li> <li id=l4>4</li>
      <li id=l5>5</li></ul><div id=d2></div><p id=p2 class=x>y</p><p id=p3>z</p></div>)H");
  // p1 is the first p of inner and p2 the first p of outer, so p:first-of-type gives both. For "of
  // :not([title])" the counted items are l1, l2, l4 and l5: 2n+1 takes the first and third, l1 and
  // l4, and the fourth from the end is l1.
  const struct {
    const char* Selector;
    const char* Ids;
  } cases[] = {
      {"div p", "p1 p2 p3"},  // continues past an inner div that matches nothing
      {"#inner > p", "p1"},
      {"li:nth-child(2n+1)", "l1 l3 l5"},  // text and spaces between the items are not counted
      {"li:nth-last-child(2)", "l4"},
      // "of S" counts only the siblings that match S, and the element must match it too.
      {"li:nth-child(1 of [title])", "l3"},
      {"li:nth-child(2n+1 of :not([title]))", "l1 l4"},
      {"li:nth-last-child(1 of :not([title]))", "l5"},
      {"li:nth-last-child(4 of :not([title])), li:nth-last-child(-n+1 of [title])", "l1 l3"},
      {"li:first-child, li:last-child", "l1 l5"},
      {"p:first-of-type", "p1 p2"},
      {"div + p", "p2"},
      {"div ~ p", "p2 p3"},
      {"[lang|=en]", "p1"},
      {"[title~=engl]", ""},
      {"[title^=eng][title$=ish]", "l3"},
      {".a", "outer"},  // class names ignore ASCII case
      {"#OUTER", "outer"},
      {":is(#p2, #p3):not(.x)", "p3"},
      {"li:only-child", ""},
      {"*:empty", ""},  // no element state sets it
      {"p:hover", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Selector);
    EXPECT_EQ(Selected(built, c.Selector), c.Ids);
  }
}

// The same kinds of query run before and after each edit, so a position remembered from an earlier
// run would show up as a wrong id. The items go from a b to n a b and then to n a.
TEST(CascadeTest, PositionalPseudoClassesFollowTreeEdits) {
  auto built = Build("<ul id=u><li id=a>1</li><li id=b>2</li></ul>");
  EXPECT_EQ(Selected(built, "li:first-child"), "a");
  EXPECT_EQ(Selected(built, "li:nth-last-child(1)"), "b");
  TTesseloHtmlTag& ul = built.ById("u");
  TTesseloAttributes attrs{{"id", "n"}};
  TTesseloElement* added = built.Doc->CreateElement("li", &attrs);
  ASSERT_TRUE(ul.InsertBefore(added, &built.ById("a")));
  EXPECT_EQ(Selected(built, "li:first-child"), "n");
  EXPECT_EQ(Selected(built, "li:nth-child(2)"), "a");
  ASSERT_TRUE(ul.RemoveChild(&built.ById("b")));
  EXPECT_EQ(Selected(built, "li:last-child"), "a");
  EXPECT_EQ(Selected(built, "li:only-child"), "");
  // With b removed, n is the only sibling that matches the inner list, so it is first from the end
  // although a follows it.
  EXPECT_EQ(Selected(built, "li:nth-last-child(1 of #n, #b)"), "n");
}

// For p, "#a p" has an id and beats the two classes of the later p.x.y. For q, .q and .r weigh the
// same, so the later 2px wins. For s, !important holds against the later 6px. The second argument
// of Build is the user sheet.
TEST(CascadeTest, SpecificityThenSourceOrderThenSheetDecide) {
  const auto built = Build(R"H(<style>
      #a p { color: red } p.x.y { color: blue }
      .q { width: 1px } .r { width: 2px }
      .s { height: 5px !important } .s { height: 6px }
      .u { margin-left: 3px } .v { margin-left: 4px !important }
    </style><div id=a><p id=p class="x y">t</p></div><p id=q class="q r">t</p>
    <p id=s class=s>t</p><p id=u class=u>t</p><p id=v class=v>t</p>)H",
                           ".u { margin-left: 9px } .v { margin-left: 8px }");
  EXPECT_EQ(built.Css("p").Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_EQ(built.Css("q").Width.Val(), 2);
  EXPECT_EQ(built.Css("s").Height.Val(), 5);
  // A user normal declaration beats an author normal one; an author !important survives.
  EXPECT_EQ(built.Css("u").MarginLeft.Val(), 9);
  EXPECT_EQ(built.Css("v").MarginLeft.Val(), 4);
}

// a:hover is more specific than a, so it wins while the state is set although it comes first in
// the sheet.
TEST(CascadeTest, HoverRulesAreRecordedAndAppliedOnlyWhenTheStateIsSet) {
  auto built = Build("<style>a:hover { color: red } a { color: blue }</style><a id=a href=x>t</a>");
  TTesseloHtmlTag& a = built.ById("a");
  EXPECT_EQ(a.Css().Color, TTesseloWebColor::Create(0, 0, 255, 255));
  EXPECT_FALSE(a.RequiresStylesUpdate());
  a.SetPseudoClass(tsid_hover, true);
  // Setting the state marks the element as needing new styles; the test runs FindStylesChanges
  // from the root before it reads the colour again.
  EXPECT_TRUE(a.RequiresStylesUpdate());
  std::vector<TTesseloPosition> boxes;
  EXPECT_TRUE(built.Doc->Root->FindStylesChanges(boxes));
  EXPECT_EQ(a.Css().Color, TTesseloWebColor::Create(255, 0, 0, 255));
  a.SetPseudoClass(tsid_hover, false);
  EXPECT_TRUE(built.Doc->Root->FindStylesChanges(boxes));
  EXPECT_EQ(a.Css().Color, TTesseloWebColor::Create(0, 0, 255, 255));
}

// An empty href counts like a missing one here: b stays black, as c does. The blue and the pointer
// cursor come from the master sheet, since the document has no rules of its own.
TEST(CascadeTest, LinkMatchesOnlyAnchorsWithAnHref) {
  const auto built = Build("<a id=a href=x>t</a><a id=b href=''>t</a><a id=c>t</a>");
  EXPECT_EQ(built.Css("a").Color, TTesseloWebColor::Create(0, 0, 255, 255));
  EXPECT_EQ(built.Css("b").Color, TTesseloWebColor::Black());
  EXPECT_EQ(built.Css("c").Color, TTesseloWebColor::Black());
  EXPECT_EQ(built.Css("a").Cursor, "pointer");
}

// The test media is a screen at least 500px but less than 900px wide. A nested rule needs the
// outer and the inner condition to hold, so b gets its width and c does not.
TEST(CascadeTest, MediaRulesApplyOnlyWhenTheirConditionsHold) {
  const auto built = Build(R"H(<style>
      @media print { #a { width: 1px } }
      @media screen { @media (min-width: 500px) { #b { width: 2px } } @media (min-width: 900px) { #c { width: 3px } } }
      @import "x.css"; @font-face { font-family: x }
    </style><style media="(max-width: 100px)">#d { width: 4px }</style>
    <p id=a>.</p><p id=b>.</p><p id=c>.</p><p id=d>.</p>)H");
  // A predefined width is still a keyword and not a number, which shows that no rule has set it.
  EXPECT_TRUE(built.Css("a").Width.IsPredefined());
  EXPECT_EQ(built.Css("b").Width.Val(), 2);
  EXPECT_TRUE(built.Css("c").Width.IsPredefined());
  // A style element takes no attributes: its media attribute does not guard its sheet.
  EXPECT_EQ(built.Css("d").Width.Val(), 4);
}

TEST(CascadeTest, MediaChangesAreNoticedOnlyWhenARuleWouldChange) {
  auto built = Build("<style>@media (min-width: 500px) { p { color: red } }</style><p id=p>x</p>");
  EXPECT_EQ(built.Css("p").Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_FALSE(built.Doc->CheckMediaChanged());
  built.Container->Media.Width = 600;  // the condition still holds
  EXPECT_FALSE(built.Doc->CheckMediaChanged());
  built.Container->Media.Width = 300;
  // At 300 the min-width of 500px stops holding, so the result of a rule flips and the change is
  // reported.
  EXPECT_TRUE(built.Doc->CheckMediaChanged());
  // A document with a null container has no media to compare, and the check must cope with that.
  TTesseloDocument bare(nullptr);
  EXPECT_FALSE(bare.CheckMediaChanged());
}

TEST(CascadeTest, AStyleSheetSortsAndIndexesItsSelectors) {
  TTesseloStylesheet sheet;
  // "a, b" adds two selectors with one shared block; div.x#a, div.x, * and :hover add one of each,
  // which makes six selectors and five blocks. "p::" and the empty selector add neither.
  sheet.ParseCssStylesheet("a, b { color: red } div.x#a {} div.x {} * {} :hover {} p:: {} {}", "", 0, nullptr, true);
  ASSERT_EQ(sheet.Selectors.size(), 6u);
  EXPECT_EQ(sheet.Styles.size(), 5u);  // an invalid selector adds no block
  // This must come before SortSelectors, while the first two entries are still a and b in source
  // order.
  EXPECT_EQ(sheet.Selectors[0]->Style, sheet.Selectors[1]->Style);
  EXPECT_EQ(sheet.GetCandidatesByTag(TesseloId("a")), nullptr);  // not indexed yet
  sheet.SortSelectors();
  ASSERT_NE(sheet.GetCandidatesById(TesseloId("a")), nullptr);
  ASSERT_NE(sheet.GetCandidatesByClass(TesseloId("x")), nullptr);
  // Only div.x is listed under class x, because div.x#a is indexed by its id. The selectors * and
  // :hover have no id, class or tag to go by and land in the universal list.
  EXPECT_EQ(sheet.GetCandidatesByClass(TesseloId("x"))->size(), 1u);
  EXPECT_EQ(sheet.GetUniversalCandidates()->size(), 2u);
  // The order is ascending by specificity, then by source order. Equal specificity needs a
  // strictly smaller Order, as with a and b.
  for (size_t i = 1; i < sheet.Selectors.size(); ++i) {
    const int32_t c = sheet.Selectors[i - 1]->Specificity.Compare(sheet.Selectors[i]->Specificity);
    EXPECT_TRUE(c < 0 || (c == 0 && sheet.Selectors[i - 1]->Order < sheet.Selectors[i]->Order));
  }
}

TEST(CascadeTest, AttributesClassesAndIdsAreStoredAsTheDocumentModeAsks) {
  const auto standards = Build("<!DOCTYPE html><p id=p CLASS='b a b'>x</p>");
  const TTesseloHtmlTag& p = standards.ById("p");
  // The names keep their written order and the duplicate. The ids are sorted but keep the
  // duplicate too, hence three of them.
  EXPECT_EQ(p.ClassNames, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(std::is_sorted(p.ClassIds.begin(), p.ClassIds.end()));
  EXPECT_EQ(p.ClassIds.size(), 3u);
  EXPECT_EQ(p.GetAttr("Class", "-"), "b a b");
  EXPECT_EQ(p.GetAttr("missing", "-"), "-");
  // Without a doctype the document is in quirks mode, and class names are stored in lower case.
  const auto quirks = Build("<p id=q class='Big'>x</p>");
  EXPECT_EQ(quirks.ById("q").ClassNames, (std::vector<std::string>{"big"}));
}

TEST(CascadeTest, CustomPropertiesAreFoundOnAncestors) {
  // The div in between does not set --w, so the lookup has to go past the parent to the
  // grandparent.
  const auto built = Build("<div style='--w: 7px'><div><p id=p style='width: var(--w)'>x</p></div></div>");
  EXPECT_EQ(built.Css("p").Width.Val(), 7);
}

}  // namespace
}  // namespace orv::tesselo::test
