// The settings of one secure connection (TTlSecurityOptions) and the hello extensions:
// the ordered, owning list with the encoder and parser of an extension block, and one
// class per extension type that reads and writes its body.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tls/certificates/TlKeys.h"
#include "tls/client/TlSSLMessages.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/client/TlSSLTypes.h"
#include "tls/crypto/TlBigInteger.h"
#include "tls/crypto/TlECCryptography.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

class TTlCertificate;
class TTlKey;
class TTlStorage;
class TTLSHelloExtensions;
class TTlDistinguishedNameList;

using TTlNeedCertificateValidationEvent = std::function<void(bool& validate)>;
// Asked when the server requests a client certificate: names are the issuers the server
// accepts (in its order); certificates is filled with the chain to send, leaf first. The
// certificates stay owned by whoever holds them (a storage) and must outlive the handshake.
using TTlCertificateRequestEvent =
    std::function<void(const TTlDistinguishedNameList& names, std::vector<TTlCertificate*>& certificates)>;

class TTlSecurityOptions {
public:
  TTlSecurityOptions() = default;
  TTlSecurityOptions(const TTlSecurityOptions&) = default;
  TTlSecurityOptions& operator=(const TTlSecurityOptions&) = default;
  void AssignTo(TTlSecurityOptions& dest) const { dest = *this; }
  void SetCipherAlgorithms(const std::vector<TTlSSLCipherAlgorithm>& value) { CipherAlgorithms = value; }

  std::vector<TTlSSLCipherAlgorithm> CipherAlgorithms;
  TTlCompression Compression = TTlCompression::csNone;
  TTlSSLProtocols Protocols;
  TTlSSLConnectionEnd ConnectionEnd = TTlSSLConnectionEnd::ceClient;
  TTlRemoteCertificateValidationEvent OnServerCertificateValidation;
  TTlObtainCRLEvent OnObtainCRL;
  TTlNeedCertificateValidationEvent OnNeedCertificateValidation;
  TTlCertificateRequestEvent OnCertificateRequest;
  TTlCertificate* CACertificate = nullptr;
  TTlStorage* CAStorage = nullptr;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  std::string ServerName;
  bool ReorderChain = false;
  bool DisableInsertEmptyFragment = false;
  bool DisableCloseSocketOnShutdownAlert = false;
  bool KeepOpenOnDestroy = false;
  bool NonBlocking = false;
  bool NonBlockingStart = false;
  int32_t MinDHKeyLength = 1024;
  bool UseClientInitiatedRenegotiation = false;
  int32_t Timeout = 0;  // milliseconds
  TTLSHelloExtensions* ClientHelloExtensions = nullptr;
  TTLSHelloExtensions* ServerHelloExtensions = nullptr;
  TTlSSLSessionInfo* SessionInfo = nullptr;
  uint32_t TicketLifetime = 600;
};

// The ordinal of an extension class.
enum class TTLSExtensionType : uint8_t {
  etUnknown = 0, etServerName, etMaxFragmentLength, etRecordSizeLimit, etExtendedMasterSecret, etSessionTicket,
  etSignatureAlgorithms, etCertificateStatusRequest, etSignedCertificateTimestamp,
  etApplicationLayerProtocolNegotiation, etChannelId, etSupportedGroups, etEllipticCurvePointFormats,
  etRenegotiationIndication, etClientHelloPadding, etSupportedVersions, etPskKeyExchangeModes, etPreSharedKey,
  etEarlyData, etCookie, etSignatureAlgorithmsCert, etKeyShare, etPostHandshakeAuth, etGrease,
};
inline constexpr int kExtensionTypeCount = 24;
extern const std::array<uint16_t, kExtensionTypeCount> EXTENSION_TYPE_CODES;
// The GREASE values of RFC 8701 by index 1..16 (index 0 is unused).
extern const std::array<uint16_t, 17> GREASE_VALUES;
// The kinds of certificate key a signature scheme can be made with, by the key's
// SubjectPublicKeyInfo algorithm: RSA PKCS #1 v1.5 and rsa_pss_rsae_* need an rsaEncryption
// key, rsa_pss_pss_* an RSASSA-PSS key (RFC 8446 section 4.2.3), ECDSA a key on a
// Weierstrass curve, Ed25519 an Ed25519 key. An X25519 key (key agreement only) and a DSA
// key sign with no scheme.
enum class TSchemeKeyKind : uint8_t { None, RSAEncryption, RSASSAPSS, ECDSA, Ed25519 };
// Hash, key algorithm, padding and the kind of key, per signature scheme.
struct TSchemeAlgorithm {
  TTlHashAlgorithm Hash;
  TTlAsymmetricAlgorithm Key;
  TTlPaddingMode Padding;
  TSchemeKeyKind KeyKind;
};
extern const std::array<TSchemeAlgorithm, 15> SCHEME_ALGORITHMS;
// The kind of the certificate's key; None for a key that signs with no scheme. The key's
// own decoding errors propagate.
[[nodiscard]] TSchemeKeyKind SchemeKeyKind(TTlCertificate& certificate);
// An Ed25519 key (Curve25519 in its signing mode).
[[nodiscard]] bool IsEd25519Key(const TTlKey& key);
// The curve an ECDSA scheme names; nothing for the other schemes.
[[nodiscard]] std::optional<TTlECName> SchemeCurve(TTlSSLSignatureScheme scheme);
// Whether an ECDSA scheme's curve binds the key: in TLS 1.3 it does (RFC 8446 section
// 4.2.3), in TLS 1.2 the scheme names the hash only.
enum class TSchemeCurve : bool { Free, Bound };
// Whether a signature of the scheme can be made or checked with the certificate's key: the
// scheme's kind of key, and with curve Bound an ECDSA key on the scheme's own curve. Unknown
// schemes fit no key.
[[nodiscard]] bool SchemeFitsKey(TTlSSLSignatureScheme scheme, TTlCertificate& certificate,
                                 TSchemeCurve curve = TSchemeCurve::Free);
// For a PSS scheme sets the parameters TLS fixes on the key: MGF1 with the scheme's hash
// and a salt as long as the digest (RFC 8446 section 4.2.3); other schemes leave it alone.
void SetSchemePSSParams(TTlKey& key, TTlSSLSignatureScheme scheme);
[[nodiscard]] bool IsGreaseValue(uint16_t code);

class TTLSHelloExtension {
public:
  virtual ~TTLSHelloExtension() = default;
  TTLSHelloExtension() = default;
  TTLSHelloExtension(const TTLSHelloExtension&) = delete;
  TTLSHelloExtension& operator=(const TTLSHelloExtension&) = delete;
  // Copies the data when dest is of the same class.
  virtual void AssignTo(TTLSHelloExtension& dest) const { (void)dest; }
  [[nodiscard]] virtual uint16_t GetTypeCode() const { return EXTENSION_TYPE_CODES[static_cast<size_t>(GetType())]; }
  [[nodiscard]] virtual TTLSExtensionType GetType() const = 0;
  virtual void Encode(THandshakeMessage& message) { (void)message; }
  [[nodiscard]] virtual std::unique_ptr<TTLSHelloExtension> CreateSame() const = 0;
  // Reads the body; the message's readable end is the end of this extension.
  virtual void Parse(THandshakeMessage& message) { (void)message; }
  [[nodiscard]] virtual std::string_view ClassName() const = 0;
  TTlSSLConnectionEnd ConnectionEnd = TTlSSLConnectionEnd::ceClient;
};

using TTLSHelloExtensionClass = std::unique_ptr<TTLSHelloExtension> (*)();

#define ORV_TLS_EXTENSION(Name, Type)                                                                   \
  [[nodiscard]] TTLSExtensionType GetType() const override { return TTLSExtensionType::Type; }        \
  [[nodiscard]] std::unique_ptr<TTLSHelloExtension> CreateSame() const override {                     \
    return std::make_unique<Name>();                                                                   \
  }                                                                                                    \
  [[nodiscard]] std::string_view ClassName() const override { return #Name; }                          \
  static constexpr TTLSExtensionType kType = TTLSExtensionType::Type;

class TTLSUnknownExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSUnknownExtension, etUnknown)
  [[nodiscard]] uint16_t GetTypeCode() const override { return TypeCode; }
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override { message.WriteBuf0(Data); }
  void Parse(THandshakeMessage& message) override { Data = message.Read(message.RestCount()); }
  uint16_t TypeCode = 0xFFFF;
  TBytes Data;
};

class TTLSServerNameExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSServerNameExtension, etServerName)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  std::vector<std::string> ServerNames;
};

class TTLSMaxFragmentLengthExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSMaxFragmentLengthExtension, etMaxFragmentLength)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  uint8_t MaxFragmentLength = 0;  // 0..3: 512, 1024, 2048, 4096 bytes
};

class TTLSRecordSizeLimitExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSRecordSizeLimitExtension, etRecordSizeLimit)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override { message.WriteInt16(RecordSizeLimit); }
  void Parse(THandshakeMessage& message) override;
  // Outside 64..16385: ETlError seWrongExtensionData.
  void SetRecordSizeLimit(uint16_t value);
  uint16_t RecordSizeLimit = 16384;
};

// An extension whose body is empty both ways (anything else from a peer: seWrongExtensionData).
class TTLSEmptyExtension : public TTLSHelloExtension {
public:
  void Parse(THandshakeMessage& message) override;
};

class TTLSExtendedMasterSecretExtension : public TTLSEmptyExtension {
public:
  ORV_TLS_EXTENSION(TTLSExtendedMasterSecretExtension, etExtendedMasterSecret)
};

class TTLSPostHandshakeAuthExtension : public TTLSEmptyExtension {
public:
  ORV_TLS_EXTENSION(TTLSPostHandshakeAuthExtension, etPostHandshakeAuth)
};

class TTLSSessionTicketExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSSessionTicketExtension, etSessionTicket)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override { message.WriteBuf0(Ticket); }
  void Parse(THandshakeMessage& message) override { Ticket = message.Read(message.RestCount()); }
  TBytes Ticket;
};

class TTLSSignatureAlgorithmsExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSSignatureAlgorithmsExtension, etSignatureAlgorithms)
  // The list the client sends.
  [[nodiscard]] static std::unique_ptr<TTLSSignatureAlgorithmsExtension> CreateDefault();
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  [[nodiscard]] TTlSSLSignatureScheme GetSignatureScheme(int32_t index) const;
  void Add(TTlSSLSignatureScheme scheme);
  std::array<TTlSSLSignatureScheme, 15> Schemes{};
  int32_t Count = 0;
};

class TTLSSignatureAlgorithmsCertExtension : public TTLSSignatureAlgorithmsExtension {
public:
  ORV_TLS_EXTENSION(TTLSSignatureAlgorithmsCertExtension, etSignatureAlgorithmsCert)
};

class TTLSCertificateStatusRequestExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSCertificateStatusRequestExtension, etCertificateStatusRequest)
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
};

// Bodies that are skipped when received and empty when written.
class TTLSSkippedBodyExtension : public TTLSHelloExtension {
public:
  void Parse(THandshakeMessage& message) override { message.SkipRead(message.RestCount()); }
};

class TTLSSignedCertificateTimestampExtension : public TTLSSkippedBodyExtension {
public:
  ORV_TLS_EXTENSION(TTLSSignedCertificateTimestampExtension, etSignedCertificateTimestamp)
};

class TTLSChannelIdExtension : public TTLSSkippedBodyExtension {
public:
  ORV_TLS_EXTENSION(TTLSChannelIdExtension, etChannelId)
};

class TTLSApplicationLayerProtocolNegotiationExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSApplicationLayerProtocolNegotiationExtension, etApplicationLayerProtocolNegotiation)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  std::vector<std::string> Protocols;
};

class TTLSSupportedGroupsExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSSupportedGroupsExtension, etSupportedGroups)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  // A group already listed: ETlError seDuplicateKExNamedGroup.
  void Add(TTlKExNamedGroupType group);
  void Add(TTlECName curve);
  void Add(TTlFiniteFieldGroupType group);
  [[nodiscard]] bool Contains(TTlKExNamedGroupType group) const;
  void Clear();
  [[nodiscard]] TTlKExNamedGroupType GetKexNamedGroup(int32_t index) const;
  std::array<TTlKExNamedGroupType, kNamedGroupCount> Groups{};
  int32_t Count = 0;
  uint8_t GreaseIndex = 0;
};

class TTLSEllipticCurvePointFormatsExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSEllipticCurvePointFormatsExtension, etEllipticCurvePointFormats)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  uint8_t Formats = 1;  // bit 0 uncompressed, bit 1 compressed prime, bit 2 compressed char2
};

class TTLSRenegotiationIndicationExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSRenegotiationIndicationExtension, etRenegotiationIndication)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  void Renegotiate() { Renegotiating = true; }
  void SetClientFinishedMessage(const uint8_t* data, int32_t offset, int32_t count);
  void SetServerFinishedMessage(const uint8_t* data, int32_t offset, int32_t count);
  // Checks the server's extension against what this side sent.
  void Check(const TTLSRenegotiationIndicationExtension& received);
  bool Renegotiating = false;
  bool SecureRenegotiation = false;
  TBytes ClientVerifyData, ServerVerifyData;
  TBytes ReceivedClientVerifyData, ReceivedServerVerifyData;
};

class TTLSClientHelloPaddingExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSClientHelloPaddingExtension, etClientHelloPadding)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  int32_t PaddingLength = 0;
};

class TTLSSupportedVersionsExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSSupportedVersionsExtension, etSupportedVersions)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  TTlSSLProtocols Versions;
  TTlSSLProtocol SelectedVersion = TTlSSLProtocol::spSsl3;
};

class TTLSPskKeyExchangeModesExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSPskKeyExchangeModesExtension, etPskKeyExchangeModes)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  uint8_t Modes = 3;  // bit 0 psk_ke, bit 1 psk_dhe_ke
};

class TTLSPreSharedKeyExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSPreSharedKeyExtension, etPreSharedKey)
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override { SelectedIdentity = message.ReadInt16(); }
  void Add(const TTlNewSessionTicket& ticket);
  TTlNewSessionTicketList Tickets;
  uint16_t SelectedIdentity = 0;
  TTlHashAlgorithm HashAlgorithm = TTlHashAlgorithm::haSHA256;
};

class TTLSEarlyDataExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSEarlyDataExtension, etEarlyData)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  uint32_t MaxEarlyDataSize = 0;
};

class TTLSCookieExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSCookieExtension, etCookie)
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override { message.WriteBuf16(Cookie); }
  void Parse(THandshakeMessage& message) override;
  TBytes Cookie;
};

class TTLSGreaseExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSGreaseExtension, etGrease)
  TTLSGreaseExtension();
  void AssignTo(TTLSHelloExtension& dest) const override;
  [[nodiscard]] uint16_t GetTypeCode() const override { return TypeCode; }
  void Parse(THandshakeMessage& message) override;
  uint16_t TypeCode;
};

// One key share: the group, the own private key (curve) or exponent (FFDHE), and the
// public value (the peer's point, or the own or peer's FFDHE value).
struct TTLSKeyShareEntry {
  TTlKExNamedGroupType Group = TTlKExNamedGroupType::kex_x25519;
  std::unique_ptr<TTlKey> PrivateECKey;
  std::unique_ptr<TTlCustomECPoint> PublicECPoint;
  std::unique_ptr<TBigInteger> PrivateDHX;
  std::unique_ptr<TBigInteger> PublicDHY;
};

class TTLSKeyShareExtension : public TTLSHelloExtension {
public:
  ORV_TLS_EXTENSION(TTLSKeyShareExtension, etKeyShare)
  ~TTLSKeyShareExtension() override;
  void AssignTo(TTLSHelloExtension& dest) const override;
  void Encode(THandshakeMessage& message) override;
  void Parse(THandshakeMessage& message) override;
  // A new share with a fresh key; a group already present: seDuplicateKExNamedGroup.
  void Add(TTlKExNamedGroupType group);
  void Add(TTlECName curve);
  [[nodiscard]] TTlKExNamedGroupType GetKexNamedGroup(int32_t index) const;
  [[nodiscard]] TTLSKeyShareEntry& Entry(int32_t index);
  [[nodiscard]] int32_t IndexOf(TTlKExNamedGroupType group) const;
  void Clear();
  std::vector<TTLSKeyShareEntry> Entries;
  int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
  bool HelloRetryRequestMode = false;
  uint8_t GreaseIndex = 0;
};

#undef ORV_TLS_EXTENSION

class TTLSHelloExtensions {
public:
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  [[nodiscard]] TTLSHelloExtension& GetExtension(int32_t index) const;
  // Appends; a second GREASE extension is not added (-1, the caller keeps it); another
  // duplicate raises seExtensionClassDuplicated with the class name.
  int32_t Add(std::unique_ptr<TTLSHelloExtension>& extension);
  int32_t Add(std::unique_ptr<TTLSHelloExtension>&& extension);
  void Assign(const TTLSHelloExtensions& source);
  void Clear() { FItems.clear(); }
  void Delete(int32_t index) { FItems.erase(FItems.begin() + index); }

  // The first item of class T or of a descendant.
  template <class T>
  [[nodiscard]] T* Find() const {
    for (const auto& item : FItems)
      if (auto* p = dynamic_cast<T*>(item.get())) return p;
    return nullptr;
  }
  template <class T>
  T& FindOrCreate() {
    if (T* found = Find<T>()) return *found;
    auto item = std::make_unique<T>();
    T& ref = *item;
    FItems.push_back(std::move(item));
    return ref;
  }
  template <class T>
  void RemoveIfExists() {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
      if (dynamic_cast<T*>(it->get())) {
        FItems.erase(it);
        return;
      }
  }

  [[nodiscard]] static std::unique_ptr<TTLSHelloExtension> CreateExtension(uint16_t typeCode);
  // Writes the extension block (nothing for an empty list); a client's hello is padded to
  // 512 bytes.
  void Encode(THandshakeMessage& message, TTlSSLConnectionEnd connectionEnd, TTlSSLProtocol protocol);
  void Parse(THandshakeMessage& message, TTlSSLConnectionEnd connectionEnd);

private:
  std::vector<std::unique_ptr<TTLSHelloExtension>> FItems;
};

// A received session ticket and the extensions that came with it (TLS 1.3).
class TTlNewSessionTicketExt : public TTlNewSessionTicket {
public:
  [[nodiscard]] std::unique_ptr<TTlNewSessionTicket> CreateSame() const override;
  // Also copies the extensions when dest is of this class.
  void AssignTo(TTlNewSessionTicket& dest) const override;

  TTLSHelloExtensions Extensions;
};

}  // namespace orv
