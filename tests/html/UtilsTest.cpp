/*
 * Covers the low-level text helpers that parsing builds on: trimming, ASCII case folding, list
 * look-up and tokenising, then UTF-8 reading and writing, and last the guess whether markup is
 * SVG. String positions are 1-based throughout, and the UTF-8 functions move the caller's position
 * as they go. Most tests walk a table whose rows concentrate on malformed or boundary input.
 */
#include <gtest/gtest.h>

#include "html/css/Tesselo.Html.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {
namespace {

TEST(Utils, Trim) {
  EXPECT_EQ(TesseloTrim("  a b  ", " "), "a b");
  // The second argument is a set of characters, not a substring; text made only of them trims to
  // nothing.
  EXPECT_EQ(TesseloTrim(" \t ", " \t"), "");
  EXPECT_EQ(TesseloTrim("xxaxbxx", "x"), "axb");
  EXPECT_EQ(TesseloTrim("", " "), "");
}

TEST(Utils, LowerCaseFoldsAsciiOnly) {
  EXPECT_EQ(TesseloLowerCase("AbC-\xC3\x84"), "abc-\xC3\x84");
  EXPECT_EQ(TesseloLowerCase("plain"), "plain");
  EXPECT_EQ(TesseloToLower('Z'), 'z');
  // "[" directly follows "Z" in ASCII, so this guards the upper end of the folded range.
  EXPECT_EQ(TesseloToLower('['), '[');
}

TEST(Utils, CaseInsensitiveComparisons) {
  EXPECT_TRUE(TesseloEqualI("Calc", "cALC"));
  EXPECT_FALSE(TesseloEqualI("calc", "calc("));
  EXPECT_TRUE(TesseloStrEqualNoCase("VAR", "var"));
  EXPECT_FALSE(TesseloStrEqualNoCase("var", "VAR"));  // only the first side is folded
}

TEST(Utils, MatchAtPosition) {
  // Negative positions count from the end: -3 in "abcdef" is the "d". An empty Sub matches up to
  // one past the last character (4 in "abc"), but not at 5, nor at -4, before the start.
  const struct {
    const char* S;
    int32_t Pos;
    const char* Sub;
    bool Expected;
  } cases[] = {
      {"abcdef", -3, "def", true}, {"abc", 3, "cd", false}, {"abc", 1, "ab", true}, {"abc", 0, "", true},
      {"abc", -4, "", false},      {"abc", 4, "", true},    {"abc", 5, "", false},  {"abc", -1, "c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.S) + " @" + std::to_string(c.Pos) + " " + c.Sub);
    EXPECT_EQ(TesseloMatch(c.S, c.Pos, c.Sub), c.Expected);
  }
}

TEST(Utils, ValueIndex) {
  const char* units = "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr";
  EXPECT_EQ(TesseloValueIndex("px", units, -1, ';'), 8);
  EXPECT_EQ(TesseloValueIndex("%", units, -1, ';'), 0);
  EXPECT_EQ(TesseloValueIndex("fr", units, -1, ';'), 15);
  EXPECT_EQ(TesseloValueIndex("PX", units, -1, ';'), -1);
  // The third argument is returned when nothing matches. An empty value never finds the empty item
  // between the two semicolons.
  EXPECT_EQ(TesseloValueIndex("", "a;;b", 7, ';'), 7);
  EXPECT_EQ(TesseloValueIndex("a", "", 7, ';'), 7);
  EXPECT_TRUE(TesseloValueInList("vmin", units, ';'));
  EXPECT_FALSE(TesseloValueInList("vm", units, ';'));
}

TEST(Utils, SplitString) {
  // Delims separate tokens and vanish, and runs of them make no empty tokens; Keep characters
  // become tokens themselves. Quotes, which may include an opening bracket, protect delimiters up
  // to the matching close. Brackets nest, so "f(a(b)c)" ends at its second ")". An unclosed quote
  // runs to the end of the text.
  const struct {
    const char* S;
    const char* Delims;
    const char* Keep;
    const char* Quotes;
    std::vector<std::string> Expected;
  } cases[] = {
      {"a \"b c\" d", " ", "", "\"", {"a", "\"b c\"", "d"}},
      {"counter(a, b), x", ",", "", "\"(", {"counter(a, b)", " x"}},
      {"a \"b c", " ", "", "\"", {"a", "\"b c"}},
      {"  a\t\tb \n", " \t\n", "", "\"", {"a", "b"}},
      {"a+b", "", "+", "", {"a", "+", "b"}},
      {"f(a(b)c) d", " ", "", "(", {"f(a(b)c)", "d"}},
      {"", " ", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.S);
    // Tokens are appended, so an entry already in the vector must survive.
    std::vector<std::string> tokens = {"kept"};
    TesseloSplitString(c.S, tokens, c.Delims, c.Keep, c.Quotes);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(tokens, expected);
  }
}

TEST(Utf8, ReadCharacters) {
  // Malformed input yields U+FFFD and still advances, so a reading loop cannot stall. Past the end
  // the result is 0 and the position stays.
  const struct {
    std::string S;
    int32_t Pos;
    uint32_t Expected;
    int32_t NextPos;
  } cases[] = {
      {"a", 1, 'a', 2},
      {"\xC3\xA9", 1, 0xE9, 3},
      {"\xE2\x82\xAC", 1, 0x20AC, 4},
      {"\xF0\x9F\x98\x80", 1, 0x1F600, 5},
      {"\x80", 1, 0xFFFD, 2},
      {"\xFF", 1, 0xFFFD, 2},
      {"\xC3", 1, 0xFFFD, 2},    // cut short: one replacement for the whole sequence
      {"\xE2\x82", 1, 0xFFFD, 3},
      {"\xE2\x82" "A", 1, 0xFFFD, 3},  // broken: the "A" starts the next character
      {"ab", 3, 0, 3},           // past the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.S);
    int32_t pos = c.Pos;
    EXPECT_EQ(ReadUtf8Char(c.S, pos), c.Expected);
    EXPECT_EQ(pos, c.NextPos);
  }
}

TEST(Utf8, StepBack) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC";
  // One past the six bytes. The characters start at 1, 2 and 4, and stepping back from 1 stays
  // there.
  int32_t pos = 7;
  PrevUtf8Char(s, pos);
  EXPECT_EQ(pos, 4);
  PrevUtf8Char(s, pos);
  EXPECT_EQ(pos, 2);
  PrevUtf8Char(s, pos);
  EXPECT_EQ(pos, 1);
  PrevUtf8Char(s, pos);
  EXPECT_EQ(pos, 1);
}

TEST(Utf8, AppendAndRoundTrip) {
  // Values on either side of the sequence-length limits: 0x7FF is the last two-byte character,
  // 0x800 the first of three bytes and 0x10000 the first of four.
  for (uint32_t cp : {0x41u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    SCOPED_TRACE(cp);
    std::string s;
    AppendUtf8Char(s, cp);
    int32_t pos = 1;
    EXPECT_EQ(ReadUtf8Char(s, pos), cp);
    EXPECT_EQ(size_t(pos), s.size() + 1);
  }
  std::string s = "x";
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so nothing is appended.
  AppendUtf8Char(s, 0xD800);
  AppendUtf8Char(s, 0xDFFF);
  AppendUtf8Char(s, 0x110000);
  EXPECT_EQ(s, "x");
}

TEST(HtmlSniff, IsLikelySvg) {
  // White space, comments and declarations are skipped, and the first remaining tag decides. In
  // the last row the "?" of "<?" cannot also serve in the closing "?>", so the instruction ends at
  // the second "?>".
  const struct {
    const char* Text;
    bool Expected;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE svg>\n<SVG xmlns=\"x\">", true},
      {"  <svg>", true},
      {"<html><svg></svg></html>", false},
      {"<sv", false},
      {"svg <svg>", false},
      {"<!-- <html> --><svg", true},
      {"<!-- unclosed", false},
      {"<?>?><svg/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TesseloIsLikelySvg(c.Text), c.Expected);
  }
}

}  // namespace
}  // namespace orv::tesselo
