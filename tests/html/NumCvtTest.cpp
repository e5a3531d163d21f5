#include "html/dom/Tesselo.NumCvt.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace orv::tesselo {
namespace {

using TConvert = std::string (*)(int32_t);

struct TMarkerCase {
  TConvert Convert;
  const char* System;
  int32_t N;
  std::string Want;
};

// Boundaries of the digit systems: the bijective bases roll over at 26 and 24, Greek skips
// final sigma, Roman goes on past 3999 with one "m" per thousand.
TEST(NumCvtTest, MarkerBoundaries) {
  const std::string m100(100, 'm');
  const TMarkerCase cases[] = {
      {TesseloToLatinLower, "latin", 1, "a"},
      {TesseloToLatinLower, "latin", 26, "z"},
      {TesseloToLatinLower, "latin", 27, "aa"},
      {TesseloToLatinLower, "latin", 52, "az"},
      {TesseloToLatinLower, "latin", 53, "ba"},
      {TesseloToLatinLower, "latin", 702, "zz"},
      {TesseloToLatinLower, "latin", 703, "aaa"},
      {TesseloToLatinLower, "latin", 0, ""},
      {TesseloToLatinLower, "latin", -1, ""},
      {TesseloToLatinLower, "latin", INT32_MIN, ""},
      {TesseloToLatinUpper, "LATIN", 26, "Z"},
      {TesseloToLatinUpper, "LATIN", 27, "AA"},
      {TesseloToLatinUpper, "LATIN", 703, "AAA"},
      {TesseloToLatinUpper, "LATIN", 0, ""},
      {TesseloToGreekLower, "greek", 1, "\u03b1"},
      {TesseloToGreekLower, "greek", 17, "\u03c1"},  // rho
      {TesseloToGreekLower, "greek", 18, "\u03c3"},  // sigma, not final sigma
      {TesseloToGreekLower, "greek", 24, "\u03c9"},  // omega
      {TesseloToGreekLower, "greek", 25, "\u03b1\u03b1"},
      {TesseloToGreekLower, "greek", 600, "\u03c9\u03c9"},
      {TesseloToGreekLower, "greek", 601, "\u03b1\u03b1\u03b1"},
      {TesseloToGreekLower, "greek", 0, ""},
      {TesseloToRomanLower, "roman", 1, "i"},
      {TesseloToRomanLower, "roman", 4, "iv"},
      {TesseloToRomanLower, "roman", 9, "ix"},
      {TesseloToRomanLower, "roman", 14, "xiv"},
      {TesseloToRomanLower, "roman", 1994, "mcmxciv"},
      {TesseloToRomanLower, "roman", 3999, "mmmcmxcix"},
      {TesseloToRomanLower, "roman", 4000, "mmmm"},
      {TesseloToRomanLower, "roman", 0, ""},
      {TesseloToRomanLower, "roman", -4, ""},
      {TesseloToRomanUpper, "ROMAN", 3999, "MMMCMXCIX"},
      {TesseloToRomanUpper, "ROMAN", 4000, "MMMM"},
      {TesseloToRomanUpper, "ROMAN", 0, ""},
      // Past the bound a Roman marker is decimal, so a list starting near 2^31 does not build
      // a two-megabyte marker per item.
      {TesseloToRomanLower, "roman", 100000, m100},
      {TesseloToRomanLower, "roman", 100001, "100001"},
      {TesseloToRomanUpper, "ROMAN", 2000000000, "2000000000"},
      {TesseloToRomanLower, "roman", INT32_MAX, "2147483647"},
  };
  for (const TMarkerCase& c : cases) EXPECT_EQ(c.Convert(c.N), c.Want) << c.System << " " << c.N;
}

// The largest ordinal stays in range through the digit loop.
TEST(NumCvtTest, LargestOrdinal) {
  EXPECT_EQ(TesseloToLatinLower(INT32_MAX).size(), 7u);
  EXPECT_EQ(TesseloToGreekLower(INT32_MAX).size(), 2u * 7u);
}

}  // namespace
}  // namespace orv::tesselo
