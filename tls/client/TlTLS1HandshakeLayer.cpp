/*
 * Derives secrets, record keys and Finished values for TLS before 1.3, and signs the TLS 1.2
 * client certificate proof. An HMAC expansion stream sits at the bottom; the TLS 1.0 PRF XORs two
 * such streams, while the TLS 1.2 PRF is a single one. The shared handshake class gets its PRF
 * from a factory function that each version class returns, so the master secret, key block and
 * Finished code is written once. The order matters: the cipher suite and both randoms must be
 * known before the master secret is made, and the key block and Finished values are then derived
 * from that secret.
 */
#include "tls/client/TlTLS1HandshakeLayer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlHash.h"
#include "tls/crypto/TlMD5SHA1CSP.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {

// The terminating zero of a literal is not part of the view, so it never enters the PRF input;
// including it would change the derived bytes.
TBytes Label(std::string_view text) { return TBytes(text.begin(), text.end()); }

constexpr int32_t kVerifyDataLength = 12;
constexpr int32_t kMasterSecretLength = 48;

// Zeroes before clearing, because clear() only resets the size and would leave the old bytes in
// the heap block.
void Wipe(TBytes& bytes) {
  SecureZero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace

// ---- TExpansionDeriveBytes -----------------------------------------------------------------

TExpansionDeriveBytes::TExpansionDeriveBytes(THashAlgorithmClass hashClass, const TBytes& secret,
                                             const TBytes& seed) {
  Initialize(hashClass, secret, seed);
}

TExpansionDeriveBytes::~TExpansionDeriveBytes() {
  SecureZero(FSeed.data(), FSeed.size());
  SecureZero(FBuffer.data(), FBuffer.size());
  SecureZero(FA.data(), FA.size());
}

// An empty seed is refused before any member changes; an empty secret passes this check. Reset
// comes last because it needs both the keyed HMAC and the new seed.
void TExpansionDeriveBytes::Initialize(THashAlgorithmClass hashClass, const TBytes& secret, const TBytes& seed) {
  if (!hashClass || seed.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  FHMAC = std::make_unique<THMAC>(hashClass, secret);
  FHashSize = FHMAC->HashSize();
  // Assigning may reallocate and free the old storage, so the old seed is zeroed first.
  SecureZero(FSeed.data(), FSeed.size());
  FSeed = seed;
  Reset();
}

// Computes A(1) = HMAC(secret, seed) and loads the first output block, so reading starts again at
// byte 0 of the stream.
void TExpansionDeriveBytes::Reset() {
  FA = FHMAC->ComputeHash(FSeed);
  NextBlock();
}

// Output block i is HMAC(secret, A(i) || seed). FA is advanced to A(i+1) = HMAC(secret, A(i)) only
// after A(i) has been used; swapping the two steps would skip a block and break agreement with the
// peer.
void TExpansionDeriveBytes::NextBlock() {
  FHMAC->Initialize();
  FHMAC->TransformBlock(FA.data(), static_cast<int32_t>(FA.size()));
  FHMAC->TransformFinalBlock(FSeed.data(), static_cast<int32_t>(FSeed.size()));
  SecureZero(FBuffer.data(), FBuffer.size());
  FBuffer = FHMAC->Hash();
  FHMAC->Initialize();
  FA = FHMAC->ComputeHash(FA);
  FPosition = 0;
}

void TExpansionDeriveBytes::GetBytes(uint8_t* out, int32_t count) {
  if (count < 0) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  while (count > 0) {
    // A new block is made only when more bytes are really needed. With a 32-byte hash, a request
    // for 48 takes 32 bytes, then 16 of the next block, and leaves FPosition at 16, where the next
    // call continues.
    if (FPosition == FHashSize) NextBlock();
    const int32_t n = std::min(count, FHashSize - FPosition);
    std::memcpy(out, FBuffer.data() + FPosition, static_cast<size_t>(n));
    out += n;
    FPosition += n;
    count -= n;
  }
}

TBytes TExpansionDeriveBytes::GetBytes(int32_t count) {
  if (count < 0) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TBytes result(static_cast<size_t>(count));
  GetBytes(result.data(), count);
  return result;
}

// ---- PRFs --------------------------------------------------------------------------------

TPseudoRandomDeriveBytes1::TPseudoRandomDeriveBytes1(const TBytes& secret, const TBytes& label, const TBytes& seed,
                                                     TTlHashAlgorithm hashAlgorithm)
    : TPseudoRandomDeriveBytes(hashAlgorithm) {
  TPseudoRandomDeriveBytes1::Initialize(secret, label, seed);
}

// The hash algorithm given to the constructor plays no part here: the pair is always MD5 and
// SHA-1.
void TPseudoRandomDeriveBytes1::Initialize(const TBytes& secret, const TBytes& label, const TBytes& seed) {
  if (label.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TBytes labelAndSeed = label;
  labelAndSeed.insert(labelAndSeed.end(), seed.begin(), seed.end());
  // Rounds up, so the halves of an odd-length secret share the middle byte: 5 bytes give half = 3,
  // with s1 holding bytes 0 to 2 and s2 bytes 2 to 4. A 48-byte secret splits into 24 and 24.
  const size_t half = (secret.size() + 1) / 2;
  TBytes s1(secret.begin(), secret.begin() + static_cast<std::ptrdiff_t>(half));
  TBytes s2(secret.end() - static_cast<std::ptrdiff_t>(half), secret.end());
  FMD5 = std::make_unique<TExpansionDeriveBytes>(HashClassOf<THash_MD5>(), s1, labelAndSeed);
  FSHA1 = std::make_unique<TExpansionDeriveBytes>(HashClassOf<THash_SHA1>(), s2, labelAndSeed);
  Wipe(s1);
  Wipe(s2);
  Wipe(labelAndSeed);
}

// MD5 yields 16-byte blocks and SHA-1 20-byte ones, but each stream tracks its own position. Both
// must be asked for the same count each time, or the XOR would pair bytes from different offsets.
TBytes TPseudoRandomDeriveBytes1::GetBytes(int32_t count) {
  if (count < 0) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TBytes result = FMD5->GetBytes(count);
  TBytes other = FSHA1->GetBytes(count);
  for (size_t i = 0; i < result.size(); ++i) result[i] ^= other[i];
  Wipe(other);
  return result;
}

TPseudoRandomDeriveBytes12::TPseudoRandomDeriveBytes12(const TBytes& secret, const TBytes& label,
                                                       const TBytes& seed, TTlHashAlgorithm hashAlgorithm)
    : TPseudoRandomDeriveBytes(hashAlgorithm) {
  TPseudoRandomDeriveBytes12::Initialize(secret, label, seed);
}

void TPseudoRandomDeriveBytes12::Initialize(const TBytes& secret, const TBytes& label, const TBytes& seed) {
  if (label.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TBytes labelAndSeed = label;
  labelAndSeed.insert(labelAndSeed.end(), seed.begin(), seed.end());
  // Anything other than SHA-384 falls back to SHA-256. TTls12HandshakeProtocol::CreateHMACHash
  // applies the same rule, and the two must stay in step since Finished combines the transcript
  // hash with this PRF.
  const THashAlgorithmClass hash = HashAlgorithm == TTlHashAlgorithm::haSHA384 ? HashClassOf<THash_SHA2_384>()
                                                                                : HashClassOf<THash_SHA2_256>();
  FExpansion = std::make_unique<TExpansionDeriveBytes>(hash, secret, labelAndSeed);
  Wipe(labelAndSeed);
}

TBytes TPseudoRandomDeriveBytes12::GetBytes(int32_t count) { return FExpansion->GetBytes(count); }

namespace {

// Gives both PRF classes one plain function signature, so a version class can return a pointer to
// the instance it wants.
template <class T>
std::unique_ptr<TPseudoRandomDeriveBytes> CreatePRF(const TBytes& secret, const TBytes& label, const TBytes& seed,
                                                    TTlHashAlgorithm hashAlgorithm) {
  return std::make_unique<T>(secret, label, seed, hashAlgorithm);
}

}  // namespace

// ---- TTlsCustomHandshakeProtocol ---------------------------------------------------------

TTlHashAlgorithm TTlsCustomHandshakeProtocol::SuiteHash() const {
  return TCipherSuites::Definition(GetCipherAlgorithm()).Hash;
}

void TTlsCustomHandshakeProtocol::MakeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed,
                                                   const TBytes& label) {
  // The PRF takes label before seed, the reverse of this method's parameters; both are TBytes, so
  // the compiler would not notice a swap.
  auto prf = GetPseudoRandomDeriveBytesClass()(preMasterSecret, label, seed, SuiteHash());
  SetMasterSecret(prf->GetBytes(kMasterSecretLength));
}

// Key expansion takes the server random before the client random, so the two 32-byte halves of
// Randoms are swapped here. Randoms must hold at least 64 bytes.
TBytes TTlsCustomHandshakeProtocol::KeyBlock(int32_t length) {
  const TBytes& randoms = HandshakeLayer->Randoms;
  TBytes seed(randoms.begin() + 32, randoms.begin() + 64);
  seed.insert(seed.end(), randoms.begin(), randoms.begin() + 32);
  auto prf = GetPseudoRandomDeriveBytesClass()(MasterSecret, Label("key expansion"), seed, SuiteHash());
  return prf->GetBytes(length);
}

std::unique_ptr<TCipherSuite> TTlsCustomHandshakeProtocol::InitializeCipherSuite(const TCipherDefinition& definition,
                                                                                 TCipherPart part) {
  (void)part;  // both directions are always made
  // In GCM mode the record cipher authenticates by itself, so the MAC length is 0 and no HMAC is
  // made; the IVs then go into the suite instead of the cipher objects.
  const bool aead = definition.Mode == TCipherMode::cmGCM;
  const int32_t macLength = aead ? 0 : CipherFactory::GetHashSize(definition.Hash);
  const int32_t keyLength = definition.KeyLength;
  const int32_t ivLength = definition.IVLength;
  // Both directions come from one block. Lengths of MAC 20, key 16 and IV 16 need 2 * 52 = 104
  // bytes; a GCM suite with key 16 and IV 4 needs 40.
  TBytes block = KeyBlock(2 * (macLength + keyLength + ivLength));
  auto take = [&block, offset = size_t{0}](int32_t n) mutable {
    TBytes bytes(block.begin() + static_cast<std::ptrdiff_t>(offset),
                 block.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<size_t>(n)));
    offset += static_cast<size_t>(n);
    return bytes;
  };
  // Each take moves the shared offset, so these lines fix the layout: MAC keys, then keys, then
  // IVs, client before server in each pair. Reordering them would hand out the wrong bytes.
  TBytes clientMac = take(macLength), serverMac = take(macLength);
  TBytes clientKey = take(keyLength), serverKey = take(keyLength);
  TBytes clientIV = take(ivLength), serverIV = take(ivLength);

  auto makeCipher = [&](const TBytes& key, const TBytes& iv) {
    std::unique_ptr<TSymmetricAlgorithm> cipher = definition.CipherClass();
    cipher->SetMode(definition.Mode);
    cipher->SetKey(key);
    if (!aead) cipher->Set_IV(iv);
    return cipher;
  };
  auto suite = std::make_unique<TCipherSuite>();
  std::unique_ptr<TSymmetricAlgorithm> clientCipher = makeCipher(clientKey, clientIV);
  std::unique_ptr<TSymmetricAlgorithm> serverCipher = makeCipher(serverKey, serverIV);
  // Local is the direction this end writes. A client writes with the client keys and reads with
  // the server keys; a server does the opposite.
  const bool client = Entity == TTlSSLConnectionEnd::ceClient;
  suite->LocalCipher = client ? std::move(clientCipher) : std::move(serverCipher);
  suite->RemoteCipher = client ? std::move(serverCipher) : std::move(clientCipher);
  if (aead) {
    suite->LocalIV = client ? clientIV : serverIV;
    suite->RemoteIV = client ? serverIV : clientIV;
  } else {
    const THashAlgorithmClass hash = CipherFactory::HashClass(definition.Hash);
    suite->LocalHMAC = std::make_unique<THMAC>(hash, client ? clientMac : serverMac);
    suite->RemoteHMAC = std::make_unique<THMAC>(hash, client ? serverMac : clientMac);
  }
  for (TBytes* b : {&block, &clientMac, &serverMac, &clientKey, &serverKey, &clientIV, &serverIV}) Wipe(*b);
  return suite;
}

TBytes TTlsCustomHandshakeProtocol::VerifyData(bool ownSide) {
  // True when the sender of the Finished is the client. A server checking its peer has (false ==
  // false), so it picks "client finished".
  const bool client = (Entity == TTlSSLConnectionEnd::ceClient) == ownSide;
  // Hashes the transcript as it stands at the call, so it must then end just before the Finished
  // message concerned.
  auto prf = GetPseudoRandomDeriveBytesClass()(MasterSecret, Label(client ? "client finished" : "server finished"),
                                               TranscriptHash(), SuiteHash());
  return prf->GetBytes(kVerifyDataLength);
}

void TTlsCustomHandshakeProtocol::WriteFinishedMessage(THandshakeMessage& message) {
  message.WriteBuf0(VerifyData(true));
}

void TTlsCustomHandshakeProtocol::VerifyFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) {
  // The length is checked first because the comparison below reads exactly 12 bytes from data +
  // offset.
  if (count != kVerifyDataLength)
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
  const TBytes expected = VerifyData(false);
  // An early-exit comparison would let the run time depend on how many leading bytes match.
  if (TimingSafeMemCompare(expected.data(), data + offset, kVerifyDataLength) != 0)
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecryptError, TTlErrorCode::seHashVerificationNotCorrespond);
}

// ---- Versions ------------------------------------------------------------------------------

std::unique_ptr<THashAlgorithm> TTls10HandshakeProtocol::CreateHMACHash() {
  auto hash = std::make_unique<TMD5SHA1CryptoServiceProvider>();
  hash->Protocol = TTlSSLProtocol::spTls1;
  return hash;
}

TPseudoRandomDeriveBytesClass TTls10HandshakeProtocol::GetPseudoRandomDeriveBytesClass() const {
  return &CreatePRF<TPseudoRandomDeriveBytes1>;
}

std::unique_ptr<THashAlgorithm> TTls12HandshakeProtocol::CreateHMACHash() {
  if (SuiteHash() == TTlHashAlgorithm::haSHA384) return std::make_unique<THash_SHA2_384>();
  return std::make_unique<THash_SHA2_256>();
}

TPseudoRandomDeriveBytesClass TTls12HandshakeProtocol::GetPseudoRandomDeriveBytesClass() const {
  return &CreatePRF<TPseudoRandomDeriveBytes12>;
}

void TTls12HandshakeProtocol::ReadSignatureAndHash(THandshakeMessage& message) {
  // The length counts bytes, two per scheme: 6 means three schemes, and an odd value is rejected.
  const int32_t length = message.ReadInt16();
  if (length % 2 != 0) throw ETlError(TTlErrorCode::seInvalidMessage);
  std::vector<TTlSSLSignatureScheme> schemes;
  for (int32_t i = 0; i < length; i += 2) {
    const TTlSSLSignatureScheme scheme = TCipherSuites::ToSignatureScheme(message.ReadInt16());
    // Codes without an entry in the table are dropped, which keeps later lookups by scheme in
    // range. The peer's order is preserved.
    if (static_cast<size_t>(scheme) < SIGNATURE_SCHEME_CODES.size()) schemes.push_back(scheme);
  }
  // A list with no known scheme leaves the previous PeerSignatureSchemes in place.
  if (!schemes.empty()) PeerSignatureSchemes = std::move(schemes);
}

void TTls12HandshakeProtocol::WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate) {
  if (!certificate) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TTlKey& key = certificate->GetKey();
  const auto fits = [&](TTlSSLSignatureScheme scheme) { return SchemeFitsKey(scheme, *certificate); };
  // Takes the first scheme in the peer's order that suits the certificate's key. SendAlert must
  // not return when there is none, as chosen is dereferenced below.
  const auto chosen = std::find_if(PeerSignatureSchemes.begin(), PeerSignatureSchemes.end(), fits);
  if (chosen == PeerSignatureSchemes.end())
    HandshakeLayer->SendAlert(TTlAlertDescription::adUnsupportedCertificate,
                              TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  const TSchemeAlgorithm& row = SCHEME_ALGORITHMS[static_cast<size_t>(*chosen)];
  SetSchemePSSParams(key, *chosen);
  // Passes the whole transcript rather than its running hash, because the scheme's hash may differ
  // from the suite's, such as a SHA-256 signature under a SHA-384 suite.
  const TBytes transcript(TranscriptData(), TranscriptData() + GetTranscriptLength());
  message.WriteInt16(SIGNATURE_SCHEME_CODES[static_cast<size_t>(*chosen)]);
  message.WriteBuf16(key.Sign(transcript, row.Hash, row.Padding));
}

}  // namespace orv
