#include "html/css/Tesselo.UTF8.h"

#include <algorithm>

namespace orv::tesselo {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

uint32_t ReadUtf8Char(std::string_view S, int32_t& Pos) {
  if (Pos < 1 || size_t(Pos) > S.size()) return 0;
  const auto lead = uint8_t(S[size_t(Pos - 1)]);
  ++Pos;
  if (lead < 0x80) return lead;
  // The lead byte fixes the number of continuation bytes and the range the first of them
  // must lie in; the range excludes overlong forms, surrogates and values past U+10FFFF.
  int follow;
  uint32_t cp;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < follow; ++i) {
    // A byte that cannot continue the sequence ends it without being consumed: it starts
    // the next character.
    if (size_t(Pos) > S.size()) return kReplacement;
    const auto b = uint8_t(S[size_t(Pos - 1)]);
    if (b < lower || b > upper) return kReplacement;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++Pos;
  }
  return cp;
}

void PrevUtf8Char(std::string_view S, int32_t& Pos) {
  if (Pos <= 1) return;
  const int32_t end = std::min<int32_t>(Pos, int32_t(S.size()) + 1);
  // The character before Pos is the one whose decoding, from a lead byte at most four bytes
  // back, ends exactly at Pos; a stray byte is a character of its own.
  for (int32_t start = end - 1; start >= 1 && start >= end - 4; --start) {
    const auto b = uint8_t(S[size_t(start - 1)]);
    if (b >= 0x80 && b <= 0xBF) continue;
    int32_t p = start;
    (void)ReadUtf8Char(S, p);
    if (p == end) {
      Pos = start;
      return;
    }
    break;
  }
  Pos = end - 1;
}

void AppendUtf8Char(std::string& S, uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    S.push_back(char(CodePoint));
  } else if (CodePoint < 0x800) {
    S.push_back(char(0xC0 | (CodePoint >> 6)));
    S.push_back(char(0x80 | (CodePoint & 0x3F)));
  } else if (CodePoint < 0x10000) {
    if (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) return;
    S.push_back(char(0xE0 | (CodePoint >> 12)));
    S.push_back(char(0x80 | ((CodePoint >> 6) & 0x3F)));
    S.push_back(char(0x80 | (CodePoint & 0x3F)));
  } else if (CodePoint <= 0x10FFFF) {
    S.push_back(char(0xF0 | (CodePoint >> 18)));
    S.push_back(char(0x80 | ((CodePoint >> 12) & 0x3F)));
    S.push_back(char(0x80 | ((CodePoint >> 6) & 0x3F)));
    S.push_back(char(0x80 | (CodePoint & 0x3F)));
  }
}

std::string ToValidUtf8(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  int32_t pos = 1;
  while (size_t(pos) <= S.size()) {
    const auto b = uint8_t(S[size_t(pos - 1)]);
    if (b < 0x80) {
      out.push_back(char(b));
      ++pos;
      continue;
    }
    const int32_t start = pos;
    const uint32_t c = ReadUtf8Char(S, pos);
    if (c == kReplacement) AppendUtf8Char(out, c);
    else out.append(S.substr(size_t(start - 1), size_t(pos - start)));
  }
  return out;
}

}  // namespace orv::tesselo
