// The client handshake against hostile peers: a small server in the test answers the
// ClientHello with scripted bytes (or nothing) on 127.0.0.1. Each case must end with its
// error and, where the client answers, the alert it sends, within the time-out.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/HostilePeer.h"
#include "tests/tls/LoopbackSockets.h"
#include "tests/tls/SSLClientSetup.h"
#include "tests/tls/ScriptedServers.h"
#include "tests/tls/TlRecordPeer.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlVio.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using Clock = std::chrono::steady_clock;

using test::AlertOf;
using test::Append16;
using test::Append24;
using test::ClientHelloOf;
using test::Concat;
using test::DecryptWithLeafKey;
using test::ExpandLabel;
using test::FixturePath;
using test::Handshake;
using test::LeafRsaCertificateBody;
using test::LeafRsaDer;
using test::Length16;
using test::LoadLeafRsaKey;
using test::ReadClientHello;
using test::ReadSome;
using test::Record;
using test::Send;
using test::SendFlight;
using test::ServerHello;
using test::Sha256;
using test::SignPssWithLeafKey;
using test::SignWith;
using test::SignatureField;
using test::SplitRecords;
using test::TClientHelloParts;
using test::TFinishedServer;
using test::TRecordIn;
using test::TTls12FinishedServer;
using test::TTls13FinishedServer;
using test::Text;
using test::kDheRsaAes128Gcm;
using test::kEcdheRsaAes128Gcm;
using test::kRsaAes128Gcm;
using TOutcome = test::THostileOutcome;

// Runs one handshake (TLS 1.0 to 1.3 enabled) against a peer that reads the ClientHello
// and then runs script(fd, the bytes of the ClientHello's records).
TOutcome RunAgainst(const std::function<void(int fd, const TBytes& hello)>& script, int timeoutSeconds = 5) {
  return test::RunAgainstHostilePeer({}, script, timeoutSeconds);
}

const TBytes kDowngrade12 = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 1};
const TBytes kDowngrade11 = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0};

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
    const TOutcome o = RunAgainst([&](int fd, const TBytes&) { Send(fd, c.Answer); });
    EXPECT_EQ(o.Code, c.Code) << o.Message;
    if (c.Alert >= 0) {
      EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, c.Alert));
    }
    EXPECT_LT(o.Seconds, 5.0);
  }
  const TOutcome o =
      RunAgainst([&](int fd, const TBytes&) { Send(fd, Record(22, ServerHello({}, kEcdheRsaAes128Gcm, unknown))); });
  EXPECT_NE(o.Message.find("4660"), std::string::npos) << o.Message;
}

TEST(TlClientHandshakeLayerTest, GarbageAndTruncationEndTheHandshake) {
  {
    SCOPED_TRACE("garbage");
    const TOutcome o = RunAgainst([](int fd, const TBytes&) {
      const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
      Send(fd, TBytes(text.begin(), text.end()));
      ::shutdown(fd, SHUT_WR);
    });
    EXPECT_NE(o.Code, TTlErrorCode::seSuccess);
    EXPECT_LT(o.Seconds, 5.0);
  }
  {
    // Records that are well framed but wrong as records.
    struct TCase {
      const char* Name;
      TBytes Answer;
      TTlErrorCode Code;
      int Alert;
    };
    TBytes oversized = {22, 3, 3, 0x48, 0x01};  // 18433 bytes announced, above 16384 + 2048
    oversized.resize(5 + 18433, 0);
    const std::vector<TCase> cases = {
        {"unknown content type", Record(0x30, TBytes(32, 0x5A)), TTlErrorCode::seUnknownMessageType, 10},
        {"application data before the handshake", Record(23, TBytes(32, 0x5A)),
         TTlErrorCode::seErrorHandshakeProcedure, 10},
        {"record too long", oversized, TTlErrorCode::seInvalidMessageLength, 22},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const TOutcome o = RunAgainst([&](int fd, const TBytes&) { Send(fd, c.Answer); });
      EXPECT_EQ(o.Code, c.Code) << o.Message;
      EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, c.Alert));
      EXPECT_LT(o.Seconds, 5.0);
    }
  }
  {
    SCOPED_TRACE("truncated record");
    const TOutcome o = RunAgainst([](int fd, const TBytes&) {
      TBytes r = Record(22, ServerHello({}, kEcdheRsaAes128Gcm, {}));
      r.resize(r.size() - 10);
      Send(fd, r);
      ::shutdown(fd, SHUT_WR);
    });
    EXPECT_EQ(o.Code, TTlErrorCode::seConnectionClosed) << o.Message;
  }
}

// A send that fails during the handshake fails the handshake with the send's error. The
// peer resets the connection while the client checks its certificate, so the client's
// key exchange and Finished cannot go out and no Finished of the server is ever seen.
TEST(TlClientHandshakeLayerTest, FailedSendFailsTheHandshake) {
  std::mutex lock;
  std::condition_variable changed;
  bool validating = false, reset = false;
  const auto setup = [&](TTlSSLClient& client) {
    TTlSSLProtocols tls12;
    tls12.Include(P::spTls12);
    client.SetProtocols(tls12);
    client.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                               TTlCertificateStatusSet& errors) {
      errors = {};
      std::unique_lock l(lock);
      validating = true;
      changed.notify_all();
      changed.wait_for(l, std::chrono::seconds(5), [&] { return reset; });
    };
  };
  const TOutcome o = test::RunAgainstHostilePeer(setup, [&](int fd, const TBytes&) {
    SendFlight(fd, Concat({ServerHello({}, kRsaAes128Gcm, {}), Handshake(11, LeafRsaCertificateBody()),
                           Handshake(14, {})}));
    std::unique_lock l(lock);
    changed.wait_for(l, std::chrono::seconds(5), [&] { return validating; });
    // Closing with a zero linger time resets the connection; the descriptor number stays
    // taken by a fresh socket until the peer's runner closes it.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    const int placeholder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::dup2(placeholder, fd);
    ::close(placeholder);
    reset = true;
    changed.notify_all();
  });
  EXPECT_EQ(o.Code, TTlErrorCode::seInternalError) << o.Message;  // the transport's exception
  EXPECT_NE(o.Message.find("Socket Error"), std::string::npos) << o.Message;
  EXPECT_LT(o.Seconds, 5.0);
}

// A peer that stalls, or trickles one byte at a time, cannot hold the handshake longer
// than the time-out as a whole.
TEST(TlClientHandshakeLayerTest, TimeOutBoundsTheWholeHandshake) {
  {
    SCOPED_TRACE("stall");
    // Silent until the client gives up (its socket becomes readable: closed) or 6 s pass.
    const TOutcome o = RunAgainst([&](int fd, const TBytes&) {
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, 6000);
    }, 2);
    EXPECT_EQ(o.Code, TTlErrorCode::seTimeoutSession) << o.Message;
    EXPECT_GE(o.Seconds, 1.8);
    EXPECT_LT(o.Seconds, 3.5);
  }
  {
    SCOPED_TRACE("stall after the server's first messages");
    const TOutcome o = RunAgainst(
        [&](int fd, const TBytes&) {
          SendFlight(fd, Concat({ServerHello({}, kRsaAes128Gcm, {}), Handshake(11, LeafRsaCertificateBody())}));
          pollfd p{fd, POLLIN, 0};
          (void)::poll(&p, 1, 6000);
        },
        2);
    EXPECT_EQ(o.Code, TTlErrorCode::seTimeoutSession) << o.Message;
    EXPECT_GE(o.Seconds, 1.8);
    EXPECT_LT(o.Seconds, 3.5);
  }
  {
    SCOPED_TRACE("trickle");
    const TOutcome o = RunAgainst([&](int fd, const TBytes&) {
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

// The time-out bounds what the handshake does, not only what it waits for: when the chain
// check (here a validation handler that outlasts the time-out) ends after the deadline, the
// rest of the server's flight, which came at once, is not answered with a key exchange.
TEST(TlClientHandshakeLayerTest, NoWorkStartsAfterTheTimeOut) {
  const auto setup = [](TTlSSLClient& client) {
    client.OnServerCertificateValidation = [](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                              TTlCertificateStatusSet& errors) {
      errors = {};
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    };
  };
  const TOutcome o = test::RunAgainstHostilePeer(
      setup,
      [](int fd, const TBytes&) {
        SendFlight(fd, Concat({ServerHello({}, kRsaAes128Gcm, {}), Handshake(11, LeafRsaCertificateBody()),
                               Handshake(14, {})}));
      },
      2, 6000);
  EXPECT_EQ(o.Code, TTlErrorCode::seTimeoutSession) << o.Message;
  for (const TRecordIn& r : SplitRecords(o.ClientSentAfter)) EXPECT_NE(r.Type, 22) << "a handshake message went out";
  EXPECT_LT(o.Seconds, 3.5);
}

// DHE: a server share of 0, 1, p - 1 or p is refused before any secret is derived.
TEST(TlClientHandshakeLayerTest, DheShareOutOfRangeIsRefused) {
  const TBytes certBody = LeafRsaCertificateBody();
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
    const TOutcome o = RunAgainst([&](int fd, const TBytes&) { SendFlight(fd, flight); });
    EXPECT_EQ(o.Code, TTlErrorCode::seErrorServerKeyExchangePublicKey) << o.Message;
    EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, 47));
  }
}

// DHE: a server writes its share without leading zero bytes, so against a group of n
// octets one share in 256 is shorter (and, rarely, shorter still). A share within range
// is taken whatever its length, signed as the server sent it: the client answers the
// ServerHelloDone with its own share. The minimum length applies to the prime, here as
// long as the group's.
TEST(TlClientHandshakeLayerTest, DheShareShorterThanThePrimeIsTaken) {
  const TBytes certBody = LeafRsaCertificateBody();
  const TBytes pBytes = FFDHE_PRIME(TTlFiniteFieldGroupType::ffdhe2048).GetBytes();
  TBytes oneShort(pBytes.begin() + 1, pBytes.end());  // below p, its top octet not zero
  oneShort[0] |= 0x80;
  const std::vector<std::pair<const char*, TBytes>> values = {
      {"as long as p", TBigInteger(2).GetBytes(pBytes.size())},
      {"one octet shorter than p", oneShort},
      {"two octets", {0x01, 0x00}},
  };
  for (const auto& [name, ys] : values) {
    SCOPED_TRACE(name);
    const auto minimumOfTheGroup = [&](TTlSSLClient& client) {
      client.SetMinDHEKeyLength(static_cast<int32_t>(8 * pBytes.size()));
    };
    const TOutcome o = test::RunAgainstHostilePeer(minimumOfTheGroup, [&](int fd, const TBytes& hello) {
      TBytes params;
      Append16(params, pBytes.size()), params.insert(params.end(), pBytes.begin(), pBytes.end());
      Append16(params, 1), params.push_back(2);
      Append16(params, ys.size()), params.insert(params.end(), ys.begin(), ys.end());
      const TBytes clientHello = ClientHelloOf(hello);
      TBytes signedContent(clientHello.begin() + 6, clientHello.begin() + 38);  // the client's random
      signedContent.insert(signedContent.end(), 32, 0x42);                      // the server's (ServerHello)
      signedContent.insert(signedContent.end(), params.begin(), params.end());
      const TBytes signature = SignatureField(0x0804, SignPssWithLeafKey(signedContent));
      params.insert(params.end(), signature.begin(), signature.end());
      TBytes flight = ServerHello({}, kDheRsaAes128Gcm, {});
      for (const TBytes& message : {Handshake(11, certBody), Handshake(12, params), Handshake(14, {})})
        flight.insert(flight.end(), message.begin(), message.end());
      SendFlight(fd, flight);
    });
    // The peer ends there, so the handshake cannot complete; what counts is the answer.
    const std::vector<TRecordIn> sent = SplitRecords(o.ClientSentAfter);
    ASSERT_FALSE(sent.empty()) << o.Message;
    EXPECT_EQ(sent[0].Type, 22) << o.Message;
    ASSERT_FALSE(sent[0].Body.empty());
    EXPECT_EQ(sent[0].Body[0], 16) << "a ClientKeyExchange: " << o.Message;
  }
}

// ---- A server that gets everything right but its Finished ----------------------------------

// A self-signed certificate made with the openssl tool (a P-256 key unless newkey says
// otherwise, as `openssl req -newkey` takes it), and its key.
struct TEcLeaf {
  explicit TEcLeaf(const std::string& newkey = "ec -pkeyopt ec_paramgen_curve:P-256") {
    test::MakeSelfSignedCertificate(Dir.Path(), newkey);
    TTlCertificate certificate;
    std::ifstream in(Dir.Path() / "cert.pem");
    certificate.ImportFrom(in);
    Der = certificate.GetRawData();
    ReadKey(Dir.Path() / "key.pem");
  }
  // A certificate whose key is X25519 (key agreement only) with the bytes of an Ed25519
  // public key, issued by a P-256 CA with Python's cryptography; Key is that Ed25519 key.
  struct TX25519 {};
  explicit TEcLeaf(TX25519) {
    const std::string d = Dir.Path().string();
    (void)test::RunCommand(test::kPython + " -c '\n"
                           "import sys, datetime\n"
                           "from cryptography import x509\n"
                           "from cryptography.x509.oid import NameOID\n"
                           "from cryptography.hazmat.primitives import hashes, serialization as s\n"
                           "from cryptography.hazmat.primitives.asymmetric import ec, ed25519, x25519\n"
                           "ed = ed25519.Ed25519PrivateKey.generate()\n"
                           "raw = ed.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)\n"
                           "ca = ec.generate_private_key(ec.SECP256R1())\n"
                           "name = lambda cn: x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])\n"
                           "now = datetime.datetime.utcnow()\n"
                           "cert = x509.CertificateBuilder().subject_name(name(\"localhost\")).issuer_name("
                           "name(\"X25519 Test CA\")).public_key(x25519.X25519PublicKey.from_public_bytes(raw))"
                           ".serial_number(2).not_valid_before(now - datetime.timedelta(days=1)).not_valid_after("
                           "now + datetime.timedelta(days=30)).sign(ca, hashes.SHA256())\n"
                           "open(sys.argv[1] + \"/cert.der\", \"wb\").write(cert.public_bytes(s.Encoding.DER))\n"
                           "open(sys.argv[1] + \"/key.pem\", \"wb\").write(ed.private_bytes(s.Encoding.PEM, "
                           "s.PrivateFormat.PKCS8, s.NoEncryption()))\n' '" +
                           d + "'");
    Der = test::ReadBytes(Dir.Path() / "cert.der");
    ReadKey(Dir.Path() / "key.pem");
  }
  void ReadKey(const std::filesystem::path& pem) {
    std::FILE* f = std::fopen(pem.c_str(), "r");
    if (f) Key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    if (f) std::fclose(f);
    if (!Key) throw std::runtime_error("unreadable key " + pem.string());
  }
  ~TEcLeaf() { EVP_PKEY_free(Key); }
  TEcLeaf(const TEcLeaf&) = delete;
  TEcLeaf& operator=(const TEcLeaf&) = delete;

  test::TTempDir Dir;
  TBytes Der;
  EVP_PKEY* Key = nullptr;
};


// A Finished of the right length but wrong value ends with decrypt_error, one of another
// length with decode_error; the alert goes out under the client's new keys. The unaltered
// Finished completes the handshake, which shows the server right in everything else.
TEST(TlClientHandshakeLayerTest, WrongServerFinishedIsRefused) {
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Alter;
    TTlErrorCode Code;
    int Alert;  // description of the fatal alert the client sends, -1: none
  };
  const std::vector<TCase> cases = {
      {"correct", [](TBytes&) {}, TTlErrorCode::seSuccess, -1},
      {"first bit flipped", [](TBytes& v) { v[0] ^= 1; }, TTlErrorCode::seHashVerificationNotCorrespond, 51},
      {"last byte changed", [](TBytes& v) { v.back() ^= 0x80; }, TTlErrorCode::seHashVerificationNotCorrespond, 51},
      {"one byte short", [](TBytes& v) { v.pop_back(); }, TTlErrorCode::seInvalidMessage, 50},
      {"one byte long", [](TBytes& v) { v.push_back(0); }, TTlErrorCode::seInvalidMessage, 50},
  };
  for (const bool tls13 : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(tls13 ? "TLS 1.3, " : "TLS 1.2, ") + c.Name);
      std::unique_ptr<TFinishedServer> server;
      if (tls13) {
        server = std::make_unique<TTls13FinishedServer>(c.Alter);
      } else {
        server = std::make_unique<TTls12FinishedServer>(c.Alter);
      }
      const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server->Run(fd, hello); });
      EXPECT_EQ(o.Code, c.Code) << o.Message;
      EXPECT_LT(o.Seconds, 5.0);
      uint8_t type = 0;
      TBytes plaintext;
      if (c.Alert >= 0) {
        ASSERT_TRUE(server->OpenClientRecord(o.ClientSentAfter, type, plaintext));
        EXPECT_EQ(type, 21);
        EXPECT_EQ(plaintext, (TBytes{2, static_cast<uint8_t>(c.Alert)}));
      } else if (tls13) {
        ASSERT_TRUE(server->OpenClientRecord(o.ClientSentAfter, type, plaintext));
        EXPECT_EQ(type, 22);
        EXPECT_EQ(plaintext, server->ExpectedClientFinished);
      }
    }
  }
}

// TLS 1.3 extensions arrive protected, in EncryptedExtensions: one the client did not offer,
// or one it does not know, ends the handshake there as it would in a ServerHello.
TEST(TlClientHandshakeLayerTest, EncryptedExtensionsFaultsEndTheHandshake) {
  struct TCase {
    const char* Name;
    TBytes Extensions;
    TTlErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"unsolicited ALPN", {0x00, 0x09, 0x00, 0x10, 0x00, 0x05, 0x00, 0x03, 0x02, 'h', '2'},
       TTlErrorCode::seUnsupportedExtension},
      {"unknown extension", {0x00, 0x04, 0x12, 0x34, 0x00, 0x00}, TTlErrorCode::seUnknownExtensionClass},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTls13FinishedServer server([](TBytes&) {});
    server.EncryptedExtensions = c.Extensions;
    const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server.Run(fd, hello); });
    EXPECT_EQ(o.Code, c.Code) << o.Message;
    EXPECT_LT(o.Seconds, 5.0);
  }
}

// The server's Certificate answers no certificate request, so a request context in it is
// malformed: decode_error.
TEST(TlClientHandshakeLayerTest, ServerCertificateWithRequestContextIsRefused) {
  TTls13FinishedServer server([](TBytes&) {});
  server.CertificateContext = {0x01};
  const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server.Run(fd, hello); });
  EXPECT_EQ(o.Code, TTlErrorCode::seInvalidMessage) << o.Message;
  EXPECT_LT(o.Seconds, 5.0);
  uint8_t type = 0;
  TBytes plaintext;
  ASSERT_TRUE(server.OpenClientRecord(o.ClientSentAfter, type, plaintext));
  EXPECT_EQ(type, 21);
  EXPECT_EQ(plaintext, (TBytes{2, 50}));
}

// A record must not span a key change: what follows the message that changed the keys was
// protected under the new ones. A server that sends its whole TLS 1.3 flight in clear in the
// ServerHello's record, a ticket inside its Finished's record, or a handshake message begun
// before its TLS 1.2 ChangeCipherSpec is refused with unexpected_message.
TEST(TlClientHandshakeLayerTest, RecordsDoNotSpanAKeyChange) {
  const TBytes ticket = Handshake(4, {0, 0, 0, 60, 0, 0, 0, 0, 1, 0, 0, 1, 0xAA, 0, 0});
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TFinishedServer>()> Make;
  };
  const std::vector<TCase> cases = {
      {"TLS 1.3 flight in the ServerHello's record",
       [] {
         auto server = std::make_unique<TTls13FinishedServer>([](TBytes&) {});
         server->FlightInHelloRecord = true;
         return server;
       }},
      {"TLS 1.3 ticket in the Finished's record",
       [&] {
         auto server = std::make_unique<TTls13FinishedServer>([](TBytes&) {});
         server->AfterFinished = ticket;
         return server;
       }},
      {"TLS 1.2 message begun before ChangeCipherSpec",
       [] {
         auto server = std::make_unique<TTls12FinishedServer>([](TBytes&) {});
         server->BeforeChangeCipherSpec = Record(22, {20, 0});
         return server;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TFinishedServer> server = c.Make();
    const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server->Run(fd, hello); });
    EXPECT_EQ(o.Code, TTlErrorCode::seUnexpectedPacketType) << o.Message;
    EXPECT_LT(o.Seconds, 5.0);
  }
}

// A handshake message may be split over records and a record may hold several messages;
// only a key change must fall on a record boundary. A server Finished in two records (TLS
// 1.2 and 1.3) completes the handshake, and a TLS 1.3 KeyUpdate that follows a
// NewSessionTicket in one record moves the client to the next keys, under which it reads
// the server's data.
TEST(TlClientHandshakeLayerTest, MessagesSplitOverRecordsAreReassembled) {
  for (const bool tls13 : {false, true}) {
    SCOPED_TRACE(tls13 ? "TLS 1.3 Finished in two records" : "TLS 1.2 Finished in two records");
    std::unique_ptr<TFinishedServer> server;
    if (tls13) {
      auto s = std::make_unique<TTls13FinishedServer>([](TBytes&) {});
      s->SplitFinished = true;
      server = std::move(s);
    } else {
      auto s = std::make_unique<TTls12FinishedServer>([](TBytes&) {});
      s->SplitFinished = true;
      server = std::move(s);
    }
    const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server->Run(fd, hello); });
    EXPECT_EQ(o.Code, TTlErrorCode::seSuccess) << o.Message;
    EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(0, 0));
  }

  SCOPED_TRACE("TLS 1.3 KeyUpdate after a NewSessionTicket in one record");
  TTls13FinishedServer server([](TBytes&) {});
  server.AfterHandshake = {Handshake(4, {0, 0, 0, 60, 0, 0, 0, 0, 1, 0, 0, 1, 0xAA, 0, 0}), Handshake(24, {0})};
  test::TLoopbackListener listener;
  std::thread peer([&] {
    const int fd = listener.Accept();
    if (fd < 0) return;
    server.Run(fd, ReadSome(fd, 1000));
    (void)ReadSome(fd, 1000);
    ::close(fd);
  });
  std::string got;
  try {
    TTlSSLClient client;
    client.SetHostName("127.0.0.1");
    client.SetPort(listener.Port());
    client.SetTimeout(5);
    TTlSSLProtocols tls13Only;
    tls13Only.Include(P::spTls13);
    client.SetProtocols(tls13Only);
    test::AcceptAnyServerCertificate(client);
    client.Connect();
    client.SetIsSecure(true);
    uint8_t buf[64];
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got.size() < 4 && Clock::now() < deadline) {
      if (!client.WaitForData(100)) continue;
      const int32_t n = client.ReadNoWait(buf, 0, sizeof buf);
      if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  peer.join();
  EXPECT_EQ(got, "ping");
}

// The server's CertificateVerify: its scheme must fit the certificate's key exactly (an
// ECDSA key under an Ed25519 label would have the constant prefix of the content signed
// instead of the transcript), SHA-1 is refused, an empty signature is malformed, and a
// signature that does not verify ends with decrypt_error.
TEST(TlClientHandshakeLayerTest, CertificateVerifyFaultsEndWithTheirAlert) {
  const TEcLeaf ec;
  using TSign = std::function<TBytes(const TBytes&)>;
  struct TCase {
    const char* Name;
    bool EcLeaf;
    TSign Body;
    TTlErrorCode Code;
    int Alert;  // -1: the handshake completes
  };
  const std::vector<TCase> cases = {
      {"RSA-PSS", false, nullptr, TTlErrorCode::seSuccess, -1},
      {"ECDSA P-256", true, [&](const TBytes& c) { return SignatureField(0x0403, SignWith(ec.Key, EVP_sha256(), c)); },
       TTlErrorCode::seSuccess, -1},
      {"signature that does not verify",
       false,
       [](const TBytes& c) {
         TBytes signature = SignPssWithLeafKey(c);
         signature.back() ^= 1;
         return SignatureField(0x0804, signature);
       },
       TTlErrorCode::seHashVerificationNotCorrespond, 51},
      {"empty signature", false, [](const TBytes&) { return SignatureField(0x0804, {}); },
       TTlErrorCode::seInvalidMessage, 50},
      {"ECDSA scheme, RSA key", false, [](const TBytes& c) { return SignatureField(0x0403, SignPssWithLeafKey(c)); },
       TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms, 51},
      {"Ed25519 scheme, ECDSA key signing the prefix", true,
       [&](const TBytes& c) { return SignatureField(0x0807, SignWith(ec.Key, nullptr, c)); },
       TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms, 51},
      {"P-384 scheme, P-256 key", true,
       [&](const TBytes& c) { return SignatureField(0x0503, SignWith(ec.Key, EVP_sha384(), c)); },
       TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms, 51},
      {"rsa_pkcs1_sha1", false, [](const TBytes& c) { return SignatureField(0x0201, SignPssWithLeafKey(c)); },
       TTlErrorCode::seInvalidHashAlgorithm, 71},
      {"ecdsa_sha1", true, [&](const TBytes& c) { return SignatureField(0x0203, SignWith(ec.Key, EVP_sha1(), c)); },
       TTlErrorCode::seInvalidHashAlgorithm, 71},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTls13FinishedServer server([](TBytes&) {});
    if (c.EcLeaf) server.LeafDer = ec.Der;
    server.CertificateVerifyBody = c.Body;
    const TOutcome o = RunAgainst([&](int fd, const TBytes& hello) { server.Run(fd, hello); });
    EXPECT_EQ(o.Code, c.Code) << o.Message;
    EXPECT_LT(o.Seconds, 5.0);
    uint8_t type = 0;
    TBytes plaintext;
    ASSERT_TRUE(server.OpenClientRecord(o.ClientSentAfter, type, plaintext));
    if (c.Alert < 0) {
      EXPECT_EQ(type, 22);
      EXPECT_EQ(plaintext, server.ExpectedClientFinished);
    } else {
      EXPECT_EQ(type, 21);
      EXPECT_EQ(plaintext, (TBytes{2, static_cast<uint8_t>(c.Alert)}));
    }
  }
}

// The TLS 1.2 ServerKeyExchange signature, over both randoms and the ECDHE parameters: the
// scheme must fit the key (not its curve, which TLS 1.2 schemes do not name), and a
// signature that fails ends with decrypt_error and the hash-verification error.
TEST(TlClientHandshakeLayerTest, ServerKeyExchangeSignatureFaultsEndWithDecryptError) {
  const TEcLeaf ec;
  const TEcLeaf rsaPss("rsa-pss -pkeyopt rsa_keygen_bits:2048");
  const TEcLeaf x25519(TEcLeaf::TX25519{});
  constexpr uint16_t kEcdheEcdsaAes128Gcm = 0xC02B;
  using TSign = std::function<TBytes(const TBytes&)>;
  struct TCase {
    const char* Name;
    const TEcLeaf* Leaf;  // nullptr: the RSA leaf of the fixtures (rsaEncryption)
    TSign Field;
    TTlErrorCode Code;  // seSuccess: the client goes on to its key exchange
  };
  const std::vector<TCase> cases = {
      {"RSA-PSS", nullptr, [](const TBytes& c) { return SignatureField(0x0804, SignPssWithLeafKey(c)); },
       TTlErrorCode::seSuccess},
      {"ECDSA with SHA-384 on a P-256 key", &ec,
       [&](const TBytes& c) { return SignatureField(0x0503, SignWith(ec.Key, EVP_sha384(), c)); },
       TTlErrorCode::seSuccess},
      {"signature that does not verify", nullptr,
       [](const TBytes& c) {
         TBytes signature = SignPssWithLeafKey(c);
         signature.back() ^= 1;
         return SignatureField(0x0804, signature);
       },
       TTlErrorCode::seHashVerificationNotCorrespond},
      {"empty signature", nullptr, [](const TBytes&) { return SignatureField(0x0804, {}); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      {"ECDSA scheme, RSA key", nullptr, [](const TBytes& c) { return SignatureField(0x0403, SignPssWithLeafKey(c)); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      {"Ed25519 scheme, ECDSA key signing the prefix", &ec,
       [&](const TBytes& c) { return SignatureField(0x0807, SignWith(ec.Key, nullptr, c)); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      // rsa_pss_pss_* is made with an RSASSA-PSS key, rsa_pss_rsae_* with an rsaEncryption
      // key (RFC 8446 section 4.2.3), whatever the signature itself would verify with.
      {"rsa_pss_pss scheme, RSASSA-PSS key", &rsaPss,
       [&](const TBytes& c) { return SignatureField(0x0809, SignWith(rsaPss.Key, EVP_sha256(), c)); },
       TTlErrorCode::seSuccess},
      {"rsa_pss_pss scheme, rsaEncryption key", nullptr,
       [](const TBytes& c) { return SignatureField(0x0809, SignPssWithLeafKey(c)); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      {"rsa_pss_rsae scheme, RSASSA-PSS key", &rsaPss,
       [&](const TBytes& c) { return SignatureField(0x0804, SignWith(rsaPss.Key, EVP_sha256(), c)); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      // An X25519 key signs nothing: the Ed25519 key whose bytes it carries must not pass
      // for it under an ECDSA label (its signature over the digest) or an Ed25519 one.
      {"ECDSA scheme, X25519 key", &x25519,
       [&](const TBytes& c) { return SignatureField(0x0403, SignWith(x25519.Key, nullptr, Sha256(c))); },
       TTlErrorCode::seHashVerificationNotCorrespond},
      {"Ed25519 scheme, X25519 key", &x25519,
       [&](const TBytes& c) { return SignatureField(0x0807, SignWith(x25519.Key, nullptr, c)); },
       TTlErrorCode::seHashVerificationNotCorrespond},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool ecdsaSuite = c.Leaf == &ec || c.Leaf == &x25519;
    const TOutcome o = RunAgainst([&](int fd, const TBytes& records) {
      const TBytes hello = ClientHelloOf(records);
      const TBytes serverHello = ServerHello({}, ecdsaSuite ? kEcdheEcdsaAes128Gcm : kEcdheRsaAes128Gcm, {});
      TBytes point(32, 0);
      point[0] = 9;  // the X25519 base point
      const TBytes params = Concat({{3, 0x00, 0x1D, 32}, point});
      const TBytes signed_ = Concat({TBytes(hello.begin() + 6, hello.begin() + 38),
                                     TBytes(serverHello.begin() + 6, serverHello.begin() + 38), params});
      TBytes certificate;
      const TBytes der = c.Leaf ? c.Leaf->Der : LeafRsaDer();
      Append24(certificate, der.size() + 3);
      Append24(certificate, der.size());
      certificate.insert(certificate.end(), der.begin(), der.end());
      SendFlight(fd, Concat({serverHello, Handshake(11, certificate), Handshake(12, Concat({params, c.Field(signed_)})),
                             Handshake(14, {})}));
    });
    if (c.Code == TTlErrorCode::seSuccess) {
      const std::vector<TRecordIn> sent = SplitRecords(o.ClientSentAfter);
      ASSERT_FALSE(sent.empty()) << o.Message;
      EXPECT_EQ(sent[0].Type, 22);
      EXPECT_EQ(sent[0].Body.at(0), 16);  // ClientKeyExchange
    } else {
      EXPECT_EQ(o.Code, c.Code) << o.Message;
      EXPECT_EQ(AlertOf(o.ClientSentAfter), std::make_pair(2, 51));
    }
    EXPECT_LT(o.Seconds, 5.0);
  }
}

// A client for TLS 1.2 and 1.3 that the tests below connect again and again.
void SetUpReconnectingClient(TTlSSLClient& client) {
  client.SetHostName("127.0.0.1");
  client.SetTimeout(2);
  TTlSSLProtocols protocols;
  protocols.Include(TTlSSLProtocol::spTls12);
  protocols.Include(TTlSSLProtocol::spTls13);
  client.SetProtocols(protocols);
}

// One secure switch of client against a fresh loopback peer that runs serve(fd) and hangs
// up; the handshake's failure is expected and ignored.
void HandshakeOnce(TTlSSLClient& client, const std::function<void(int fd)>& serve) {
  test::TLoopbackListener listener;
  std::thread peer([&] {
    const int fd = listener.Accept();
    if (fd < 0) return;
    try {
      serve(fd);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "test server: " << e.what();
    }
    ::close(fd);
  });
  client.SetPort(listener.Port());
  client.Connect();
  try {
    client.SetIsSecure(true);
  } catch (const Exception&) {
    // The peer hangs up.
  }
  client.Disconnect();
  peer.join();
}

// Key shares are ephemeral: one client object connecting twice offers a new X25519 share
// the second time instead of reusing the first handshake's private key.
TEST(TlClientHandshakeLayerTest, EachHandshakeDrawsNewKeyShares) {
  TTlSSLClient client;
  SetUpReconnectingClient(client);
  std::vector<TBytes> shares;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HandshakeOnce(client, [&](int fd) {
      TBytes sessionId, share;
      TTls13FinishedServer::ParseClientHello(ClientHelloOf(test::ReadSome(fd, 500)), sessionId, share);
      shares.push_back(share);
    });
  }
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].size(), 32u);
  EXPECT_NE(shares[0], shares[1]);
}

// A HelloRetryRequest replaces the key shares by one for the server's choice and adds its
// cookie, for the second ClientHello of that handshake only; the offered groups stay as they
// were (RFC 8446 section 4.1.2). The same client connecting again offers a share for x25519
// and no cookie.
TEST(TlClientHandshakeLayerTest, HelloRetryChangesDoNotOutliveTheirHandshake) {
  TTlSSLClient client;
  SetUpReconnectingClient(client);
  const TBytes cookie = {0xC0, 0x0C, 0x1E};
  std::vector<TBytes> hellos;  // first, retried, next connection's
  // The first connection is answered with a HelloRetryRequest for P-256 with a cookie; the
  // retried hello is read and the connection dropped. The second one is only read.
  auto serve = [&](int fd, int attempt) {
    const TBytes hello = ClientHelloOf(test::ReadSome(fd, 500));
    hellos.push_back(hello);
    if (attempt == 0) {
      TBytes sessionId, share;
      TTls13FinishedServer::ParseClientHello(hello, sessionId, share);
      const TBytes retry = test::HelloRetryRequest(sessionId, 0x0017, cookie);
      Send(fd, Record(22, retry));
      TBytes records = test::ReadSome(fd, 1000);
      // The compatibility ChangeCipherSpec comes first.
      if (records.size() > 6 && records[0] == 20) records.erase(records.begin(), records.begin() + 6);
      hellos.push_back(ClientHelloOf(records));
    }
  };
  for (int attempt = 0; attempt < 2; ++attempt) HandshakeOnce(client, [&](int fd) { serve(fd, attempt); });
  ASSERT_EQ(hellos.size(), 3u);
  const auto first = ReadClientHello(hellos[0]).Extensions;
  const auto retried = ReadClientHello(hellos[1]).Extensions;
  const auto next = ReadClientHello(hellos[2]).Extensions;
  // The retried hello carries the cookie, the first hello's groups and one share, for
  // P-256 (65 bytes): the server's answer was taken.
  EXPECT_EQ(retried.at(0x2C), Concat({Length16(cookie.size()), cookie}));
  EXPECT_EQ(retried.at(0x0A), first.at(0x0A));
  const TBytes& share = retried.at(0x33);
  ASSERT_EQ(share.size(), 2u + 4u + 65u);
  EXPECT_EQ(TBytes(share.begin() + 2, share.begin() + 6), (TBytes{0x00, 0x17, 0x00, 65}));
  EXPECT_EQ(next.count(0x2C), 0u);
  // Everything but the GREASE value (drawn anew) is as in the first hello.
  ASSERT_EQ(next.at(0x0A).size(), first.at(0x0A).size());
  EXPECT_TRUE(std::equal(first.at(0x0A).begin() + 4, first.at(0x0A).end(), next.at(0x0A).begin() + 4));
  TBytes sessionId, nextShare;
  EXPECT_NO_THROW(TTls13FinishedServer::ParseClientHello(hellos[2], sessionId, nextShare));
  EXPECT_EQ(nextShare.size(), 32u);
  EXPECT_EQ(next.at(0x33).size(), first.at(0x33).size());
}

}  // namespace
}  // namespace orv
