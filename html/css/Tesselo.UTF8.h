// Reading, stepping back over and appending UTF-8 characters. Positions are 1-based byte
// indexes; decoding is lenient (continuation bytes are not validated).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::tesselo {

// Decodes the character at Pos and advances Pos past it. 0 with Pos unchanged past the
// end; U+FFFD (one byte consumed) for a byte that cannot start a character; a sequence cut
// short by the end gives the bits gathered so far.
[[nodiscard]] uint32_t ReadUtf8Char(std::string_view S, int32_t& Pos);
// Moves Pos back to the first byte of the preceding character; nothing at Pos 1 or less.
void PrevUtf8Char(std::string_view S, int32_t& Pos);
// Appends the UTF-8 form of CodePoint; surrogates and values past U+10FFFF append nothing.
void AppendUtf8Char(std::string& S, uint32_t CodePoint);

}  // namespace orv::tesselo
