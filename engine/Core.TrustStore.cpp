/*
 * Forwards to the process-wide root store, keeping no state of its own.
 */
#include "engine/Core.TrustStore.h"

#include "tls/client/TlTLSCertificateChain.h"

namespace orv {

TTlCryptoAPIStorage& TrustStore() { return GetGlobalRootStorage(); }

}  // namespace orv
