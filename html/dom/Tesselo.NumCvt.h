// List-marker text for the alphabetic, Greek and Roman list-style types. Every function
// gives "" for an ordinal of 0 or below; decimal markers are made by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "html/css/Tesselo.Limits.h"

namespace orv::tesselo {

// N in bijective base 26: 1 "a", 26 "z", 27 "aa".
[[nodiscard]] std::string TesseloToLatinLower(int32_t N);
[[nodiscard]] std::string TesseloToLatinUpper(int32_t N);
// N in bijective base 24 with the Greek small letters alpha to omega, final sigma left
// out; UTF-8.
[[nodiscard]] std::string TesseloToGreekLower(int32_t N);
// N in Roman numerals; every full thousand adds one "m" (4000 is "mmmm"). Above
// kTesseloRomanLimit the marker is N in decimal: a Roman marker grows with N / 1000, and a
// list may start anywhere up to 2^31 - 1.
[[nodiscard]] std::string TesseloToRomanLower(int32_t N);
[[nodiscard]] std::string TesseloToRomanUpper(int32_t N);

}  // namespace orv::tesselo
