// The tables that tie the TLS enumerations to algorithms and wire codes, and the
// look-ups over them: one definition row per cipher suite (cipher class, mode, key and IV
// lengths, hash, protocols) with its two-byte code and name; one row per named curve with
// its arithmetic class, field-element size, domain parameters, OID and SSH identifier; the
// TLS named-group codes. TCipherSuite carries the keyed cipher and MAC objects that a key
// derivation makes for one connection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tls/client/TlSSLTypes.h"
#include "tls/crypto/TlECCryptography.h"
#include "tls/crypto/TlSymmetricAlgorithm.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// ---- Cipher suites ------------------------------------------------------------------------

class TSymmetricAlgorithm;
class THMAC;

// Creates a new, unkeyed cipher object of one class; nullptr for the row of caNone.
using TCipherClass = std::unique_ptr<TSymmetricAlgorithm> (*)();

// How a suite agrees on its keys: anonymous Diffie-Hellman, the server's RSA key, signed
// finite-field or elliptic-curve Diffie-Hellman below TLS 1.3, or the key shares of TLS 1.3.
enum class TTlKeyExchange : uint8_t { kxNone, kxAnonDH, kxRSA, kxDHE, kxECDHE, kxTls13 };

// One row of the suite-definition table.
struct TCipherDefinition {
  TCipherClass CipherClass;
  TCipherMode Mode;     // cmECB for the stream use of RC4, cmCBC, cmGCM (also ChaCha20-Poly1305)
  int32_t KeyLength;    // bytes
  int32_t IVLength;     // bytes: the block for CBC, the implicit nonce for AEAD, 0 for RC4
  TTlHashAlgorithm Hash;  // MAC hash of CBC and stream suites; PRF/HKDF hash
  TTlSSLProtocols Protocols;  // the versions the suite may be used with
  TTlKeyExchange KeyExchange;
};

extern const std::array<TCipherDefinition, kCipherAlgorithmCount> SSLCIPHERDEFINITIONS;
// Two-byte suite codes of the IANA registry, and the suites' short names.
extern const std::array<uint16_t, kCipherAlgorithmCount> CIPHER_SUITE_CODES;
extern const std::array<std::string_view, kCipherAlgorithmCount> CIPHER_SUITE_NAMES;
// The TLS supported-groups codes: the 26 curves in curve-table order, then ffdhe2048 to
// ffdhe8192.
extern const std::array<uint16_t, kNamedGroupCount> KEX_NAMED_GROUP_CODES;
// ECCurveType codes explicit_prime, explicit_char2, named_curve and "none".
inline constexpr std::array<uint8_t, 4> ELLIPTIC_CURVE_DOMAIN_CODES = {1, 2, 3, 0};

// The keys of one connection as a key derivation produces them. A consumer that takes an
// object moves it out, so destruction does not free it.
class TCipherSuite {
public:
  TCipherSuite();
  ~TCipherSuite();
  TCipherSuite(const TCipherSuite&) = delete;
  TCipherSuite& operator=(const TCipherSuite&) = delete;

  std::unique_ptr<TSymmetricAlgorithm> LocalCipher;   // keyed; IV set for CBC and stream modes
  std::unique_ptr<TSymmetricAlgorithm> RemoteCipher;
  std::unique_ptr<THMAC> LocalHMAC;                   // none for AEAD suites
  std::unique_ptr<THMAC> RemoteHMAC;
  TBytes LocalIV;                                     // AEAD: the fixed IV or salt
  TBytes RemoteIV;
};

// The curve-parameter table, indexed by TTlECName. The domain parameters are the
// published values of SEC 2 (and of RFC 7748 for x25519, whose curve class needs none).
extern const std::array<TTlECParameters, kECNameCount> ELLIPTICCURVESPARAMETERS;

class TCipherSuites {
public:
  // The definition row of a suite.
  [[nodiscard]] static const TCipherDefinition& Definition(TTlSSLCipherAlgorithm algorithm);
  // The suite whose code is code, searched from row 0; caNone when none matches.
  [[nodiscard]] static TTlSSLCipherAlgorithm ToCipherAlgorithm(uint16_t code);
  // Writes the two code bytes at offset; a buffer shorter than offset + 2: ETlError
  // seInvalidInputArgs.
  static void CipherAlgorithmToBuf(TTlSSLCipherAlgorithm algorithm, TBytes& buf, int32_t offset);
  [[nodiscard]] static std::string CipherAlgorithmToName(TTlSSLCipherAlgorithm algorithm);
  // Accepts the table name, the registry form (TLS_..._WITH_...) and the lower-case dashed
  // form; anything else: ETlError seInvalidCipherAlgorithm.
  [[nodiscard]] static TTlSSLCipherAlgorithm NameToCipherAlgorithm(std::string_view name);
  // The scheme of a SignatureScheme code; 255 (no member) when absent.
  [[nodiscard]] static TTlSSLSignatureScheme ToSignatureScheme(uint16_t code);
  // The curve of a named-group code (the first 26 codes); none raises ETlError
  // seInvalidEllipticCurveName.
  [[nodiscard]] static TTlECName ToEllipticCurve(uint16_t code);
  // The row whose OID has the same length and compares equal ignoring ASCII case; none
  // raises ETlError seUnknownEllipticCurveId.
  [[nodiscard]] static TTlECName OIDToECName(std::string_view OID);
  // The same over the SSH identifiers ("nistp256", or the OID where a curve has no name).
  [[nodiscard]] static TTlECName SSHIdToECName(std::string_view Id);
  [[nodiscard]] static std::string ECNameToOID(TTlECName Name);
  [[nodiscard]] static std::string ECNameToSSHId(TTlECName Name);
};

}  // namespace orv
