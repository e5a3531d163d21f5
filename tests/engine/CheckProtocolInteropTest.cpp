// The engine's check where the user meets the TLS protocol: scripted servers that do what
// a legal server may do, or what a hostile one does (tests/tls/HostilePeer.h and
// ScriptedServers.h), and real `openssl s_server` peers. A legal server is checked to the
// end; a hostile one ends the check as a TLS error within its time-out, and at once where
// the server has already said all it will.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/HostilePeer.h"
#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/RecordSplitProxy.h"
#include "tests/tls/ScriptedServers.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/foundation/TlConsts.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;
using test::Concat;
using test::Handshake;
using test::Length16;
using test::Record;
using test::Text;

// Short: the point is what a check does within its time-out.
constexpr int32_t kTimeout = 3;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct TCheckRun {
  TCertCheckResult Result;
  double Seconds = 0;
  TBytes ClientSentAfter;  // what the checker sent after the script
};

// The records the client sent, in order.
std::vector<test::TRecordIn> RecordsOf(const TBytes& sent) { return test::SplitRecords(sent); }

// A ServerHello of the TLS 1.3 form: legacy version 3.3, the client's session id echoed,
// supported_versions choosing TLS 1.3.
TBytes Tls13ServerHello(const TBytes& clientHelloRecord, uint16_t suite) {
  const TBytes sessionId = test::ReadClientHello(test::ClientHelloOf(clientHelloRecord)).SessionId;
  const TBytes extensions = {0x00, 0x2B, 0x00, 0x02, 0x03, 0x04};
  return Handshake(2, Concat({{3, 3},
                              TBytes(32, 0x42),
                              {static_cast<uint8_t>(sessionId.size())},
                              sessionId,
                              Length16(suite),
                              {0},
                              Length16(extensions.size()),
                              extensions}));
}

// The ClientHellos in what a client sent (each in a record of its own, in clear).
std::vector<TBytes> ClientHellos(const TBytes& sent) {
  std::vector<TBytes> hellos;
  for (const test::TRecordIn& r : RecordsOf(sent))
    if (r.Type == 22 && !r.Body.empty() && r.Body[0] == 1) hellos.push_back(r.Body);
  return hellos;
}

// A random odd number of exactly bits bits, and its square (minus one when asked).
struct TSquare {
  TBytes Root, Square;
};
TSquare RandomSquare(int bits, bool minusOne) {
  BIGNUM* root = BN_new();
  BIGNUM* square = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  bool ok = root && square && ctx && BN_rand(root, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD) == 1 &&
            BN_sqr(square, root, ctx) == 1;
  if (ok && minusOne) ok = BN_sub_word(square, 1) == 1;
  TSquare out;
  if (ok) {
    out.Root.resize(static_cast<size_t>(BN_num_bytes(root)));
    BN_bn2bin(root, out.Root.data());
    out.Square.resize(static_cast<size_t>(BN_num_bytes(square)));
    BN_bn2bin(square, out.Square.data());
  }
  BN_CTX_free(ctx);
  BN_free(square);
  BN_free(root);
  if (!ok) throw std::runtime_error("libcrypto could not make the numbers");
  return out;
}

class CheckProtocolInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    FreeCryptoAPIStorages();
    CreateCryptoAPIStorages();
  }
  void TearDown() override { FreeCryptoAPIStorages(); }

  // One check of a scripted peer on 127.0.0.1, as the worker runs it. The peer reads until
  // the checker hangs up, so that a check that waits is seen waiting.
  static TCheckRun CheckScripted(const std::function<void(int fd, const TBytes& hello)>& script,
                                 int32_t timeout = kTimeout) {
    test::THostilePeer peer(script, (timeout + 5) * 1000);
    TCheckRun run;
    TCertChecker checker(nullptr, false);
    const auto start = Clock::now();
    run.Result = checker.Check("127.0.0.1", peer.Port(), timeout);
    run.Seconds = SecondsSince(start);
    run.ClientSentAfter = peer.ClientSentAfter();
    return run;
  }

  // The scripted servers present the fixtures' RSA leaf alone; its issuer is in no store
  // (the only root is the fixtures' RSA root), so a check that gets to the end says
  // csChainError, with no error message.
  test::TScopedEnv FRoots{"SSL_CERT_FILE", test::FixturePath("root.pem").c_str()};
};

// A web server answering in plain HTTP, or an SSH server's greeting: the check says that
// the server does not speak TLS, instead of naming a malformed record or waiting out its
// time-out for a record as long as the letters it took for a length.
TEST_F(CheckProtocolInteropTest, ServersThatDoNotSpeakTlsAreNamedSo) {
  for (const char* answer : {"HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n",
                             "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"}) {
    SCOPED_TRACE(answer);
    const TCheckRun run = CheckScripted([&](int fd, const TBytes&) { test::Send(fd, Text(answer)); });
    EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
    EXPECT_EQ(run.Result.ErrorMessage, "The server did not answer with TLS");
    EXPECT_LT(run.Seconds, kTimeout / 2.0);
  }
}

// ServerHellos that choose what the client did not offer are answered with their alert at
// once: a version above 3.3 in the legacy field without supported_versions gets
// protocol_version (RFC 8446 section 4.1.3: TLS 1.3 is chosen only through the extension);
// a suite of another version than the one chosen gets illegal_parameter (RFC 5246 section
// 7.4.1.3, RFC 8446 section 4.1.3).
TEST_F(CheckProtocolInteropTest, ServerHellosOutsideTheOfferAreAlertedAtOnce) {
  struct TCase {
    const char* Name;
    std::function<TBytes(const TBytes& hello)> Answer;
    int Alert;
    TTlErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"legacy version 3.4 without supported_versions",
       [](const TBytes&) {
         TBytes hello = test::ServerHello({}, test::kEcdheRsaAes128Gcm, {});
         hello[5] = 4;  // after the type, the 24-bit length and the major version
         return hello;
       },
       70, TTlErrorCode::seNotAgreeOnProtocol},
      {"TLS 1.3 suite in a TLS 1.2 hello", [](const TBytes&) { return test::ServerHello({}, 0x1301, {}); }, 47,
       TTlErrorCode::seInvalidCipherAlgorithm},
      {"TLS 1.2 suite in a TLS 1.3 hello",
       [](const TBytes& hello) { return Tls13ServerHello(hello, test::kEcdheRsaAes128Gcm); }, 47,
       TTlErrorCode::seInvalidCipherAlgorithm},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCheckRun run = CheckScripted([&](int fd, const TBytes& hello) { test::Send(fd, Record(22, c.Answer(hello))); });
    EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
    EXPECT_EQ(run.Result.ErrorMessage, ErrorMessage(c.Code));
    EXPECT_EQ(test::AlertOf(run.ClientSentAfter), std::make_pair(2, c.Alert));
    EXPECT_LT(run.Seconds, kTimeout / 2.0);
  }
}

// A second ClientHello differs from the first only as RFC 8446 section 4.1.2 allows: the
// cookie echoed when the HelloRetryRequest has one, the key shares replaced by one for the
// group it asks for (kept as they were when it asks for none), the groups offered as before.
void ExpectRetriedHello(const TBytes& firstHello, const TBytes& secondHello, bool cookie, bool newShare) {
  const auto first = test::ReadClientHello(firstHello).Extensions;
  const auto second = test::ReadClientHello(secondHello).Extensions;
  EXPECT_EQ(second.at(0x0A), first.at(0x0A));  // supported_groups
  EXPECT_EQ(first.count(0x2C), 0u);
  EXPECT_EQ(second.count(0x2C), cookie ? 1u : 0u);
  if (newShare) {
    const TBytes& share = second.at(0x33);
    ASSERT_EQ(share.size(), 2u + 4u + 65u);
    EXPECT_EQ(TBytes(share.begin() + 2, share.begin() + 6), (TBytes{0x00, 0x17, 0x00, 65}));
  } else {
    EXPECT_EQ(second.at(0x33), first.at(0x33));
  }
}

// `openssl s_server` whose only group is P-256 answers the client's X25519 share with a
// HelloRetryRequest asking for a P-256 share: the check ends as for any server with this
// certificate, and the second hello offers the same groups as the first.
TEST_F(CheckProtocolInteropTest, AHelloRetryForAnotherGroupIsAnswered) {
  test::TTempDir dir;
  test::MakeSelfSignedCertificate(dir.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  test::TOpenSSLServer server({"-cert", (dir.Path() / "cert.pem").string(), "-key", (dir.Path() / "key.pem").string(),
                               "-tls1_3", "-groups", "P-256", "-quiet"});
  test::TRecordSplitProxy recorder(server.Port(), 1 << 20);
  TCertChecker checker(nullptr, false);
  const TCertCheckResult r = checker.Check("localhost", recorder.Port(), 10);
  EXPECT_TRUE(r.HasCertificate) << r.ErrorMessage;
  EXPECT_EQ(r.CertInfo.TLSVersion, "TLS 1.3");
  // Self-signed and trusted as such, valid for two days: its expiry is near.
  EXPECT_EQ(r.Status, TCertStatus::csExpiring) << r.ErrorMessage;
  const std::vector<TBytes> hellos = ClientHellos(recorder.ClientBytes());
  ASSERT_EQ(hellos.size(), 2u);
  ExpectRetriedHello(hellos[0], hellos[1], false, true);
}

// A HelloRetryRequest with a cookie and no key_share is legal (RFC 8446 section 4.1.4; a
// server that keeps no state until the client has shown its address sends one): the second
// hello echoes the cookie with the same shares, and the check goes to the end.
TEST_F(CheckProtocolInteropTest, AHelloRetryWithOnlyACookieIsAnswered) {
  test::TTls13FinishedServer server([](TBytes&) {});
  server.RetryCookie = {0xC0, 0x0C, 0x1E, 0x5A};
  const TCheckRun run = CheckScripted([&](int fd, const TBytes& hello) { server.Run(fd, hello); });
  EXPECT_TRUE(run.Result.HasCertificate) << run.Result.ErrorMessage;
  EXPECT_EQ(run.Result.CertInfo.TLSVersion, "TLS 1.3");
  EXPECT_EQ(run.Result.Status, TCertStatus::csChainError) << run.Result.ErrorMessage;
  ASSERT_EQ(server.ClientHellos.size(), 2u);
  ExpectRetriedHello(server.ClientHellos[0], server.ClientHellos[1], true, false);
}

// Servers that do what the protocol allows them, checked to the end: a HelloRequest during
// the TLS 1.2 handshake is ignored (RFC 5246 section 7.4.1.1), and one right after it from a
// server without secure renegotiation does not undo the handshake, nor does a close_notify
// that comes with the server's Finished; a warning or two are taken; in TLS 1.3 a
// compatibility ChangeCipherSpec is dropped wherever it comes before the server's Finished
// (RFC 8446 section 5).
TEST_F(CheckProtocolInteropTest, LegalServersAreCheckedToTheEnd) {
  const TBytes helloRequest = Handshake(0, {});
  const TBytes unrecognizedName = Record(21, {1, 112});
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<test::TFinishedServer>()> Make;
    const char* Version;
  };
  const auto same = [](TBytes&) {};
  const std::vector<TCase> cases = {
      {"HelloRequest during the handshake",
       [&] {
         auto s = std::make_unique<test::TTls12FinishedServer>(same);
         s->BeforeChangeCipherSpec = Record(22, helloRequest);
         return s;
       },
       "TLS 1.2"},
      {"HelloRequest right after the handshake",
       [&] {
         auto s = std::make_unique<test::TTls12FinishedServer>(same);
         s->AfterFinished = {{22, helloRequest}};
         return s;
       },
       "TLS 1.2"},
      {"close_notify right after the handshake",
       [&] {
         auto s = std::make_unique<test::TTls12FinishedServer>(same);
         s->AfterFinished = {{21, {1, 0}}};
         return s;
       },
       "TLS 1.2"},
      {"two warnings",
       [&] {
         auto s = std::make_unique<test::TTls12FinishedServer>(same);
         s->BeforeChangeCipherSpec = Concat({unrecognizedName, unrecognizedName});
         return s;
       },
       "TLS 1.2"},
      {"ChangeCipherSpec after EncryptedExtensions",
       [&] {
         auto s = std::make_unique<test::TTls13FinishedServer>(same);
         s->ChangeCipherSpecBefore = {1};
         return s;
       },
       "TLS 1.3"},
      {"ChangeCipherSpec before the Finished",
       [&] {
         auto s = std::make_unique<test::TTls13FinishedServer>(same);
         s->ChangeCipherSpecBefore = {3};
         return s;
       },
       "TLS 1.3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto server = c.Make();
    const TCheckRun run = CheckScripted([&](int fd, const TBytes& hello) { server->Run(fd, hello); });
    EXPECT_TRUE(run.Result.HasCertificate) << run.Result.ErrorMessage;
    EXPECT_EQ(run.Result.CertInfo.TLSVersion, c.Version);
    EXPECT_EQ(run.Result.Status, TCertStatus::csChainError) << run.Result.ErrorMessage;
    EXPECT_EQ(run.Result.ErrorMessage, "");
  }
}

// A server that sends close_notify in the middle of its flight has ended the handshake: the
// check ends at once as a closed connection, without answering the rest of the flight with a
// key exchange.
TEST_F(CheckProtocolInteropTest, CloseNotifyDuringTheHandshakeEndsTheCheckAtOnce) {
  const TCheckRun run = CheckScripted([](int fd, const TBytes&) {
    test::SendFlight(fd, Concat({test::ServerHello({}, test::kRsaAes128Gcm, {}),
                                 Handshake(11, test::LeafRsaCertificateBody())}));
    test::Send(fd, Record(21, {1, 0}));
    test::SendFlight(fd, Handshake(14, {}));
  });
  EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
  EXPECT_EQ(run.Result.ErrorMessage, ErrorMessage(TTlErrorCode::seConnectionClosed));
  EXPECT_LT(run.Seconds, 1.0);
  for (const test::TRecordIn& r : RecordsOf(run.ClientSentAfter)) EXPECT_NE(r.Type, 22) << "a key exchange went out";
}

// Warning alerts without end (16 MB of them): the handshake ends after a few, with
// unexpected_message, long before its time-out.
TEST_F(CheckProtocolInteropTest, AFloodOfWarningsEndsTheCheckAtOnce) {
  const TCheckRun run = CheckScripted([](int fd, const TBytes&) {
    test::SendFlight(fd, Concat({test::ServerHello({}, test::kRsaAes128Gcm, {}),
                                 Handshake(11, test::LeafRsaCertificateBody())}));
    TBytes chunk;
    for (int i = 0; i < 8192; ++i) {
      const TBytes warning = Record(21, {1, 112});
      chunk.insert(chunk.end(), warning.begin(), warning.end());
    }
    for (size_t sent = 0; sent < (size_t{16} << 20); sent += chunk.size())
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
  });
  EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
  EXPECT_EQ(run.Result.ErrorMessage, ErrorMessage(TTlErrorCode::seUnexpectedPacketType));
  EXPECT_LT(run.Seconds, kTimeout / 2.0);
}

// A handshake message of almost the largest size accepted (256 KiB), sent one byte per
// record (1.5 MB on the wire, all at once): reassembled in time proportional to its size,
// the check ends with the message's fault (it holds no certificate), not with its time-out
// (generous here: the work is a quarter of a million records).
TEST_F(CheckProtocolInteropTest, AMessageInOneByteRecordsIsReassembledInTime) {
  constexpr int32_t kGenerous = 10;
  const TCheckRun run = CheckScripted([](int fd, const TBytes&) {
    test::SendFlight(fd, test::ServerHello({}, test::kRsaAes128Gcm, {}));
    TBytes body(250000, 0);
    body[2] = 0x0F;  // a list length of 0x0F.... that the body cannot hold
    const TBytes message = Handshake(11, body);
    TBytes records;
    records.reserve(message.size() * 6);
    for (const uint8_t b : message) {
      const TBytes r = Record(22, {b});
      records.insert(records.end(), r.begin(), r.end());
    }
    test::Send(fd, records);
  }, kGenerous);
  EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
  EXPECT_EQ(run.Result.ErrorMessage, ErrorMessage(TTlErrorCode::seInvalidMessage));
  EXPECT_LT(run.Seconds, kGenerous);
}

// DHE with a server's numbers chosen to waste the client's work or to know the secret: a
// prime above 8192 bits (the largest RFC 7919 group) is refused when read, with a message
// that says so; a shared value
// of 0 (p = Ys^2) is refused at once, as 1 and p - 1 would be (NIST SP 800-56A section
// 5.7.1.1); with p = Ys^2 - 1 every shared value is 1 or Ys, and each check ends within its
// time-out, refused or answered once, never by drawing secret after secret.
TEST_F(CheckProtocolInteropTest, DiffieHellmanNumbersThatWasteOrRevealAreRefused) {
  struct TCase {
    const char* Name;
    TSquare Numbers;
    int Alert;  // -1: refused or answered, either may come
    std::string Message;
  };
  const TSquare huge = RandomSquare(8192, true);
  // The prime's size in bits, as a reader of its bytes counts it.
  const int hugeBits = static_cast<int>(huge.Square.size() * 8) - std::countl_zero(huge.Square[0]);
  const std::vector<TCase> cases = {
      {"shared value 0", RandomSquare(1024, false), 47,
       std::string(ErrorMessage(TTlErrorCode::seErrorServerKeyExchangePublicKey))},
      {"16384-bit prime", huge, 47,
       "The server's Diffie-Hellman prime has " + std::to_string(hugeBits) +
           " bits, more than the 8192 bits of the largest standard group"},
      {"8192-bit prime with shared values 1 and Ys", RandomSquare(4096, true), -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCheckRun run = CheckScripted([&](int fd, const TBytes& hello) {
      const TBytes clientRandom(hello.begin() + 5 + 6, hello.begin() + 5 + 38);
      const TBytes serverHello = test::ServerHello({}, test::kDheRsaAes128Gcm, {});
      const TBytes serverRandom(serverHello.begin() + 6, serverHello.begin() + 38);
      test::SendFlight(fd, Concat({serverHello, Handshake(11, test::LeafRsaCertificateBody()),
                                   test::DheServerKeyExchange(clientRandom, serverRandom, c.Numbers.Square, {2},
                                                              c.Numbers.Root),
                                   Handshake(14, {})}));
    });
    EXPECT_EQ(run.Result.Status, TCertStatus::csTLSError);
    if (c.Alert >= 0) {
      EXPECT_EQ(run.Result.ErrorMessage, c.Message);
      EXPECT_EQ(test::AlertOf(run.ClientSentAfter), std::make_pair(2, c.Alert));
      EXPECT_LT(run.Seconds, kTimeout / 2.0);
    } else if (test::AlertOf(run.ClientSentAfter).first != 0) {
      EXPECT_EQ(test::AlertOf(run.ClientSentAfter), std::make_pair(2, 47));
    }
    EXPECT_LT(run.Seconds, kTimeout + 1.5);
  }
}

// The shared value of DHE goes into the premaster secret without its leading zero bytes
// (RFC 5246 section 8.1.2). With p = 2^2049 - 1, g = 2 and Ys = 2^1366 every shared value is
// 1, 2^683 or 2^1366, short of p's 257 bytes: the first is refused, the others make a
// premaster secret that the server, stripping as the RFC says, agrees with, and the check
// ends as for any server with this certificate.
TEST_F(CheckProtocolInteropTest, DiffieHellmanSharedValuesLoseTheirLeadingZeros) {
  TBytes p(257, 0xFF);
  p[0] = 0x01;  // 2^2049 - 1
  const TBytes exponent = {0x05, 0x56};  // 1366
  const TBytes ys = test::PeerModPow({2}, exponent, p);
  int refused = 0, completed = 0;
  for (int attempt = 0; attempt < 12 && completed == 0; ++attempt) {
    test::TTls12FinishedServer server([](TBytes&) {});
    server.Dhe = test::TTls12FinishedServer::TDhe{p, {2}, ys, exponent};
    server.ClientMayRefuse = true;
    const TCheckRun run = CheckScripted([&](int fd, const TBytes& hello) { server.Run(fd, hello); });
    if (server.ClientRefused) {
      ++refused;
      EXPECT_EQ(run.Result.ErrorMessage, ErrorMessage(TTlErrorCode::seErrorServerKeyExchangePublicKey));
      continue;
    }
    ++completed;
    EXPECT_TRUE(run.Result.HasCertificate) << run.Result.ErrorMessage;
    EXPECT_EQ(run.Result.Status, TCertStatus::csChainError) << run.Result.ErrorMessage;
  }
  EXPECT_EQ(completed, 1) << refused << " refused";
}

// One time-out covers the connect and the handshake together. The server's accept queue is
// full until 1.5 s have passed, so the connect completes with the client's SYN sent again
// at about 3 s; then the server says nothing. With a time-out of 4 s the check ends at
// about 4 s, not at the connect's 3 s plus a handshake's whole 4 s.
TEST_F(CheckProtocolInteropTest, ConnectAndHandshakeShareTheTimeOut) {
  constexpr int32_t kShared = 4;
  test::TLoopbackListener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage a;
    const socklen_t length = test::LoopbackAddress(false, listener.Port(), a);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), length);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const int fd : fillers) ::close(fd);
    // The fillers' connections end at once; the checker's is held silent until it hangs up.
    for (int i = 0; i < 8; ++i) {
      pollfd incoming{listener.Fd(), POLLIN, 0};
      if (::poll(&incoming, 1, (kShared + 5) * 1000) <= 0) return;
      const int fd = listener.Accept();
      if (fd < 0) return;
      const TBytes got = test::ReadSome(fd, (kShared + 5) * 1000);
      ::close(fd);
      if (!got.empty()) return;
    }
  });
  TCertChecker checker(nullptr, false);
  const auto start = Clock::now();
  const TCertCheckResult r = checker.Check("127.0.0.1", listener.Port(), kShared);
  const double seconds = SecondsSince(start);
  server.join();
  EXPECT_NE(r.Status, TCertStatus::csOK);
  EXPECT_FALSE(r.HasCertificate);
  EXPECT_GT(seconds, kShared - 0.5);
  EXPECT_LT(seconds, kShared + 1.5);
}

// A name server that never answers holds the look-up, not the check: the look-up shares the
// check's time-out with the connect (the resolver itself would wait 30 s here), and the
// check ends as a host that cannot be reached.
TEST_F(CheckProtocolInteropTest, ASilentNameServerDoesNotHoldTheCheck) {
  constexpr int32_t kShort = 2;
  const std::string seen = test::RunWithHostsFile(
      "",
      [] {
        TCertChecker checker(nullptr, false);
        const auto start = Clock::now();
        const TCertCheckResult r = checker.Check("silent.test", 443, kShort);
        const double seconds = SecondsSince(start);
        return std::string(seconds < kShort + 1.5 ? "in time" : "late: " + std::to_string(seconds)) + "; " +
               (r.Status == TCertStatus::csUnreachable ? "unreachable" : "another status") + "; " + r.ErrorMessage;
      },
      true);
  EXPECT_EQ(seen, "in time; unreachable; Cannot connect to server on host 'silent.test': Connection timed out");
}

}  // namespace
}  // namespace orv
