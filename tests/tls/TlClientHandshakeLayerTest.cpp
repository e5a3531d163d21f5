// The client handshake against hostile peers: a small server in the test answers the
// ClientHello with scripted bytes (or nothing) on 127.0.0.1. Each case must end with its
// error and, where the client answers, the alert it sends, within the time-out.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/tls/LoopbackSockets.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlVio.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using Clock = std::chrono::steady_clock;

TBytes ReadSome(int fd, int timeoutMs) {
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

void Append16(TBytes& b, size_t v) { b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v)); }
void Append24(TBytes& b, size_t v) { b.push_back(static_cast<uint8_t>(v >> 16)), Append16(b, v & 0xFFFF); }

TBytes Record(uint8_t type, const TBytes& body) {
  TBytes r = {type, 3, 3};
  Append16(r, body.size());
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

TBytes Handshake(uint8_t type, const TBytes& body) {
  TBytes h = {type};
  Append24(h, body.size());
  h.insert(h.end(), body.begin(), body.end());
  return h;
}

// A TLS 1.2 ServerHello with the given random tail, suite and extension block.
TBytes ServerHello(const TBytes& randomTail, uint16_t suite, const TBytes& extensions) {
  TBytes b = {3, 3};
  TBytes random(32, 0x42);
  std::copy(randomTail.begin(), randomTail.end(), random.end() - static_cast<std::ptrdiff_t>(randomTail.size()));
  b.insert(b.end(), random.begin(), random.end());
  b.push_back(0);  // session id
  Append16(b, suite);
  b.push_back(0);
  if (!extensions.empty()) {
    Append16(b, extensions.size());
    b.insert(b.end(), extensions.begin(), extensions.end());
  }
  return Handshake(2, b);
}

struct TOutcome {
  TTlErrorCode Code = TTlErrorCode::seSuccess;
  std::string Message;
  TBytes ClientSentAfter;  // what the client sent after the scripted answer
  double Seconds = 0;
};

// Runs one handshake (TLS 1.0 to 1.3 enabled) against a peer that reads the ClientHello
// and then runs script(fd).
TOutcome RunAgainst(const std::function<void(int fd)>& script, int timeoutSeconds = 5) {
  test::TLoopbackListener listener;
  TOutcome outcome;
  std::thread peer([&] {
    const int fd = listener.Accept();
    if (fd < 0) return;
    (void)ReadSome(fd, 500);
    script(fd);
    outcome.ClientSentAfter = ReadSome(fd, 1000);
    ::close(fd);
  });
  const auto start = Clock::now();
  try {
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(listener.Port());
    client.SetTimeout(timeoutSeconds);
    TTlSSLProtocols all;
    for (P p : {P::spTls1, P::spTls11, P::spTls12, P::spTls13}) all.Include(p);
    client.SetProtocols(all);
    client.OnServerCertificateValidation = [](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                              TTlCertificateStatusSet& errors) { errors = {}; };
    client.Connect();
    client.SetIsSecure(true);
  } catch (const ETlError& e) {
    outcome.Code = e.ErrorCode;
    outcome.Message = e.what();
  } catch (const Exception& e) {
    outcome.Code = TTlErrorCode::seInternalError;
    outcome.Message = e.what();
  }
  outcome.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  return outcome;
}

void Send(int fd, const TBytes& b) { (void)::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }

// The alert record the client sent in clear, as (level, description), or (0, 0).
std::pair<int, int> AlertOf(const TBytes& sent) {
  for (size_t i = 0; i + 7 <= sent.size(); ++i)
    if (sent[i] == 21 && sent[i + 1] == 3 && sent[i + 3] == 0 && sent[i + 4] == 2) return {sent[i + 5], sent[i + 6]};
  return {0, 0};
}

const TBytes kDowngrade12 = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 1};
const TBytes kDowngrade11 = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0};
constexpr uint16_t kEcdheRsaAes128Gcm = 0xC02F;
constexpr uint16_t kDheRsaAes128Gcm = 0x009E;

TEST(TlClientHandshakeLayerTest, ServerHelloFaultsEndWithTheirAlert) {
  struct TCase {
    const char* Name;
    TBytes Answer;
    TTlErrorCode Code;
    int Alert;  // description sent by the client, -1: none expected
  };
  const TBytes alpn = {0x00, 0x10, 0x00, 0x05, 0x00, 0x03, 0x02, 'h', '2'};
  const TBytes unknown = {0x12, 0x34, 0x00, 0x00};
  const std::vector<TCase> cases = {
      {"TLS 1.2 sentinel", Record(22, ServerHello(kDowngrade12, kEcdheRsaAes128Gcm, {})),
       TTlErrorCode::seIllegalRandomParameter, 47},
      {"TLS 1.1 sentinel", Record(22, ServerHello(kDowngrade11, kEcdheRsaAes128Gcm, {})),
       TTlErrorCode::seIllegalRandomParameter, 47},
      {"suite not offered", Record(22, ServerHello({}, 0x0005, {})), TTlErrorCode::seVerifyEncAlgFailed, 47},
      {"unsolicited ALPN", Record(22, ServerHello({}, kEcdheRsaAes128Gcm, alpn)), TTlErrorCode::seUnsupportedExtension, -1},
      {"unknown extension", Record(22, ServerHello({}, kEcdheRsaAes128Gcm, unknown)),
       TTlErrorCode::seUnknownExtensionClass, -1},
      {"ServerHelloDone first", Record(22, Handshake(14, {})), TTlErrorCode::seUnexpectedPacketType, 10},
      {"fatal alert", Record(21, {2, 40}), TTlErrorCode::seFailureAlert, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome o = RunAgainst([&](int fd) { Send(fd, c.Answer); });
    EXPECT_EQ(o.Code, c.Code) << o.Message;
    if (c.Alert >= 0) {
      EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, c.Alert));
    }
    EXPECT_LT(o.Seconds, 5.0);
  }
  const TOutcome o = RunAgainst([&](int fd) { Send(fd, Record(22, ServerHello({}, kEcdheRsaAes128Gcm, unknown))); });
  EXPECT_NE(o.Message.find("4660"), std::string::npos) << o.Message;
}

TEST(TlClientHandshakeLayerTest, GarbageAndTruncationEndTheHandshake) {
  {
    SCOPED_TRACE("garbage");
    const TOutcome o = RunAgainst([](int fd) {
      const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
      Send(fd, TBytes(text.begin(), text.end()));
      ::shutdown(fd, SHUT_WR);
    });
    EXPECT_NE(o.Code, TTlErrorCode::seSuccess);
    EXPECT_LT(o.Seconds, 5.0);
  }
  {
    SCOPED_TRACE("truncated record");
    const TOutcome o = RunAgainst([](int fd) {
      TBytes r = Record(22, ServerHello({}, kEcdheRsaAes128Gcm, {}));
      r.resize(r.size() - 10);
      Send(fd, r);
      ::shutdown(fd, SHUT_WR);
    });
    EXPECT_EQ(o.Code, TTlErrorCode::seConnectionClosed) << o.Message;
  }
}

// A peer that stalls, or trickles one byte at a time, cannot hold the handshake longer
// than the time-out as a whole.
TEST(TlClientHandshakeLayerTest, TimeOutBoundsTheWholeHandshake) {
  {
    SCOPED_TRACE("stall");
    // Silent until the client gives up (its socket becomes readable: closed) or 6 s pass.
    const TOutcome o = RunAgainst([&](int fd) {
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, 6000);
    }, 2);
    EXPECT_EQ(o.Code, TTlErrorCode::seTimeoutSession) << o.Message;
    EXPECT_GE(o.Seconds, 1.8);
    EXPECT_LT(o.Seconds, 3.5);
  }
  {
    SCOPED_TRACE("trickle");
    const TOutcome o = RunAgainst([&](int fd) {
      const TBytes r = Record(22, TBytes(3000, 0));
      for (size_t i = 0; i < 20; ++i) {
        Send(fd, TBytes{r[i]});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;  // the client gave up
      }
    }, 2);
    EXPECT_NE(o.Code, TTlErrorCode::seSuccess);
    EXPECT_LT(o.Seconds, 3.5);
  }
}

// DHE: a server share of 0, 1, p - 1 or p is refused before any secret is derived.
TEST(TlClientHandshakeLayerTest, DheShareOutOfRangeIsRefused) {
  TTlCertificate certificate;
  {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "certs" / "leaf-rsa.pem");
    certificate.ImportFrom(in);
  }
  const TBytes der = certificate.GetRawData();
  TBytes certList;
  Append24(certList, der.size());
  certList.insert(certList.end(), der.begin(), der.end());
  TBytes certBody;
  Append24(certBody, certList.size());
  certBody.insert(certBody.end(), certList.begin(), certList.end());

  const TBigInteger& p = FFDHE_PRIME(TTlFiniteFieldGroupType::ffdhe2048);
  const TBytes pBytes = p.GetBytes();
  const std::vector<std::pair<const char*, TBytes>> values = {
      {"0", TBytes(256, 0)},
      {"1", TBigInteger(1).GetBytes(256)},
      {"p - 1", p.Minus(TBigInteger(1)).GetBytes(256)},
      {"p", pBytes},
  };
  for (const auto& [name, ys] : values) {
    SCOPED_TRACE(name);
    TBytes ske;
    Append16(ske, pBytes.size()), ske.insert(ske.end(), pBytes.begin(), pBytes.end());
    Append16(ske, 1), ske.push_back(2);
    Append16(ske, ys.size()), ske.insert(ske.end(), ys.begin(), ys.end());
    ske.insert(ske.end(), {0x04, 0x01, 0x00, 0x00});  // a signature that is never reached
    TBytes flight = ServerHello({}, kDheRsaAes128Gcm, {});
    const TBytes c = Handshake(11, certBody), k = Handshake(12, ske);
    flight.insert(flight.end(), c.begin(), c.end());
    flight.insert(flight.end(), k.begin(), k.end());
    const TOutcome o = RunAgainst([&](int fd) {
      for (size_t off = 0; off < flight.size(); off += 16000)
        Send(fd, Record(22, TBytes(flight.begin() + static_cast<std::ptrdiff_t>(off),
                                   flight.begin() + static_cast<std::ptrdiff_t>(std::min(flight.size(), off + 16000)))));
    });
    EXPECT_EQ(o.Code, TTlErrorCode::seErrorServerKeyExchangePublicKey) << o.Message;
    EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, 47));
  }
}

}  // namespace
}  // namespace orv
