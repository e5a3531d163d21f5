// The findings of certificate-chain validation, shared by chain validation, the TLS
// client and the monitoring engine. Ordinals are fixed: a set's 16-bit value is bit n for
// the member of ordinal n.
#pragma once

#include <cstdint>

#include "base/Base.Sets.h"

namespace orv {

enum class TTlCertificateStatus : uint8_t {
  csValid = 0,  // no finding; never added to a set
  csOtherError,
  csExpired,
  csInsecureSignature,
  csForbiddenSignature,
  csInvalidPolicies,
  csUnknownCriticalExtension,
  csCRLNotFound,
  csCRLIsNotValid,
  csCertificateIsRevoked,
  csInvalidBasicConstraints,
  csInvalidKeyUsage,
  csIssuerNotEqualSubject,
  csInvalidSubjectName,
  csUntrustedRoot,
  csInvalidSignature,
};

using TTlCertificateStatusSet = TSet<TTlCertificateStatus, 16>;

}  // namespace orv
