// The rules by which one host's check becomes a status: names of protocols and key
// algorithms, the certificate's names against the host, and the status decision.
// TCertChecker itself, which drives the TLS client, joins these rules once the client is
// part of the build; until then the worker is given its check function from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.Host.h"
#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// "SSL 3.0", "TLS 1.0" ... "TLS 1.3"; empty for any other value.
[[nodiscard]] std::string ProtocolToStr(TTlSSLProtocol protocol);
// "DSA", "RSA", "EC"; empty for any other value.
[[nodiscard]] std::string KeyAlgorithmToStr(TTlAsymmetricAlgorithm algorithm);

// Comma text: items joined by "," without spaces; an item holding a character below "!",
// a double quote or a comma is quoted, with its quotes doubled.
[[nodiscard]] std::string JoinCommaText(const std::vector<std::string>& items);
// The reverse, where unquoted blanks also separate items; items are trimmed.
[[nodiscard]] std::vector<std::string> SplitCommaText(std::string_view text);

// One certificate name against the host: exact (ASCII case ignored) or a wildcard that is
// the whole left-most label ("*.b.c" matches "a.b.c", not "b.c" or "x.a.b.c").
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view host);
// The host against the certificate's names: an IP-address host only against IP-address
// SANs (byte-wise); a name against DNS SANs; the common name only when the certificate has
// neither kind of SAN.
[[nodiscard]] bool MatchesHostName(const TCertificateInfo& info, std::string_view host);
// The validity period starts after now.
[[nodiscard]] bool IsNotYetValid(const TCertificateInfo& info);
// Expired; chain error (an untrusted root, a bad signature or bad basic constraints, or a
// certificate that is not valid yet); mismatch; expiring within 30 days; else OK.
[[nodiscard]] TCertStatus DetermineStatus(const TCertificateInfo& info, const TTlCertificateStatusSet& errors,
                                          std::string_view host);
// The status of a check that failed with an exception other than a TLS error: unreachable
// when the message names a time-out, a failed connect, a refusal or an unreachable host.
[[nodiscard]] TCertStatus ClassifyConnectionFailure(std::string_view message);

}  // namespace orv
