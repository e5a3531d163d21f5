/*
 * Derives the TLS 1.3 secrets and builds or checks the handshake messages that depend on them. The
 * key schedule is a chain held in Secret: MakeEarlySecret, MakeHandshakeTrafficSecret,
 * MakeApplicationTrafficSecret and MakeResumptionMasterSecret run in that order, each starting
 * from what the one before left. All but the first also hash the transcript as it stands at the
 * call, so the moment of the call decides the result. InitializeCipherSuite turns the current
 * traffic secrets into keys, and secrets are wiped once they are used up.
 */
#include "tls/client/TlTLS13HandshakeLayer.h"

#include <algorithm>
#include <cstring>

#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/crypto/TlHash.h"
#include "tls/foundation/TlDecUtil.h"

namespace orv {

namespace {

void Wipe(TBytes& bytes) {
  // Zeroed first, because clear only sets the size to 0 and leaves the bytes in memory.
  SecureZero(bytes.data(), bytes.size());
  bytes.clear();
}

// The extension that lists the certificate authorities a peer accepts (RFC 8446 section
// 4.2.4); the extension table has no class of its own for it.
constexpr uint16_t kCertificateAuthoritiesCode = 47;

// Replaces dest by value, wiping the old contents.
void Replace(TBytes& dest, TBytes value) {
  SecureZero(dest.data(), dest.size());
  dest = std::move(value);
}

}  // namespace

// ---- THMACDeriveKeyBytes -------------------------------------------------------------------

THMACDeriveKeyBytes::THMACDeriveKeyBytes(THashAlgorithmClass hashClass, const TBytes& key, const TBytes& info) {
  if (!hashClass || key.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  FHMAC = std::make_unique<THMAC>(hashClass, key);
  FInfo = info;
  // The extra last byte of FInfo is the block counter, which NextBlock raises before each use.
  FInfo.push_back(0);
  Reset();
}

THMACDeriveKeyBytes::~THMACDeriveKeyBytes() {
  SecureZero(FInfo.data(), FInfo.size());
  SecureZero(FT.data(), FT.size());
}

// Puts the output stream back to its start: with the counter at 0 and FT empty, NextBlock computes
// the first block again.
void THMACDeriveKeyBytes::Reset() {
  FInfo.back() = 0;
  Wipe(FT);
  NextBlock();
}

void THMACDeriveKeyBytes::NextBlock() {
  // The counter is a single byte, so the output ends after 255 blocks, which is 8160 bytes with a
  // 32-byte hash. Wrapping around would repeat counter values.
  if (FInfo.back() == 255) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  ++FInfo.back();
  FHMAC->Initialize();
  // Each block is the HMAC over the previous block, the info and the counter. FT is empty for the
  // first one, so nothing is added there.
  FHMAC->TransformBlock(FT.data(), static_cast<int32_t>(FT.size()));
  FHMAC->TransformFinalBlock(FInfo.data(), static_cast<int32_t>(FInfo.size()));
  Replace(FT, FHMAC->Hash());
  FPosition = 0;
}

// Successive calls continue one stream. With 32-byte blocks, a request for 48 bytes takes all of
// block 1 and 16 bytes of block 2, and the next call goes on at position 16. A new block is
// computed only when more bytes are needed, so the last permitted block can be used up completely.
TBytes THMACDeriveKeyBytes::GetBytes(int32_t count) {
  if (count < 0) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TBytes result(static_cast<size_t>(count));
  uint8_t* out = result.data();
  while (count > 0) {
    if (FPosition == static_cast<int32_t>(FT.size())) NextBlock();
    const int32_t n = std::min(count, static_cast<int32_t>(FT.size()) - FPosition);
    std::memcpy(out, FT.data() + FPosition, static_cast<size_t>(n));
    out += n;
    FPosition += n;
    count -= n;
  }
  return result;
}

// ---- TTls13HandshakeProtocol ---------------------------------------------------------------

TTls13HandshakeProtocol::TTls13HandshakeProtocol(THandshakeLayer& handshakeLayer, TTlSSLConnectionEnd entity)
    : THandshakeProtocolService(handshakeLayer, entity) {}

TTls13HandshakeProtocol::TTls13HandshakeProtocol(THandshakeProtocolService* oldService, TTlSSLConnectionEnd entity)
    : THandshakeProtocolService(oldService, entity) {}

TTls13HandshakeProtocol::~TTls13HandshakeProtocol() {
  for (TBytes* b : {&ClientHello1Hash, &Secret, &BinderKey, &BinderFinishedKey, &ClientTrafficSecret,
                    &ServerTrafficSecret, &ClientHandshakeTrafficSecret, &ServerHandshakeTrafficSecret,
                    &ClientApplicationTrafficSecret, &ServerApplicationTrafficSecret, &ResumptionMasterSecret})
    Wipe(*b);
}

THashAlgorithmClass TTls13HandshakeProtocol::GetHashAlgorithmClass() const {
  // A suite not defined with SHA-384 gets SHA-256. This choice also sets the length of the derived
  // secrets.
  if (TCipherSuites::Definition(GetCipherAlgorithm()).Hash == TTlHashAlgorithm::haSHA384)
    return HashClassOf<THash_SHA2_384>();
  return HashClassOf<THash_SHA2_256>();
}

std::unique_ptr<THashAlgorithm> TTls13HandshakeProtocol::CreateHMACHash() { return GetHashAlgorithmClass().Create(); }

const TBytes& TTls13HandshakeProtocol::EmptyStrHash() {
  // Serves as the context of derivations that depend on no handshake message, such as the
  // "derived" steps between the stages.
  if (EmptyHash.empty()) EmptyHash = GetHashAlgorithmClass().Create()->ComputeHash(TBytes{});
  return EmptyHash;
}

TBytes TTls13HandshakeProtocol::HKDFExtract(const TBytes& salt, const TBytes& ikm) const {
  // The salt is the HMAC key and the input secret is the data; swapping them would still run but
  // give different keys from the peer's.
  THMAC hmac(GetHashAlgorithmClass(), salt);
  return hmac.ComputeHash(ikm);
}

TBytes TTls13HandshakeProtocol::HKDFExpand(const TBytes& prk, const TBytes& info, int32_t length) const {
  THMACDeriveKeyBytes expand(GetHashAlgorithmClass(), prk, info);
  return expand.GetBytes(length);
}

TBytes TTls13HandshakeProtocol::HKDFExpandLabel(const TBytes& secret, std::string_view label, const TBytes& context,
                                                int32_t length) const {
  static constexpr std::string_view kPrefix = "tls13 ";
  // The limits follow from the encoding below: one byte each for the label and context lengths and
  // two for the output length. With the 6-character prefix, a label may have at most 249
  // characters.
  if (context.size() > 255 || label.size() + kPrefix.size() > 255 || length < 0 || length > 0xFFFF)
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidInputArgs);
  // For the label "key", an empty context and length 16 the info is 00 10, 09, "tls13 key", 00: 13
  // bytes in all. The output length is part of the input, so asking for a different length changes
  // every byte and not just their number.
  TBytes info;
  info.reserve(4 + kPrefix.size() + label.size() + context.size());
  info.push_back(static_cast<uint8_t>(length >> 8));
  info.push_back(static_cast<uint8_t>(length));
  info.push_back(static_cast<uint8_t>(kPrefix.size() + label.size()));
  info.insert(info.end(), kPrefix.begin(), kPrefix.end());
  info.insert(info.end(), label.begin(), label.end());
  info.push_back(static_cast<uint8_t>(context.size()));
  info.insert(info.end(), context.begin(), context.end());
  return HKDFExpand(secret, info, length);
}

TBytes TTls13HandshakeProtocol::DeriveSecret(const TBytes& secret, std::string_view label,
                                             const TBytes& messages) const {
  // The messages argument is a finished hash, not raw messages. Its size doubles as the output
  // length, which makes each secret as long as the hash.
  return HKDFExpandLabel(secret, label, messages, static_cast<int32_t>(messages.size()));
}

void TTls13HandshakeProtocol::CreateClientHello1Hash() { ClientHello1Hash = TranscriptHash(); }

void TTls13HandshakeProtocol::TranscriptClientHello1Hash() {
  // After a HelloRetryRequest the first ClientHello counts in the transcript only as a synthetic
  // message holding its hash. CreateClientHello1Hash must have run before, since the reset
  // discards the messages it hashes. The length fits the last header byte: with SHA-256 it is 0,
  // 0, 32.
  ResetTranscript();
  const uint8_t header[4] = {HandshakeTypeCode(TTlHandshakeType::htMessageHash), 0, 0,
                             static_cast<uint8_t>(ClientHello1Hash.size())};
  StoreNegotiationData(header, 0, 4);
  StoreNegotiationData(ClientHello1Hash.data(), 0, static_cast<int32_t>(ClientHello1Hash.size()));
}

void TTls13HandshakeProtocol::MakeEarlySecret(const TBytes& psk) {
  const int32_t hashSize = GetHashSize();
  // Without a pre-shared key, zeros of hash length take its place, so the later stages run the
  // same way in both cases. The empty salt equals one of zeros, because HMAC pads a short key with
  // zeros.
  TBytes early = HKDFExtract({}, psk.empty() ? TBytes(static_cast<size_t>(hashSize), 0) : psk);
  if (!psk.empty()) {
    Replace(BinderKey, DeriveSecret(early, "res binder", EmptyStrHash()));
    Replace(BinderFinishedKey, HKDFExpandLabel(BinderKey, "finished", {}, hashSize));
  }
  // Secret now holds the salt for the next extraction and no longer the early secret itself. That
  // is why the binder keys are derived above, while early is still at hand.
  Replace(Secret, DeriveSecret(early, "derived", EmptyStrHash()));
  Wipe(early);
}

void TTls13HandshakeProtocol::MakeHandshakeTrafficSecret(const TBytes& sharedSecret) {
  TBytes handshake = HKDFExtract(Secret, sharedSecret);
  // The transcript must end with the ServerHello at this point; one message more or less gives
  // keys that the peer does not have.
  const TBytes h = TranscriptHash();
  Replace(ClientHandshakeTrafficSecret, DeriveSecret(handshake, "c hs traffic", h));
  Replace(ServerHandshakeTrafficSecret, DeriveSecret(handshake, "s hs traffic", h));
  // The current secrets are copies, as they move on to the application stage while the handshake
  // secrets are still needed for the Finished messages.
  Replace(ClientTrafficSecret, ClientHandshakeTrafficSecret);
  Replace(ServerTrafficSecret, ServerHandshakeTrafficSecret);
  Replace(Secret, DeriveSecret(handshake, "derived", EmptyStrHash()));
  Wipe(handshake);
}

void TTls13HandshakeProtocol::MakeApplicationTrafficSecret() {
  TBytes master = HKDFExtract(Secret, TBytes(static_cast<size_t>(GetHashSize()), 0));
  // Taken when the transcript reaches the server's Finished. The client's Finished comes later and
  // does not enter these secrets.
  const TBytes h = TranscriptHash();
  Replace(ClientApplicationTrafficSecret, DeriveSecret(master, "c ap traffic", h));
  Replace(ServerApplicationTrafficSecret, DeriveSecret(master, "s ap traffic", h));
  Replace(ClientTrafficSecret, ClientApplicationTrafficSecret);
  Replace(ServerTrafficSecret, ServerApplicationTrafficSecret);
  // The master secret itself stays in Secret, because MakeResumptionMasterSecret still has to
  // derive from it.
  Replace(Secret, std::move(master));
}

void TTls13HandshakeProtocol::MakeResumptionMasterSecret() {
  // The transcript must include the client's Finished by now. Wiping Secret afterwards ends the
  // schedule, so no further stage can follow without a new MakeEarlySecret.
  Replace(ResumptionMasterSecret, DeriveSecret(Secret, "res master", TranscriptHash()));
  Wipe(Secret);
}

void TTls13HandshakeProtocol::UpdateClientApplicationTrafficSecret() {
  // The next secret comes from the present one alone, so both sides must make the same number of
  // updates. Only the secrets change here; InitializeCipherSuite has to run again before new keys
  // are in use.
  TBytes next = HKDFExpandLabel(ClientApplicationTrafficSecret, "traffic upd", {}, GetHashSize());
  Replace(ClientApplicationTrafficSecret, next);
  Replace(ClientTrafficSecret, std::move(next));
}

void TTls13HandshakeProtocol::UpdateServerApplicationTrafficSecret() {
  TBytes next = HKDFExpandLabel(ServerApplicationTrafficSecret, "traffic upd", {}, GetHashSize());
  Replace(ServerApplicationTrafficSecret, next);
  Replace(ServerTrafficSecret, std::move(next));
}

std::unique_ptr<TCipherSuite> TTls13HandshakeProtocol::InitializeCipherSuite(const TCipherDefinition& definition,
                                                                             TCipherPart part) {
  if (definition.Mode != TCipherMode::cmGCM || !definition.CipherClass)
    throw ETlError(TTlErrorCode::seInvalidInputArgs);
  auto suite = std::make_unique<TCipherSuite>();
  const auto make = [&](const TBytes& secret, std::unique_ptr<TSymmetricAlgorithm>& cipher, TBytes& iv) {
    TBytes key = HKDFExpandLabel(secret, "key", {}, definition.KeyLength);
    iv = HKDFExpandLabel(secret, "iv", {}, 12);
    cipher = definition.CipherClass();
    cipher->SetMode(definition.Mode);
    cipher->SetKey(key);
    Wipe(key);
  };
  // The secrets are named by role and the suite by direction, so a client encrypts with the client
  // secret and decrypts with the server's, and a server the other way round.
  const TBytes& own = IsClient() ? ClientTrafficSecret : ServerTrafficSecret;
  const TBytes& peer = IsClient() ? ServerTrafficSecret : ClientTrafficSecret;
  // A part of cpLocal or cpRemote builds just that direction and leaves the other empty, which
  // lets the two directions change keys at different moments.
  if (part != TCipherPart::cpRemote) make(own, suite->LocalCipher, suite->LocalIV);
  if (part != TCipherPart::cpLocal) make(peer, suite->RemoteCipher, suite->RemoteIV);
  return suite;
}

TBytes TTls13HandshakeProtocol::FinishedVerifyData(bool ownSide) {
  // True when the wanted side is the client: a client checking its peer has IsClient() true and
  // ownSide false, which selects the server.
  const bool client = IsClient() == ownSide;
  const TBytes& handshakeSecret = client ? ClientHandshakeTrafficSecret : ServerHandshakeTrafficSecret;
  // The handshake secret is wiped after its Finished message. A later Finished, as in
  // authentication after the handshake, is then based on the current traffic secret.
  const TBytes& base = !handshakeSecret.empty() ? handshakeSecret : (client ? ClientTrafficSecret : ServerTrafficSecret);
  TBytes finishedKey = HKDFExpandLabel(base, "finished", {}, GetHashSize());
  THMAC hmac(GetHashAlgorithmClass(), finishedKey);
  Wipe(finishedKey);
  return hmac.ComputeHash(TranscriptHash());
}

void TTls13HandshakeProtocol::WriteFinishedMessage(THandshakeMessage& message) {
  message.WriteBuf0(FinishedVerifyData(true));
  Wipe(IsClient() ? ClientHandshakeTrafficSecret : ServerHandshakeTrafficSecret);
}

void TTls13HandshakeProtocol::VerifyFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) {
  // Must run before the received Finished is added to the transcript, because the sender's hash
  // did not cover its own message.
  const TBytes expected = FinishedVerifyData(false);
  Wipe(IsClient() ? ServerHandshakeTrafficSecret : ClientHandshakeTrafficSecret);
  // Checked before the comparison, which reads count bytes from expected and would run past its
  // end for a longer message.
  if (count != static_cast<int32_t>(expected.size()))
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
  if (TimingSafeMemCompare(expected.data(), data + offset, count) != 0)
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecryptError, TTlErrorCode::seHashVerificationNotCorrespond);
}

void TTls13HandshakeProtocol::ParseNewSessionTicketMessage(THandshakeMessage& message,
                                                           TTlSSLSessionInfo& sessionInfo) {
  auto ticket = std::make_unique<TTlNewSessionTicketExt>();
  ticket->Lifetime = message.ReadInt32();
  ticket->AgeAdd = message.ReadInt32();
  // Here and in the next line the length prefix is read first, one byte for the nonce and two for
  // the ticket, and then that many bytes.
  ticket->Nonce = message.Read(message.ReadInt8());
  ticket->Ticket = message.Read(message.ReadInt16());
  ticket->Extensions.Parse(message, TTlSSLConnectionEnd::ceClient);
  ticket->ReceiveTime = GetUnixTime();
  sessionInfo.NewSessionTickets.Add(std::move(ticket));
  // The secret kept with the tickets is not yet a pre-shared key; WriteBinderKey combines it with
  // a ticket's nonce. MakeResumptionMasterSecret must have run before a ticket is parsed.
  sessionInfo.SetMasterSecret(ResumptionMasterSecret);
}

TBytes TTls13HandshakeProtocol::CalcBinderKey(const uint8_t* partialClientHello, int32_t count) const {
  const TBytes hash = GetHashAlgorithmClass().Create()->ComputeHash(partialClientHello, 0, count);
  THMAC hmac(GetHashAlgorithmClass(), BinderFinishedKey);
  return hmac.ComputeHash(hash);
}

void TTls13HandshakeProtocol::WriteBinderKey(THandshakeMessage& message, const TBytes& resumptionSecret,
                                             const TBytes& nonce) {
  const int32_t hashSize = GetHashSize();
  TBytes psk = HKDFExpandLabel(resumptionSecret, "resumption", nonce, hashSize);
  // Besides the binder keys this also sets Secret to a value based on this pre-shared key. If the
  // server does not choose the key, MakeEarlySecret has to run again without one.
  MakeEarlySecret(psk);
  Wipe(psk);
  // The hash starts at the 4-byte handshake header in front of the body. It stops before the
  // binder list, made up of a 2-byte list length, a 1-byte binder length and the binder: with
  // SHA-256 that is 35 bytes, so 265 of 300 are hashed.
  const int32_t first = message.Start - 4;
  const int32_t binders = 2 + 1 + hashSize;
  if (message.Length - first < binders) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  const TBytes binder = CalcBinderKey(message.Data() + first, message.Length - first - binders);
  // The binder overwrites the last hashSize bytes, so the message must already end with a single
  // binder of that size as a placeholder.
  for (int32_t i = 0; i < hashSize; ++i)
    message.WriteInt8ByOffset(binder[static_cast<size_t>(i)], message.Length - hashSize + i);
}

TBytes TTls13HandshakeProtocol::CertificateVerifyContent(bool serverSignature) {
  static constexpr std::string_view kServer = "TLS 1.3, server CertificateVerify";
  static constexpr std::string_view kClient = "TLS 1.3, client CertificateVerify";
  const std::string_view context = serverSignature ? kServer : kClient;
  // The signed content is 64 spaces, the context string, a zero byte and the transcript hash: 64 +
  // 33 + 1 + 32 = 130 bytes with SHA-256. The differing strings keep a server's signature from
  // passing as a client's.
  TBytes content(64, 0x20);
  content.insert(content.end(), context.begin(), context.end());
  content.push_back(0);
  const TBytes hash = TranscriptHash();
  content.insert(content.end(), hash.begin(), hash.end());
  return content;
}

std::unique_ptr<TTlDistinguishedNameList> TTls13HandshakeProtocol::ParseCertificateRequestMessage(
    THandshakeMessage& message) {
  auto names = std::make_unique<TTlDistinguishedNameList>();
  try {
    // Kept because WriteCertificateMessage sends it back with the certificates.
    CertificateRequestContext = message.Read(message.ReadInt8());
    TTLSHelloExtensions extensions;
    extensions.Parse(message, Entity);
    if (message.RestCount() != 0) throw ETlError(TTlErrorCode::seInvalidMessage);
    // Cleared so that schemes from an earlier request cannot affect the choice for this one.
    PeerSignatureSchemes.clear();
    for (int32_t i = 0; i < extensions.Count(); ++i) {
      const TTLSHelloExtension& e = extensions.GetExtension(i);
      if (e.GetType() == TTLSExtensionType::etSignatureAlgorithms) {
        const auto& algorithms = static_cast<const TTLSSignatureAlgorithmsExtension&>(e);
        for (int32_t k = 0; k < algorithms.Count; ++k) PeerSignatureSchemes.push_back(algorithms.GetSignatureScheme(k));
      } else if (e.GetType() == TTLSExtensionType::etUnknown && e.GetTypeCode() == kCertificateAuthoritiesCode) {
        // The body is the DistinguishedName list of a TLS 1.2 request; it is read through
        // a message of its own so that it cannot reach past the extension.
        const TBytes& body = static_cast<const TTLSUnknownExtension&>(e).Data;
        const uint32_t size = static_cast<uint32_t>(body.size());
        // Builds a handshake header of type 0 and a 24-bit length: a body of 300 bytes gives 0, 0,
        // 1, 44.
        TBytes framed = {0, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
        framed.insert(framed.end(), body.begin(), body.end());
        THandshakeMessage list(framed, 0);
        ReadDistinguishedNames(list, *names);
        if (list.RestCount() != 0) throw ETlError(TTlErrorCode::seInvalidMessage);
      }
    }
  } catch (const ETlAlertError&) {
    // An alert error passes unchanged, so one failure does not lead to a second alert. Other
    // exceptions become a decode error below.
    throw;
  } catch (const Exception&) {
    HandshakeLayer->SendAlert(TTlAlertDescription::adDecodeError, TTlErrorCode::seInvalidMessage);
  }
  return names;
}

void TTls13HandshakeProtocol::WriteCertificateMessage(THandshakeMessage& message,
                                                      const std::vector<TTlCertificate*>* list) {
  if (!list) {
    message.WriteInt8(0);
    message.WriteInt24(0);
    return;
  }
  message.WriteBuf8(CertificateRequestContext);
  const int32_t start = message.Length;
  // Reserves the list length, which is known only after the loop. One certificate of 1000 bytes
  // adds 3 + 1000 + 2, so 1005 is written back; the 3 bytes of the field itself do not count.
  message.WriteInt24(0);
  for (TTlCertificate* certificate : *list) {
    if (!certificate) continue;
    message.WriteBuf24(certificate->GetRawData());
    message.WriteInt16(0);  // no extensions for this certificate
  }
  message.WriteInt24ByOffset(static_cast<uint32_t>(message.Length - start - 3), start);
}

TTlSSLSignatureScheme TTls13HandshakeProtocol::SelectClientScheme(TTlCertificate& certificate) {
  using S = TTlSSLSignatureScheme;
  std::vector<S> candidates;
  // TLS 1.3 ties each ECDSA scheme to one curve (RFC 8446 section 4.2.3) and signs with RSA
  // in PSS only.
  for (S scheme : {S::ssRSA_PSS_RSAE_SHA256, S::ssRSA_PSS_RSAE_SHA384, S::ssRSA_PSS_RSAE_SHA512,
                   S::ssRSA_PSS_PSS_SHA256, S::ssRSA_PSS_PSS_SHA384, S::ssRSA_PSS_PSS_SHA512, S::ssEd25519,
                   S::ssECDSA_SECP256r1_SHA256, S::ssECDSA_SECP384r1_SHA384, S::ssECDSA_SECP521r1_SHA512})
    if (SchemeFitsKey(scheme, certificate, TSchemeCurve::Bound)) candidates.push_back(scheme);
  if (candidates.empty())
    HandshakeLayer->SendAlert(TTlAlertDescription::adUnsupportedCertificate, TTlErrorCode::seCannotSignData);
  if (PeerSignatureSchemes.empty()) return candidates.front();
  // The peer's order decides, and the order of candidates matters only when the peer named no
  // schemes. Ending the function with SendAlert relies on that call not returning.
  for (S scheme : PeerSignatureSchemes)
    if (std::find(candidates.begin(), candidates.end(), scheme) != candidates.end()) return scheme;
  HandshakeLayer->SendAlert(TTlAlertDescription::adUnsupportedCertificate,
                            TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms);
}

void TTls13HandshakeProtocol::WriteCertificateVerifyMessage(THandshakeMessage& message, TTlCertificate* certificate) {
  if (!certificate) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  const TTlSSLSignatureScheme scheme = SelectClientScheme(*certificate);
  const TSchemeAlgorithm& row = SCHEME_ALGORITHMS[static_cast<size_t>(scheme)];
  TTlKey& key = certificate->GetKey();
  // The padding parameters belong to the chosen scheme and must be on the key before it signs. The
  // transcript must already hold the client's Certificate message, but not this one.
  SetSchemePSSParams(key, scheme);
  message.WriteInt16(SIGNATURE_SCHEME_CODES[static_cast<size_t>(scheme)]);
  message.WriteBuf16(key.Sign(CertificateVerifyContent(false), row.Hash, row.Padding));
}

}  // namespace orv
