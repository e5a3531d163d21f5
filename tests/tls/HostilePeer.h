// A scripted TLS peer for handshake tests: a small server on 127.0.0.1 reads the
// ClientHello and answers with bytes the test builds (records, handshake messages), so
// that each misbehaviour of a server can be staged; and the client run against it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/SSLClientSetup.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"

namespace orv::test {

// Reads what arrives within the time, or until done says the bytes so far are enough.
inline TBytes ReadSome(int fd, int timeoutMs, const std::function<bool(const TBytes&)>& done = nullptr) {
  using Clock = std::chrono::steady_clock;
  TBytes out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline && !(done && done(out))) {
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

// A ServerHello in the TLS 1.2 form (legacy version 3.3, no compression) with the given
// random, session id, suite and extension block (none when empty).
inline TBytes ServerHelloMessage(const TBytes& random, const TBytes& sessionId, uint16_t suite,
                                 const TBytes& extensions) {
  TBytes b = {3, 3};
  b.insert(b.end(), random.begin(), random.end());
  b.push_back(static_cast<uint8_t>(sessionId.size()));
  b.insert(b.end(), sessionId.begin(), sessionId.end());
  Append16(b, suite);
  b.push_back(0);
  if (!extensions.empty()) {
    Append16(b, extensions.size());
    b.insert(b.end(), extensions.begin(), extensions.end());
  }
  return Handshake(2, b);
}

inline void Send(int fd, const TBytes& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

// Handshake messages in as many records as they need.
inline void SendFlight(int fd, const TBytes& flight) {
  for (size_t off = 0; off < flight.size(); off += 16000)
    Send(fd, Record(22, TBytes(flight.begin() + static_cast<std::ptrdiff_t>(off),
                               flight.begin() + static_cast<std::ptrdiff_t>(std::min(flight.size(), off + 16000)))));
}

// The alert record the client sent in clear, as (level, description), or (0, 0).
inline std::pair<int, int> AlertOf(const TBytes& sent) {
  for (size_t i = 0; i + 7 <= sent.size(); ++i)
    if (sent[i] == 21 && sent[i + 1] == 3 && sent[i + 3] == 0 && sent[i + 4] == 2) return {sent[i + 5], sent[i + 6]};
  return {0, 0};
}

inline std::filesystem::path FixturePath(const char* name) {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "certs" / name;
}

// The DER of the RSA leaf of the fixtures.
inline TBytes LeafRsaDer() {
  TTlCertificate certificate;
  std::ifstream in(FixturePath("leaf-rsa.pem"));
  certificate.ImportFrom(in);
  return certificate.GetRawData();
}

// The body of a TLS 1.2 Certificate message carrying the RSA leaf of the fixtures.
inline TBytes LeafRsaCertificateBody() {
  const TBytes der = LeafRsaDer();
  TBytes certList;
  Append24(certList, der.size());
  certList.insert(certList.end(), der.begin(), der.end());
  TBytes certBody;
  Append24(certBody, certList.size());
  certBody.insert(certBody.end(), certList.begin(), certList.end());
  return certBody;
}

// Whether in holds a whole first record (the ClientHello's: the client sends it in one).
inline bool HoldsFirstRecord(const TBytes& in) {
  return in.size() >= 5 && in.size() >= 5 + (static_cast<size_t>(in[3]) << 8 | in[4]);
}

// A scripted peer on 127.0.0.1: it accepts one connection, reads the client's first record
// and runs script(fd, those bytes); then it keeps what the client sends until the client
// closes the connection or afterMs pass, and hangs up.
class THostilePeer {
public:
  explicit THostilePeer(std::function<void(int fd, const TBytes& hello)> script, int afterMs = 1000)
      : FThread([this, script = std::move(script), afterMs] {
          const int fd = FListener.Accept();
          if (fd < 0) return;
          const TBytes hello = ReadSome(fd, 5000, HoldsFirstRecord);
          script(fd, hello);
          FClientSentAfter = ReadSome(fd, afterMs);
          ::close(fd);
        }) {}
  ~THostilePeer() { Join(); }
  THostilePeer(const THostilePeer&) = delete;
  THostilePeer& operator=(const THostilePeer&) = delete;

  [[nodiscard]] int32_t Port() const { return FListener.Port(); }
  // Waits for the peer to hang up; what the client sent after the script.
  const TBytes& ClientSentAfter() {
    Join();
    return FClientSentAfter;
  }

private:
  void Join() {
    if (FThread.joinable()) FThread.join();
  }

  TLoopbackListener FListener;
  TBytes FClientSentAfter;
  std::thread FThread;
};

struct THostileOutcome {
  TTlErrorCode Code = TTlErrorCode::seSuccess;  // seInternalError: an exception other than ETlError
  std::string Message;
  TBytes ClientSentAfter;  // what the client sent after the scripted answer
  double Seconds = 0;      // how long the client took
};

// Runs one handshake (TLS 1.0 to 1.3 enabled, any server certificate accepted; setup may
// change the client) against a peer that reads the ClientHello, then runs
// script(fd, the bytes of the ClientHello's records) and keeps what the client sends for
// afterMs more (or until it hangs up).
inline THostileOutcome RunAgainstHostilePeer(const std::function<void(TTlSSLClient&)>& setup,
                                             const std::function<void(int fd, const TBytes& hello)>& script,
                                             int timeoutSeconds = 5, int afterMs = 1000) {
  THostilePeer peer(script, afterMs);
  THostileOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  try {
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(peer.Port());
    client.SetTimeout(timeoutSeconds);
    TTlSSLProtocols all;
    for (auto p : {TTlSSLProtocol::spTls1, TTlSSLProtocol::spTls11, TTlSSLProtocol::spTls12, TTlSSLProtocol::spTls13})
      all.Include(p);
    client.SetProtocols(all);
    AcceptAnyServerCertificate(client);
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
  outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.ClientSentAfter = peer.ClientSentAfter();
  return outcome;
}

}  // namespace orv::test
