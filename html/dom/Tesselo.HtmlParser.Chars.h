// Character classes and appends shared by the HTML tokenizer and tree builder; private to
// the parser's own files.
#pragma once

#include <cstdint>
#include <string>

#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo::htmlparser {

constexpr int32_t EndOfInput = -1;

constexpr bool IsSpaceChar(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool IsAsciiUpper(int32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(int32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiAlpha(int32_t c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsAsciiDigit(int32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlnum(int32_t c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
constexpr bool IsHexDigit(int32_t c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Appends the UTF-8 form of a code point; negative values append nothing.
inline void AppendChar(std::string& s, int32_t c) {
  if (c >= 0 && c < 0x80) {
    s.push_back(char(c));
  } else if (c >= 0) {
    AppendUtf8Char(s, uint32_t(c));
  }
}

inline void AppendLowerChar(std::string& s, int32_t c) { AppendChar(s, IsAsciiUpper(c) ? c + 32 : c); }

}  // namespace orv::tesselo::htmlparser
