// Link-by-link validation of a certificate chain into the set of findings, and the table
// that turns each finding into the error code of the TLS stack. Validation never raises
// for a finding; errors of the certificate operations it calls (an undecodable key,
// extension or name, an unsupported signature algorithm) propagate to the caller.
//
// The check of one certificate against its issuer is a class operation of the chain
// (VerifyCertificateChain(certificate, ...)) rather than a member of TTlCertificate, so
// the certificate class stays free of validation policy.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TTlCertificate;
class TTlCertPoliciesExtension;
class TTlGeneralNames;

// The error code of each finding, indexed by its ordinal; the message is the code's text.
extern const std::array<TTlErrorCode, 16> CERTIFICATE_STATUS_ERROR_CODE;

[[nodiscard]] inline TTlErrorCode CertificateStatusErrorCode(TTlCertificateStatus status) {
  return CERTIFICATE_STATUS_ERROR_CODE[static_cast<size_t>(status)];
}

// How validation would ask for a revocation list (sender, distribution point names, update
// flag, the list's DER). Revocation checking is never enabled here: an assigned event is
// accepted and not called, and the revocation findings are never set.
using TTlObtainCRLEvent =
    std::function<void(void* sender, const TTlGeneralNames* distributionPoints, bool update, TBytes& crl)>;

class TTlCertificateChain {
public:
  // certificates: leaf first, each followed by its issuer; the caller owns list and
  // certificates, and the list must not change during the walk. status is replaced: it
  // starts as {csUntrustedRoot}, which only a self-signed last certificate removes.
  static void VerifyChain(const TTlObtainCRLEvent& onObtainCRL, const std::vector<TTlCertificate*>& certificates,
                          TTlCertificateStatusSet& status);

  // Checks certificate against issuer (nullptr for the last certificate of the chain) and
  // adds findings to status; the only member it removes is csUntrustedRoot. Validity is
  // compared in UTC with the current UTC time.
  static void VerifyCertificateChain(TTlCertificate& certificate, const TTlObtainCRLEvent& onObtainCRL,
                                     TTlCertificate* issuer, TTlCertificateStatusSet& status);

  // Whether the subject's policies are allowed by the issuer's: false when either is
  // missing; true when the issuer lists anyPolicy or every subject policy is among the
  // issuer's.
  [[nodiscard]] static bool CheckPolicies(const TTlCertPoliciesExtension* subjectPolicies,
                                          const TTlCertPoliciesExtension* issuerPolicies);

  // The finding a signature algorithm gives: csForbiddenSignature for MD2, MD4, MD5 and
  // hashless algorithms other than Ed25519, csInsecureSignature for SHA-1, csValid else.
  [[nodiscard]] static TTlCertificateStatus SignatureHashFinding(TTlCertificate& certificate);
};

}  // namespace orv
