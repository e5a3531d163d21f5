// How the string values of name attributes compare, so that an issuer name finds the
// subject of the certificate that issued it however each was encoded: values of any of the
// character string types are the same when their characters are the same after the string
// preparation of RFC 4518 (RFC 5280 section 7.1), as far as the clients that check
// servers apply it:
// - transcoding: UTF8String from UTF-8, BMPString from UCS-2 and UniversalString from
//   UCS-4 (big-endian), PrintableString, IA5String, VisibleString and TeletexString octet
//   for octet as Latin-1 (the reading clients give TeletexString);
// - mapping: TAB, LF, VT, FF and CR to SPACE, ASCII letters to lower case;
// - insignificant space handling: leading and trailing spaces removed, every inner run of
//   spaces one space.
// Case folding beyond ASCII, the characters RFC 4518 maps to nothing, NFKC normalisation
// and the prohibited characters are left out: the clients compare names without them, so
// names they keep apart stay apart here, and a chain they refuse for its names is never
// accepted. Any other value type, and a value that is no valid encoding of its type,
// equals only the same type with the same octets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tls/certificates/TlASN1.h"

namespace orv {

// The universal tag number of a string data type that is compared by its characters
// (UTF8String 12, PrintableString 19, TeletexString 20, IA5String 22, VisibleString 26,
// UniversalString 28, BMPString 30); 0 for any other type.
[[nodiscard]] uint8_t DirectoryStringTag(TTlASN1DataType type);

// The characters of a value (its content octets; tag its universal tag number) as they
// compare, in UTF-8; nullopt when the tag is no string type compared by its characters or
// the octets are no valid encoding of it.
[[nodiscard]] std::optional<std::string> PrepareDirectoryString(uint8_t tag, std::span<const uint8_t> content);

// Whether two string values (each its universal tag and content octets) are the same: the
// same tag and octets, or both prepared and equal. A tag of 0 (DirectoryStringTag of
// another type) matches nothing.
[[nodiscard]] bool DirectoryValuesMatch(uint8_t tagA, std::span<const uint8_t> a, uint8_t tagB,
                                        std::span<const uint8_t> b);

}  // namespace orv
