// Host names and addresses as the host-name check and the name constraints see them: the
// address a host names in numeric form, the one canonical text of an address, and whether
// a domain is a public suffix. Both the TLS chain check and the monitoring engine's check
// decide with these, so that what one accepts the other accepts, and the name constraints
// cover every name either may accept.
#pragma once

#include <string>
#include <string_view>

#include "tls/foundation/TlTypes.h"

namespace orv {

// Whether text holds a control character (U+0000-U+001F or U+007F). A certificate name
// holding one names no host: a NUL above all is how a name is made to read one way to the
// authority that checked it and another way to a client.
[[nodiscard]] bool HoldsControlCharacter(std::string_view text);

// The 4 or 16 octets of the address a host names in any numeric form the system's
// resolver connects to: IPv4 as one to four parts in decimal, octal (leading 0) or
// hexadecimal (0x), IPv6 in any RFC 4291 form, either optionally in brackets. Empty for a
// host name.
[[nodiscard]] TBytes HostAddressOctets(std::string_view host);

// The canonical text of an address (4 or 16 octets): dotted decimal without leading zeros,
// or IPv6 as RFC 5952 writes it (lower case, no leading zeros, the longest run of two or
// more zero groups as "::"). Empty for any other length.
[[nodiscard]] std::string CanonicalAddressText(const TBytes& octets);

// The octets of the address whose canonical text text is, exactly; empty for any other
// text, other spellings of an address included (leading zeros, hexadecimal, upper case,
// uncompressed zeros).
[[nodiscard]] TBytes CanonicalAddressOctets(std::string_view text);

// Whether a domain (ASCII, any case, an ending dot ignored) is a public suffix of the ICANN
// section of the system's public suffix list (libpsl): listed suffixes such as com or
// co.uk, their wildcard rules and exceptions, and any single unlisted label. Names under
// which anyone may register a domain, so that no certificate name may stand for all of
// them. Suffixes of the private section (github.io) are not: their owner controls what
// lies below them.
[[nodiscard]] bool IsICANNPublicSuffix(std::string_view domain);

}  // namespace orv
