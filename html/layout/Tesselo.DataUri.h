// Base64 data URIs ("data:<type>;base64,<data>"). What precedes ";base64," is not examined;
// callers test for "data:". Percent-encoded data URIs are not supported.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orv::tesselo {

// Decodes the base64 text after the first ";base64," (the marker is case-sensitive),
// skipping every character outside the base64 alphabet (line breaks, spaces) and stopping at
// "=". False, with Stream empty, when there is no marker or nothing decodes; never throws.
[[nodiscard]] bool DecodeDataUri(std::string_view Uri, std::vector<uint8_t>& Stream);

}  // namespace orv::tesselo
