// ::before and ::after: content strings with escapes, attr(), counter() and counters(), and
// the counters of restyled elements.
#include "html/dom/Tesselo.ElBeforeAfter.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// The generated text of the ::before (or ::after) of the element with id Id, with the
// pieces separated by "|", or "-" when there is none.
std::string Generated(const TBuiltDocument& Built, const std::string& Id, bool Before = true) {
  TTesseloHtmlTag& el = Built.ById(Id);
  TTesseloElement* gen = Before ? el.GetElementBefore(false) : el.GetElementAfter(false);
  if (!gen) return "-";
  std::string out;
  for (const TTesseloElement* child : gen->Children()) {
    if (!out.empty()) out += '|';
    out += child->GetTextContent();
  }
  return out;
}

TEST(GeneratedContentTest, ContentValuesBecomeTextAndSpacePieces) {
  const auto built = Build(R"H(<style>
      #a::before { content: "one two" } #b::before { content: "x  y" }
      #c::before { content: "\41 B" } #d::before { content: "\0000411" }
      #e::before { content: "\g" } #f::before { content: attr(DATA-X) "!" }
      #g::before { content: attr(missing) } #h::before { content: COUNTER(none) }
      #i::before { content: foo("x") "k" } #j::before { content: open-quote }
      #k::after { content: "\201D" } #l::before { content: "1" } #l::before { content: "2" }
      #m::before { content: "x" } #m::before { content: none }
      *::before { color: red }
    </style><p id=a>.</p><p id=b>.</p><p id=c>.</p><p id=d>.</p><p id=e>.</p>
    <p id=f data-x=val>.</p><p id=g>.</p><p id=h>.</p><p id=i>.</p><p id=j>.</p><p id=k>.</p>
    <p id=l>.</p><p id=m>.</p><p id=n>.</p><q id=q>.</q>)H");
  const struct {
    const char* Id;
    const char* Text;
  } cases[] = {
      {"a", "one| |two"},
      {"b", "x| | |y"},
      {"c", "A| |B"},         // the white space that ends an escape becomes a space piece
      {"d", "A1"},            // six digits at most
      {"e", "\xEF\xBF\xBDg"}, // not a hexadecimal digit
      {"f", "val|!"},
      {"g", ""},              // created, but nothing generated
      {"h", "0"},
      {"i", "k"},             // an unknown function adds nothing
      {"j", ""},              // a keyword alone generates nothing
      {"l", "2"},
      {"m", "-"},             // content none removes it
      {"n", "-"},             // a bare *::before creates none
      {"q", "\xE2\x80\x9C"},  // the master sheet's quotation marks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(Generated(built, c.Id), c.Text);
  }
  EXPECT_EQ(Generated(built, "k", false), "\xE2\x80\x9D");
  EXPECT_EQ(Generated(built, "q", false), "\xE2\x80\x9D");
}

TEST(GeneratedContentTest, NestedCountersAndCountersWithSeparators) {
  const auto built = Build(R"H(<style>
      ol { counter-reset: item } li { counter-increment: item }
      li::before { content: counters(item, ".") " " counter(item) }
      #r { counter-reset: a 2 b } #r2 { counter-increment: a -1 } #r3 { counter-increment: a b }
      #r4 { counter-reset: a 10; counter-increment: a }
      #r2::before { content: counter(a) } #r3::before { content: counter(a) "," counter(b) }
      #r4::before { content: counter(a) } #one::before { content: counters(item) "x" }
    </style>
    <ol><li id=l1>a<ol><li id=l11>b</li><li id=l12>c</li></ol></li><li id=l2>d</li></ol>
    <div id=r><p id=r2>x</p><p id=r3>y</p><p id=r4>z</p></div><p id=one>w</p>)H");
  const struct {
    const char* Id;
    const char* Text;
  } cases[] = {
      {"l1", "1| |1"}, {"l11", "1.1| |1"}, {"l12", "1.2| |2"}, {"l2", "2| |2"},
      {"r2", "1"},     {"r3", "2|,|1"},      {"r4", "10"},       {"one", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(Generated(built, c.Id), c.Text);
  }
}

TEST(GeneratedContentTest, CountersApplyOncePerElementEvenWhenRestyled) {
  auto built = Build(R"H(<style>
      ol { counter-reset: n } li { counter-increment: n } li.x { color: green }
      li:hover { color: red } li::before { content: counter(n) }
    </style><ol><li id=a class=x>a</li><li id=b class=x>b</li><li id=c>c</li></ol>)H");
  // Two matching rules of li do not count it twice.
  EXPECT_EQ(Generated(built, "a"), "1");
  EXPECT_EQ(Generated(built, "b"), "2");
  EXPECT_EQ(Generated(built, "c"), "3");
  std::vector<TTesseloPosition> boxes;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    built.ById("b").SetPseudoClass(tsid_hover, true);
    EXPECT_TRUE(built.Doc->Root->FindStylesChanges(boxes));
    EXPECT_EQ(built.Css("b").Color, TTesseloWebColor::Create(255, 0, 0, 255));
    EXPECT_EQ(Generated(built, "b"), "2");
    built.ById("b").SetPseudoClass(tsid_hover, false);
    EXPECT_TRUE(built.Doc->Root->FindStylesChanges(boxes));
    EXPECT_EQ(Generated(built, "b"), "2");
    EXPECT_EQ(Generated(built, "c"), "3");
  }
}

TEST(GeneratedContentTest, ACounterUsedWithoutAResetIsScopedLikeOne) {
  // An increment outside the scope of every counter of that name resets one to 0 on the
  // element first, and that counter's scope holds the element's later siblings too: list
  // items count 1, 2, 3, and a counter reset on a heading numbers the headings after it.
  // Elements whose parents differ (cousins) are outside each other's scope.
  const auto built = Build(R"H(<style>
      .plain li { counter-increment: c } .plain li::before { content: counter(c) }
      h1 { counter-reset: sec } h2 { counter-increment: sec } h2::before { content: counter(sec) }
      .cousins span { counter-increment: k } .cousins span::before { content: counter(k) }
      .deep div { counter-increment: d } .deep div::before { content: counters(d, ".") }
    </style>
    <ul class=plain><li id=p1>a</li><li id=p2>b</li><li id=p3>c</li></ul>
    <h1>A</h1><h2 id=h1>x</h2><h2 id=h2>y</h2><h1>B</h1><h2 id=h3>z</h2>
    <div class=cousins><p><span id=k1>a</span></p><p><span id=k2>b</span></p></div>
    <div class=deep><div id=d1>a<div id=d2>b</div></div><div id=d3>c</div></div>)H");
  const struct {
    const char* Id;
    const char* Text;
  } cases[] = {
      {"p1", "1"}, {"p2", "2"}, {"p3", "3"}, {"h1", "1"}, {"h2", "2"}, {"h3", "1"},
      {"k1", "1"}, {"k2", "1"}, {"d1", "1"}, {"d2", "2"}, {"d3", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(Generated(built, c.Id), c.Text);
  }
  // One counter for all the items, not one per item.
  EXPECT_NE(built.ById("p1").CounterValues(), nullptr);
  EXPECT_EQ(built.ById("p2").CounterValues(), nullptr);
  EXPECT_EQ(built.ById("p3").CounterValues(), nullptr);
}

TEST(GeneratedContentTest, GeneratedContentGetsNoGeneratedContentOfItsOwn) {
  // Rules that match any element with a pseudo-element part match the generated elements
  // too: each element still gets one ::before and one ::after, hovered or not.
  auto built = Build(R"H(<style>:hover:before{} *:hover::before{content:"H"} :focus::before{}
      :first-child::before{content:"F"} :not(.a)::after{content:"N" url(x.png)} img::before{content:"I"}
    </style><div id=d><p id=p>a</p><p id=q>b</p><input id=i></div>)H");
  const auto generatedCount = [&] {
    size_t count = 0;
    for (const auto& el : built.Doc->Registry())
      if (el && (el->GetTag() == tsid__tag_before || el->GetTag() == tsid__tag_after)) ++count;
    return count;
  };
  const auto noneNested = [&] {
    for (const auto& el : built.Doc->Registry()) {
      if (!el || (el->GetTag() != tsid__tag_before && el->GetTag() != tsid__tag_after)) continue;
      for (const TTesseloElement* p = el->Parent(); p; p = p->Parent())
        if (p->GetTag() == tsid__tag_before || p->GetTag() == tsid__tag_after) return false;
    }
    return true;
  };
  const size_t before = generatedCount();
  EXPECT_LE(before, 2 * 8u);  // html, head, style, body, div, two p and input: each at most two
  EXPECT_TRUE(noneNested());
  EXPECT_EQ(Generated(built, "p"), "F");
  std::vector<TTesseloPosition> boxes;
  for (const char* id : {"p", "q", "d", "i"}) built.ById(id).SetPseudoClass(tsid_hover, true);
  (void)built.Doc->Root->FindStylesChanges(boxes);
  EXPECT_EQ(Generated(built, "q"), "H");
  EXPECT_EQ(Generated(built, "p"), "F");  // as specific as the hover rule, and later
  EXPECT_EQ(generatedCount(), before);
  EXPECT_TRUE(noneNested());
}

TEST(GeneratedContentTest, ListNumbersStopAtTheLargestInteger) {
  // A list that starts at the largest integer numbers every later item with it too (as
  // browsers do), never with a number that wrapped around.
  auto built = Build("<ol start=2147483647><li id=a>a</li><li id=b>b</li><li id=c>c</li></ol>"
                     "<ol start=-2147483648><li id=m>m</li><li id=n>n</li></ol>");
  built.Doc->Render(800);
  for (const auto& [id, number] : std::vector<std::pair<std::string, int32_t>>{
           {"a", INT32_MAX}, {"b", INT32_MAX}, {"c", INT32_MAX}, {"m", INT32_MIN}, {"n", INT32_MIN + 1}}) {
    SCOPED_TRACE(id);
    const auto* box = dynamic_cast<const TTesseloRenderBlock*>(built.ById(id).GetRenderItem());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->ListIndex, number);
  }
}

TEST(GeneratedContentTest, ListMarkerTextFollowsTheListStyleType) {
  const auto built = Build(R"H(<ol><li id=d style="list-style-type: decimal-leading-zero">x</li>
      <li id=r style="list-style-type: upper-roman">x</li><li id=g style="list-style-type: lower-alpha">x</li>
      <li id=c style="list-style-type: circle">x</li></ol>)H");
  EXPECT_EQ(built.ById("d").GetListMarkerText(7), "07");
  EXPECT_EQ(built.ById("d").GetListMarkerText(12), "12");
  EXPECT_EQ(built.ById("r").GetListMarkerText(4), "IV");
  EXPECT_EQ(built.ById("g").GetListMarkerText(27), "aa");
  EXPECT_EQ(built.ById("c").GetListMarkerText(3), "");
}

}  // namespace
}  // namespace orv::tesselo::test
