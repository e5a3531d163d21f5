// The client side of the TLS handshake for TLS 1.0 to 1.3: the ClientHello, the checks of
// every server message against the state and the protocol, the key exchange (RSA, DHE,
// ECDHE, TLS 1.3 key shares), the server's certificate and signatures, and the client's
// answering flights. Besides, the side-independent duties of the handshake layer:
// reassembly of handshake messages from records, ChangeCipherSpec, alerts, key updates,
// shutdown and the installation of keys in the record layer.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "tls/certificates/TlCertificateStatus.h"
#include "tls/client/TlLayers.h"
#include "tls/client/TlSSLExtensions.h"

namespace orv {

class TTlCertificate;
class TTlKey;
class TBigInteger;
class TTlCustomECPoint;

class TClientHandshakeLayer : public THandshakeLayer {
public:
  // The options must outlive the layer (they belong to the connection).
  TClientHandshakeLayer(TRecordLayer& recordLayer, TTlSecurityOptions& options);
  ~TClientHandshakeLayer() override;

  // The factory the record layer takes, for a connection with these options.
  [[nodiscard]] static THandshakeLayerClass Factory(TTlSecurityOptions& options);

  TTlSSLStatus ProcessMessage(TRecordMessage& record) override;
  TTlSSLStatus ProcessChangeCipherSpec(TRecordMessage& record) override;
  TTlSSLStatus ProcessAlert(TRecordMessage& record) override;
  void MakeClientHelloMessage() override;
  void MakeShutdownMessage() override;
  void MakeRenegotiateMessage() override;
  [[nodiscard]] bool IsSessionTicketNegotiated() const override;

  void CheckAndChangeProtocol(TTlSSLProtocol protocol);
  void InitializeCiphers(TCipherPart part);
  void MakeChangeCipherSpec();
  void MakeFinishedMessage();
  void MakeKeyUpdateMessage(TTlKeyUpdateRequest request);
  // Starts a renegotiation below TLS 1.3: a new full handshake under the current keys,
  // bound to the previous one by renegotiation_info. Nothing while negotiating, and
  // nothing unless the server confirmed secure renegotiation (RFC 5746).
  void MakeHelloRequestMessage();
  // The last host name of the offered server_name extension.
  [[nodiscard]] std::string GetIdentityDNSName() const;
  // The findings of the chain check for the certificates as received (leaf first).
  void VerifyCertificate(std::vector<TTlCertificate*>& list, TTlCertificateStatusSet& status);

  [[nodiscard]] TTlCertificate* GetRemoteCertificate() const { return RemoteCertificate.get(); }
  // TLS 1.3 and the offered ClientHello extensions hold post_handshake_auth.
  [[nodiscard]] bool IsRequiredPostHandshakeAuth() const;
  // The first certificate to send when asked, or nullptr.
  [[nodiscard]] TTlCertificate* GetOwnCertificate() const;
  // The certificates (leaf first) chosen for the last certificate request; they belong to
  // whoever handed them over (the client's storage).
  [[nodiscard]] const std::vector<TTlCertificate*>& GetOwnCertificates() const { return OwnCertificates; }
  // Under the state lock, as the shutdown states are set (a background receive sets them).
  [[nodiscard]] TTlHandshakeType GetLastMessageType() const {
    std::lock_guard lock(StateLock);
    return LastMessageType;
  }

  TTlSecurityOptions& Options;

private:
  void InternalProcessMessage(THandshakeMessage& message);
  void ReplyToMessage(TTlHandshakeType type);
  void ProcessHelloRequest(THandshakeMessage& message);
  void ProcessServerHello(THandshakeMessage& message);
  void CheckServerExtensions(bool encryptedExtensions);
  void ProcessEncryptedExtensions(THandshakeMessage& message);
  void ProcessCertificate(THandshakeMessage& message);
  void ProcessCertificateVerify(THandshakeMessage& message);
  void ProcessCertificateRequest(THandshakeMessage& message);
  void ProcessServerKeyExchange(THandshakeMessage& message);
  void ProcessFinished(THandshakeMessage& message);
  void ProcessNewSessionTicket(THandshakeMessage& message);
  void ProcessKeyUpdate(THandshakeMessage& message);
  void ResponseServerHelloDone();
  void ResponseFinished();
  void MakeAuthenticationMessages();
  void ResponsePostHandshakeCertificateRequest();
  // The own Certificate message (and CertificateVerify with the first certificate when
  // there is one), as a certificate request asked for.
  void MakeClientAuthenticationMessages();
  void MakeClientKeyExchangeMessage();
  void SetEllipticCurvesExtension();
  // Offers a stored TLS 1.3 ticket: psk_key_exchange_modes and pre_shared_key.
  void SetNewSessionTicketExtension(const TTlNewSessionTicket& ticket);
  void PrepareKeyShares();
  void ProcessKeyShares();
  // Checks a signature over content made with the server certificate's key. A scheme the
  // key does not fit (algorithm, Ed25519 or ECDSA, and in TLS 1.3 the curve) ends with
  // decrypt_error, as does a signature that does not verify (seHashVerificationNotCorrespond).
  void VerifyServerSignature(const TBytes& content, TTlSSLSignatureScheme scheme, const TBytes& signature,
                             bool legacyRsa);
  void ClearKeyExchangeInfo();
  void QueueHandshake(THandshakeMessage& message, bool transcript = true);

  std::unique_ptr<TCipherSuite> PendingCipherSuite;
  mutable TCriticalSection StateLock;
  TBytes Fragment;
  int32_t FragmentLength = 0;
  bool ChangeCipherSpecSent = false;
  THandshakeMessage OutMessage;
  TTlHandshakeType LastMessageType = TTlHandshakeType::htUnknown;
  std::unique_ptr<TTlCertificate> RemoteCertificate;
  bool Resuming = false;
  bool FinishedSent = false;
  bool SessionResumed = false;
  bool KeyUpdateRequested = false;
  bool HelloRetryRequested = false;
  // The server declined a renegotiation this client asked for; it is not asked again.
  bool RenegotiationDeclined = false;
  bool ClientCertificateRequested = false;
  std::vector<TTlCertificate*> OwnCertificates;
  // The transcript length at the end of a TLS 1.3 handshake: every post-handshake
  // authentication adds its messages to this context and is cut back to it afterwards.
  int32_t PostHandshakeTranscriptLength = -1;
  bool MaxFragmentSeen = false;
  bool RecordSizeLimitSeen = false;

  std::unique_ptr<TBigInteger> DHPrime;
  std::unique_ptr<TBigInteger> DHGenerator;
  std::unique_ptr<TBigInteger> DHServerPublic;
  std::unique_ptr<TTlKey> ECKey;
  std::unique_ptr<TTlCustomECPoint> ECServerPoint;
};

}  // namespace orv
