// The TLS client's check of the server's certificate chain: ordering the certificates the
// server sent, completing the chain from the trust stores, validating it link by link,
// then the TLS findings of the leaf (host name, key purpose) and the application's
// validation event. Also the process-wide root storage over the system's CA bundle, which
// every chain check consults first.
//
// This belongs with the handshake layer's unit; it sits in a unit of its own so that the
// handshake layer and the chain check can change independently.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tls/certificates/TlCertificateChain.h"
#include "tls/certificates/TlCertificateStatus.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TTlCertificate;
class TTlStorage;
class TTlCryptoAPIStorage;

// The server-certificate validation event: sender, the leaf, the validated chain (leaf
// first) and the findings, which the handler may change.
using TTlRemoteCertificateValidationEvent =
    std::function<void(void* sender, TTlCertificate* remoteCertificate,
                       const std::vector<TTlCertificate*>& certificateList, TTlCertificateStatusSet& errors)>;

// What the chain check reads from a connection's security options.
struct TTlChainCheckOptions {
  // Order the received certificates by issuer (the handshake always sets it).
  bool ReorderChain = true;
  // The host the server must prove, a name or an IP literal; empty skips the name check.
  std::string ServerName;
  // An additional CA certificate that completes the chain instead of the stores.
  TTlCertificate* CACertificate = nullptr;
  // The application's storage, consulted after the system roots.
  TTlStorage* CAStorage = nullptr;
  bool TrustSelfSignedCertificate = false;
  TTlObtainCRLEvent OnObtainCRL;
  TTlRemoteCertificateValidationEvent OnServerCertificateValidation;
};

class TTlTLSCertificateChain {
public:
  // certificates: as received, leaf first; may be reordered, never freed. With ordering,
  // the chain is the first path to a trusted root that passes (searched within fixed
  // limits over the system roots, the certificates sent and the application's storage),
  // else the best failing one, else the certificates as ordered and completed from the
  // stores. An empty list: ETlError seCertificateNotExists. A leaf without
  // names for the host (no DNS or IP entry, no common name) fails the name check. Errors of the certificate
  // operations and of loading the root store propagate.
  [[nodiscard]] static TTlCertificateStatusSet VerifyChain(std::vector<TTlCertificate*>& certificates,
                                                           const TTlChainCheckOptions& options);

  // Host name against a DNS name of a certificate, by RFC 6125: equal label counts, labels
  // equal without regard to ASCII case, and "*" only as the whole left-most label of the
  // name, standing for exactly one non-empty label. No other character is special; a name
  // holding a control character matches nothing. An identity written fully qualified (with
  // an ending dot) is compared without it, and matches a name so written (not a wildcard)
  // as well; a name with an ending dot matches no other identity.
  [[nodiscard]] static bool MatchesDomainName(std::string_view identity, std::string_view name);

  // The issuer of certificate in storage: among the certificates whose subject equals its
  // issuer name, the first whose signature on it verifies, trying those whose key
  // identifier matches first and currently valid ones before expired ones; when none
  // verifies, the best of them; nullptr when none has that subject.
  [[nodiscard]] static TTlCertificate* FindIssuer(TTlCertificate& certificate, TTlStorage& storage);
};

// The 4 or 16 octets of an IPv4 or IPv6 literal (an IPv6 one may stand in brackets); empty
// for anything else, such as a host name.
[[nodiscard]] TBytes IPLiteralOctets(std::string_view text);
// The octets of an iPAddress general name from its value text (hexadecimal pairs, blanks
// or colons between them); empty when the text is malformed.
[[nodiscard]] TBytes IPAddressNameOctets(std::string_view value);

// The process-wide root storage: created once (a second call does nothing), freed by
// FreeCryptoAPIStorages. GetGlobalRootStorage creates it when it does not exist yet.
void CreateCryptoAPIStorages();
void FreeCryptoAPIStorages();
[[nodiscard]] TTlCryptoAPIStorage& GetGlobalRootStorage();

}  // namespace orv
