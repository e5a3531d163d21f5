/*
 * Maps signature schemes to certificate keys, and builds and reads the extension block of TLS
 * hello messages. On receipt, the list's Parse turns a type code into an object through
 * CreateExtension and lets that object read its own slice of the message; on sending, the list's
 * Encode orders the held objects and has them write their bodies. The list sets ConnectionEnd
 * before calling an extension, because key_share is laid out differently for client and server.
 * Length fields are reserved with BeginLength16 and filled in by EndLength16 once the body is
 * known. Enum values of schemes and groups double as array indexes, so those enums and their
 * tables must change together.
 */
#include "tls/client/TlSSLExtensions.h"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlKeys.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/crypto/TlRNG.h"

namespace orv {

// Runs parallel to kClasses in CreateExtension: the code at a position selects the class at the
// same position. For example, 16 stands at index 9, where kClasses holds the ALPN class. The first
// and last entries belong to the unknown and GREASE classes and are left out of that lookup.
const std::array<uint16_t, kExtensionTypeCount> EXTENSION_TYPE_CODES = {
    65535, 0, 1, 28, 23, 35, 13, 5, 18, 16, 30032, 10, 11, 65281, 21, 43, 45, 41, 42, 44, 50, 51, 49, 31354};

// Index 0 is a placeholder meaning no GREASE, which lets a GreaseIndex of 0 switch the feature
// off. The usable codes are at 1 to 16, so searches and random picks have to start at 1.
const std::array<uint16_t, 17> GREASE_VALUES = {0,      0x0A0A, 0x1A1A, 0x2A2A, 0x3A3A, 0x4A4A,
                                                0x5A5A, 0x6A6A, 0x7A7A, 0x8A8A, 0x9A9A, 0xAAAA,
                                                0xBABA, 0xCACA, 0xDADA, 0xEAEA, 0xFAFA};

namespace {
using H = TTlHashAlgorithm;
using A = TTlAsymmetricAlgorithm;
using P = TTlPaddingMode;
}  // namespace

namespace {
using K = TSchemeKeyKind;
}  // namespace

// Indexed by the numeric value of TTlSSLSignatureScheme, so rows must keep the order of that enum.
// The PSS hashes appear twice because TLS gives separate schemes to PSS signatures made with a
// plain RSA key and with a key restricted to PSS. Ed25519 has no hash here since the algorithm
// does its own hashing.
const std::array<TSchemeAlgorithm, 15> SCHEME_ALGORITHMS = {{
    {H::haSHA256, A::aaRSA, P::pmPKCS1Signature, K::RSAEncryption},
    {H::haSHA384, A::aaRSA, P::pmPKCS1Signature, K::RSAEncryption},
    {H::haSHA512, A::aaRSA, P::pmPKCS1Signature, K::RSAEncryption},
    {H::haSHA256, A::aaEC, P::pmNone, K::ECDSA},
    {H::haSHA384, A::aaEC, P::pmNone, K::ECDSA},
    {H::haSHA512, A::aaEC, P::pmNone, K::ECDSA},
    {H::haSHA256, A::aaRSA, P::pmPSS, K::RSAEncryption},
    {H::haSHA384, A::aaRSA, P::pmPSS, K::RSAEncryption},
    {H::haSHA512, A::aaRSA, P::pmPSS, K::RSAEncryption},
    {H::haSHA256, A::aaRSA, P::pmPSS, K::RSASSAPSS},
    {H::haSHA384, A::aaRSA, P::pmPSS, K::RSASSAPSS},
    {H::haSHA512, A::aaRSA, P::pmPSS, K::RSASSAPSS},
    {H::haNone, A::aaEC, P::pmNone, K::Ed25519},
    {H::haSHA1, A::aaRSA, P::pmPKCS1Signature, K::RSAEncryption},
    {H::haSHA1, A::aaEC, P::pmNone, K::ECDSA},
}};

// Curve25519 keys share the EC algorithm value with the other curves, so the curve object's class
// and its mode tell them apart. Readiness is tested before the curve is touched; a key that isn't
// ready counts as not Ed25519.
bool IsEd25519Key(const TTlKey& key) {
  if (key.GetAlgorithm() != A::aaEC || !key.GetReady()) return false;
  const auto* curve = dynamic_cast<const TTlECCryptographyX25519*>(key.ECData().Curve.get());
  return curve != nullptr && curve->GetMode() == TTlX25519PreHashType::Ed25519;
}

// Gives the kind that is compared with the KeyKind column of SCHEME_ALGORITHMS. None means the
// certificate can't be matched with a scheme: the key isn't ready, its algorithm is neither EC nor
// RSA, or the RSA identifier can't be found.
TSchemeKeyKind SchemeKeyKind(TTlCertificate& certificate) {
  const TTlKey& key = certificate.GetKey();
  if (!key.GetReady()) return K::None;
  if (key.GetAlgorithm() == A::aaEC) {
    // Curve25519 keys are Ed25519 (signing) or X25519 (key agreement), which signs nothing.
    if (dynamic_cast<const TTlECCryptographyX25519*>(key.ECData().Curve.get()))
      return IsEd25519Key(key) ? K::Ed25519 : K::None;
    return K::ECDSA;
  }
  if (key.GetAlgorithm() != A::aaRSA) return K::None;
  // The key is decoded, so its SubjectPublicKeyInfo is there to name the RSA kind.
  const TTlLexemInfo* info = certificate.GetTree() ? certificate.GetTree()->GetValueByName("SubjectPublicKeyInfo")
                                                   : nullptr;
  // A missing node at any level turns into a null pointer that passes down to the check on oid, so
  // an incomplete tree ends in None instead of a null dereference.
  const TTlLexemInfo* algorithm = info ? info->LexemByName("Algorithm") : nullptr;
  const TTlLexemInfo* oid = algorithm ? algorithm->GetValueByName("Algorithm") : nullptr;
  if (!oid) return K::None;
  // This identifier is RSASSA-PSS, which limits the key to PSS signatures. Any other identifier on
  // an RSA key counts as ordinary RSA, which may serve both the PKCS #1 and the RSAE variants of
  // PSS.
  return oid->GetAsOID() == "1.2.840.113549.1.1.10" ? K::RSASSAPSS : K::RSAEncryption;
}

// Names the curve a scheme is tied to. Schemes without one, such as ECDSA with SHA-1, give
// nullopt, which SchemeFitsKey reads as no curve restriction.
std::optional<TTlECName> SchemeCurve(TTlSSLSignatureScheme scheme) {
  switch (scheme) {
    case TTlSSLSignatureScheme::ssECDSA_SECP256r1_SHA256: return TTlECName::secp256r1;
    case TTlSSLSignatureScheme::ssECDSA_SECP384r1_SHA384: return TTlECName::secp384r1;
    case TTlSSLSignatureScheme::ssECDSA_SECP521r1_SHA512: return TTlECName::secp521r1;
    default: return std::nullopt;
  }
}

// The key kind must match first; the curve matters only for ECDSA. With a secp384r1 key,
// ssECDSA_SECP256r1_SHA256 is accepted when curve is Free and refused otherwise. Free suits TLS
// 1.2, where the scheme fixes the hash but not the curve, while TLS 1.3 fixes both.
bool SchemeFitsKey(TTlSSLSignatureScheme scheme, TTlCertificate& certificate, TSchemeCurve curve) {
  const size_t index = static_cast<size_t>(scheme);
  // The scheme value is about to be used as an index, so a value beyond the table is refused here.
  if (index >= SCHEME_ALGORITHMS.size()) return false;
  const TSchemeKeyKind kind = SchemeKeyKind(certificate);
  if (kind == K::None || kind != SCHEME_ALGORITHMS[index].KeyKind) return false;
  if (kind != K::ECDSA || curve == TSchemeCurve::Free) return true;
  const std::optional<TTlECName> named = SchemeCurve(scheme);
  return !named || certificate.GetKey().ECData().ECName == *named;
}

// Prepares a key for PSS under the given scheme and leaves it untouched for schemes with other
// padding. TLS requires the same hash for message and mask generation and a salt as long as the
// digest, so SHA-256 gives a salt of 32 bytes.
void SetSchemePSSParams(TTlKey& key, TTlSSLSignatureScheme scheme) {
  const size_t index = static_cast<size_t>(scheme);
  if (index >= SCHEME_ALGORITHMS.size() || SCHEME_ALGORITHMS[index].Padding != P::pmPSS) return;
  const TTlHashAlgorithm hash = SCHEME_ALGORITHMS[index].Hash;
  TTlPSSParams& pss = key.PSSParams();
  pss.HashAlgorithm = hash;
  pss.MGFHashAlgorithm = hash;
  pss.SaltLength = CipherFactory::GetHashSize(hash);
}

// The search skips the placeholder at index 0. Without that, code 0, which is server_name, would
// be taken for GREASE.
bool IsGreaseValue(uint16_t code) {
  return std::find(GREASE_VALUES.begin() + 1, GREASE_VALUES.end(), code) != GREASE_VALUES.end();
}

namespace {

[[noreturn]] void WrongData() { throw ETlError(TTlErrorCode::seWrongExtensionData); }

[[noreturn]] void IndexOutOfBounds(int32_t index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

// Runs the copy only if dest can be cast to T; otherwise dest stays as it was and no error is
// raised. The AssignTo methods rely on this to accept any extension as a target.
template <class T>
void CopyIfSame(const T& source, TTLSHelloExtension& dest, void (*copy)(const T&, T&)) {
  if (auto* d = dynamic_cast<T*>(&dest)) copy(source, *d);
}

// The general pseudo-random function of the run-time library (GREASE choices are not
// secrets).
int32_t RtlRandom(int32_t range) {
  // One engine per thread, seeded on first use, so concurrent callers share no state. The
  // distribution includes both ends, hence range - 1: a range of 16 yields 0 to 15, and range must
  // be at least 1.
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, range - 1)(engine);
}

// Writes a 16-bit length placeholder and returns its position.
int32_t BeginLength16(THandshakeMessage& m) {
  const int32_t pos = m.Length;
  m.SkipWrite(2);
  return pos;
}
// The stored length excludes its own two bytes. With pos 10 and a message length of 17, the value
// is 5. Calls may nest, as long as each pair keeps its own position.
void EndLength16(THandshakeMessage& m, int32_t pos) { m.WriteInt16ByOffset(static_cast<uint16_t>(m.Length - pos - 2), pos); }

// Group values below 26 coincide with TTlECName and values from 26 up are the finite-field groups
// in TTlFiniteFieldGroupType order. The casts between these enums throughout the extensions depend
// on this split.
bool IsFFDHE(TTlKExNamedGroupType g) { return static_cast<int>(g) >= 26; }
TTlFiniteFieldGroupType FFGroup(TTlKExNamedGroupType g) {
  return static_cast<TTlFiniteFieldGroupType>(static_cast<int>(g) - 26);
}
// Size of a public value on the wire, equal to that of the prime: 256 bytes for a 2048-bit group.
int32_t FFBytes(TTlKExNamedGroupType g) { return FFDHE_PRIME(FFGroup(g)).BitCount() / 8; }

// The index of a named-group code, -1 when unknown.
int32_t GroupIndex(uint16_t code) {
  // The position found is also the TTlKExNamedGroupType value, so callers cast the result once
  // they have ruled out -1.
  for (int32_t i = 0; i < kNamedGroupCount; ++i)
    if (KEX_NAMED_GROUP_CODES[static_cast<size_t>(i)] == code) return i;
  return -1;
}

}  // namespace

// ---- simple extensions ---------------------------------------------------------------

void TTLSUnknownExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSUnknownExtension>(*this, dest, [](const auto& s, auto& d) { d.TypeCode = s.TypeCode, d.Data = s.Data; });
}

void TTLSServerNameExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSServerNameExtension>(*this, dest, [](const auto& s, auto& d) { d.ServerNames = s.ServerNames; });
}

void TTLSServerNameExtension::Encode(THandshakeMessage& message) {
  // An empty list gains one empty name, so the encoded list has an entry. This changes the object
  // itself, not just the output.
  if (ServerNames.empty()) ServerNames.emplace_back();
  const int32_t list = BeginLength16(message);
  for (const std::string& name : ServerNames) {
    // Zero is the host_name type, the one Parse accepts.
    message.WriteInt8(0);
    message.WriteBuf16(TBytes(name.begin(), name.end()));
  }
  EndLength16(message, list);
}

void TTLSServerNameExtension::Parse(THandshakeMessage& message) {
  ServerNames.clear();
  // A server confirms the name with an empty body, which leaves the name list empty.
  if (message.RestCount() == 0) return;
  int32_t rest = message.ReadInt16();
  while (rest > 0) {
    if (message.ReadInt8() != 0) WrongData();
    const uint16_t len = message.ReadInt16();
    const TBytes name = message.Read(len);
    ServerNames.emplace_back(name.begin(), name.end());
    // An entry takes one type byte, two length bytes and the name, so an 11-character name uses up
    // 14 bytes of the list.
    rest -= 3 + len;
  }
}

void TTLSMaxFragmentLengthExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSMaxFragmentLengthExtension>(*this, dest,
                                             [](const auto& s, auto& d) { d.MaxFragmentLength = s.MaxFragmentLength; });
}
void TTLSMaxFragmentLengthExtension::Encode(THandshakeMessage& message) {
  // The field holds 0 to 3 while the wire uses 1 to 4, where 1 means 512 bytes and each step
  // doubles it. Parse subtracts the one that is added here.
  if (MaxFragmentLength > 3) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  message.WriteInt8(static_cast<uint8_t>(MaxFragmentLength + 1));
}
void TTLSMaxFragmentLengthExtension::Parse(THandshakeMessage& message) {
  const uint8_t v = message.ReadInt8();
  if (v < 1 || v > 4) WrongData();
  MaxFragmentLength = static_cast<uint8_t>(v - 1);
}

void TTLSRecordSizeLimitExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSRecordSizeLimitExtension>(*this, dest, [](const auto& s, auto& d) { d.RecordSizeLimit = s.RecordSizeLimit; });
}
void TTLSRecordSizeLimitExtension::SetRecordSizeLimit(uint16_t value) {
  // The bounds come from the record size limit standard: the upper one is the 16384 bytes of
  // plaintext plus the content type byte of TLS 1.3. Parse goes through this setter, so received
  // values are held to the same range.
  if (value < 64 || value > 16385) WrongData();
  RecordSizeLimit = value;
}
void TTLSRecordSizeLimitExtension::Parse(THandshakeMessage& message) { SetRecordSizeLimit(message.ReadInt16()); }

void TTLSEmptyExtension::Parse(THandshakeMessage& message) {
  // These extensions signal by their presence alone, so any body byte is an error.
  if (message.RestCount() != 0) WrongData();
}

void TTLSSessionTicketExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSSessionTicketExtension>(*this, dest, [](const auto& s, auto& d) { d.Ticket = s.Ticket; });
}

// Offers all the schemes in the table. The order of the calls is the order on the wire, which TLS
// reads as descending preference, so moving an entry changes what a peer is likely to choose.
std::unique_ptr<TTLSSignatureAlgorithmsExtension> TTLSSignatureAlgorithmsExtension::CreateDefault() {
  using S = TTlSSLSignatureScheme;
  auto e = std::make_unique<TTLSSignatureAlgorithmsExtension>();
  for (S s : {S::ssRSA_PKCS1_SHA256, S::ssRSA_PKCS1_SHA384, S::ssRSA_PKCS1_SHA512, S::ssECDSA_SECP256r1_SHA256,
              S::ssECDSA_SECP384r1_SHA384, S::ssECDSA_SECP521r1_SHA512, S::ssRSA_PSS_RSAE_SHA256,
              S::ssRSA_PSS_RSAE_SHA384, S::ssRSA_PSS_RSAE_SHA512, S::ssRSA_PSS_PSS_SHA256, S::ssRSA_PSS_PSS_SHA384,
              S::ssRSA_PSS_PSS_SHA512, S::ssRSA_PKCS1_SHA1, S::ssECDSA_SHA1, S::ssEd25519})
    e->Add(s);
  return e;
}
void TTLSSignatureAlgorithmsExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSSignatureAlgorithmsExtension>(*this, dest, [](const auto& s, auto& d) {
    d.Schemes = s.Schemes, d.Count = s.Count;
  });
}
void TTLSSignatureAlgorithmsExtension::Add(TTlSSLSignatureScheme scheme) {
  // Once the array is full, further schemes are dropped without an error.
  if (Count < static_cast<int32_t>(Schemes.size())) Schemes[static_cast<size_t>(Count++)] = scheme;
}
void TTLSSignatureAlgorithmsExtension::Encode(THandshakeMessage& message) {
  // The length is in bytes and a scheme takes two, so 15 schemes give 30.
  message.WriteInt16(static_cast<uint16_t>(Count * 2));
  for (int32_t i = 0; i < Count; ++i) message.WriteInt16(SIGNATURE_SCHEME_CODES[static_cast<size_t>(Schemes[static_cast<size_t>(i)])]);
}
void TTLSSignatureAlgorithmsExtension::Parse(THandshakeMessage& message) {
  Count = 0;
  const int32_t len = message.ReadInt16();
  if (len % 2 != 0) WrongData();
  for (int32_t i = 0; i < len / 2; ++i) {
    const auto s = TCipherSuites::ToSignatureScheme(message.ReadInt16());
    // Codes unknown to this library map to a value outside the table and are passed over, since a
    // peer may offer newer schemes. An odd list length, in contrast, is malformed and rejected
    // above.
    if (static_cast<size_t>(s) < SIGNATURE_SCHEME_CODES.size()) Add(s);
  }
}
TTlSSLSignatureScheme TTLSSignatureAlgorithmsExtension::GetSignatureScheme(int32_t index) const {
  if (index < 0 || index >= Count) IndexOutOfBounds(index);
  return Schemes[static_cast<size_t>(index)];
}

void TTLSCertificateStatusRequestExtension::Encode(THandshakeMessage& message) {
  // Type 1 asks for OCSP. The four zero bytes are two empty 16-bit lists, the responder names and
  // the request extensions.
  message.WriteInt8(1);
  message.WriteInt32(0);
}
void TTLSCertificateStatusRequestExtension::Parse(THandshakeMessage& message) {
  if (message.RestCount() == 0) return;  // the server's acknowledgement
  // Skips the five bytes that Encode produces, one type byte and two empty lists; the list's Parse
  // moves past whatever remains.
  message.SkipRead(5);
}

void TTLSApplicationLayerProtocolNegotiationExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSApplicationLayerProtocolNegotiationExtension>(*this, dest,
                                                               [](const auto& s, auto& d) { d.Protocols = s.Protocols; });
}
void TTLSApplicationLayerProtocolNegotiationExtension::Encode(THandshakeMessage& message) {
  const int32_t list = BeginLength16(message);
  // Protocol names have a one-byte length, so "h2" takes three bytes, which matches the 1 + len
  // subtracted in Parse. The order of Protocols is kept on the wire.
  for (const std::string& p : Protocols) message.WriteBuf8(TBytes(p.begin(), p.end()));
  EndLength16(message, list);
}
void TTLSApplicationLayerProtocolNegotiationExtension::Parse(THandshakeMessage& message) {
  Protocols.clear();
  if (message.RestCount() == 0) return;
  int32_t rest = message.ReadInt16();
  while (rest > 0) {
    const uint8_t len = message.ReadInt8();
    const TBytes p = message.Read(len);
    Protocols.emplace_back(p.begin(), p.end());
    rest -= 1 + len;
  }
}

void TTLSSupportedGroupsExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSSupportedGroupsExtension>(*this, dest, [](const auto& s, auto& d) {
    d.Groups = s.Groups, d.Count = s.Count, d.GreaseIndex = s.GreaseIndex;
  });
}
bool TTLSSupportedGroupsExtension::Contains(TTlKExNamedGroupType group) const {
  // Looks at the first Count entries only, since the array may hold stale groups behind them after
  // Clear.
  return std::find(Groups.begin(), Groups.begin() + Count, group) != Groups.begin() + Count;
}
void TTLSSupportedGroupsExtension::Add(TTlKExNamedGroupType group) {
  // Adding a group twice in code is an error, whereas Parse checks Contains first and so ignores
  // repeats sent by a peer.
  if (Contains(group)) throw ETlError(TTlErrorCode::seDuplicateKExNamedGroup);
  if (Count < kNamedGroupCount) Groups[static_cast<size_t>(Count++)] = group;
}
void TTLSSupportedGroupsExtension::Add(TTlECName curve) { Add(static_cast<TTlKExNamedGroupType>(curve)); }
void TTLSSupportedGroupsExtension::Add(TTlFiniteFieldGroupType group) {
  // Shifts the finite-field enum to its place behind the curves; FFGroup reverses this.
  Add(static_cast<TTlKExNamedGroupType>(static_cast<int>(group) + 26));
}
void TTLSSupportedGroupsExtension::Clear() { Count = 0, GreaseIndex = 0; }
TTlKExNamedGroupType TTLSSupportedGroupsExtension::GetKexNamedGroup(int32_t index) const {
  if (index < 0 || index >= Count) IndexOutOfBounds(index);
  return Groups[static_cast<size_t>(index)];
}
void TTLSSupportedGroupsExtension::Encode(THandshakeMessage& message) {
  // A GREASE entry counts towards the length although it isn't in Groups: three groups plus GREASE
  // give 8 bytes. It is written ahead of the real groups.
  message.WriteInt16(static_cast<uint16_t>((Count + (GreaseIndex ? 1 : 0)) * 2));
  if (GreaseIndex) message.WriteInt16(GREASE_VALUES[GreaseIndex]);
  for (int32_t i = 0; i < Count; ++i) message.WriteInt16(KEX_NAMED_GROUP_CODES[static_cast<size_t>(Groups[static_cast<size_t>(i)])]);
}
void TTLSSupportedGroupsExtension::Parse(THandshakeMessage& message) {
  Clear();
  const int32_t len = message.ReadInt16();
  if (len % 2 != 0) WrongData();
  for (int32_t i = 0; i < len / 2; ++i) {
    const int32_t g = GroupIndex(message.ReadInt16());
    const auto group = static_cast<TTlKExNamedGroupType>(g);
    // Unknown codes, GREASE among them, come back as -1 and are skipped, so a peer may list groups
    // that this library lacks.
    if (g >= 0 && !Contains(group)) Add(group);
  }
}

void TTLSEllipticCurvePointFormatsExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSEllipticCurvePointFormatsExtension>(*this, dest, [](const auto& s, auto& d) { d.Formats = s.Formats; });
}
void TTLSEllipticCurvePointFormatsExtension::Encode(THandshakeMessage& message) {
  // Only uncompressed points are ever used, whatever the set holds.
  if (Formats == 0) Formats = 1;
  message.WriteInt8(1);
  message.WriteInt8(0);
}
// Collects the formats as a bit set, bit f for format f: formats 0 and 2 give 5. Values above 2
// are ignored, and an empty body leaves the set at 0.
void TTLSEllipticCurvePointFormatsExtension::Parse(THandshakeMessage& message) {
  Formats = 0;
  if (message.RestCount() == 0) return;
  const uint8_t n = message.ReadInt8();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t f = message.ReadInt8();
    if (f <= 2) Formats = static_cast<uint8_t>(Formats | (1u << f));
  }
}

void TTLSRenegotiationIndicationExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSRenegotiationIndicationExtension>(*this, dest, [](const auto& s, auto& d) {
    d.Renegotiating = s.Renegotiating, d.SecureRenegotiation = s.SecureRenegotiation;
    d.ClientVerifyData = s.ClientVerifyData, d.ServerVerifyData = s.ServerVerifyData;
    d.ReceivedClientVerifyData = s.ReceivedClientVerifyData, d.ReceivedServerVerifyData = s.ReceivedServerVerifyData;
  });
}
// The first handshake sends an empty value to announce support. A renegotiation sends the client's
// previous Finished data, which ties the new handshake to the old one.
void TTLSRenegotiationIndicationExtension::Encode(THandshakeMessage& message) {
  if (!Renegotiating) {
    message.WriteInt8(0);
    return;
  }
  message.WriteBuf8(ClientVerifyData);
}
void TTLSRenegotiationIndicationExtension::Parse(THandshakeMessage& message) {
  // The server's answer in a renegotiation is the client's data followed by its own, both of the
  // same length, so 24 bytes split into 12 and 12. An empty value leaves both parts empty, as
  // Check expects in a first handshake.
  const uint8_t len = message.ReadInt8();
  ReceivedClientVerifyData = message.Read(len / 2);
  ReceivedServerVerifyData = message.Read(len - len / 2);
}
void TTLSRenegotiationIndicationExtension::SetClientFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) {
  ClientVerifyData.assign(data + offset, data + offset + count);
  // Values received earlier belong to the previous handshake and are dropped when new Finished
  // data is stored. The server counterpart does the same for its half.
  ReceivedClientVerifyData.clear();
}
void TTLSRenegotiationIndicationExtension::SetServerFinishedMessage(const uint8_t* data, int32_t offset, int32_t count) {
  ServerVerifyData.assign(data + offset, data + offset + count);
  ReceivedServerVerifyData.clear();
}
// Compares the peer's values, as split by Parse, with those stored by the two Finished setters.
// This object is the lasting side: it keeps SecureRenegotiation from one handshake to the next,
// while received may be discarded afterwards.
void TTLSRenegotiationIndicationExtension::Check(const TTLSRenegotiationIndicationExtension& received) {
  ReceivedClientVerifyData = received.ReceivedClientVerifyData;
  ReceivedServerVerifyData = received.ReceivedServerVerifyData;
  if (!Renegotiating) {
    // No earlier handshake exists to refer to, so any data here is invalid. An empty answer shows
    // that the peer supports the extension, and a later renegotiation requires that flag.
    if (!ReceivedClientVerifyData.empty() || !ReceivedServerVerifyData.empty())
      throw ETlError(TTlErrorCode::seInvalidMessage);
    SecureRenegotiation = true;
    return;
  }
  if (!SecureRenegotiation) throw ETlError(TTlErrorCode::seRenegotiationDenied);
  if (ReceivedClientVerifyData.empty()) throw ETlError(TTlErrorCode::seInvalidMessage);
  // Both halves must match. A difference means the two ends don't agree on which handshake came
  // before.
  if (ReceivedClientVerifyData != ClientVerifyData || ReceivedServerVerifyData != ServerVerifyData)
    throw ETlError(TTlErrorCode::seInvalidRenegotiationInfo);
}

void TTLSClientHelloPaddingExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSClientHelloPaddingExtension>(*this, dest, [](const auto& s, auto& d) { d.PaddingLength = s.PaddingLength; });
}
void TTLSClientHelloPaddingExtension::Encode(THandshakeMessage& message) {
  message.SkipWrite(PaddingLength);
}
void TTLSClientHelloPaddingExtension::Parse(THandshakeMessage& message) {
  // Takes everything left as padding, which works because the list's Parse has cut the message
  // down to this extension.
  PaddingLength = message.RestCount();
  message.SkipRead(PaddingLength);
}

void TTLSSupportedVersionsExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSSupportedVersionsExtension>(*this, dest, [](const auto& s, auto& d) {
    d.Versions = s.Versions, d.SelectedVersion = s.SelectedVersion;
  });
}
void TTLSSupportedVersionsExtension::Encode(THandshakeMessage& message) {
  // Every enabled version is listed, newest first: a server limited to older versions
  // would otherwise find none it speaks and refuse the handshake.
  std::vector<uint16_t> codes;
  // TLS 1.3 is offered under two codes, and Parse accepts either as the answer. With all four
  // versions enabled there are five codes, and the length byte is 10.
  if (Versions.Contains(TTlSSLProtocol::spTls13)) codes.insert(codes.end(), {0x0304, 0x7F1C});
  if (Versions.Contains(TTlSSLProtocol::spTls12)) codes.push_back(0x0303);
  if (Versions.Contains(TTlSSLProtocol::spTls11)) codes.push_back(0x0302);
  if (Versions.Contains(TTlSSLProtocol::spTls1)) codes.push_back(0x0301);
  message.WriteInt8(static_cast<uint8_t>(codes.size() * 2));
  for (uint16_t c : codes) message.WriteInt16(c);
}
void TTLSSupportedVersionsExtension::Parse(THandshakeMessage& message) {
  // Reads the server's form, a single version without the length byte that Encode writes. Anything
  // after it is an error.
  const uint16_t v = message.ReadInt16();
  if ((v != 0x0304 && v != 0x7F1C) || message.RestCount() != 0) WrongData();
  SelectedVersion = TTlSSLProtocol::spTls13;
}

void TTLSPskKeyExchangeModesExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSPskKeyExchangeModesExtension>(*this, dest, [](const auto& s, auto& d) { d.Modes = s.Modes; });
}
void TTLSPskKeyExchangeModesExtension::Encode(THandshakeMessage& message) {
  // Modes is a bit set in which bit 0 stands for mode 0 and bit 1 for mode 1. With both set, two
  // modes are sent; a value of 2 sends mode 1, and a value of 0 or 1 sends mode 0, so the list has
  // at least one entry.
  if ((Modes & 3) == 3) {
    message.WriteInt8(2), message.WriteInt8(0), message.WriteInt8(1);
  } else {
    message.WriteInt8(1), message.WriteInt8((Modes & 2) ? 1 : 0);
  }
}
void TTLSPskKeyExchangeModesExtension::Parse(THandshakeMessage& message) {
  Modes = 0;
  const uint8_t n = message.ReadInt8();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t m = message.ReadInt8();
    if (m <= 1) Modes = static_cast<uint8_t>(Modes | (1u << m));
  }
}

void TTLSPreSharedKeyExtension::Add(const TTlNewSessionTicket& ticket) {
  // CreateSame makes an object of the ticket's own class, so a ticket that carries extensions
  // keeps them in the copy. The list owns the copy, and the caller's ticket stays independent of
  // it.
  auto copy = ticket.CreateSame();
  ticket.AssignTo(*copy);
  Tickets.Add(std::move(copy));
}
void TTLSPreSharedKeyExtension::Encode(THandshakeMessage& message) {
  const uint32_t now = GetUnixTime();
  const int32_t ids = BeginLength16(message);
  for (int32_t i = 0; i < Tickets.Count(); ++i) {
    const TTlNewSessionTicket& t = *Tickets.GetNewSessionTicket(i);
    const uint32_t age = now - t.ReceiveTime;
    // An expired ticket aborts the encoding. The age is in seconds here, like Lifetime.
    if (t.Lifetime < age) throw ETlError(TTlErrorCode::seSesionTicketTimeExpired);
    message.WriteBuf16(t.Ticket);
    // The wire wants milliseconds, masked by adding AgeAdd modulo 2^32, so the unsigned wrap is
    // intended. An age of 5 seconds is sent as 5000 plus AgeAdd.
    message.WriteInt32(age * 1000u + t.AgeAdd);
  }
  EndLength16(message, ids);
  const int32_t size = CipherFactory::GetHashSize(HashAlgorithm);
  // A binder takes one length byte plus the hash size: two tickets with SHA-256 give 66 bytes.
  message.WriteInt16(static_cast<uint16_t>(Tickets.Count() * (size + 1)));
  for (int32_t i = 0; i < Tickets.Count(); ++i) {
    message.WriteInt8(static_cast<uint8_t>(size));
    // Binder values are only given room here. A binder is computed over the hello up to the binder
    // list, so it can't be known until all bytes before it, lengths included, are final.
    message.SkipWrite(size);
  }
}

void TTLSEarlyDataExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSEarlyDataExtension>(*this, dest, [](const auto& s, auto& d) { d.MaxEarlyDataSize = s.MaxEarlyDataSize; });
}
void TTLSEarlyDataExtension::Encode(THandshakeMessage& message) {
  // Zero stands for the empty form used in hello messages; the four-byte size belongs in a session
  // ticket. Parse treats the two forms the same way and rejects other lengths.
  if (MaxEarlyDataSize != 0) message.WriteInt32(MaxEarlyDataSize);
}
void TTLSEarlyDataExtension::Parse(THandshakeMessage& message) {
  if (message.RestCount() == 0) {
    MaxEarlyDataSize = 0;
  } else if (message.RestCount() == 4) {
    MaxEarlyDataSize = message.ReadInt32();
  } else {
    WrongData();
  }
}

void TTLSCookieExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSCookieExtension>(*this, dest, [](const auto& s, auto& d) { d.Cookie = s.Cookie; });
}
void TTLSCookieExtension::Parse(THandshakeMessage& message) { Cookie = message.Read(message.ReadInt16()); }

// Picks an index from 1 to 16 and so misses the placeholder at 0. AssignTo copies the code, so a
// duplicate keeps the original's value instead of its own random one.
TTLSGreaseExtension::TTLSGreaseExtension() : TypeCode(GREASE_VALUES[static_cast<size_t>(1 + RtlRandom(16))]) {}
void TTLSGreaseExtension::AssignTo(TTLSHelloExtension& dest) const {
  CopyIfSame<TTLSGreaseExtension>(*this, dest, [](const auto& s, auto& d) { d.TypeCode = s.TypeCode; });
}
void TTLSGreaseExtension::Parse(THandshakeMessage& message) {
  if (message.RestCount() > 1) WrongData();
  message.SkipRead(message.RestCount());
}

// ---- key_share ------------------------------------------------------------------------

TTLSKeyShareExtension::~TTLSKeyShareExtension() { Clear(); }

// Copies the groups without their keys. A copy therefore never shares private values, and Encode
// generates fresh ones where they are absent.
void TTLSKeyShareExtension::AssignTo(TTLSHelloExtension& dest) const {
  if (auto* d = dynamic_cast<TTLSKeyShareExtension*>(&dest)) {
    d->Clear();
    d->GreaseIndex = GreaseIndex;
    for (const auto& e : Entries) d->Entries.emplace_back().Group = e.Group;
  }
}

void TTLSKeyShareExtension::Clear() {
  for (auto& e : Entries)
    (void)e;
  Entries.clear();
  GreaseIndex = 0;
}

int32_t TTLSKeyShareExtension::IndexOf(TTlKExNamedGroupType group) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].Group == group) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// Fills in the key pair for the group already set in the entry. Both Add and Encode use it, the
// latter for entries that came from AssignTo.
void MakeKey(TTLSKeyShareEntry& e) {
  if (IsFFDHE(e.Group)) {
    const TBigInteger& p = FFDHE_PRIME(FFGroup(e.Group));
    // The private exponent gets half as many bits as the prime, so a 2048-bit group uses 128
    // random bytes. This makes the exponentiation below cheaper than a full-length exponent would.
    TBytes x(static_cast<size_t>(p.BitCount() / 16));
    GRandom()->Random(x, 0, static_cast<int32_t>(x.size()));
    e.PrivateDHX = std::make_unique<TBigInteger>(std::span<const uint8_t>(x));
    std::fill(x.begin(), x.end(), 0);
    e.PublicDHY = std::make_unique<TBigInteger>(FFDHE_G().ModPow(*e.PrivateDHX, p));
  } else {
    e.PrivateECKey = std::make_unique<TTlKey>();
    e.PrivateECKey->GenerateEC(static_cast<TTlECName>(e.Group), GRandom().get());
  }
}

}  // namespace

void TTLSKeyShareExtension::Add(TTlKExNamedGroupType group) {
  if (IndexOf(group) >= 0) throw ETlError(TTlErrorCode::seDuplicateKExNamedGroup);
  TTLSKeyShareEntry& e = Entries.emplace_back();
  e.Group = group;
  try {
    MakeKey(e);
  } catch (...) {
    // Removes the entry if key generation fails; otherwise the group would stay listed without a
    // key and a second attempt would be refused as a duplicate.
    Entries.pop_back();
    throw;
  }
}

void TTLSKeyShareExtension::Add(TTlECName curve) { Add(static_cast<TTlKExNamedGroupType>(curve)); }

TTLSKeyShareEntry& TTLSKeyShareExtension::Entry(int32_t index) {
  if (index < 0 || index >= Count()) IndexOutOfBounds(index);
  return Entries[static_cast<size_t>(index)];
}

TTlKExNamedGroupType TTLSKeyShareExtension::GetKexNamedGroup(int32_t index) const {
  if (index < 0 || index >= Count()) IndexOutOfBounds(index);
  return Entries[static_cast<size_t>(index)].Group;
}

// Public keys are gathered before the body is started, so a failed key generation leaves no
// partial key_share body. A client sends a length-prefixed list, a server one bare entry.
void TTLSKeyShareExtension::Encode(THandshakeMessage& message) {
  if (!GRandom()) throw Exception("Internal Error");
  std::vector<TBytes> keys;
  // A server answers with the one group it has chosen, so entries after the first are ignored on
  // that side.
  const size_t n = ConnectionEnd == TTlSSLConnectionEnd::ceServer ? std::min<size_t>(1, Entries.size()) : Entries.size();
  for (size_t i = 0; i < n; ++i) {
    TTLSKeyShareEntry& e = Entries[i];
    if (HelloRetryRequestMode) {
      // A hello retry request names the group and carries no key. The empty element keeps keys in
      // step with Entries.
      keys.emplace_back();
      continue;
    }
    if (IsFFDHE(e.Group)) {
      if (!e.PrivateDHX) MakeKey(e);
      // TLS 1.3 wants the public value at the full length of the prime, which is also the exact
      // length that Parse demands.
      keys.push_back(e.PublicDHY->GetBytes(FFBytes(e.Group)));
    } else {
      if (!e.PrivateECKey) MakeKey(e);
      const TTlKeyECData& ec = e.PrivateECKey->ECData();
      keys.push_back(ec.Curve->EncodePointToOctetString(*ec.Data->PublicPoint));
    }
  }
  const bool client = ConnectionEnd == TTlSSLConnectionEnd::ceClient;
  int32_t pos = -1;
  if (client) {
    pos = BeginLength16(message);
    if (GreaseIndex) {
      message.WriteInt16(GREASE_VALUES[GreaseIndex]);
      // The GREASE share needs a key that isn't empty to be well formed, so it gets a single zero
      // byte.
      message.WriteInt16(1);
      message.WriteInt8(0);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    message.WriteInt16(KEX_NAMED_GROUP_CODES[static_cast<size_t>(Entries[i].Group)]);
    if (!HelloRetryRequestMode) message.WriteBuf16(keys[i]);
  }
  if (client) EndLength16(message, pos);
}

void TTLSKeyShareExtension::Parse(THandshakeMessage& message) {
  Clear();
  if (message.RestCount() == 0) return;
  const bool server = ConnectionEnd == TTlSSLConnectionEnd::ceServer;
  int32_t end = message.Length;
  if (server) end = message.Position + 2 + message.ReadInt16();
  // On the client, end is the end of the extension itself, since its form has no list length.
  while (message.Position < end) {
    const int32_t g = GroupIndex(message.ReadInt16());
    // A group code with nothing behind it is the form of a hello retry request. The entry is then
    // stored without a key.
    const bool hasKey = message.Position < end;
    if (g < 0) {
      if (!server) throw ETlError(TTlErrorCode::seInvalidEllipticCurveName);
      // A client may offer groups that this server doesn't know, so their keys are skipped. A
      // server may not choose such a group, which is why the client throws above.
      message.SkipRead(message.ReadInt16());
      continue;
    }
    const auto group = static_cast<TTlKExNamedGroupType>(g);
    if (IndexOf(group) >= 0) throw ETlError(TTlErrorCode::seDuplicateKExNamedGroup);
    TTLSKeyShareEntry entry;
    entry.Group = group;
    if (hasKey) {
      const uint16_t len = message.ReadInt16();
      if (len > message.RestCount()) WrongData();
      const TBytes key = message.Read(len);
      if (IsFFDHE(group)) {
        const TBigInteger& p = FFDHE_PRIME(FFGroup(group));
        if (static_cast<int32_t>(len) != FFBytes(group)) WrongData();
        auto y = std::make_unique<TBigInteger>(std::span<const uint8_t>(key));
        // 1 < Y < p - 1 (RFC 7919 section 5.1).
        if (!y->Greater(TBigInteger(1)) || !y->Less(p.Minus(TBigInteger(1)))) WrongData();
        entry.PublicDHY = std::move(y);
      } else {
        // Decoding needs only the curve; a throw-away key pair would cost a scalar multiplication.
        const TTlECParameters& row = ELLIPTICCURVESPARAMETERS[static_cast<size_t>(group)];
        auto point = row.ECClass(row)->DecodePointFromOctetString(key, 0, static_cast<int32_t>(key.size()));
        // The point at infinity would yield a shared secret that doesn't depend on the private
        // key, so it is refused.
        if (auto* bi = dynamic_cast<TTlECPointBI*>(point.get()); bi && bi->IsInfinity())
          throw ETlError(TTlErrorCode::seWrongECPointFormat);
        entry.PublicECPoint = std::move(point);
      }
    }
    // Stored only after the key has passed its checks, so a rejected share never appears in
    // Entries.
    Entries.push_back(std::move(entry));
  }
  // A server must select exactly one group; none or several can't complete the key exchange.
  if (!server && Entries.size() != 1) throw ETlError(TTlErrorCode::seInvalidEllipticCurveName);
}

// ---- the list ---------------------------------------------------------------------------

TTLSHelloExtension& TTLSHelloExtensions::GetExtension(int32_t index) const {
  if (index < 0 || index >= Count()) IndexOutOfBounds(index);
  return *FItems[static_cast<size_t>(index)];
}

// Ownership moves to the list only on success. If -1 is returned or an error is thrown, the caller
// still holds the extension. The result is otherwise the index of the new item.
int32_t TTLSHelloExtensions::Add(std::unique_ptr<TTLSHelloExtension>& extension) {
  for (const auto& item : FItems) {
    // Unknown extensions share one type, so they are told apart by code and several may coexist.
    // For the others the type alone decides.
    const bool same = extension->GetType() == TTLSExtensionType::etUnknown
                          ? item->GetType() == TTLSExtensionType::etUnknown && item->GetTypeCode() == extension->GetTypeCode()
                          : item->GetType() == extension->GetType();
    if (!same) continue;
    // A second GREASE extension is turned away quietly, because a peer may legitimately send more
    // than one.
    if (extension->GetType() == TTLSExtensionType::etGrease) return -1;
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seExtensionClassDuplicated),
                              {std::string(extension->ClassName())}, TTlErrorCode::seExtensionClassDuplicated);
  }
  FItems.push_back(std::move(extension));
  return Count() - 1;
}

int32_t TTLSHelloExtensions::Add(std::unique_ptr<TTLSHelloExtension>&& extension) {
  // Takes the object into a local first, so that a refused extension is destroyed here and not
  // handed back to the caller.
  std::unique_ptr<TTLSHelloExtension> e = std::move(extension);
  return Add(e);
}

// Replaces the contents with deep copies. The list is cleared first, so source must be a different
// list.
void TTLSHelloExtensions::Assign(const TTLSHelloExtensions& source) {
  Clear();
  for (const auto& item : source.FItems) {
    auto copy = item->CreateSame();
    item->AssignTo(*copy);
    Add(copy);
  }
}

namespace {
template <class T>
std::unique_ptr<TTLSHelloExtension> Make() {
  return std::make_unique<T>();
}
}  // namespace

// Never returns null: known codes get their class, GREASE codes a GREASE object, and the rest an
// unknown extension that remembers the code.
std::unique_ptr<TTLSHelloExtension> TTLSHelloExtensions::CreateExtension(uint16_t typeCode) {
  static const std::array<TTLSHelloExtensionClass, kExtensionTypeCount> kClasses = {
      &Make<TTLSUnknownExtension>,
      &Make<TTLSServerNameExtension>,
      &Make<TTLSMaxFragmentLengthExtension>,
      &Make<TTLSRecordSizeLimitExtension>,
      &Make<TTLSExtendedMasterSecretExtension>,
      &Make<TTLSSessionTicketExtension>,
      &Make<TTLSSignatureAlgorithmsExtension>,
      &Make<TTLSCertificateStatusRequestExtension>,
      &Make<TTLSSignedCertificateTimestampExtension>,
      &Make<TTLSApplicationLayerProtocolNegotiationExtension>,
      &Make<TTLSChannelIdExtension>,
      &Make<TTLSSupportedGroupsExtension>,
      &Make<TTLSEllipticCurvePointFormatsExtension>,
      &Make<TTLSRenegotiationIndicationExtension>,
      &Make<TTLSClientHelloPaddingExtension>,
      &Make<TTLSSupportedVersionsExtension>,
      &Make<TTLSPskKeyExchangeModesExtension>,
      &Make<TTLSPreSharedKeyExtension>,
      &Make<TTLSEarlyDataExtension>,
      &Make<TTLSCookieExtension>,
      &Make<TTLSSignatureAlgorithmsCertExtension>,
      &Make<TTLSKeyShareExtension>,
      &Make<TTLSPostHandshakeAuthExtension>,
      &Make<TTLSGreaseExtension>,
  };
  // Leaves out the first and last positions, whose classes need the received code stored in them
  // and are handled below.
  for (size_t i = 1; i + 1 < EXTENSION_TYPE_CODES.size(); ++i)
    if (EXTENSION_TYPE_CODES[i] == typeCode) return kClasses[i]();
  if (IsGreaseValue(typeCode)) {
    auto g = std::make_unique<TTLSGreaseExtension>();
    // Overwrites the random code chosen by the constructor with the one received.
    g->TypeCode = typeCode;
    return g;
  }
  auto u = std::make_unique<TTLSUnknownExtension>();
  u->TypeCode = typeCode;
  return u;
}

void TTLSHelloExtensions::Encode(THandshakeMessage& message, TTlSSLConnectionEnd connectionEnd,
                                 TTlSSLProtocol protocol) {
  // With no extensions, nothing is written at all, not even a zero length.
  if (FItems.empty()) return;
  const int32_t total = BeginLength16(message);
  // Padding left from an earlier call was sized for that message, so it is dropped and worked out
  // anew at the end.
  RemoveIfExists<TTLSClientHelloPaddingExtension>();
  // Brings GREASE to the front by swapping. Add admits just one, so the search can stop at the
  // first, and index 0 needs no check as it is already in place.
  for (size_t i = 1; i < FItems.size(); ++i)
    if (FItems[i]->GetType() == TTLSExtensionType::etGrease) {
      std::swap(FItems[0], FItems[i]);
      break;
    }
  // TLS 1.3 requires pre_shared_key to be the last extension, because its binders cover all that
  // comes before. This follows the GREASE swap, which could otherwise move it away from the end.
  for (size_t i = 0; i + 1 < FItems.size(); ++i)
    if (FItems[i]->GetType() == TTLSExtensionType::etPreSharedKey) {
      std::swap(FItems[i], FItems.back());
      break;
    }
  bool pskWritten = false;
  auto write = [&](TTLSHelloExtension& e) {
    // Must be set before Encode, since key_share chooses its layout by it.
    e.ConnectionEnd = connectionEnd;
    message.WriteInt16(e.GetTypeCode());
    const int32_t len = BeginLength16(message);
    e.Encode(message);
    EndLength16(message, len);
    if (e.GetType() == TTLSExtensionType::etPreSharedKey) pskWritten = true;
  };
  for (auto& e : FItems) {
    if (protocol == TTlSSLProtocol::spTls13 && message.MessageType == TTlHandshakeType::htServerHello) {
      const auto t = e->GetType();
      // A TLS 1.3 ServerHello is unencrypted and may carry only what is needed to agree on keys.
      // The remaining extensions stay in the list but are left out of this message.
      if (t != TTLSExtensionType::etSupportedVersions && t != TTLSExtensionType::etPreSharedKey &&
          t != TTLSExtensionType::etCookie && t != TTLSExtensionType::etKeyShare)
        continue;
    }
    write(*e);
  }
  // Padding is skipped once pre_shared_key has been written, because nothing may follow it.
  if (connectionEnd == TTlSSLConnectionEnd::ceClient && !pskWritten) {
    // Padding to 512 bytes (RFC 7685): some servers stall on hellos of 256 to 511 bytes.
    const int32_t body = message.Length - message.Start;
    if (body < 504) {
      auto padding = std::make_unique<TTLSClientHelloPaddingExtension>();
      // The padding extension's own header takes four more bytes. A body of 300 gets 204 bytes of
      // padding and ends at 508, as does any other body below 504.
      padding->PaddingLength = 504 - body;
      TTLSHelloExtension& ref = *padding;
      // Appended after the loop over FItems has ended, as growing the list inside it would
      // invalidate the iteration. The reference taken before the move stays valid because the
      // object itself doesn't move.
      FItems.push_back(std::move(padding));
      write(ref);
    }
  }
  EndLength16(message, total);
}

void TTLSHelloExtensions::Parse(THandshakeMessage& message, TTlSSLConnectionEnd connectionEnd) {
  // Older peers may send a hello without any extension block, which leaves the list as it is.
  if (message.RestCount() == 0) return;
  int32_t total = message.ReadInt16();
  while (total > 0) {
    const uint16_t code = message.ReadInt16();
    const uint16_t len = message.ReadInt16();
    // The four bytes are the type code and the length field in front of the body.
    total -= len + 4;
    if (len > message.RestCount()) throw ETlError(TTlErrorCode::seInvalidMessage);
    auto e = CreateExtension(code);
    e->ConnectionEnd = connectionEnd;
    const int32_t savedLength = message.Length;
    const int32_t end = message.Position + len;
    // Shortens the message to this extension, so that RestCount within its Parse means the bytes
    // left in its own body. Several Parse methods detect an empty body or trailing data that way.
    message.Length = end;
    try {
      e->Parse(message);
    } catch (...) {
      // The real length is put back on failure too, so the message isn't left cut short for
      // whoever catches the error.
      message.Length = savedLength;
      throw;
    }
    message.Length = savedLength;
    // Jumps to the declared end, so bytes that an extension left unread don't shift the next one.
    message.Position = end;
    // A repeated extension makes this throw, except for GREASE: the extra object is refused and
    // destroyed when e goes out of scope.
    Add(e);
  }
}

// Creates an empty ticket of this class. The pre_shared_key list calls it through the base class
// and then fills the result with AssignTo.
std::unique_ptr<TTlNewSessionTicket> TTlNewSessionTicketExt::CreateSame() const {
  return std::make_unique<TTlNewSessionTicketExt>();
}

void TTlNewSessionTicketExt::AssignTo(TTlNewSessionTicket& dest) const {
  TTlNewSessionTicket::AssignTo(dest);
  // The base fields are copied in any case, the extensions only if dest can hold them. The test
  // against this matters because Assign clears its target first, so assigning a ticket to itself
  // would lose them.
  if (auto* d = dynamic_cast<TTlNewSessionTicketExt*>(&dest); d && d != this) d->Extensions.Assign(Extensions);
}

}  // namespace orv
