// The trust store of the checks: the system's root certificates. On Linux the system CA
// bundle stands in for the macOS root keychain; the store finds the bundle itself
// ($SSL_CERT_FILE, else the usual bundle paths) on first use.
#pragma once

#include <memory>

namespace orv {

class TTlCryptoAPIStorage;

// A new store over the system roots, owned by the caller. It reads the bundle on first use;
// Abandon ends a wait for it when checking stops.
[[nodiscard]] std::unique_ptr<TTlCryptoAPIStorage> CreateTrustStore();

}  // namespace orv
