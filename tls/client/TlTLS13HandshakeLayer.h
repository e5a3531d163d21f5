// The TLS 1.3 protocol service (RFC 8446): the key schedule of section 7 (early,
// handshake and application secrets, resumption master secret, key updates), record keys
// from traffic secrets, the message_hash transcript after a HelloRetryRequest, Finished,
// the CertificateVerify content, NewSessionTicket and PSK binders; and HKDF-Expand
// (RFC 5869) as a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tls/client/TlLayers.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHashAlgorithm.h"

namespace orv {

// HKDF-Expand: T(i) = HMAC(PRK, T(i-1) || info || i), delivered as a stream. At most 255
// blocks can be produced.
class THMACDeriveKeyBytes {
public:
  // A nil class or an empty key: ETlError seInvalidInputArgs.
  THMACDeriveKeyBytes(THashAlgorithmClass hashClass, const TBytes& key, const TBytes& info);
  ~THMACDeriveKeyBytes();
  THMACDeriveKeyBytes(const THMACDeriveKeyBytes&) = delete;
  THMACDeriveKeyBytes& operator=(const THMACDeriveKeyBytes&) = delete;

  void Reset();
  // A negative count, or more than 255 blocks in all: ETlError seInvalidInputArgs.
  [[nodiscard]] TBytes GetBytes(int32_t count);

private:
  void NextBlock();

  std::unique_ptr<THMAC> FHMAC;
  TBytes FInfo;  // info followed by the counter byte
  TBytes FT;
  int32_t FPosition = 0;
};

class TTls13HandshakeProtocol : public THandshakeProtocolService {
public:
  TTls13HandshakeProtocol(THandshakeLayer& handshakeLayer, TTlSSLConnectionEnd entity);
  TTls13HandshakeProtocol(THandshakeProtocolService* oldService, TTlSSLConnectionEnd entity);
  ~TTls13HandshakeProtocol() override;

  // Replaces the transcript by a message_hash carrying the hash of the first ClientHello.
  void TranscriptClientHello1Hash() override;
  // Record keys from the traffic secrets; the suite's mode must be GCM (AES-GCM and
  // ChaCha20-Poly1305), else ETlError seInvalidInputArgs.
  [[nodiscard]] std::unique_ptr<TCipherSuite> InitializeCipherSuite(const TCipherDefinition& definition,
                                                                    TCipherPart part) override;
  void CreateClientHello1Hash() override;
  // An empty psk stands for Hash.length zero bytes; a given one also makes the binder keys.
  void MakeEarlySecret(const TBytes& psk) override;
  void MakeHandshakeTrafficSecret(const TBytes& sharedSecret) override;
  void MakeApplicationTrafficSecret() override;
  void MakeResumptionMasterSecret() override;
  void UpdateClientApplicationTrafficSecret() override;
  void UpdateServerApplicationTrafficSecret() override;
  void MakeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const TBytes& label) override {
    (void)preMasterSecret, (void)seed, (void)label;
  }
  using THandshakeProtocolService::MakeMasterSecret;
  void WriteFinishedMessage(THandshakeMessage& message) override;
  // count must be Hash.length (else alert decode_error, seInvalidMessage) and the bytes
  // must equal the expected verify_data (else alert decrypt_error,
  // seHashVerificationNotCorrespond).
  void VerifyFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) override;
  // Lifetime, age_add, nonce and ticket; the ticket's extensions are skipped. The session
  // keeps the resumption master secret.
  void ParseNewSessionTicketMessage(THandshakeMessage& message, TTlSSLSessionInfo& sessionInfo) override;
  // Fills the binder of a ClientHello whose pre_shared_key extension (one identity, one
  // binder) ends the message.
  void WriteBinderKey(THandshakeMessage& message, const TBytes& resumptionSecret, const TBytes& nonce) override;
  [[nodiscard]] std::unique_ptr<THashAlgorithm> CreateHMACHash() override;
  [[nodiscard]] TTlSSLProtocol GetProtocol() const override { return TTlSSLProtocol::spTls13; }
  // Keeps the certificate_request_context, the schemes of signature_algorithms and the
  // names of certificate_authorities (RFC 8446 section 4.3.2), which it returns (an empty
  // list without that extension). Malformed: alert decode_error, seInvalidMessage.
  [[nodiscard]] std::unique_ptr<TTlDistinguishedNameList> ParseCertificateRequestMessage(
      THandshakeMessage& message) override;
  // The request's context, then the certificate list with an empty extensions field per
  // certificate; nullptr: an empty context and an empty list.
  void WriteCertificateMessage(THandshakeMessage& message, const std::vector<TTlCertificate*>* list) override;
  // Signs the client CertificateVerify content with the scheme SelectClientScheme gives.
  void WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate) override;
  // The scheme the client signs with: the first of the request's schemes (server order)
  // among those the key can make in TLS 1.3 (RSA: RSA-PSS, with the rsa_pss_pss schemes when
  // the certificate's own signature is RSASSA-PSS; ECDSA: the scheme of the key's curve;
  // Ed25519); without a request list the first of those. None: alert
  // unsupported_certificate, seCertificateNotCorrespondToRequiredSignatureAlgorithms (or
  // seCannotSignData for a key that cannot sign in TLS 1.3 at all).
  [[nodiscard]] TTlSSLSignatureScheme SelectClientScheme(TTlCertificate& certificate);

  // SHA-384 when the suite's hash is SHA-384, else SHA-256.
  [[nodiscard]] THashAlgorithmClass GetHashAlgorithmClass() const;
  [[nodiscard]] int32_t GetHashSize() const { return GetHashAlgorithmClass().GetHashSize(); }
  [[nodiscard]] const TBytes& EmptyStrHash();
  [[nodiscard]] TBytes HKDFExtract(const TBytes& salt, const TBytes& ikm) const;
  [[nodiscard]] TBytes HKDFExpand(const TBytes& prk, const TBytes& info, int32_t length) const;
  // A context longer than 255 bytes: alert decode_error, seInvalidInputArgs.
  [[nodiscard]] TBytes HKDFExpandLabel(const TBytes& secret, std::string_view label, const TBytes& context,
                                       int32_t length) const;
  [[nodiscard]] TBytes DeriveSecret(const TBytes& secret, std::string_view label, const TBytes& messages) const;
  // The binder of a partial ClientHello: HMAC(binder finished key, Hash(partial)).
  [[nodiscard]] TBytes CalcBinderKey(const uint8_t* partialClientHello, int32_t count) const;
  // 64 spaces, "TLS 1.3, server CertificateVerify" (or client), 0, the transcript hash:
  // what a CertificateVerify signs.
  [[nodiscard]] TBytes CertificateVerifyContent(bool serverSignature);

  TBytes EmptyHash;
  TBytes ClientHello1Hash;
  TBytes Secret;
  TBytes BinderKey;
  TBytes BinderFinishedKey;
  TBytes ClientTrafficSecret;
  TBytes ServerTrafficSecret;
  TBytes ClientHandshakeTrafficSecret;
  TBytes ServerHandshakeTrafficSecret;
  TBytes ClientApplicationTrafficSecret;
  TBytes ServerApplicationTrafficSecret;
  TBytes ResumptionMasterSecret;
  TBytes ExpectedCertificateContext;
  TBytes CertificateRequestContext;
  // The signature_algorithms of the last CertificateRequest.
  std::vector<TTlSSLSignatureScheme> PeerSignatureSchemes;

private:
  [[nodiscard]] TBytes FinishedVerifyData(bool ownSide);
  [[nodiscard]] bool IsClient() const { return Entity == TTlSSLConnectionEnd::ceClient; }
};

}  // namespace orv
