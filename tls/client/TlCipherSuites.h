// The tables that tie the TLS enumerations to algorithms and wire codes, and the
// look-ups over them. This unit holds the curve part: one row per named curve with its
// arithmetic class, field-element size, domain parameters, OID and SSH identifier.
// The cipher-suite rows (definitions, two-byte codes, names) and the named-group codes
// come with the protocol enumerations and join TCipherSuites then.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tls/crypto/TlECCryptography.h"

namespace orv {

// The curve-parameter table, indexed by TTlECName. The domain parameters are the
// published values of SEC 2 (and of RFC 7748 for x25519, whose curve class needs none).
extern const std::array<TTlECParameters, kECNameCount> ELLIPTICCURVESPARAMETERS;

class TCipherSuites {
public:
  // The row whose OID has the same length and compares equal ignoring ASCII case; none
  // raises ETlError seUnknownEllipticCurveId.
  [[nodiscard]] static TTlECName OIDToECName(std::string_view OID);
  // The same over the SSH identifiers ("nistp256", or the OID where a curve has no name).
  [[nodiscard]] static TTlECName SSHIdToECName(std::string_view Id);
  [[nodiscard]] static std::string ECNameToOID(TTlECName Name);
  [[nodiscard]] static std::string ECNameToSSHId(TTlECName Name);
};

}  // namespace orv
