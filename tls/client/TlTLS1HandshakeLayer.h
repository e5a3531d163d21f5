// The pseudo-random functions of TLS 1.0/1.1 (RFC 2246, RFC 4346) and TLS 1.2 (RFC 5246)
// and the protocol services that use them: master secret (also in the extended form of
// RFC 7627), key block and Finished.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tls/client/TlLayers.h"
#include "tls/crypto/TlHMAC.h"
#include "tls/crypto/TlHashAlgorithm.h"

namespace orv {

// P_hash of RFC 2246 section 5, delivered as a stream: A(1) = HMAC(seed), each block is
// HMAC(A(i) || seed).
class TExpansionDeriveBytes {
public:
  // A nil class or an empty seed: ETlError seInvalidInputArgs.
  TExpansionDeriveBytes(THashAlgorithmClass hashClass, const TBytes& secret, const TBytes& seed);
  ~TExpansionDeriveBytes();
  TExpansionDeriveBytes(const TExpansionDeriveBytes&) = delete;
  TExpansionDeriveBytes& operator=(const TExpansionDeriveBytes&) = delete;

  void Initialize(THashAlgorithmClass hashClass, const TBytes& secret, const TBytes& seed);
  // Back to the first output byte.
  void Reset();
  // The next count bytes of the stream (negative: ETlError seInvalidInputArgs).
  [[nodiscard]] TBytes GetBytes(int32_t count);
  void GetBytes(uint8_t* out, int32_t count);

private:
  void NextBlock();

  std::unique_ptr<THMAC> FHMAC;
  int32_t FHashSize = 0;
  TBytes FSeed;
  TBytes FA;
  TBytes FBuffer;
  int32_t FPosition = 0;
};

// A PRF keyed with a secret over label || seed. Successive GetBytes calls continue the
// same output stream.
class TPseudoRandomDeriveBytes {
public:
  virtual ~TPseudoRandomDeriveBytes() = default;
  TPseudoRandomDeriveBytes(const TPseudoRandomDeriveBytes&) = delete;
  TPseudoRandomDeriveBytes& operator=(const TPseudoRandomDeriveBytes&) = delete;

  virtual void Initialize(const TBytes& secret, const TBytes& label, const TBytes& seed) = 0;
  // A negative count: ETlError seInvalidInputArgs.
  [[nodiscard]] virtual TBytes GetBytes(int32_t count) = 0;

  TTlHashAlgorithm HashAlgorithm;

protected:
  explicit TPseudoRandomDeriveBytes(TTlHashAlgorithm hashAlgorithm) : HashAlgorithm(hashAlgorithm) {}
};

// The TLS 1.0/1.1 PRF: P_MD5 over the first half of the secret xor P_SHA1 over the second
// (the halves share the middle byte of an odd-length secret).
class TPseudoRandomDeriveBytes1 : public TPseudoRandomDeriveBytes {
public:
  // An empty label: ETlError seInvalidInputArgs.
  TPseudoRandomDeriveBytes1(const TBytes& secret, const TBytes& label, const TBytes& seed,
                            TTlHashAlgorithm hashAlgorithm);
  void Initialize(const TBytes& secret, const TBytes& label, const TBytes& seed) override;
  [[nodiscard]] TBytes GetBytes(int32_t count) override;

private:
  std::unique_ptr<TExpansionDeriveBytes> FMD5;
  std::unique_ptr<TExpansionDeriveBytes> FSHA1;
};

// The TLS 1.2 PRF: P_SHA384 for suites whose hash is SHA-384, P_SHA256 for all others.
class TPseudoRandomDeriveBytes12 : public TPseudoRandomDeriveBytes {
public:
  TPseudoRandomDeriveBytes12(const TBytes& secret, const TBytes& label, const TBytes& seed,
                             TTlHashAlgorithm hashAlgorithm);
  void Initialize(const TBytes& secret, const TBytes& label, const TBytes& seed) override;
  [[nodiscard]] TBytes GetBytes(int32_t count) override;

private:
  std::unique_ptr<TExpansionDeriveBytes> FExpansion;
};

// Creates a PRF of one class (the class reference of a protocol service).
using TPseudoRandomDeriveBytesClass = std::unique_ptr<TPseudoRandomDeriveBytes> (*)(
    const TBytes& secret, const TBytes& label, const TBytes& seed, TTlHashAlgorithm hashAlgorithm);

class TTlsCustomHandshakeProtocol : public THandshakeProtocolService {
public:
  using THandshakeProtocolService::THandshakeProtocolService;
  using THandshakeProtocolService::MakeMasterSecret;

  // The first 48 bytes of the protocol's PRF over the premaster secret.
  void MakeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const TBytes& label) override;
  // Both directions from the key block: MAC keys (none in AEAD suites), write keys, IVs
  // (the 4-byte implicit nonce of AES-GCM, 12 bytes for ChaCha20-Poly1305, a block for
  // CBC, none for RC4). part is not used.
  [[nodiscard]] std::unique_ptr<TCipherSuite> InitializeCipherSuite(const TCipherDefinition& definition,
                                                                    TCipherPart part) override;
  // The 12 bytes of verify_data under the own label ("client finished" on a client).
  void WriteFinishedMessage(THandshakeMessage& message) override;
  // count must be 12 (else alert decode_error, seInvalidMessage); the bytes must equal the
  // peer's verify_data over the transcript so far (else alert decrypt_error,
  // seHashVerificationNotCorrespond).
  void VerifyFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) override;
  [[nodiscard]] virtual TPseudoRandomDeriveBytesClass GetPseudoRandomDeriveBytesClass() const = 0;

  // The key block: PRF(master secret, "key expansion", server random || client random).
  [[nodiscard]] TBytes KeyBlock(int32_t length);
  // The PRF hash for the session's suite.
  [[nodiscard]] TTlHashAlgorithm SuiteHash() const;

protected:
  [[nodiscard]] TBytes VerifyData(bool ownSide);
};

class TTls10HandshakeProtocol : public TTlsCustomHandshakeProtocol {
public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  // MD5 and SHA-1 side by side (36 bytes).
  [[nodiscard]] std::unique_ptr<THashAlgorithm> CreateHMACHash() override;
  [[nodiscard]] TTlSSLProtocol GetProtocol() const override { return TTlSSLProtocol::spTls1; }
  [[nodiscard]] TPseudoRandomDeriveBytesClass GetPseudoRandomDeriveBytesClass() const override;
};

class TTls11HandshakeProtocol : public TTls10HandshakeProtocol {
public:
  using TTls10HandshakeProtocol::TTls10HandshakeProtocol;
  [[nodiscard]] TTlSSLProtocol GetProtocol() const override { return TTlSSLProtocol::spTls11; }
};

class TTls12HandshakeProtocol : public TTlsCustomHandshakeProtocol {
public:
  using TTlsCustomHandshakeProtocol::TTlsCustomHandshakeProtocol;
  // SHA-384 for suites whose hash is SHA-384, SHA-256 for all others.
  [[nodiscard]] std::unique_ptr<THashAlgorithm> CreateHMACHash() override;
  [[nodiscard]] TTlSSLProtocol GetProtocol() const override { return TTlSSLProtocol::spTls12; }
  [[nodiscard]] TPseudoRandomDeriveBytesClass GetPseudoRandomDeriveBytesClass() const override;
  // The signature_algorithms of a CertificateRequest: unknown codes are dropped; an empty
  // result leaves PeerSignatureSchemes unchanged.
  void ReadSignatureAndHash(THandshakeMessage& message) override;
  // Signs the whole transcript with the first scheme of PeerSignatureSchemes that fits the
  // certificate's key and whose own-certificate padding (SCHEME_ALGORITHMS) is none or that
  // of the certificate's signature; none fits: alert unsupported_certificate,
  // seCertificateNotCorrespondToRequiredSignatureAlgorithms.
  void WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate) override;

  std::vector<TTlSSLSignatureScheme> PeerSignatureSchemes;
};

}  // namespace orv
