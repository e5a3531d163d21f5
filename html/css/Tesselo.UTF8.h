// Reading, stepping back over and appending UTF-8 characters. Positions are 1-based byte
// indexes. Decoding follows the WHATWG Encoding standard's UTF-8 decoder: an invalid or
// truncated sequence is one U+FFFD, and the next character starts at the first byte that
// could not continue it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::tesselo {

// Decodes the character at Pos and advances Pos past it. 0 with Pos unchanged past the
// end; U+FFFD for a byte that cannot start a character (one byte consumed) and for a
// sequence that is cut short or broken (Pos stops at the byte that broke it).
[[nodiscard]] uint32_t ReadUtf8Char(std::string_view S, int32_t& Pos);
// Moves Pos back to the first byte of the character before it, as ReadUtf8Char reads the
// text; nothing at Pos 1 or less.
void PrevUtf8Char(std::string_view S, int32_t& Pos);
// Appends the UTF-8 form of CodePoint; surrogates and values past U+10FFFF append nothing.
void AppendUtf8Char(std::string& S, uint32_t CodePoint);
// S with every invalid or truncated sequence replaced by U+FFFD as ReadUtf8Char reads it;
// valid UTF-8 comes back unchanged.
[[nodiscard]] std::string ToValidUtf8(std::string_view S);

}  // namespace orv::tesselo
