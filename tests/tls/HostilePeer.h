// A scripted TLS peer for handshake tests: a small server on 127.0.0.1 reads the
// ClientHello and answers with bytes the test builds (records, handshake messages), so
// that each misbehaviour of a server can be staged; and the client run against it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "tests/tls/LoopbackSockets.h"
#include "tls/client/TlSSLClient.h"

namespace orv::test {

// What arrives within timeoutMs (less when the peer closes).
inline TBytes ReadSome(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  TBytes out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
    uint8_t buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

inline void Append16(TBytes& b, size_t v) { b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v)); }
inline void Append24(TBytes& b, size_t v) { b.push_back(static_cast<uint8_t>(v >> 16)), Append16(b, v & 0xFFFF); }
inline void Append32(TBytes& b, uint32_t v) { Append16(b, v >> 16), Append16(b, v & 0xFFFF); }

// A TLS 1.2 record in clear.
inline TBytes Record(uint8_t type, const TBytes& body) {
  TBytes r = {type, 3, 3};
  Append16(r, body.size());
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

inline TBytes Handshake(uint8_t type, const TBytes& body) {
  TBytes h = {type};
  Append24(h, body.size());
  h.insert(h.end(), body.begin(), body.end());
  return h;
}

inline void SendAll(int fd, const TBytes& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

// The alert record the client sent in clear, as (level, description), or (0, 0).
inline std::pair<int, int> AlertOf(const TBytes& sent) {
  for (size_t i = 0; i + 7 <= sent.size(); ++i)
    if (sent[i] == 21 && sent[i + 1] == 3 && sent[i + 3] == 0 && sent[i + 4] == 2) return {sent[i + 5], sent[i + 6]};
  return {0, 0};
}

struct THostileOutcome {
  TTlErrorCode Code = TTlErrorCode::seSuccess;  // seInternalError: an exception other than ETlError
  std::string Message;
  TBytes ClientSentAfter;  // what the client sent after the scripted answer
};

// Runs one handshake (TLS 1.0 to 1.3 enabled, every certificate finding dropped; setup may
// change the client) against a peer that reads the ClientHello and then runs script(fd).
inline THostileOutcome RunAgainstHostilePeer(const std::function<void(TTlSSLClient&)>& setup,
                                             const std::function<void(int fd)>& script, int timeoutSeconds = 5) {
  TLoopbackListener listener;
  THostileOutcome outcome;
  std::thread peer([&] {
    const int fd = listener.Accept();
    if (fd < 0) return;
    (void)ReadSome(fd, 500);
    script(fd);
    outcome.ClientSentAfter = ReadSome(fd, 1000);
    ::close(fd);
  });
  try {
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(listener.Port());
    client.SetTimeout(timeoutSeconds);
    TTlSSLProtocols all;
    for (auto p : {TTlSSLProtocol::spTls1, TTlSSLProtocol::spTls11, TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls13})
      all.Include(p);
    client.SetProtocols(all);
    client.OnServerCertificateValidation = [](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                              TTlCertificateStatusSet& errors) { errors = {}; };
    if (setup) setup(client);
    client.Connect();
    client.SetIsSecure(true);
  } catch (const ETlError& e) {
    outcome.Code = e.ErrorCode;
    outcome.Message = e.what();
  } catch (const Exception& e) {
    outcome.Code = TTlErrorCode::seInternalError;
    outcome.Message = e.what();
  }
  peer.join();
  return outcome;
}

}  // namespace orv::test
