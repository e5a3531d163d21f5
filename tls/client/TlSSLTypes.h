// The vocabulary of the TLS client: protocol versions, record content types, handshake
// message types, alerts and key-update requests with their wire codes, the TLS 1.3
// downgrade sentinels and HelloRetryRequest marker, signature-scheme codes, the cipher
// and named-group enumerations, received session tickets, the session information a
// finished handshake leaves behind, and the finite-field Diffie-Hellman groups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Sets.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TBigInteger;
class TTlCertificate;

// ---- Protocol versions ----------------------------------------------------------------

// One byte, bit n = ordinal n of TTlSSLProtocol.
using TTlSSLProtocols = TSet<TTlSSLProtocol, 8>;

// The two version bytes as they stand on the wire.
struct TTlSSLVersionRec {
  uint8_t Major = 0;
  uint8_t Minor = 0;
  friend bool operator==(const TTlSSLVersionRec&, const TTlSSLVersionRec&) = default;
};

// ---- Record content types -------------------------------------------------------------

enum class TTlContentType : uint8_t {
  ctChangeCipherSpec = 0,
  ctAlert,
  ctHandshake,
  ctApplicationData,
  ctHeartbeat,
  ctUnknown,
};
inline constexpr std::array<uint8_t, 6> CONTENT_TYPE_CODES = {20, 21, 22, 23, 24, 0};

// ---- Handshake message types ----------------------------------------------------------

// Members from htShutdownSent to htChangeCipherSpecReceived never go on the wire: the
// handshake layer keeps them in its last-message field as connection states.
enum class TTlHandshakeType : uint8_t {
  htHelloRequest = 0,
  htClientHello,
  htServerHello,
  htNewSessionTicket,
  htEndOfEarlyData,
  htEncryptedExtensions,
  htCertificate,
  htServerKeyExchange,
  htCertificateRequest,
  htServerHelloDone,
  htCertificateVerify,
  htClientKeyExchange,
  htFinished,
  htKeyUpdate,
  htMessageHash,
  htShutdownSent,
  htShutdownReceived,
  htShutdownComplete,
  htChangeCipherSpecReceived,
  htUnknown,
};
inline constexpr std::array<uint8_t, 20> HANDSHAKE_TYPE_CODES = {0,  1,  2,  4,   5,   8,   11,  12,  13,  14,
                                                                 15, 16, 20, 24, 254, 201, 202, 203, 204, 255};

// ---- Alerts ---------------------------------------------------------------------------

inline constexpr std::array<uint8_t, 2> ALERT_LEVEL_CODES = {1, 2};  // warning, fatal

enum class TTlAlertDescription : uint8_t {
  adCloseNotify = 0,
  adUnexpectedMessage,
  adBadRecordMac,
  adDecryptionFailed,
  adRecordOverflow,
  adDecompressionFailure,
  adHandshakeFailure,
  adBadCertificate,
  adUnsupportedCertificate,
  adCertificateRevoked,
  adCertificateExpired,
  adCertificateUnknown,
  adIllegalParameter,
  adUnknownCA,
  adAccessDenied,
  adDecodeError,
  adDecryptError,
  adExportRestriction,
  adProtocolVersion,
  adInsufficientSecurity,
  adInternalError,
  adInappropriateFallback,
  adUserCanceled,
  adNoRenegotiation,
  adMissingExtension,
  adUnsupportedExtension,
  adUnrecognizedName,
  adBadCertificateStatusResponse,
  adUnknownPSKIdentity,
  adCertificateRequired,
  adNoApplicationProtocol,
};
inline constexpr std::array<uint8_t, 31> ALERT_DESCRIPTION_CODES = {
    0,  10, 20, 21, 22, 30, 40, 42, 43, 44, 45, 46, 47,  48,  49,  50,
    51, 60, 70, 71, 80, 86, 90, 100, 109, 110, 112, 113, 115, 116, 120};

enum class TTlKeyUpdateRequest : uint8_t { kurUpdateNotRequested = 0, kurUpdateRequested };
inline constexpr std::array<uint8_t, 2> KEY_UPDATE_REQUEST_CODES = {0, 1};

// ---- TLS 1.3 constants (RFC 8446) -----------------------------------------------------

// The last eight bytes of a TLS 1.3 server's random when it negotiates TLS 1.1 or below
// ("DOWNGRD" 0x00), or TLS 1.2 ("DOWNGRD" 0x01).
inline constexpr std::array<uint8_t, 8> TLS11PROTECTION = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x00};
inline constexpr std::array<uint8_t, 8> TLS12PROTECTION = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x01};
// The ServerHello random that marks a HelloRetryRequest (SHA-256 of "HelloRetryRequest").
inline constexpr std::array<uint8_t, 32> HELLORETRYREQUESTID = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// ---- Signature schemes ----------------------------------------------------------------

enum class TTlSSLSignatureScheme : uint8_t {
  ssRSA_PKCS1_SHA256 = 0,
  ssRSA_PKCS1_SHA384,
  ssRSA_PKCS1_SHA512,
  ssECDSA_SECP256r1_SHA256,
  ssECDSA_SECP384r1_SHA384,
  ssECDSA_SECP521r1_SHA512,
  ssRSA_PSS_RSAE_SHA256,
  ssRSA_PSS_RSAE_SHA384,
  ssRSA_PSS_RSAE_SHA512,
  ssRSA_PSS_PSS_SHA256,
  ssRSA_PSS_PSS_SHA384,
  ssRSA_PSS_PSS_SHA512,
  ssEd25519,
  ssRSA_PKCS1_SHA1,
  ssECDSA_SHA1,
};
inline constexpr std::array<uint16_t, 15> SIGNATURE_SCHEME_CODES = {
    0x0401, 0x0501, 0x0601, 0x0403, 0x0503, 0x0603, 0x0804, 0x0805,
    0x0806, 0x0809, 0x080A, 0x080B, 0x0807, 0x0201, 0x0203};

// ---- Cipher suites and named groups (tables in TlCipherSuites) -------------------------

enum class TTlSSLCipherAlgorithm : uint8_t {
  caNone = 0,
  caAnon_RC4_128_MD5,
  caAnon_3DES_168_CBC_SHA,
  caAnon_AES_128_CBC_SHA,
  caAnon_AES_256_CBC_SHA,
  caAnon_AES_128_CBC_SHA256,
  caAnon_AES_256_CBC_SHA256,
  caRSA_RC4_128_MD5,
  caRSA_RC4_128_SHA,
  caRSA_DES_56_CBC_SHA,
  caRSA_3DES_168_CBC_SHA,
  caRSA_AES_128_CBC_SHA,
  caRSA_AES_256_CBC_SHA,
  caRSA_AES_128_CBC_SHA256,
  caRSA_AES_256_CBC_SHA256,
  caRSA_AES_128_GCM_SHA256,
  caRSA_AES_256_GCM_SHA384,
  caDHE_RSA_DES_56_CBC_SHA,
  caDHE_RSA_3DES_168_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA,
  caDHE_RSA_AES_256_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA256,
  caDHE_RSA_AES_256_CBC_SHA256,
  caDHE_RSA_AES_128_GCM_SHA256,
  caDHE_RSA_AES_256_GCM_SHA384,
  caDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_RSA_RC4_128_SHA,
  caECDHE_RSA_3DES_168_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA,
  caECDHE_RSA_AES_256_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA256,
  caECDHE_RSA_AES_256_CBC_SHA384,
  caECDHE_RSA_AES_128_GCM_SHA256,
  caECDHE_RSA_AES_256_GCM_SHA384,
  caECDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_ECDSA_RC4_128_SHA,
  caECDHE_ECDSA_3DES_168_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA,
  caECDHE_ECDSA_AES_256_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA256,
  caECDHE_ECDSA_AES_256_CBC_SHA384,
  caECDHE_ECDSA_AES_128_GCM_SHA256,
  caECDHE_ECDSA_AES_256_GCM_SHA384,
  caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
  caAES_128_GCM_SHA256,
  caAES_256_GCM_SHA384,
  caCHACHA20_POLY1305_SHA256,
};
inline constexpr int kCipherAlgorithmCount = 47;

// The 26 named curves in curve-table order, then the finite-field groups of RFC 7919.
enum class TTlKExNamedGroupType : uint8_t {
  kex_x25519 = 0,
  kex_secp160r1,
  kex_secp160r2,
  kex_secp160k1,
  kex_secp192r1,
  kex_secp192k1,
  kex_secp224r1,
  kex_secp224k1,
  kex_secp256r1,
  kex_secp256k1,
  kex_secp384r1,
  kex_secp521r1,
  kex_sect163r1,
  kex_sect163r2,
  kex_sect163k1,
  kex_sect193r1,
  kex_sect193r2,
  kex_sect233r1,
  kex_sect233k1,
  kex_sect239k1,
  kex_sect283r1,
  kex_sect283k1,
  kex_sect409r1,
  kex_sect409k1,
  kex_sect571r1,
  kex_sect571k1,
  kex_ffDHE2048,
  kex_ffDHE3072,
  kex_ffDHE4096,
  kex_ffDHE6144,
  kex_ffDHE8192,
};
inline constexpr int kNamedGroupCount = 31;

// ---- Other enumerations -----------------------------------------------------------------

// Compression byte 0 reads as csNone and 1 (DEFLATE) as csRequired.
enum class TTlCompression : uint8_t { csNone = 0, csAllowed, csRequired };

// The result of processing received records. Ordinal 1 is never produced.
enum class TTlSSLStatus : uint8_t { ssOK = 0, ssNoData = 2, ssClosed = 3 };

enum class TTlSSLConnectionEnd : uint8_t { ceClient = 0, ceServer = 1 };

// cpLocal is the outgoing direction, cpRemote the incoming one.
enum class TCipherPart : uint8_t { cpLocal = 0, cpRemote = 1, cpBoth = 2 };

enum class TTlFiniteFieldGroupType : uint8_t { ffdhe2048 = 0, ffdhe3072, ffdhe4096, ffdhe6144, ffdhe8192 };

// ---- Helpers ----------------------------------------------------------------------------

class TTlSSLVersionHelper {
public:
  // spSsl3 3.0, spTls1 3.1, spTls11 3.2; spTls12 and spTls13 both 3.3 (TLS 1.3 is only
  // signalled through the supported_versions extension).
  [[nodiscard]] static TTlSSLVersionRec GetVersion(TTlSSLProtocol protocol);
  // Major * 10 + Minor: above 32 spTls12, 32 spTls11, 31 spTls1, anything else spSsl3.
  // Never gives spTls13.
  [[nodiscard]] static TTlSSLProtocol GetProtocol(TTlSSLVersionRec version);
  // The lowest or highest member; an empty set gives spSsl3.
  [[nodiscard]] static TTlSSLProtocol GetMinProtocol(TTlSSLProtocols protocols);
  [[nodiscard]] static TTlSSLProtocol GetMaxProtocol(TTlSSLProtocols protocols);
  // The highest member of protocols that is not above protocol; false when there is none.
  [[nodiscard]] static bool CheckMaxSupportedProtocol(TTlSSLProtocols protocols, TTlSSLProtocol protocol,
                                                      TTlSSLProtocol& result);
  // The same, or ETlError seNotAgreeOnProtocol.
  [[nodiscard]] static TTlSSLProtocol GetMaxSupportedProtocol(TTlSSLProtocols protocols, TTlSSLProtocol protocol);
};

class TTlCompressionHelper {
public:
  // 0 csNone, 1 csRequired; another byte: ETlError seInvalidCompressionAlgorithm.
  [[nodiscard]] static TTlCompression ToCompression(uint8_t value);
  // The compression_methods list of a ClientHello: [0] for csNone, [0, 1] otherwise.
  [[nodiscard]] static TBytes CompressionToBuf(TTlCompression compression);
};

class TTlLayersHelper {
public:
  // The member whose code matches; ctUnknown for any other byte.
  [[nodiscard]] static TTlContentType FindContentType(uint8_t code);
  // The member whose code matches (including the internal states 201 to 204);
  // htUnknown for any other byte and for 255.
  [[nodiscard]] static TTlHandshakeType FindHandshakeType(uint8_t code);
};

[[nodiscard]] inline uint8_t ContentTypeCode(TTlContentType type) {
  return CONTENT_TYPE_CODES[static_cast<size_t>(type)];
}
[[nodiscard]] inline uint8_t HandshakeTypeCode(TTlHandshakeType type) {
  return HANDSHAKE_TYPE_CODES[static_cast<size_t>(type)];
}
[[nodiscard]] inline uint8_t AlertDescriptionCode(TTlAlertDescription description) {
  return ALERT_DESCRIPTION_CODES[static_cast<size_t>(description)];
}

// ---- Cipher-suite collection (the client component's CipherSuites) --------------------------

class TTlSSLCipherSuiteItem : public TTlCollectionItem {
public:
  // The suite's short name; setting parses a name in any accepted form (an unknown name:
  // ETlError seInvalidCipherAlgorithm).
  [[nodiscard]] std::string GetAsString() const override;
  void SetAsString(std::string_view value) override;
  // Copies CipherAlgorithm from another suite item; any other item: ETlError seAssignError.
  void Assign(const TTlCollectionItem& source) override;
  [[nodiscard]] std::string_view ClassName() const override { return "TTlSSLCipherSuiteItem"; }

  TTlSSLCipherAlgorithm CipherAlgorithm = TTlSSLCipherAlgorithm::caNone;
};

class TTlSSLCipherSuites : public TTlCollection {
public:
  explicit TTlSSLCipherSuites(void* owner);
  [[nodiscard]] TTlSSLCipherSuiteItem& Items(int32_t index) const {
    return static_cast<TTlSSLCipherSuiteItem&>(TTlCollection::Items(index));
  }
  TTlSSLCipherSuiteItem& Add() { return static_cast<TTlSSLCipherSuiteItem&>(TTlCollection::Add()); }
  // The items' algorithms in collection order.
  [[nodiscard]] std::vector<TTlSSLCipherAlgorithm> GetCipherSuites() const;
};

// ---- Session tickets --------------------------------------------------------------------

class TTlNewSessionTicket {
public:
  TTlNewSessionTicket() = default;
  virtual ~TTlNewSessionTicket();
  TTlNewSessionTicket(const TTlNewSessionTicket&) = delete;
  TTlNewSessionTicket& operator=(const TTlNewSessionTicket&) = delete;

  // A new object of this object's own class.
  [[nodiscard]] virtual std::unique_ptr<TTlNewSessionTicket> CreateSame() const;
  // Copies the six fields into dest.
  virtual void AssignTo(TTlNewSessionTicket& dest) const;

  uint32_t ReceiveTime = 0;  // Unix seconds, set when the ticket is parsed
  uint32_t Lifetime = 0;     // seconds, as sent
  uint32_t AgeAdd = 0;       // TLS 1.3
  TBytes Nonce;              // TLS 1.3
  TBytes Ticket;
  TBytes Identity;           // further byte string, only copied
};

class TTlNewSessionTicketList {
public:
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The item at index, nullptr outside 0..Count-1.
  [[nodiscard]] TTlNewSessionTicket* GetNewSessionTicket(int32_t index) const;
  // Takes ownership; returns the index.
  int32_t Add(std::unique_ptr<TTlNewSessionTicket> ticket);
  void Clear() { FItems.clear(); }
  // Clears the list and adds, for each source item, a new object of the item's own class
  // assigned from it.
  void Assign(const TTlNewSessionTicketList& source);

private:
  std::vector<std::unique_ptr<TTlNewSessionTicket>> FItems;
};

// ---- Session information ------------------------------------------------------------------

class TTlSSLSessionInfo {
public:
  TTlSSLSessionInfo() = default;
  ~TTlSSLSessionInfo();
  TTlSSLSessionInfo(const TTlSSLSessionInfo&) = delete;
  TTlSSLSessionInfo& operator=(const TTlSSLSessionInfo&) = delete;

  [[nodiscard]] bool GetInitialized() const { return FInitialized; }
  // False also calls Clear.
  void SetInitialized(bool value);
  // Zeroes and empties the master secret, clears ExtendedMasterSecret, empties the tickets.
  void Clear();
  // Replaces the master secret by a copy (the old one is zeroed first).
  void SetMasterSecret(const TBytes& value);
  [[nodiscard]] const TBytes& GetMasterSecret() const { return FMasterSecret; }
  // Copies every field; the tickets deeply, the certificate as a reference.
  void AssignTo(TTlSSLSessionInfo& dest) const;

  TTlSSLCipherAlgorithm CipherAlgorithm = TTlSSLCipherAlgorithm::caNone;
  TTlCompression Compression = TTlCompression::csNone;
  TTlSSLProtocol Protocol = TTlSSLProtocol::spSsl3;
  TTlCertificate* RemoteCertificate = nullptr;  // not owned
  bool DisableInsertEmptyFragment = false;
  TBytes SessionID;
  bool ExtendedMasterSecret = false;
  TBytes ExtraData;            // further byte string, only copied
  TTlNewSessionTicketList NewSessionTickets;
  int64_t ExtraValue = 0;      // further 64-bit value, only copied

private:
  bool FInitialized = false;
  TBytes FMasterSecret;
};

// ---- Finite-field groups (RFC 7919) --------------------------------------------------------

// The generator 2.
[[nodiscard]] const TBigInteger& FFDHE_G();
// The stored prime of the group (not a copy). A value outside the enumeration raises
// Exception "Internal error in FFDHE_PRIME.\r\nInvalid FFGType: <ordinal>".
[[nodiscard]] const TBigInteger& FFDHE_PRIME(TTlFiniteFieldGroupType group);

}  // namespace orv
