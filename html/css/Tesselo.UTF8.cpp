#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo {

uint32_t ReadUtf8Char(std::string_view S, int32_t& Pos) {
  if (Pos < 1 || size_t(Pos) > S.size()) return 0;
  const auto lead = uint8_t(S[size_t(Pos - 1)]);
  ++Pos;
  if (lead < 0x80) return lead;
  int follow;
  uint32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    follow = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    follow = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    follow = 3;
    cp = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int i = 0; i < follow; ++i) {
    cp <<= 6;
    if (size_t(Pos) <= S.size()) {
      cp |= uint8_t(S[size_t(Pos - 1)]) & 0x3F;
      ++Pos;
    }
  }
  return cp;
}

void PrevUtf8Char(std::string_view S, int32_t& Pos) {
  while (Pos > 1) {
    --Pos;
    if (size_t(Pos) > S.size()) continue;
    const auto b = uint8_t(S[size_t(Pos - 1)]);
    if (b < 0x80 || b > 0xBF) return;
  }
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

}  // namespace orv::tesselo
