// The cascade of a sheet over the whole tree records once what the rules give the elements
// of each match class and gives it to the other elements of the class: every element must
// still get exactly the rules that select it, in cascade order, whatever its siblings,
// ancestors, classes, ids, attributes and pseudo-classes. Selector matching on its own
// (SelectAll, which shares nothing) is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.CssSelector.h"
#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// The elements Selector selects.
TTesseloElementList Selected(const TBuiltDocument& Built, const std::string& Selector) {
  TTesseloCssTokenList tokens = TesseloCssNormalizeStr(Selector, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  const TTesseloCssSelectorList list = TesseloParseSelectorList(tokens, 0, Built.Doc->DocumentMode);
  TTesseloElementList found;
  for (const auto& s : list) Built.Doc->Root->SelectAll(*s, found);
  return found;
}

// Random trees of a few tags, classes and attribute values, and random selectors over them
// with every combinator and the positional pseudo-classes.
class TRandomPage {
 public:
  explicit TRandomPage(uint32_t Seed) : FRandom(Seed) {}

  std::string Tree(int Depth) {
    std::string html;
    const int children = Pick(Depth == 0 ? 6 : 4) + (Depth == 0 ? 2 : 0);
    for (int i = 0; i < children; ++i) {
      const std::string tag = Of({"div", "p", "span", "section"});
      html += "<" + tag + " id=e" + std::to_string(FElements++);
      if (Pick(3) > 0) html += " class='" + Of({"a", "b", "a b", "c", "b c"}) + "'";
      if (Pick(3) == 0) html += " title=" + Of({"x", "y"});
      html += ">";
      if (Depth < 3 && Pick(2) == 0) html += Tree(Depth + 1);
      html += "</" + tag + ">";
    }
    return html;
  }

  std::string Selector() {
    std::string s = Compound();
    for (int parts = Pick(3); parts > 0; --parts) s = Compound() + Of({" ", " > ", " + ", " ~ "}) + s;
    return s;
  }

 private:
  std::string Compound() {
    std::string c = Of({"*", "div", "p", "span", "section", ""});
    if (c.empty()) c = "." + Of({"a", "b", "c"});
    if (Pick(2) == 0) c += "." + Of({"a", "b", "c"});
    if (Pick(4) == 0) c += Of({"[title]", "[title=x]", "#e3", "#e7"});
    if (Pick(4) == 0)
      c += Of({":first-child", ":last-child", ":nth-child(2n+1)", ":nth-of-type(2)", ":only-child", ":not(.a)",
               ":is(.b, p)", ":not(:first-child)"});
    return c;
  }
  int Pick(int N) { return int(FRandom() % uint32_t(N)); }
  std::string Of(std::initializer_list<const char*> Items) { return *(Items.begin() + Pick(int(Items.size()))); }

  std::mt19937 FRandom;
  int FElements = 0;
};

TEST(CascadeShareTest, EveryElementGetsExactlyTheRulesThatSelectItInCascadeOrder) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomPage page(seed);
    const std::string tree = page.Tree(0);
    std::vector<std::string> selectors;
    std::string css;
    for (int i = 0; i < 24; ++i) {
      selectors.push_back(page.Selector());
      // Each rule marks the elements it gives its block to, and all compete for one property.
      css += selectors.back() + "{--r" + std::to_string(i) + ":1;width:" + std::to_string(i + 1) + "px}";
    }
    // The same tree three times over: the copies are alike, so most elements get a record
    // made for another one.
    const auto built = Build("<style>" + css + "</style><body>" + tree + "<div>" + tree + "</div><div>" + tree);
    std::map<const TTesseloElement*, int> winner;  // the last rule in cascade order that selects it
    for (size_t i = 0; i < selectors.size(); ++i) {
      SCOPED_TRACE(selectors[i]);
      const TTesseloElementList found = Selected(built, selectors[i]);
      const int32_t mark = TesseloId("--r" + std::to_string(i));
      for (const auto& el : built.Doc->Registry()) {
        const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el.get());
        if (!tag || tag->GetTag() == tsid__tag_before || tag->GetTag() == tsid__tag_after) continue;
        const bool selected = std::find(found.begin(), found.end(), tag) != found.end();
        const bool given = tag->DeclaredStyle.GetProperty(mark).Kind != TTesseloPropertyValueKind::pvkInvalid;
        ASSERT_EQ(given, selected) << tag->GetTagName() << " " << tag->GetAttr("id", "") << " in " << tree;
      }
    }
    // The sheet's selectors in cascade order, to find each element's winner.
    const TTesseloStylesheet& sheet = *built.Doc->AuthorSheet;
    for (const auto& s : sheet.Selectors) {
      const int rule = int(s->Style->GetProperty(tsid_width).LengthValue.Val()) - 1;
      for (const TTesseloElement* el : Selected(built, selectors[size_t(rule)])) winner[el] = rule;
    }
    for (const auto& [el, rule] : winner) {
      const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el);
      ASSERT_EQ(tag->DeclaredStyle.GetProperty(tsid_width).LengthValue.Val(), float(rule + 1))
          << tag->GetAttr("id", "") << " in " << tree;
    }
  }
}

TEST(CascadeShareTest, AlikeElementsKeepTheirOwnStateGeneratedContentAndAttributes) {
  // Thirty alike paragraphs, told apart only by what the rules read: an attribute the sheet
  // names, an id it names (ids it does not name make no difference), their position, and the
  // pointer over one of them.
  std::string body;
  for (int i = 0; i < 30; ++i)
    body += "<p id=p" + std::to_string(i) + (i == 7 ? " title=t" : "") + (i == 9 ? " lang=fr" : "") + ">x</p>";
  const auto built = Build(
      "<style>p{width:1px;height:10px;margin:0} p::before{content:'b'} p[title=t]{width:2px} #p11{width:3px} p:nth-child(5){width:4px}"
      "p:hover{width:5px} p:hover::after{content:'h'}</style><body style='margin:0'>" +
      body);
  const auto width = [&](int I) { return built.Css("p" + std::to_string(I)).Width.Val(); };
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    const float expected = i == 7 ? 2 : i == 11 ? 3 : i == 4 ? 4 : 1;
    EXPECT_EQ(width(i), expected);
    EXPECT_EQ(ChildText(built.ById("p" + std::to_string(i))), "bx");
  }
  // The pointer over the 21st paragraph: the hover rules recorded for its class apply to it
  // alone.
  TTesseloDocument& doc = *built.Doc;
  doc.Render(800);
  TTesseloHtmlTag& target = built.ById("p20");
  std::vector<TTesseloPosition> redraw;
  ASSERT_TRUE(doc.OnMouseOver(0.5f, 205, 0.5f, 205, redraw));
  EXPECT_EQ(width(20), 5);
  EXPECT_EQ(ChildText(target), "bxh");
  EXPECT_EQ(width(21), 1);
  EXPECT_EQ(ChildText(built.ById("p21")), "bx");
}

}  // namespace
}  // namespace orv::tesselo::test
