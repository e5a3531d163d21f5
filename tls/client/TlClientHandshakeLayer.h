// The client side of the TLS handshake for TLS 1.0 to 1.3: the ClientHello, two explicit
// state machines (one for TLS 1.0 to 1.2, one for TLS 1.3) whose state names the message
// the client waits for and whose handler per state processes it and names the next state,
// the key exchange (RSA, DHE, ECDHE, TLS 1.3 key shares), the server's certificate and
// signatures, and the client's answering flights. Besides, ChangeCipherSpec, key updates,
// renegotiation and the installation of keys in the record layer; the reassembly of
// messages from records and the alerts are the base layer's.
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

// Where a TLS 1.0-1.2 handshake stands: what the client waits for next.
enum class TTls12ClientState : uint8_t {
  WaitServerHello,        // the answer to a ClientHello
  WaitServerCertificate,  // full handshake: Certificate (an anonymous suite: ServerKeyExchange)
  // A session was offered: the full handshake's Certificate (or an anonymous suite's
  // ServerKeyExchange), or the abbreviated handshake's NewSessionTicket or ChangeCipherSpec.
  WaitCertificateOrChangeCipherSpec,
  WaitServerKeyExchange,            // ServerKeyExchange, CertificateRequest or ServerHelloDone
  WaitCertificateRequest,           // CertificateRequest or ServerHelloDone
  WaitServerHelloDone,              //
  WaitChangeCipherSpec,             // the client's flight is out: NewSessionTicket or ChangeCipherSpec
  WaitChangeCipherSpecAfterTicket,  //
  WaitFinished,                     // after the server's ChangeCipherSpec
  Connected,                        // a HelloRequest starts a renegotiation
  Tls13,                            // the server chose TLS 1.3: its machine goes on
};

// Where a TLS 1.3 handshake stands: what the client waits for next.
enum class TTls13ClientState : uint8_t {
  WaitServerHello,          // after a HelloRetryRequest, or when a TLS 1.3 session is offered
  WaitEncryptedExtensions,  //
  WaitCertificateRequest,   // CertificateRequest or Certificate; Finished in a resumption
  WaitCertificate,          // after a CertificateRequest
  WaitCertificateVerify,    //
  WaitFinished,             //
  Connected,                // NewSessionTicket, KeyUpdate, and a CertificateRequest when offered
};

class TClientHandshakeLayer : public THandshakeLayer {
public:
  // The options must outlive the layer (they belong to the connection).
  TClientHandshakeLayer(TRecordLayer& recordLayer, TTlSecurityOptions& options);
  ~TClientHandshakeLayer() override;

  // The factory the record layer takes, for a connection with these options.
  [[nodiscard]] static THandshakeLayerClass Factory(TTlSecurityOptions& options);

  // Allowed while the TLS 1.0-1.2 machine waits for it (the server's flight is complete, or
  // the ServerHello of a resumed session came) and, in TLS 1.3, until the server's
  // Finished (the compatibility record, ignored).
  TTlSSLStatus ProcessChangeCipherSpec(TRecordMessage& record) override;
  void MakeClientHelloMessage() override;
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
  [[nodiscard]] TTls12ClientState GetTls12State() const { return FTls12State; }
  [[nodiscard]] TTls13ClientState GetTls13State() const { return FTls13State; }

  TTlSecurityOptions& Options;

protected:
  // Hands the message to the handler of the current state of the machine of the
  // negotiated version, which names the next state; a message the state does not wait
  // for ends with unexpected_message.
  void InternalProcessMessage(THandshakeMessage& message) override;
  void ReplyToMessage(TTlHandshakeType type) override;
  // no_renegotiation in answer to this client's renegotiation: the connection goes on
  // under its current keys.
  TTlSSLStatus ProcessWarningAlert(uint8_t description) override;

private:
  using S12 = TTls12ClientState;
  using S13 = TTls13ClientState;
  [[noreturn]] void UnexpectedMessage();
  // The handlers of the TLS 1.0-1.2 states.
  S12 Tls12WaitServerHello(THandshakeMessage& message);
  S12 Tls12WaitServerCertificate(THandshakeMessage& message);
  S12 Tls12WaitCertificateOrChangeCipherSpec(THandshakeMessage& message);
  S12 Tls12WaitServerKeyExchange(THandshakeMessage& message);
  S12 Tls12WaitCertificateRequest(THandshakeMessage& message);
  S12 Tls12WaitServerHelloDone(THandshakeMessage& message);
  S12 Tls12WaitChangeCipherSpec(THandshakeMessage& message);
  S12 Tls12WaitFinished(THandshakeMessage& message);
  S12 Tls12Connected(THandshakeMessage& message);
  // The handlers of the TLS 1.3 states.
  S13 Tls13WaitServerHello(THandshakeMessage& message);
  S13 Tls13WaitEncryptedExtensions(THandshakeMessage& message);
  S13 Tls13WaitCertificateRequest(THandshakeMessage& message);
  S13 Tls13WaitCertificate(THandshakeMessage& message);
  S13 Tls13WaitCertificateVerify(THandshakeMessage& message);
  S13 Tls13WaitFinished(THandshakeMessage& message);
  S13 Tls13Connected(THandshakeMessage& message);
  // Where a ServerHello leads below TLS 1.3; a ServerHello that chose TLS 1.3 hands over to
  // that machine.
  S12 AfterServerHello();
  void ProcessServerHelloDone(THandshakeMessage& message);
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
  bool ChangeCipherSpecSent = false;
  THandshakeMessage OutMessage;
  TTls12ClientState FTls12State = TTls12ClientState::WaitServerHello;
  TTls13ClientState FTls13State = TTls13ClientState::WaitServerHello;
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
