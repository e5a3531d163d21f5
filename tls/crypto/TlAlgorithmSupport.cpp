/*
 * Answers questions about a digest from one constant table whose row number is the selector's
 * numeric value, so a new or moved row must keep step with the enumeration. Lookups by selector go
 * through Row, which rejects values past the table; the reverse lookup scans the OID column and
 * turns the row number back into a selector. The public key names use a switch instead.
 */
#include "tls/crypto/TlAlgorithmSupport.h"

#include "tls/crypto/TlHash.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

namespace {

struct THashRow {
  THashAlgorithmClass (*Class)();
  std::string_view Name;
  std::string_view OID;
};

// Gives row 0 an empty class that tests false, so callers can call through the pointer without a
// null check.
THashAlgorithmClass NoClass() { return {}; }

// Indexed by the selector's value.
const THashRow kHashRows[] = {
    {&NoClass, "NONE", ""},
    {&HashClassOf<THash_SHA1>, "SHA1", "1.3.14.3.2.26"},
    {&HashClassOf<THash_SHA2_256>, "SHA256", "2.16.840.1.101.3.4.2.1"},
    {&HashClassOf<THash_SHA2_512>, "SHA512", "2.16.840.1.101.3.4.2.3"},
    {&HashClassOf<THash_SHA2_224>, "SHA224", "2.16.840.1.101.3.4.2.4"},
    {&HashClassOf<THash_SHA2_384>, "SHA384", "2.16.840.1.101.3.4.2.2"},
    {&HashClassOf<THash_MD5>, "MD5", "1.2.840.113549.2.5"},
    {&HashClassOf<THash_MD4>, "MD4", "1.2.840.113549.2.4"},
    {&HashClassOf<THash_MD2>, "MD2", "1.2.840.113549.2.2"},
};

const THashRow& Row(TTlHashAlgorithm algorithm) {
  const auto index = static_cast<size_t>(algorithm);
  // With nine rows, 8 is the last valid index and 9 throws.
  if (index >= std::size(kHashRows)) throw ETlError(TTlErrorCode::seInvalidHashAlgorithm);
  return kHashRows[index];
}

}  // namespace

std::unique_ptr<THashAlgorithm> CipherFactory::CreateHash(TTlHashAlgorithm algorithm) {
  return HashClass(algorithm).Create();
}

THashAlgorithmClass CipherFactory::HashClass(TTlHashAlgorithm algorithm) {
  const THashAlgorithmClass cls = Row(algorithm).Class();
  // Row accepts haNone, so its empty class has to be stopped here, before CreateHash calls Create
  // on it.
  if (!cls) throw ETlError(TTlErrorCode::seInvalidHashAlgorithm);
  return cls;
}

int32_t CipherFactory::GetHashSize(TTlHashAlgorithm algorithm) {
  const THashAlgorithmClass cls = Row(algorithm).Class();
  return cls ? cls.GetHashSize() : 0;
}

std::string CipherFactory::HashAlgorithmToName(TTlHashAlgorithm algorithm) {
  return std::string(Row(algorithm).Name);
}

std::string CipherFactory::PublicKeyAlgorithmToName(TTlAsymmetricAlgorithm algorithm) {
  switch (algorithm) {
    case TTlAsymmetricAlgorithm::aaDSA: return "DSA";
    case TTlAsymmetricAlgorithm::aaRSA: return "RSA";
    case TTlAsymmetricAlgorithm::aaEC: return "EC";
  }
  throw ETlError(TTlErrorCode::seInvalidPublicKeyAlgorithm);
}

TTlHashAlgorithm CipherFactory::OIDToHashAlgorithm(std::string_view oid) {
  if (oid.empty()) return TTlHashAlgorithm::haNone;
  // Starts at 1 because row 0 has no OID; "1.3.14.3.2.26" matches at i = 1 and returns the
  // selector with value 1.
  for (size_t i = 1; i < std::size(kHashRows); ++i)
    if (kHashRows[i].OID == oid) return static_cast<TTlHashAlgorithm>(i);
  throw ETlError(TTlErrorCode::seUnknownHashAlgorithm);
}

}  // namespace orv
