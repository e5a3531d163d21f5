// Client settings shared by the tests that run the TLS client against test servers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"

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

// The application data until the server closes the connection.
inline std::string ReadUntilClosed(TTlSSLClient& client) {
  std::string response;
  uint8_t buf[4096];
  for (;;) {
    int32_t n = 0;
    try {
      n = client.ReadNoWait(buf, 0, sizeof buf);
    } catch (const ETlError& e) {
      // s_server -www may close the socket without close_notify after the page.
      if (e.ErrorCode != TTlErrorCode::seConnectionClosed) throw;
    }
    if (n <= 0) return response;
    response.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
}

// The secrets a key-log file (NSS format, as `openssl s_server -keylogfile` writes it) holds
// for one client random (lower-case hexadecimal), by label.
inline std::map<std::string, std::string> KeyLogOf(const std::filesystem::path& file, const std::string& clientRandom) {
  std::map<std::string, std::string> secrets;
  std::istringstream lines(ReadFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string label, random, secret;
    if (!(fields >> label >> random >> secret) || LowerCase(random) != clientRandom) continue;
    secrets[label] = LowerCase(secret);
  }
  return secrets;
}

}  // namespace orv::test
