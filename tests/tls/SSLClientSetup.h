// Client settings shared by the tests that run the TLS client against test servers.
#pragma once

#include <cstddef>
#include <vector>

#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"

namespace orv::test {

// Test servers present throw-away certificates: the client accepts whatever chain comes,
// and chainLength (when given) receives the number of certificates in it.
inline void AcceptAnyServerCertificate(TTlSSLClient& client, size_t* chainLength = nullptr) {
  client.OnServerCertificateValidation = [chainLength](void*, TTlCertificate*, const std::vector<TTlCertificate*>& list,
                                                       TTlCertificateStatusSet& errors) {
    if (chainLength) *chainLength = list.size();
    errors = {};
  };
}

}  // namespace orv::test
