// The named character references of HTML and the remapping of numeric references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv::tesselo {

struct TTesseloEntityData {
  int32_t EntityCodePoint1 = 0;
  uint32_t EntityCodePoint2 = 0;  // 0 when the reference stands for one code point
};

// The entry for Name (without the ";"); names are case-sensitive.
[[nodiscard]] bool TesseloLookupEntity(std::string_view Name, TTesseloEntityData& Data);
// Name is one of the references also recognised without a ";".
[[nodiscard]] bool TesseloIsLegacyEntity(std::string_view Name);
// The code point a numeric reference stands for: 0x80 to 0x9F through the windows-1252
// table, 0, surrogates and values past U+10FFFF as U+FFFD, everything else unchanged.
[[nodiscard]] uint32_t TesseloDecodeNumericRef(uint32_t CodePoint);
// No name in the table is longer: a scan for a name can stop here.
[[nodiscard]] size_t TesseloLongestEntityName();

}  // namespace orv::tesselo
