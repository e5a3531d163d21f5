// Shortening and wrapping of cell texts over a measurer with known widths: code points, not
// bytes, are kept or broken; the ellipsis is never squeezed in where it does not fit.
#include "controls/tree/Arbolith.Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::arbolith {
namespace {

// Every code point is 10 pixels wide, a space 4, "i" 3; lines are 12 high. CalcTextRect
// measures single lines only (the wrapping routines never pass more).
class TFixedMeasurer : public TTextMeasurer {
public:
  int Calls = 0;
  TSize TextExtent(std::string_view S) override {
    ++Calls;
    int32_t w = 0;
    for (size_t i = 0; i < S.size(); ++i) {
      const auto c = static_cast<unsigned char>(S[i]);
      if ((c & 0xC0) == 0x80) continue;  // continuation byte
      w += c == ' ' ? 4 : (c == 'i' ? 3 : 10);
    }
    return {w, 12};
  }
  void CalcTextRect(std::string_view S, TRect& R, uint32_t /*DrawFormat*/) override {
    const TSize e = TextExtent(S);
    R.Right = R.Left + std::max(e.cx, 1);
    R.Bottom = R.Top + e.cy;
  }
};

TEST(ArbolithText, ShortenStringKeepsWholeCodePointsAndLeavesRoomForTheEllipsis) {
  struct Case {
    const char* Text;
    int32_t Width;
    int32_t Ellipsis;
    const char* Expected;
  } cases[] = {
      {"abcdef", 60, 10, "abcde..."},        // 5 * 10 + 10 fits exactly; one code point always goes
      {"abcdef", 59, 10, "abcd..."},
      {"abcdef", 1000, 10, "abcde..."},      // never more than n - 1 kept
      {"abcdef", 10, 10, ""},                // the ellipsis alone would fill the width: nothing
      {"abcdef", 11, 10, "..."},             // room for the ellipsis only
      {"abcdef", 0, 10, ""},
      {"", 100, 10, ""},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 40, 10, "\xC3\xA4\xC3\xB6\xC3\xBC..."},  // "äöüß": 2-byte code points
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 35, 10, "\xE2\x82\xAC\xE2\x82\xAC..."},  // "€€€"
      {"\xF0\x9F\x98\x80" "ab", 25, 10, "\xF0\x9F\x98\x80..."},  // a 4-byte code point is kept whole
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 30, 10, "\xD7\xA9\xD7\x9C..."},  // Hebrew, logical order
      {"abc", 50, 0, "ab..."},               // EllipsisWidth 0: "..." measured here (30)
      {"abc", 49, 0, "a..."},
  };
  for (const Case& c : cases) {
    TFixedMeasurer dc;
    EXPECT_EQ(ShortenString(dc, c.Text, c.Width, c.Ellipsis), c.Expected) << c.Text << " in " << c.Width;
  }
}

TEST(ArbolithText, ShortenStringBisects) {
  TFixedMeasurer dc;
  const std::string text(1000, 'x');
  EXPECT_EQ(ShortenString(dc, text, 505, 10), std::string(49, 'x') + "...");
  EXPECT_LE(dc.Calls, 11);  // about log2(1000) measurements, not one per character
}

TEST(ArbolithText, WrapStringBreaksAtSpacesAndInsideWordsTooLongForALine) {
  struct Case {
    const char* Text;
    int32_t Width;
    bool RTL;
    const char* Expected;
  } cases[] = {
      {"aaa bbb ccc", 74, false, "aaa bbb\nccc"},  // 30 + 4 + 30 = 64 fits, + 34 does not
      {"aaa bbb ccc", 63, false, "aaa\nbbb\nccc"},
      {"  x  ", 5, false, "x"},                    // trimmed; a single letter stays whole
      {"aa  bb", 100, false, "aa  bb"},            // two spaces survive on one line
      {"abcdefgh", 35, false, "abc\ndef\ngh"},     // broken by code points
      {"abcdefgh", 5, false, "a\nb\nc\nd\ne\nf\ngh"},  // nothing fits: one code point a line, the last two whole
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4", 25, false,
       "\xC3\xA4\xC3\xB6\n\xC3\xBC\xC3\x9F\n\xC3\xA4"},  // never splits a code point
      {"aaa bbb ccc", 74, true, "bbb ccc\naaa"},   // right to left: the last words first
      {"abcdefgh", 35, true, "fgh\ncde\nab"},      // a broken word gives its end to the line
      {"", 50, false, ""},
      {" \t\n", 50, false, ""},
  };
  for (const Case& c : cases) {
    TFixedMeasurer dc;
    EXPECT_EQ(WrapString(dc, c.Text, Rect(0, 0, c.Width, 100), c.RTL, 0), c.Expected)
        << c.Text << " in " << c.Width << (c.RTL ? " rtl" : "");
  }
}

// A long unbroken word (a pasted key, a hostile host name) costs measuring in proportion to
// what each line places, not to every length the word has: 20000 letters in lines of 7.
TEST(ArbolithText, WrapStringOfOneLongWordMeasuresLittlePerLine) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    TFixedMeasurer dc;
    const std::string text(20000, 'x');
    const std::string wrapped = WrapString(dc, text, Rect(0, 0, 75, 100), rtl, 0);
    size_t lines = 0;
    size_t start = 0;
    for (size_t end = 0; end <= wrapped.size(); ++end) {
      if (end != wrapped.size() && wrapped[end] != '\n') continue;
      const std::string_view line(wrapped.data() + start, end - start);
      ++lines;
      // Every line but the last holds the 7 code points that fit; the last keeps the rest.
      if (end != wrapped.size()) {
        EXPECT_EQ(line.size(), 7u) << "line " << lines;
      }
      start = end + 1;
    }
    EXPECT_EQ(lines, 20000u / 7 + 1);
    EXPECT_EQ(wrapped.size() - (lines - 1), text.size()) << "every code point placed once";
    EXPECT_LE(dc.Calls, static_cast<int>(lines) * 8) << "a few measurements a line";
  }
}

TEST(ArbolithText, CodePointCounting) {
  EXPECT_EQ(Utf8Length("a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(Utf8PrefixBytes("a\xC3\xA4\xE2\x82\xAC", 2), 3u);
  EXPECT_EQ(Utf8PrefixBytes("ab", 5), 2u);
}

}  // namespace
}  // namespace orv::arbolith
