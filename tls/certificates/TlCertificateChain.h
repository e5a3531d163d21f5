// Link-by-link validation of a certificate chain into the set of findings, the limits
// that CA certificates set on what lies below them (path length, name constraints), the
// search for a path to a trusted root among several candidate issuers, and the table that
// turns each finding into the error code of the TLS stack. Validation never raises for a
// finding; a signature or key of an algorithm it does not support, a signature algorithm
// whose parameters cannot be read and an issuer key that cannot be read make the link fail
// to verify (and are faults of the path, PathFaults), while other errors of the
// certificate operations it calls (an undecodable name), a key beyond the accepted sizes
// and the end of the check's time propagate to the caller.
//
// The check of one certificate against its issuer is a class operation of the chain
// (VerifyCertificateChain(certificate, ...)) rather than a member of TTlCertificate, so
// the certificate class stays free of validation policy.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TTlCertificate;
class TTlCertPoliciesExtension;
class TTlKey;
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

// One possible issuer offered to the path search. Trusted: a certificate of a trust store,
// which ends a path whether or not it is self-signed. Distrusted: a certificate a trust store
// distrusts for TLS servers (TrustSettingsAllowServer), which ends a path too, as an untrusted
// one: nothing above it can make the path trusted.
struct TTlIssuerCandidate {
  TTlCertificate* Certificate = nullptr;
  bool Trusted = false;
  bool Distrusted = false;
};

// The candidate issuers of a certificate (those whose subject is its issuer name), best
// first. Certificates must outlive the search.
using TTlIssuerSource = std::function<std::vector<TTlIssuerCandidate>(TTlCertificate& certificate)>;

// Bounds of the path search, so that a server sending many certificates of one subject, or
// certificates that issue each other in a loop, cannot make a check slow.
struct TTlPathSearchLimits {
  int32_t MaxPathLength = 10;       // certificates in one path, leaf and root included
  int32_t MaxPathsValidated = 8;    // complete paths run through the chain walk
  int32_t MaxSignatureChecks = 48;  // over the whole search; the last candidate may pass it by one
  // The share of the check's work budget (TlWorkBudget.h) the search may take: its
  // signature checks weighted by their keys' cost (TTlKey::VerificationWork). A check
  // that does not fit is not made, and ends the search.
  double MaxWork = kTlMaxPathSearchWork;
};

// Why clients refuse a path whose links all verify (TTlCertificateChain::PathFaults).
enum class TTlPathFaultKind : uint8_t {
  pfNotValidNow,           // a certificate other than the leaf, the trust anchor included, outside its validity period
  pfIssuerCannotSign,      // an issuer whose key usage lacks keyCertSign
  pfNotForServers,         // the leaf, or one below the anchor, whose extended key usage does not allow TLS servers
  pfWeakSignature,         // a certificate below the trust anchor signed with MD2, MD4, MD5, SHA-1 or no hash
  pfKeyNotForServers,      // the leaf's key usage has none of digitalSignature, keyEncipherment and keyAgreement
  pfNotIssuedByNext,       // a certificate whose authority key identifier names another key than the next one's
  pfMalformed,             // a certificate that is malformed (TTlCertificateChain::MalformedReason)
  pfUnsupportedAlgorithm,  // a certificate signed with, or holding a key of, an algorithm the check cannot use
  pfBeyondIssuerLimits,    // a certificate outside the name constraints or path length its issuers set
  pfSignatureNotVerified,  // a certificate whose signature the next one's key does not verify (asked for only)
  pfDistrusted,            // a certificate whose trust settings deny it to TLS servers (a trust store's)
};

struct TTlPathFault {
  size_t Index;  // in the path, the leaf 0
  TTlPathFaultKind Kind;
};

// What a search did: the work it spent and what made it stop.
struct TTlPathSearchStats {
  int32_t PathsValidated = 0;
  int32_t SignatureChecks = 0;
  double Work = 0;
  bool LimitReached = false;
};

class TTlCertificateChain {
public:
  // certificates: leaf first, each followed by its issuer; the caller owns list and
  // certificates, and the list must not change during the walk. status is replaced: it
  // starts as {csUntrustedRoot}, which only a self-signed last certificate removes. After
  // the links, the limits each CA sets on the certificates below it are applied from the
  // top down: its path length and its name constraints (a violation, or constraints that
  // cannot be read or applied, add csInvalidBasicConstraints).
  static void VerifyChain(const TTlObtainCRLEvent& onObtainCRL, const std::vector<TTlCertificate*>& certificates,
                          TTlCertificateStatusSet& status);

  // Checks certificate against issuer (nullptr for the last certificate of the chain) and
  // adds findings to status; the only member it removes is csUntrustedRoot. Validity is
  // compared in UTC with the current UTC time.
  static void VerifyCertificateChain(TTlCertificate& certificate, const TTlObtainCRLEvent& onObtainCRL,
                                     TTlCertificate* issuer, TTlCertificateStatusSet& status);

  // Searches depth first, from leaf over the candidates that issuers offers, for a path
  // that ends in a trusted candidate and passes VerifyChain without findings. A candidate
  // is followed only when it may have issued the certificate (a CA whose key usage, if
  // any, allows certificate signing, whose key identifier the certificate's authority key
  // identifier does not contradict, and whose signature on it verifies); a failing path is
  // left for the next candidate. A distrusted candidate ends its path as a failing one,
  // whose status holds csUntrustedRoot. Returns true with path and status of the first
  // clean path, or else of the best failing path to a trusted root or a distrusted
  // certificate that was validated (one without serious findings and PathFaults before one
  // with them); false when no path reached either within the limits (path and status
  // unchanged). Errors of certificate operations on candidates count as failures and do not
  // escape. The search charges the current work budget, or a budget of its own share when
  // none is current.
  [[nodiscard]] static bool BuildPath(TTlCertificate& leaf, const TTlIssuerSource& issuers,
                                      const TTlObtainCRLEvent& onObtainCRL, std::vector<TTlCertificate*>& path,
                                      TTlCertificateStatusSet& status, const TTlPathSearchLimits& limits = {},
                                      TTlPathSearchStats* stats = nullptr);

  // Whether the subject's policies are allowed by the issuer's: false when either is
  // missing; true when the issuer lists anyPolicy or every subject policy is among the
  // issuer's.
  [[nodiscard]] static bool CheckPolicies(const TTlCertPoliciesExtension* subjectPolicies,
                                          const TTlCertPoliciesExtension* issuerPolicies);

  // Whether a certificate's extended key usage, if it has one (critical or not), lets it
  // serve a TLS server, or as an issuer (issuer set) issue for one: serverAuth among its
  // purposes, or anyExtendedKeyUsage for a leaf, or Netscape's Server Gated Crypto for an
  // issuer. Clients take an issuer's purposes as the list of what it may issue for, which
  // anyExtendedKeyUsage does not extend; Microsoft's Server Gated Crypto purpose alone is
  // taken by some clients only and does not count.
  [[nodiscard]] static bool ExtendedKeyUsageAllowsServer(TTlCertificate& certificate, bool issuer = false);

  // Whether a trust store's certificate may anchor a TLS server's chain by its trust settings
  // (TTlCertificate::GetTrustSettings), as OpenSSL's clients decide: not when serverAuth or
  // anyExtendedKeyUsage is among the rejected uses, nor when trusted uses are listed and
  // neither is among them, nor when the settings could not be read; a certificate without
  // settings may.
  [[nodiscard]] static bool TrustSettingsAllowServer(const TTlCertificate& certificate);

  // Whether the leaf's key usage, if it has one, lets its key serve a TLS server in some
  // key exchange: digitalSignature (signed key exchange), keyEncipherment (RSA key
  // transport) or keyAgreement (static Diffie-Hellman).
  [[nodiscard]] static bool KeyUsageAllowsServer(TTlCertificate& leaf);

  // The certificate's subject key identifier as lower-case hex; empty when it has none.
  // Undecodable extensions raise.
  [[nodiscard]] static std::string SubjectKeyId(TTlCertificate& certificate);

  // Whether the key identifiers let issuer be the issuer of certificate: false only when
  // both are present and differ, certificate's authority key identifier naming another
  // key than issuer's subject key identifier. Such a certificate is not the issuer,
  // whatever its name and whether or not its key happens to verify the signature.
  [[nodiscard]] static bool KeyIdentifiersAllow(TTlCertificate& certificate, TTlCertificate& issuer);

  // The faults of a path (leaf first; anchored: its last certificate is the trust anchor)
  // for which clients refuse it although its links verify, in path order: certificates
  // other than the leaf outside their validity period (the trust anchor included: a root
  // past its end vouches for nothing; the leaf's own period is reported apart), issuers
  // whose key usage lacks keyCertSign, the leaf (a lone self-signed one, its own anchor,
  // included) and the certificates below the anchor whose extended key usage does not
  // allow TLS servers, a leaf whose key usage does not, certificates below the anchor
  // with a weak signature hash, certificates whose key identifiers say that the
  // next one did not issue them, malformed certificates (anywhere on the path; a validity
  // time that does not parse leaves their period unjudged), certificates signed with an
  // algorithm the check does not support below the anchor and keys of one anywhere, the
  // first certificate from the top outside the name constraints or path length its issuers
  // set (or the CA whose constraints cannot be read), certificates whose trust settings deny
  // them to TLS servers (only a trust store's certificates carry any) and, with signatures
  // set, certificates whose signature the next one's key does not verify (verified again, out
  // of the current work budget: asked for when validation found a signature that fails). A
  // certificate that cannot be read otherwise gives no fault (validation reports it).
  [[nodiscard]] static std::vector<TTlPathFault> PathFaults(const std::vector<TTlCertificate*>& path, bool anchored,
                                                            bool signatures = false);

  // Why a certificate is malformed: its version INTEGER is written with redundant leading
  // octets (with or without extensions), it holds data its structure does not define or
  // writes an object identifier with a redundant octet (what the structure leaves open, and
  // extension values, are not looked into), its key's or signature's BIT STRING counts more
  // than 7 unused bits, its validity time does not parse ("its notAfter is not a valid
  // time"), its extensions are (TTlExtensions::Malformed), it holds extensions though its
  // version, read as the signed INTEGER it is, is 1, 2 or negative (a number above version
  // 3's is let pass), its signature leaves bits unused or its signature algorithm's
  // parameters are absent where the algorithm needs them or cannot be read (both looked at
  // only when signature is set, as for UnsupportedAlgorithm), or its key cannot be read;
  // empty when it is not.
  [[nodiscard]] static std::string MalformedReason(TTlCertificate& certificate, bool signature = true);

  // The algorithm of a certificate the check does not support, as "its signature
  // algorithm Ed448" or "its key algorithm Ed448"; the signature is looked at only when
  // signature is set. Empty when both are supported.
  [[nodiscard]] static std::string UnsupportedAlgorithm(TTlCertificate& certificate, bool signature);

  // The finding a signature algorithm gives: csForbiddenSignature for MD2, MD4, MD5 and
  // hashless algorithms other than Ed25519, csInsecureSignature for SHA-1, csValid else.
  [[nodiscard]] static TTlCertificateStatus SignatureHashFinding(TTlCertificate& certificate);
};

}  // namespace orv
