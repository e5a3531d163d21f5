/*
 * Answers the tokenizer's questions about character references from static tables. Both name
 * checks are binary searches, so the two included name tables have to stay sorted in the byte
 * order of string_view. A numeric reference is first cleared of values that are no character, then
 * remapped through the small table.
 */
#include "html/dom/Tesselo.HtmlEntities.h"

#include <algorithm>
#include <iterator>

namespace orv::tesselo {

namespace {

struct TNamedEntity {
  std::string_view Name;
  TTesseloEntityData Data;
};

#include "html/dom/Tesselo.HtmlEntities.inc"

// Numeric references 0x80 to 0x9F name windows-1252 characters; 0 keeps the code point.
constexpr uint16_t Windows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

// On a miss Data keeps what it held before.
bool TesseloLookupEntity(std::string_view Name, TTesseloEntityData& Data) {
  const auto it = std::lower_bound(std::begin(NamedEntities), std::end(NamedEntities), Name,
                                   [](const TNamedEntity& e, std::string_view n) { return e.Name < n; });
  if (it == std::end(NamedEntities) || it->Name != Name) return false;
  Data = it->Data;
  return true;
}

bool TesseloIsLegacyEntity(std::string_view Name) {
  return std::binary_search(std::begin(LegacyEntities), std::end(LegacyEntities), Name);
}

uint32_t TesseloDecodeNumericRef(uint32_t CodePoint) {
  if (CodePoint == 0 || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0xFFFD;
  // Example: 0x80 gives 0x20AC, while 0x81 has a 0 entry and stays 0x81.
  if (CodePoint >= 0x80 && CodePoint <= 0x9F && Windows1252[CodePoint - 0x80] != 0)
    return Windows1252[CodePoint - 0x80];
  return CodePoint;
}

size_t TesseloLongestEntityName() { return LongestEntityName; }

}  // namespace orv::tesselo
