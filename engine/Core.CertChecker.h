// TCertChecker: one host's check through the TLS client, a handshake that never fails
// because of the certificate, with the chain and findings captured on the way; and the
// rules by which the outcome becomes a status.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.Host.h"
#include "tls/certificates/TlCertificateChain.h"
#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TTlCancellationToken;
class TTlCertificate;
class TTlStorage;
class TTlVioTcp;

// A fault of the validated chain for which clients refuse it (TTlCertificateChain::
// PathFaults), with what the user needs to find the certificate at fault.
struct TCertPathFault {
  TTlPathFaultKind Kind = TTlPathFaultKind::pfNotValidNow;
  std::string Subject;  // the certificate's display name
  // pfNotValidNow: "expired", "not yet valid" or "never valid", with the dates that say so;
  // pfWeakSignature: the algorithm's name; pfNotIssuedByNext, pfSignatureNotVerified: the
  // display name of the next certificate; pfMalformed: why it is malformed ("its notAfter is
  // not a valid time"); pfUnsupportedAlgorithm: "its signature algorithm Ed448";
  // pfDistrusted: "its trust settings cannot be read" when they could not, else empty.
  std::string Detail;
};

class TCertChecker {
public:
  // trustStore may be null; it is freed with the checker only when ownsTrustStore is set.
  TCertChecker(TTlStorage* trustStore, bool ownsTrustStore);
  ~TCertChecker();
  TCertChecker(const TCertChecker&) = delete;
  TCertChecker& operator=(const TCertChecker&) = delete;

  // Connection, handshake and certificate failures become results; only a failure while
  // the client is being set up raises. An address or port the host rule refuses (CheckHost:
  // what the host dialogs would refuse) is a result before anything else, Unreachable with
  // the reason (HostNotCheckedText): nothing is looked up or contacted. The certificates of
  // the trust store given and of the system's root store are read before the connect,
  // outside timeoutSeconds: a store that cannot serve them (ETlError) is the result, a TLS
  // error with its message, and the server is not contacted.
  [[nodiscard]] TCertCheckResult Check(const std::string& address, int32_t port, int32_t timeoutSeconds);
  // Ends the check now, from any thread, before or during Check: the look-up, connect or
  // handshake under way fails at once as a closed connection, and Check returns a result
  // that is not the host's (the caller drops it).
  void Cancel();

  // The client's validation event: keeps the chain, the findings, the faults of the chain
  // and the signature algorithms below its anchor, then empties the findings so that the
  // handshake goes on whatever they are.
  void HandleCertValidation(void* sender, TTlCertificate* remoteCertificate,
                            const std::vector<TTlCertificate*>& certificateList, TTlCertificateStatusSet& errors);

  // The displayed facts of a certificate (Info is cleared first).
  static void ExtractCertInfo(TTlCertificate* certificate, TCertificateInfo& info);
  static void ExtractChain(const std::vector<TTlCertificate*>& certificateList, TCertChain& chain);
  // The subject alternative names' values as comma text; empty without the extension.
  [[nodiscard]] static std::string ExtractSANs(TTlCertificate& certificate);
  // Appends the DNS names and IP addresses among the subject alternative names to
  // info.SANDNSNames and info.SANIPAddresses.
  static void ExtractHostNames(TTlCertificate& certificate, TCertificateInfo& info);

private:
  TTlStorage* FTrustStore;
  bool FOwnsTrustStore;
  bool FHasChain = false;
  TCertChain FChain;
  TTlCertificateStatusSet FErrors;
  std::vector<TCertPathFault> FPathFaults;
  std::vector<std::string> FIntermediateSignatures;
  // Cancel's reach into a running check: the connect's token, then the connection's
  // transport, whose close wakes a receive blocked on another thread.
  std::mutex FCancelLock;
  bool FCancelled = false;
  std::unique_ptr<TTlCancellationToken> FCancelToken;
  TTlVioTcp* FTransport = nullptr;
};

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
// the whole left-most label ("*.b.c" matches "a.b.c", not "b.c" or "x.a.b.c"), never
// directly under a public suffix of the ICANN section. A host written fully qualified
// (with an ending dot) is compared without it, and also matches the same name written
// fully qualified (not a wildcard so written); a name with an ending dot matches no host
// typed without one. Blanks around either are ignored; a pattern or host holding a
// control character matches nothing.
[[nodiscard]] bool WildcardMatch(std::string_view pattern, std::string_view host);
// The host against the certificate's names: an IP-address host only against IP-address
// SANs (octet by octet, IPv4 and IPv6); a name against DNS SANs; the common name only when
// the certificate has neither kind of SAN.
[[nodiscard]] bool MatchesHostName(const TCertificateInfo& info, std::string_view host);
// The validity period starts after now.
[[nodiscard]] bool IsNotYetValid(const TCertificateInfo& info);
// Expired; chain error (an untrusted root, a bad signature, bad basic constraints, a
// critical extension validation does not know, a leaf that is not valid yet, or a fault
// of the chain for which clients refuse it); mismatch; expiring within 30 days; else OK.
[[nodiscard]] TCertStatus DetermineStatus(const TCertificateInfo& info, const TTlCertificateStatusSet& errors,
                                          std::string_view host, const std::vector<TCertPathFault>& faults);
// What the faults are, for the check's error message: one sentence each naming the
// certificate at fault, joined by "; ".
[[nodiscard]] std::string PathFaultsText(const std::vector<TCertPathFault>& faults);
// The status of a check that failed with an exception other than a TLS error: unreachable
// when the message names a time-out, a failed connect, a refusal or an unreachable host.
[[nodiscard]] TCertStatus ClassifyConnectionFailure(std::string_view message);

}  // namespace orv
