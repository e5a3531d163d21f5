// Small string helpers of the HTML engine. Strings are UTF-8 byte strings, positions are
// 1-based byte indexes, and case folding touches ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::tesselo {

// Removes every leading and trailing byte that occurs in Chars.
[[nodiscard]] std::string TesseloTrim(std::string_view S, std::string_view Chars);
// S with 'A' to 'Z' folded to lower case; S is returned as it came when there is nothing
// to fold (pass an rvalue to avoid the copy).
[[nodiscard]] std::string TesseloLowerCase(std::string S);
[[nodiscard]] constexpr int32_t TesseloToLower(int32_t C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; }
// Same length and equal bytes after folding both sides.
[[nodiscard]] bool TesseloEqualI(std::string_view A, std::string_view B);
// Same length and equal bytes after folding S only: Lower must already be lower case.
[[nodiscard]] bool TesseloStrEqualNoCase(std::string_view S, std::string_view Lower);
// Sub occurs in S at byte Pos (case-sensitive); a Pos below 1 counts from the end.
[[nodiscard]] bool TesseloMatch(std::string_view S, int32_t Pos, std::string_view Sub);
// The 0-based index of the first item of List (split at Delim) equal to Value; Default
// when none is, or when Value or List is empty.
[[nodiscard]] int32_t TesseloValueIndex(std::string_view Value, std::string_view List, int32_t Default, char Delim);
[[nodiscard]] bool TesseloValueInList(std::string_view Value, std::string_view List, char Delim);
// Appends the tokens of S to Tokens. Bytes of Delims separate and are dropped, bytes of
// KeepDelims separate and are added as one-byte items, bytes of Quotes protect a stretch
// up to the same byte (or the matching bracket for "(", "[", "{"). Empty items are skipped.
void TesseloSplitString(std::string_view S, std::vector<std::string>& Tokens, std::string_view Delims,
                        std::string_view KeepDelims, std::string_view Quotes);

}  // namespace orv::tesselo
