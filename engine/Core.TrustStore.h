// The trust store of the checks: the system's root certificates. On Linux the system CA
// bundle stands in for the macOS root keychain; the store finds the bundle itself
// ($SSL_CERT_FILE, else the usual bundle paths) on first use.
//
// The checks are handed the process-wide store (GetGlobalRootStorage), the one whose
// certificates the chain check anchors on, not a second store over the same bundle: the
// bundle is then read and decoded once for the whole program, where a store of its own would
// hold every certificate a second time (some 14 KB each) and add nothing to the verdicts.
#pragma once

namespace orv {

class TTlCryptoAPIStorage;

// The store the checks are handed; it serves the whole program, and the caller does not own
// it. It reads the bundle on first use and keeps what it read, or why it could not, for the
// rest of the run; a check ends its own wait for it, and the decoding it does, with its
// cancel (TTlCryptoAPIStorage::GetCertificates), so that checking can stop at once and start
// again on the same store.
[[nodiscard]] TTlCryptoAPIStorage& TrustStore();

}  // namespace orv
