/*
 * Turns list ordinals into marker text. The alphabetic and Greek forms share one routine that is
 * handed the size of the alphabet and a function giving the text of a digit, while the Roman forms
 * subtract their way down a table of values. No state is kept between calls.
 */
#include "html/dom/Tesselo.NumCvt.h"

#include <string_view>

#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo {

namespace {

constexpr std::string_view kLatinLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kLatinUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Greek small alpha to omega without final sigma (U+03C2).
constexpr uint32_t kGreekFirst = 0x03B1;
constexpr uint32_t kGreekFinalSigma = 0x03C2;
constexpr int32_t kGreekDigits = 24;

// N in bijective base Base: Digit(P) gives the text of digit P (0-based), most significant
// digit first.
template <typename TDigit>
std::string ToBijective(int32_t N, int32_t Base, TDigit Digit) {
  std::string result;
  while (N > 0) {
    // Taking 1 off before dividing is what leaves the base without a zero digit: 28 gives p = 27 %
    // 26 = 1, "b", then N = 27 / 26 = 1, which gives "a", so "ab".
    const int32_t p = (N - 1) % Base;
    result.insert(0, Digit(p));
    N = (N - 1) / Base;
  }
  return result;
}

std::string GreekDigit(int32_t P) {
  uint32_t cp = kGreekFirst + static_cast<uint32_t>(P);
  // P = 17 would land on final sigma and moves on to U+03C3; every later digit shifts with it, so
  // P = 23 is omega, U+03C9.
  if (cp >= kGreekFinalSigma) ++cp;
  std::string s;
  AppendUtf8Char(s, cp);
  return s;
}

struct TRomanRow {
  int32_t Value;
  std::string_view Lower;
  std::string_view Upper;
};

// Rows must stay in falling order with the subtractive pairs as rows of their own, since ToRoman
// takes the first that fits: 1994 is m, cm, xc, iv.
constexpr TRomanRow kRoman[] = {
    {1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"}, {100, "c", "C"},
    {90, "xc", "XC"}, {50, "l", "L"},    {40, "xl", "XL"}, {10, "x", "X"},   {9, "ix", "IX"},
    {5, "v", "V"},    {4, "iv", "IV"},   {1, "i", "I"},
};

enum class TLetterCase : bool { Lower, Upper };

std::string ToRoman(int32_t N, TLetterCase Case) {
  if (N <= 0) return {};
  if (N > kTesseloRomanLimit) return std::to_string(N);
  std::string result;
  for (const TRomanRow& row : kRoman) {
    while (N >= row.Value) {
      result += Case == TLetterCase::Upper ? row.Upper : row.Lower;
      N -= row.Value;
    }
  }
  return result;
}

}  // namespace

std::string TesseloToLatinLower(int32_t N) {
  return ToBijective(N, 26, [](int32_t P) { return kLatinLower.substr(static_cast<size_t>(P), 1); });
}

std::string TesseloToLatinUpper(int32_t N) {
  return ToBijective(N, 26, [](int32_t P) { return kLatinUpper.substr(static_cast<size_t>(P), 1); });
}

std::string TesseloToGreekLower(int32_t N) { return ToBijective(N, kGreekDigits, GreekDigit); }

std::string TesseloToRomanLower(int32_t N) { return ToRoman(N, TLetterCase::Lower); }

std::string TesseloToRomanUpper(int32_t N) { return ToRoman(N, TLetterCase::Upper); }

}  // namespace orv::tesselo
