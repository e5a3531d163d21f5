/*
 * Turns base64 text into bytes by gathering 6-bit values, four at a time, into 24 bits that are
 * written out as three bytes.
 */
#include "html/layout/Tesselo.DataUri.h"

namespace orv::tesselo {

static int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool DecodeDataUri(std::string_view Uri, std::vector<uint8_t>& Stream) {
  Stream.clear();
  constexpr std::string_view kMarker = ";base64,";
  const size_t p = Uri.find(kMarker);
  if (p == std::string_view::npos) return false;
  const std::string_view data = Uri.substr(p + kMarker.size());
  if (data.empty()) return false;
  // Enough for every full group and a partial one, so the loop never reallocates: 10 characters
  // reserve 9 bytes and give at most 7.
  Stream.reserve(data.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : data) {
    // Tested before the lookup, which gives -1 for "=" and would skip it, letting text after the
    // padding be decoded.
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) continue;
    // "TWFu" has the values 19, 22, 5 and 46, which make 0x4D616E, the bytes of "Man".
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      Stream.push_back(static_cast<uint8_t>(bits >> 16));
      Stream.push_back(static_cast<uint8_t>(bits >> 8));
      Stream.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A final group of two or three characters carries one or two bytes; a lone character
  // carries none.
  if (count == 2) Stream.push_back(static_cast<uint8_t>(bits >> 4));
  if (count == 3) {
    Stream.push_back(static_cast<uint8_t>(bits >> 10));
    Stream.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return !Stream.empty();
}

}  // namespace orv::tesselo
