// CipherFactory: digest objects, classes, sizes and names from the TTlHashAlgorithm
// selector, and the selector of a digest OID.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tls/crypto/TlHashAlgorithm.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class CipherFactory {
public:
  // A new ready object; haNone or a value above 8: ETlError seInvalidHashAlgorithm.
  [[nodiscard]] static std::unique_ptr<THashAlgorithm> CreateHash(TTlHashAlgorithm algorithm);
  // The class; haNone or a value above 8: ETlError seInvalidHashAlgorithm.
  [[nodiscard]] static THashAlgorithmClass HashClass(TTlHashAlgorithm algorithm);
  // The digest size, 0 for haNone; above 8: ETlError seInvalidHashAlgorithm.
  [[nodiscard]] static int32_t GetHashSize(TTlHashAlgorithm algorithm);
  // "NONE", "SHA1", "SHA256", ...; above 8: ETlError seInvalidHashAlgorithm.
  [[nodiscard]] static std::string HashAlgorithmToName(TTlHashAlgorithm algorithm);
  // "DSA", "RSA" or "EC"; another value: ETlError seInvalidPublicKeyAlgorithm.
  [[nodiscard]] static std::string PublicKeyAlgorithmToName(TTlAsymmetricAlgorithm algorithm);
  // "" gives haNone; the exact OID text of a digest gives its value; anything else:
  // ETlError seUnknownHashAlgorithm.
  [[nodiscard]] static TTlHashAlgorithm OIDToHashAlgorithm(std::string_view oid);
};

}  // namespace orv
