#include "engine/Core.TrustStore.h"

#include "tls/certificates/TlSystemRootStorage.h"

namespace orv {

std::unique_ptr<TTlCryptoAPIStorage> CreateTrustStore() { return std::make_unique<TTlCryptoAPIStorage>(); }

}  // namespace orv
