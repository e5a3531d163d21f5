/*
 * Converts bytes to Base64 text and back, with both sides held in TBytes. Encode works in groups
 * of three bytes, while Decode collects six bits per character, using a reverse table derived at
 * compile time from the same alphabet.
 */
#include "tls/foundation/TlBase64.h"

#include <algorithm>
#include <array>

namespace orv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks characters outside the alphabet. The table ends at 127, so larger bytes must be
// filtered out before the lookup.
constexpr std::array<int8_t, 128> MakeDecodeTable() {
  std::array<int8_t, 128> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 128> kDecode = MakeDecodeTable();

}  // namespace

TBytes TBase64::Encode(const TBytes& data) { return Encode(data, 0, static_cast<int32_t>(data.size())); }

TBytes TBase64::Encode(const TBytes& data, int32_t offset, int32_t count) {
  if (count <= 0) return {};
  const uint8_t* p = data.data() + offset;
  TBytes out;
  out.reserve(size_t(count + 2) / 3 * 4);
  int32_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out.push_back(uint8_t(kAlphabet[(v >> 18) & 63]));
    out.push_back(uint8_t(kAlphabet[(v >> 12) & 63]));
    out.push_back(uint8_t(kAlphabet[(v >> 6) & 63]));
    out.push_back(uint8_t(kAlphabet[v & 63]));
  }
  const int32_t rest = count - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, hence
    // "TQ==".
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    out.push_back(uint8_t(kAlphabet[(v >> 18) & 63]));
    out.push_back(uint8_t(kAlphabet[(v >> 12) & 63]));
    out.push_back(rest == 2 ? uint8_t(kAlphabet[(v >> 6) & 63]) : uint8_t('='));
    out.push_back(uint8_t('='));
  }
  return out;
}

TBytes TBase64::Decode(const TBytes& data) { return Decode(data, 0, static_cast<int32_t>(data.size())); }

TBytes TBase64::Decode(const TBytes& data, int32_t offset, int32_t count) {
  if (count <= 0) return {};
  // An estimate from the input length; skipped characters and padding yield less, and the final
  // resize trims it.
  TBytes out(size_t(count) * 3 / 4);
  size_t produced = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t c = data[size_t(offset + i)];
    if (c > 127) continue;
    const int8_t v = kDecode[c];
    if (v < 0) {
      if (c == '=') break;
      continue;
    }
    // Old bits need no masking: they shift out at the top, and the cast to uint8_t keeps the
    // wanted eight.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // A count below 4 rounds the size down; never write past it.
      if (produced < out.size()) out[produced] = uint8_t(acc >> bits);
      ++produced;
    }
  }
  out.resize(std::min(produced, out.size()));
  return out;
}

}  // namespace orv
