// String helpers with Pascal's semantics on UTF-8 text. Case-insensitive operations fold
// ASCII letters only: bytes of multi-byte UTF-8 sequences are never changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

[[nodiscard]] constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
[[nodiscard]] constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

[[nodiscard]] std::string LowerCase(std::string_view s);
[[nodiscard]] std::string UpperCase(std::string_view s);
// <0, 0, >0 like CompareText: ASCII letters compared without case, other bytes as unsigned.
[[nodiscard]] int CompareText(std::string_view a, std::string_view b);
[[nodiscard]] bool SameText(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsText(std::string_view prefix, std::string_view s);
[[nodiscard]] bool EndsText(std::string_view suffix, std::string_view s);
[[nodiscard]] bool ContainsText(std::string_view s, std::string_view part);

// Trim, TrimLeft, TrimRight: remove the characters below "!" (controls and space).
[[nodiscard]] std::string_view Trim(std::string_view s);
[[nodiscard]] std::string_view TrimLeft(std::string_view s);
[[nodiscard]] std::string_view TrimRight(std::string_view s);

// An optional sign and decimal digits only, within the 32/64-bit range; anything else
// (spaces, hex, a lone sign, overflow) gives the default.
[[nodiscard]] int32_t StrToIntDef(std::string_view s, int32_t def);
[[nodiscard]] int64_t StrToInt64Def(std::string_view s, int64_t def);
// The same rule, reporting success instead of falling back.
[[nodiscard]] bool TryStrToInt64(std::string_view s, int64_t& value);

[[nodiscard]] std::vector<std::string> SplitString(std::string_view s, char separator);
[[nodiscard]] std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator);

// Hexadecimal digits of the bytes, two per byte.
[[nodiscard]] std::string BytesToHex(const uint8_t* data, size_t size, bool upper = false);

// s when it has at most maxBytes bytes, else its start of at most maxBytes, cut before a
// UTF-8 sequence, followed by an ellipsis (three bytes more).
[[nodiscard]] std::string Utf8Prefix(std::string_view s, size_t maxBytes);

// True when every byte of s is ASCII (below 0x80).
[[nodiscard]] bool IsAscii(std::string_view s);

// True when s is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view s);

}  // namespace orv
