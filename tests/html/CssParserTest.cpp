/*
 * Runs CSS text through the tokenizer and the parser and compares the results, mostly as compact
 * strings written by the dump helpers. Tokens become either a flat list or, with Componentize, a
 * tree in which a block or function is one token with children. The stylesheet parser turns tokens
 * into rules, and the block parser splits a rule's contents into declarations and nested rules.
 * Further tests cover the lifetime of results, whitespace removal, comma lists, value checks and
 * very deep nesting.
 */
#include "html/css/Tesselo.CssParser.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::tesselo {
namespace {

std::string DumpRules(const TTesseloCssRawRuleList& Rules) {
  std::string s;
  for (const auto& r : Rules) {
    if (!s.empty()) s += " | ";
    s += r->RuleType == TTesseloCssRuleType::crtAtRule ? "@" + r->Name + ":" : "Q:";
    s += TesseloCssGetRepr(r->Prelude, 0, -1, false);
    s += r->Block ? r->Block->GetRepr(false) : "<none>";
  }
  return s;
}

std::string DumpBlock(const TTesseloCssRawDeclarationList& Declarations, const TTesseloCssRawRuleList& Rules) {
  std::string s;
  for (const auto& d : Declarations) {
    s += d.Name + "=" + TesseloCssGetRepr(d.Value, 0, -1, false);
    if (d.Important) s += "!";
    s += ";";
  }
  return s + " rules: " + DumpRules(Rules);
}

TEST(CssParser, StyleSheetRules) {
  struct Case {
    const char* Css;
    bool TopLevel;
    const char* Expected;
  };
  // TopLevel decides what happens to <!-- and -->: when true they are skipped, when false they
  // join the prelude of the next rule. Blocks still open at the end of the input are written back
  // with their closers, so "a{ b(c{" comes out as "a{ b(c{})}".
  const Case cases[] = {
      {"a{color:red}", true, "Q:a{color:red}"},
      {" a , b { x } c{}", true, "Q:a , b { x } | Q:c{}"},
      {"@media screen { p { } } @import 'x.css'; @x", true, "@media: screen { p { } } | @import: 'x.css'<none> | @x:<none>"},
      // a prelude that reaches the end without a block is dropped; an open block is kept
      {"a{} b", true, "Q:a{}"},
      {"a{ b(c{", true, "Q:a{ b(c{})}"},
      {"<!-- a{} -->", true, "Q:a{}"},
      {"<!-- a{}", false, "Q:<!-- a{}"},
      {"{}", true, "Q:{}"},
      {"[a{]{}", true, ""},  // the bracket block swallows both braces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = TesseloCssTokenize(c.Css);
    EXPECT_EQ(DumpRules(TesseloCssParseStylesheet(tokens, c.TopLevel)), c.Expected);
  }
}

TEST(CssParser, StyleBlockContents) {
  struct Case {
    const char* Css;
    const char* Expected;
  };
  // Names come out in lower case, custom properties included, and values lose their outer
  // whitespace. An entry that does not start with an identifier, or has no colon, is dropped up to
  // the next semicolon. A semicolon inside a function or bracket does not end the value, as in
  // fn(1;2). Nested rules need no semicolon after them, and they go to a separate list, so their
  // order relative to the declarations is not visible here.
  const Case cases[] = {
      {"color: red", "color=red; rules: "},
      {"COLOR : Red !important ;; margin:0 1px", "color=Red!;margin=0 1px; rules: "},
      {"--Main: { a ; b } ; x:y", "--main={ a ; b };x=y; rules: "},
      {"a:b!IMPORTANT; c:d ! important; e:f!importantx", "a=b!;c=d ! important;e=f!importantx; rules: "},
      {"a:!important", "a=!; rules: "},
      {"a:; b", "a=; rules: "},
      {"5:x; 'a':b; c:d", "c=d; rules: "},
      {"&:hover{color:red} x:y; @media print{a:b} z:w", "x=y;z=w; rules: Q:&:hover{color:red} | @media: print{a:b}"},
      {"a:fn(1;2) ; b : [;]", "a=fn(1;2);b=[;]; rules: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = TesseloCssTokenize(c.Css);
    TTesseloCssRawDeclarationList declarations;
    TTesseloCssRawRuleList rules;
    TesseloCssParseStyleBlockContents(tokens, declarations, rules);
    EXPECT_EQ(DumpBlock(declarations, rules), c.Expected);
  }
}

TEST(CssParser, ResultsAreIndependentOfTheInput) {
  auto tokens = TesseloCssNormalizeStr("a { b: c(d) }", {TTesseloCssNormalizeOption::Componentize}, nullptr);
  // The three tokens are the ident, the whitespace and the whole brace block, which Componentize
  // has folded into one.
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2]->TokenType, kCssBraceBlock);
  auto rules = TesseloCssParseStylesheet(tokens, true);
  // Dropping the input before reading the rules shows that they keep their tokens alive
  // themselves. The same is done below with the rules before the declarations are read.
  tokens.clear();
  ASSERT_EQ(rules.size(), 1u);
  ASSERT_TRUE(rules[0]->Block);
  EXPECT_EQ(rules[0]->Block->GetRepr(false), "{ b: c(d) }");
  TTesseloCssRawDeclarationList declarations;
  TTesseloCssRawRuleList nested;
  TesseloCssParseStyleBlockContents(rules[0]->Block->Children, declarations, nested);
  rules.clear();
  ASSERT_EQ(declarations.size(), 1u);
  ASSERT_EQ(declarations[0].Value.size(), 1u);
  EXPECT_EQ(declarations[0].Value[0]->TokenType, kCssFunctionValue);
  EXPECT_EQ(declarations[0].Value[0]->GetRepr(false), "c(d)");
}

TEST(CssParser, ComponentsAndWhitespace) {
  // Prev and Next can be null at the ends of a list, so both are tested before use. In "a ( b  c )
  // d , e" only the gap between b and c has identifiers on both sides, and it keeps its full two
  // spaces; the callback is therefore also asked inside blocks.
  const auto keepBetweenIdents = [](const TTesseloCssToken* Prev, const TTesseloCssToken* Next) {
    return Prev && Next && Prev->TokenType == kCssIdent && Next->TokenType == kCssIdent;
  };
  struct Case {
    std::string Css;
    TTesseloCssKeepWhitespace Keep;
    std::string Expected;
  };
  std::string longList, longExpected;
  // Forty rounds of six tokens give 240, enough to count as a long list; the same result is
  // expected as for short input.
  for (int i = 0; i < 40; ++i) {
    longList += "a b , ";
    longExpected += "a b,";
  }
  const Case cases[] = {
      {" a ( b  c ) [ d ] f( e ) ", nullptr, "a(bc)[d]f(e)"},
      {" a ( b  c ) d , e ", keepBetweenIdents, "a(b  c)d,e"},
      {longList, keepBetweenIdents, longExpected},
      {longList, nullptr, [&] {
         // Without a callback the space between identifiers goes too, so the expected text is the
         // other one with its spaces removed.
         std::string s;
         for (char c : longExpected)
           if (c != ' ') s += c;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TTesseloCssNormalizeFlags flags{TTesseloCssNormalizeOption::Componentize, TTesseloCssNormalizeOption::RemoveWhitespace};
    const auto list = TesseloCssNormalizeStr(c.Css, flags, c.Keep);
    EXPECT_EQ(TesseloCssGetRepr(list, 0, -1, false), c.Expected);
  }
  // Inside a long list, Prev is taken from the list as it was: two whitespace tokens in a
  // row (split by a comment) see each other as neighbours and both stay.
  std::string longPairs;
  for (int i = 0; i < 30; ++i) longPairs += "a /**/ b ";
  const auto keepAfterWhitespace = [](const TTesseloCssToken* Prev, const TTesseloCssToken*) {
    return Prev && Prev->TokenType == kCssWhitespace;
  };
  auto list = TesseloCssNormalizeStr(longPairs, {TTesseloCssNormalizeOption::RemoveWhitespace}, keepAfterWhitespace);
  // Each round gives two identifiers and three whitespace tokens. Only the second whitespace of
  // the split pair has whitespace before it, so 60 identifiers and 30 whitespace tokens remain.
  EXPECT_EQ(list.size(), 90u);
  // In a short list the first whitespace is gone before the second is asked about.
  auto shortList = TesseloCssNormalizeStr("a /**/ b", {TTesseloCssNormalizeOption::RemoveWhitespace}, keepAfterWhitespace);
  EXPECT_EQ(TesseloCssGetRepr(shortList, 0, -1, false), "ab");
}

TEST(CssParser, CommaListsAndValueTests) {
  // Brackets mark each part, so empty parts and kept leading spaces show. Two commas give three
  // parts even with nothing between them, and empty input gives one empty part. Commas inside
  // f(a,b) do not split, because the function is a single token.
  const auto commaParts = [](const char* Css) {
    const auto list = TesseloCssNormalizeStr(Css, {TTesseloCssNormalizeOption::Componentize}, nullptr);
    std::string s;
    for (auto part : TesseloCssParseCommaSeparatedList(list)) s += "[" + TesseloCssGetRepr(part, 0, -1, false) + "]";
    return s;
  };
  EXPECT_EQ(commaParts("a,,b"), "[a][][b]");
  EXPECT_EQ(commaParts(""), "[]");
  EXPECT_EQ(commaParts("f(a,b), c"), "[f(a,b)][ c]");

  struct Case {
    const char* Css;
    bool AnyValue;
    bool DeclarationValue;
  };
  // Both checks refuse an empty list, a stray closer, a bad string and a bad url, and they look
  // inside blocks, so "( a ] )" fails. The declaration check also refuses "!" and ";" at the top
  // level, while "[a;b]" passes because its semicolon is nested. A string cut off by the end of
  // the input passes; one broken by a newline does not.
  const Case cases[] = {
      {"a b", true, true},
      {"", false, false},
      {"a )", false, false},
      {"f()", false, false},
      {"( a ] )", false, false},
      {"a !", true, false},
      {"a ; b", true, false},
      {"[a;b]", true, true},
      {"'x", true, true},
      {"'x\n'", false, false},
      {"url(a b)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto list = TesseloCssNormalizeStr(c.Css, {TTesseloCssNormalizeOption::Componentize}, nullptr);
    EXPECT_EQ(TesseloCssIsAnyValue(list), c.AnyValue);
    EXPECT_EQ(TesseloCssIsDeclarationValue(list, 0), c.DeclarationValue);
  }
  const auto list = TesseloCssTokenize("  a");
  int32_t index = 0;
  EXPECT_TRUE(TesseloCssSkipWhitespace(list, index));
  // The two spaces are one token, so the index moves by one. The next call finds an identifier,
  // returns false and leaves nothing skipped.
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(TesseloCssSkipWhitespace(list, index));
  // Index 2 is the end of the two-token list, which counts as empty.
  EXPECT_FALSE(TesseloCssIsDeclarationValue(list, 2));
}

// Depth of the deepest component value.
int32_t Depth(const TTesseloCssTokenList& List) {
  // A list without component values has depth 0. This helper recurses once per level, so it relies
  // on the parser's own bound to stay shallow.
  int32_t deepest = 0;
  for (const auto& t : List)
    if (t->IsComponentValue()) deepest = std::max(deepest, 1 + Depth(t->Children));
  return deepest;
}

TEST(CssParser, HostileNestingIsBoundedAndTheRestStillParses) {
  for (const char* opener : {"(", "{", "[", "f("}) {
    SCOPED_TRACE(opener);
    std::string css;
    while (css.size() < (1u << 20)) css += opener;
    const auto tokens = TesseloCssTokenize(css);
    auto list = TesseloCssNormalizeStr(css, {TTesseloCssNormalizeOption::Componentize}, nullptr);
    EXPECT_LE(Depth(list), kCssMaxNesting + 1);
    const auto rules = TesseloCssParseStylesheet(tokens, true);
    TTesseloCssRawDeclarationList declarations;
    TTesseloCssRawRuleList nested;
    TesseloCssParseStyleBlockContents(tokens, declarations, nested);
    // The unprefixed text starts with no property name and yields no declaration. With "a:" in
    // front the same openers become a value, which accounts for the single declaration expected.
    const std::string prefixed = "a:" + css;
    TesseloCssParseStyleBlockContents(TesseloCssTokenize(prefixed), declarations, nested);
    EXPECT_EQ(declarations.size(), 1u);
  }
  // Nesting past the bound loses only what lies too deep: the rule after it stays.
  std::string deep = "a{";
  for (int i = 0; i < 300; ++i) deep += i % 2 ? "[" : "f(";
  // Closers run from the highest index down, so each one matches its opener: i = 299 opened "["
  // last and is closed by "]" first.
  for (int i = 299; i >= 0; --i) deep += i % 2 ? "]" : ")";
  deep += "} b{c:d}";
  const auto tokens = TesseloCssTokenize(deep);
  const auto rules = TesseloCssParseStylesheet(tokens, true);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1]->Block->GetRepr(false), "{c:d}");
  EXPECT_EQ(Depth(rules[0]->Block->Children), kCssMaxNesting);
}

}  // namespace
}  // namespace orv::tesselo
