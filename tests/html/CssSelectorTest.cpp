/*
 * Parses selector text and checks the result by writing it back in a canonical form. Text is
 * tokenized into component values, the selector parser builds a list, and each selector links to
 * the one on its left through a combinator. Describe and DescribeList call each other to print
 * selectors and their nested argument lists. Other tests cover quirks mode, the specificity
 * counters, and inputs long or deep enough to exhaust the stack if handled by plain recursion.
 */
#include "html/css/Tesselo.CssSelector.h"

#include <gtest/gtest.h>

#include <string>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {
namespace {

// Ids ignore case, so lower-casing gives one spelling to compare, whichever one TesseloStr
// returns.
std::string Name(int32_t Id) { return TesseloLowerCase(TesseloStr(Id)); }

std::string DescribeList(const TTesseloCssSelectorList& List);

// A selector written back in a canonical form that shows every field the parser sets:
// nth numbers as (A,B), argument lists in braces, attribute flags as " i"/" s".
std::string Describe(const TTesseloCssSelector& S) {
  std::string s;
  // The left part is printed first, so the text reads in source order. This recurses once per
  // compound, and for that reason the long chain test below looks at the counters and does not
  // print its selector.
  if (S.Left) {
    s = Describe(*S.Left);
    s += S.Combinator == ' ' ? std::string(" ") : std::string(" ") + S.Combinator + " ";
  }
  const TTesseloCompoundSelector& c = *S.Right;
  if (c.Namespace != TesseloEmptyId) s += Name(c.Namespace) + "|";
  s += Name(c.Tag);
  for (const auto& a : c.Attrs) {
    switch (a->Kind) {
      case kSelClass: s += "." + a->Value; break;
      case kSelId: s += "#" + a->Value; break;
      case kSelAttribute:
        s += "[";
        if (a->Namespace != TesseloEmptyId) s += Name(a->Namespace) + "|";
        s += Name(a->Name);
        // A zero operator means the selector only asks whether the attribute is present, so no
        // value or flag is printed. For '=' a single sign is written; for the others the operator
        // character comes first, as in ~=.
        if (a->Operator) {
          if (a->Operator != '=') s += char(a->Operator);
          s += "='" + a->Value + "'" + (a->CaseInsensitive ? " i" : " s");
        }
        s += "]";
        break;
      case kSelPseudoClass:
        s += ":" + Name(a->Name);
        if (Name(a->Name).starts_with("nth-")) s += "(" + std::to_string(a->A) + "," + std::to_string(a->B) + ")";
        if (!a->Value.empty()) s += "(" + a->Value + ")";
        // A missing argument list prints nothing and an empty one prints {}, which is how ":is()"
        // is told apart from a pseudo-class without arguments.
        if (a->Selectors) s += "{" + DescribeList(*a->Selectors) + "}";
        break;
      case kSelPseudoElement: s += "::" + Name(a->Name); break;
    }
  }
  return s;
}

std::string DescribeList(const TTesseloCssSelectorList& List) {
  std::string s;
  for (const auto& sel : List) {
    if (!s.empty()) s += ", ";
    s += Describe(*sel);
  }
  return s;
}

// The token list ends with this call, so the returned selectors must not depend on it. The tests
// use Mode 0 for standard and 1 for quirks parsing.
TTesseloCssSelectorList Parse(const char* Text, int32_t Flags, uint8_t Mode = 0) {
  const auto tokens = TesseloCssNormalizeStr(Text, {TTesseloCssNormalizeOption::Componentize}, nullptr);
  return TesseloParseSelectorList(tokens, Flags, Mode);
}

// Without kSelectorForgiving one bad entry empties the whole list; with it only that entry is
// lost, so "p.a, :unknown" gives nothing or "p.a". The argument of :is forgives even when the
// outer list does not, and may end up empty. The argument of :not does not forgive: a bad or
// missing entry makes the selector itself invalid.
TEST(CssSelector, ParseResults) {
  struct Case {
    const char* Text;
    int32_t Flags;
    const char* Expected;  // "" when the list comes out empty
  };
  // For An+B, "-n+3" is (-1,3), "even" is (2,0), "odd" is (2,1) and a plain "+5" is (0,5);
  // 99999999999 does not fit 32 bits and is refused. An attribute compared without case has its
  // value stored in lower case: [type=Submit] does so with no flag written, and an explicit "s"
  // switches that off. The flag itself must be lower case, and spaces may surround an operator but
  // not split it.
  const Case cases[] = {
      // compounds, namespaces and combinators
      {"p", 0, "p"},
      {"DIV.a#b.c", 0, "div.a#b.c"},
      {"ns|p, *|*, |p, *", 0, "ns|p, *|*, p, *"},
      {"a+b~c>d e", 0, "a + b ~ c > d e"},
      {" div  ", 0, "div"},
      {"div > > p", 0, ""},
      {"div >", 0, ""},
      {"div.", 0, ""},
      {"#123", 0, ""},
      {".5", 0, ""},
      {"", 0, ""},
      {"a,,b", kSelectorForgiving, "a, b"},
      // forgiving and non-forgiving lists
      {"p.a, :unknown", 0, ""},
      {"p.a, :unknown", kSelectorForgiving, "p.a"},
      {"p:checked", 0, ""},
      {"p, :where(a)", 0, ""},
      {"p, :has(a)", 0, ""},
      {"p, :has(a)", kSelectorForgiving, "p"},
      {":is(a, :unknown, b.c)", 0, "*:is{a, b.c}"},
      {":is()", 0, "*:is{}"},
      {":is(p::before, q)", 0, "*:is{q}"},
      {":not(.a, p)", 0, "*:not{*.a, p}"},
      {":not(a, :checked)", 0, ""},
      {":not()", 0, ""},
      {":not(p::after)", 0, ""},
      // pseudo-elements
      {"a::BEFORE", 0, "a::before"},
      {"a:before, a:after", 0, "a::before, a::after"},
      {"a:BEFORE", 0, ""},
      {"::marker", 0, ""},
      {"a::after:hover", 0, "a::after:hover"},
      {"p::before", kSelectorNoPseudoElements, ""},
      {"p::before, q", kSelectorForgiving | kSelectorNoPseudoElements, "q"},
      // a pseudo-element ends the selector: nothing is combined with it
      {"p::before > img", 0, ""},
      {"::after img, p", 0, ""},
      {"::after img, p", kSelectorForgiving, "p"},
      {"p::before ~ q", 0, ""},
      {"p ::before", 0, "p *::before"},
      // pseudo-classes
      {"a:HOVER:first-child:focus-within", 0, "a:hover:first-child:focus-within"},
      {":lang(en-US)", 0, "*:lang(en-US)"},
      {":foo(a)", 0, ""},
      // An+B
      {":nth-child(-n+3)", 0, "*:nth-child(-1,3)"},
      {":nth-child(2n - 1)", 0, "*:nth-child(2,-1)"},
      {":nth-child(n)", 0, "*:nth-child(1,0)"},
      {":nth-child( EVEN ), :nth-last-child(odd)", 0, "*:nth-child(2,0), *:nth-last-child(2,1)"},
      {":nth-of-type(+5), :nth-last-of-type(-2n+ 3)", 0, "*:nth-of-type(0,5), *:nth-last-of-type(-2,3)"},
      {":nth-child(+n-0)", 0, "*:nth-child(1,0)"},
      {":nth-child(foo)", 0, ""},
      {":nth-child(3n+)", 0, ""},
      {":nth-child(99999999999)", 0, ""},
      {":nth-child(2n+1 of p, .a)", 0, "*:nth-child(2,1){p, *.a}"},
      {":nth-of-type(2n of p)", 0, ""},
      // attribute selectors: operators, flags, HTML's case-insensitive attributes
      {"[type=Submit]", 0, "*[type='submit' i]"},
      {"[title=Submit]", 0, "*[title='Submit' s]"},
      {"[title=Submit i]", 0, "*[title='submit' i]"},
      {"[type=Submit s]", 0, "*[type='Submit' s]"},
      {"[title=Submit x]", 0, ""},
      {"[title=Submit I]", 0, ""},
      {"[ a = 'b' ]", 0, "*[a='b' s]"},
      {"[a|=b][a~=b][a^=\"b\"][a$=b][a*=b]", 0, "*[a|='b' s][a~='b' s][a^='b' s][a$='b' s][a*='b' s]"},
      {"[Href]", 0, "*[href]"},
      {"[ns|a=b], [*|a], [|a]", 0, "*[ns|a='b' s], *[*|a], *[a]"},
      {"[a=]", 0, ""},
      {"[=b]", 0, ""},
      {"[a==b]", 0, ""},
      {"[a ~ = b]", 0, ""},
      {"[a ~= b]", 0, "*[a~='b' s]"},
      {"[a=b c]", 0, ""},
      {"[a=1]", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DescribeList(Parse(c.Text, c.Flags)), c.Expected);
  }
}

TEST(CssSelector, QuirksModeLowerCasesIdsAndClasses) {
  const auto standard = Parse("#Main.Box", 0, 0);
  const auto quirks = Parse("#Main.Box", 0, 1);
  ASSERT_EQ(standard.size(), 1u);
  ASSERT_EQ(quirks.size(), 1u);
  // Only the stored text differs between the modes. The leading * is the tag of a compound that
  // names none.
  EXPECT_EQ(Describe(*standard[0]), "*#Main.Box");
  EXPECT_EQ(Describe(*quirks[0]), "*#main.box");
  // Both sides of a match become string ids, which ignore case in every mode.
  EXPECT_EQ(standard[0]->Right->Attrs[0]->Name, TesseloId("MAIN"));
  EXPECT_EQ(quirks[0]->Right->Attrs[0]->Name, TesseloId("main"));
}

TEST(CssSelector, Specificity) {
  struct Case {
    const char* Text;
    TTesseloSelectorSpecificity Expected;
  };
  // The last three counters hold ids, then classes and their like, then tags. In "ul li.a >
  // a#x:hover" there is one id, .a and :hover make two, and ul, li and a make three. The counters
  // add up over every compound in the chain.
  const Case cases[] = {
      {"ul li.a > a#x:hover", {0, 1, 2, 3}},
      {"*.a", {0, 0, 1, 0}},
      {"p::before", {0, 0, 1, 1}},
      {"*", {0, 0, 0, 0}},
      {"#a#b", {0, 2, 0, 0}},
      {"a[href]:nth-child(2n of .x, #y)", {0, 0, 2, 1}},
      {":is(#a, .b .c)", {0, 0, 1, 0}},
      {"div:not(#a #b)", {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto list = Parse(c.Text, 0);
    ASSERT_EQ(list.size(), 1u);
    list[0]->CalcSpecificity();
    EXPECT_EQ(list[0]->Specificity, c.Expected);
    // The counters must be reset before counting; otherwise the first row would grow from
    // {0,1,2,3} to {0,2,4,6}.
    list[0]->CalcSpecificity();  // computing again gives the same counters
    EXPECT_EQ(list[0]->Specificity, c.Expected);
  }
  // Compare returns the difference in the first counter that differs, not just a sign: 2 - 4 = -2
  // and 3 - 7 = -4. Later counters are not consulted, so one id outweighs 9 and 9. Callers should
  // test the result against zero.
  const auto s = TTesseloSelectorSpecificity::Create(0, 1, 2, 3);
  EXPECT_EQ(s.Compare(TTesseloSelectorSpecificity::Create(0, 1, 2, 3)), 0);
  EXPECT_EQ(s.Compare(TTesseloSelectorSpecificity::Create(0, 0, 9, 9)), 1);
  EXPECT_EQ(s.Compare(TTesseloSelectorSpecificity::Create(0, 1, 4, 0)), -2);
  EXPECT_EQ(s.Compare(TTesseloSelectorSpecificity::Create(0, 1, 2, 7)), -4);
  auto sum = s;
  // Add works counter by counter without carrying, on a copy so that s keeps its value.
  sum.Add(TTesseloSelectorSpecificity::Create(1, 1, 1, 1));
  EXPECT_EQ(sum, TTesseloSelectorSpecificity::Create(1, 2, 3, 4));
}

TEST(CssSelector, LongChainsAndDeepArgumentsStayOffTheStack) {
  // A long descendant chain is freed and counted without recursing.
  std::string chain;
  // Each "a " adds one compound and the last space is ignored, so the tag counter must equal the
  // number of rounds. Releasing each left neighbour from its own destructor would nest 200,000
  // calls.
  for (int i = 0; i < 200000; ++i) chain += "a ";
  auto list = Parse(chain.c_str(), 0);
  ASSERT_EQ(list.size(), 1u);
  list[0]->CalcSpecificity();
  EXPECT_EQ(list[0]->Specificity.D, 200000);
  list.clear();
  // Arguments nested far past the parser's bound end as an empty innermost list.
  std::string nested;
  // None of the parentheses is closed. The outer selector survives because :is accepts an empty
  // list; with :not the emptiness would spread outwards and leave no selector.
  for (int i = 0; i < 100000; ++i) nested += ":is(";
  EXPECT_EQ(Parse(nested.c_str(), 0).size(), 1u);
}

}  // namespace
}  // namespace orv::tesselo
