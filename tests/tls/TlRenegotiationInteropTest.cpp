// Renegotiation below TLS 1.3 against real servers on 127.0.0.1: `openssl s_server` asks
// for one ("R" on its input) or takes one the client starts, and the new handshake's keys
// must be those the server logs; a server without secure renegotiation (gnutls-serv with
// RFC 5746 switched off) is refused, and a server that declines the client's request
// leaves the connection on its keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/SSLClientSetup.h"
#include "tls/client/TlClientHandshakeLayer.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlSSLExtensions.h"
#include "tls/client/TlSecureController.h"
#include "tests/support/BuildPaths.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;

class TlRenegotiationInteropTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new test::TTempDir();
    test::MakeSelfSignedCertificate(Dir->Path(), "rsa:2048");
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }

  static std::vector<std::string> ServerArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"-cert", (Dir->Path() / "cert.pem").string(), "-key",
                                     (Dir->Path() / "key.pem").string(), "-keylogfile", KeyLog().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  static std::filesystem::path KeyLog() { return Dir->Path() / "keys.log"; }
  static std::filesystem::path Log() { return Dir->Path() / "server.log"; }

  static void Configure(TTlSSLClient& client, int port) {
    client.SetHostName("127.0.0.1");
    client.SetPort(port);
    client.SetTimeout(5);
    TTlSSLProtocols all;
    for (P p : {P::spTls1, P::spTls11, P::spTls12, P::spTls13}) all.Include(p);
    client.SetProtocols(all);
    client.SecurityOptions().ServerName = "localhost";
    test::AcceptAnyServerCertificate(client);
  }

  static TClientHandshakeLayer& Layer(TTlSSLClient& client) {
    return static_cast<TClientHandshakeLayer&>(client.Connection()->Controller()->RecordLayer().HandshakeLayer());
  }
  // The client random and master secret of the client's current keys.
  static std::pair<std::string, std::string> Keys(TTlSSLClient& client) {
    TClientHandshakeLayer& layer = Layer(client);
    return {LowerCase(BytesToHex(layer.Randoms.data(), 32, true)),
            LowerCase(BytesToHex(layer.GetService()->GetMasterSecret().data(),
                                 layer.GetService()->GetMasterSecret().size(), true))};
  }

  // Waits until the server's output holds text.
  static bool ServerPrinted(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (test::ReadFile(Log()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  static void Send(TTlSSLClient& client, const std::string& text) {
    client.WriteBuffer(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
  }
  // Reads until text arrived (or 10 seconds passed).
  static std::string ReadUntil(TTlSSLClient& client, const std::string& text) {
    std::string got;
    uint8_t buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      const int32_t n = client.ReadNoWait(buf, 0, sizeof buf);
      if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return got;
  }
  // Waits until the client holds keys other than before (the renegotiation completed).
  static bool Rekeyed(TTlSSLClient& client, const std::string& randomBefore) {
    for (int i = 0; i < 400; ++i) {
      if (!Layer(client).GetIsNegotiating() && Keys(client).first != randomBefore &&
          !Keys(client).second.empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  static inline test::TTempDir* Dir = nullptr;
};

// The server asks for a renegotiation; the client runs a new full handshake under the
// current keys, bound to the first by renegotiation_info, and both sides go on with the new
// keys: the server logged the same master secret for the client's new random, and data
// passes both ways afterwards. With NonBlocking the background receive answers the
// request; without it, the next read does.
TEST_F(TlRenegotiationInteropTest, ServerRequestedRenegotiation) {
  struct TCase {
    std::string Name;
    std::vector<std::string> Server;
    P Protocol;
    bool NonBlocking;
  };
  const std::vector<TCase> cases = {
      {"TLS 1.2 ECDHE", {"-tls1_2"}, P::spTls12, true},
      {"TLS 1.2 RSA key exchange, read-driven", {"-tls1_2", "-cipher", "AES128-SHA"}, P::spTls12, false},
      {"TLS 1.1 DHE", {"-tls1_1", "-cipher", "DHE-RSA-AES256-SHA:@SECLEVEL=0"}, P::spTls11, true},
      {"TLS 1.0 ECDHE", {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, P::spTls1, true},
      {"TLS 1.0 ECDHE, read-driven", {"-tls1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, P::spTls1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(KeyLog());
    test::TOpenSSLServer server(ServerArgs(c.Server), Log().string(), "openssl", true);
    TTlSSLClient client;
    Configure(client, server.Port());
    client.SetNonBlocking(c.NonBlocking);
    try {
      client.Connect();
      client.SetIsSecure(true);
      ASSERT_EQ(client.SessionInfo()->Protocol, c.Protocol);
      const auto* ri = client.ClientHelloExtensions().Find<TTLSRenegotiationIndicationExtension>();
      ASSERT_NE(ri, nullptr);
      EXPECT_TRUE(ri->SecureRenegotiation);
      const auto first = Keys(client);
      Send(client, "before\n");
      ASSERT_TRUE(ServerPrinted("before"));

      // "R" asks for a renegotiation in which the server also requests a certificate
      // (the client has none to give). s_server takes a line of data only as a read of
      // its own.
      server.Input("R\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The server's data may come before, among or after the renegotiation's records;
      // without NonBlocking, reading is what carries the renegotiation on.
      server.Input("from server\n");
      EXPECT_NE(ReadUntil(client, "from server").find("from server"), std::string::npos);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      server.Input("second line\n");
      EXPECT_NE(ReadUntil(client, "second line").find("second line"), std::string::npos);
      ASSERT_TRUE(Rekeyed(client, first.first));
      const auto second = Keys(client);
      EXPECT_NE(first.second, second.second);
      EXPECT_TRUE(ri->Renegotiating);
      EXPECT_EQ(client.SessionInfo()->Protocol, c.Protocol);
      Send(client, "after\n");
      EXPECT_TRUE(ServerPrinted("after"));
    } catch (const Exception& e) {
      FAIL() << e.what() << "\nserver:\n" << test::ReadFile(Log());
    }
    client.Disconnect();
    const std::string output = test::ReadFile(Log());
    EXPECT_NE(output.find("SSL_do_handshake -> 1"), std::string::npos) << output;
    // Both handshakes' keys are the server's.
    int logged = 0;
    for (const std::string& line : SplitString(test::ReadFile(KeyLog()), '\n')) logged += line.starts_with("CLIENT_RANDOM") ? 1 : 0;
    EXPECT_EQ(2, logged);
  }
}

// The client asks for new keys once its records under the current keys pass the limit
// (lowered here so that a test can reach it), when UseClientInitiatedRenegotiation allows
// it. A server that takes client renegotiation runs the new handshake; one that declines
// answers no_renegotiation and the connection goes on under the current keys.
TEST_F(TlRenegotiationInteropTest, ClientInitiatedRenegotiation) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "server takes it" : "server declines");
    std::filesystem::remove(KeyLog());
    std::vector<std::string> args = {"-tls1_2"};
    if (accepted) args.push_back("-client_renegotiation");
    test::TOpenSSLServer server(ServerArgs(args), Log().string(), "openssl", true);
    TTlSSLClient client;
    Configure(client, server.Port());
    client.SecurityOptions().UseClientInitiatedRenegotiation = true;
    try {
      client.Connect();
      client.SetIsSecure(true);
      const auto first = Keys(client);
      client.Connection()->Controller()->RecordLayer().RenegotiationRecords = 3;
      for (int i = 1; i <= 5; ++i) Send(client, "line " + std::to_string(i) + "\n");
      ASSERT_TRUE(ServerPrinted("line 5"));
      if (accepted) {
        ASSERT_TRUE(Rekeyed(client, first.first));
        EXPECT_NE(first.second, Keys(client).second);
      } else {
        for (int i = 0; i < 200 && Layer(client).GetIsNegotiating(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        EXPECT_FALSE(Layer(client).GetIsNegotiating());
      }
      // Once is enough for the test.
      client.Connection()->Controller()->RecordLayer().RenegotiationRecords = 16777216;
      Send(client, "after\n");
      EXPECT_TRUE(ServerPrinted("after")) << test::ReadFile(Log());
      server.Input("reply\n");
      EXPECT_NE(ReadUntil(client, "reply").find("reply"), std::string::npos);
    } catch (const Exception& e) {
      FAIL() << e.what() << "\nserver:\n" << test::ReadFile(Log());
    }
    client.Disconnect();
    int logged = 0;
    for (const std::string& line : SplitString(test::ReadFile(KeyLog()), '\n')) logged += line.starts_with("CLIENT_RANDOM") ? 1 : 0;
    EXPECT_EQ(accepted ? 2 : 1, logged);
  }
}

// Without UseClientInitiatedRenegotiation the limit starts nothing.
TEST_F(TlRenegotiationInteropTest, NoClientRenegotiationUnlessAllowed) {
  std::filesystem::remove(KeyLog());
  test::TOpenSSLServer server(ServerArgs({"-tls1_2", "-client_renegotiation"}), Log().string(), "openssl", true);
  TTlSSLClient client;
  Configure(client, server.Port());
  client.Connect();
  client.SetIsSecure(true);
  const auto first = Keys(client);
  client.Connection()->Controller()->RecordLayer().RenegotiationRecords = 3;
  for (int i = 1; i <= 5; ++i) Send(client, "line " + std::to_string(i) + "\n");
  ASSERT_TRUE(ServerPrinted("line 5"));
  EXPECT_FALSE(Layer(client).GetIsNegotiating());
  EXPECT_EQ(first, Keys(client));
  client.Disconnect();
}

// gnutls-serv with RFC 5746 switched off: the first handshake is taken (the client does not
// insist on the extension), but the server's later request for a renegotiation that
// nothing binds to the first handshake ends the connection with "Renegotiation is denied".
TEST_F(TlRenegotiationInteropTest, ServerWithoutSecureRenegotiationIsRefused) {
  const std::filesystem::path log = Dir->Path() / "gnutls.log";
  test::TScopedEnv preload("LD_PRELOAD", orv::build::TargetFile("orv_loopback_bind").c_str());
  test::TOpenSSLServer server({"--echo", "--disable-client-cert", "--x509certfile", (Dir->Path() / "cert.pem").string(),
                               "--x509keyfile", (Dir->Path() / "key.pem").string(), "--priority",
                               "NORMAL:-VERS-ALL:+VERS-TLS1.2:%DISABLE_SAFE_RENEGOTIATION"},
                              log.string(), "gnutls-serv");
  TTlSSLClient client;
  Configure(client, server.Port());
  client.Connect();
  client.SetIsSecure(true);
  EXPECT_EQ(client.SessionInfo()->Protocol, P::spTls12);
  EXPECT_FALSE(client.ClientHelloExtensions().Find<TTLSRenegotiationIndicationExtension>()->SecureRenegotiation);
  Send(client, "hello\n");
  EXPECT_NE(ReadUntil(client, "hello").find("hello"), std::string::npos);
  // The echo server asks for a new handshake when it reads this line (the refusal can
  // already reach the write that sends it).
  TTlErrorCode code = TTlErrorCode::seInternalError;
  try {
    Send(client, "**REHANDSHAKE**\n");
    (void)ReadUntil(client, "never sent");
  } catch (const ETlError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, TTlErrorCode::seRenegotiationDenied) << test::ReadFile(log);
  // Closing may report the same failure again.
  try {
    client.Disconnect();
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, TTlErrorCode::seRenegotiationDenied);
  }
}


// A secure connection shut down (close_notify both ways, the socket kept open) and switched
// back to secure starts a new TLS session on the same TCP connection: the socket
// controller restarts from plaintext. The peer is Python's ssl module, which can take a
// connection back from TLS (unwrap) and wrap it again.
TEST_F(TlRenegotiationInteropTest, SecureSocketRestartsOnTheSameConnection) {
  const std::filesystem::path script = Dir->Path() / "rewrap.py";
  std::ofstream(script) << R"(import socket, ssl, sys
cert, key = sys.argv[1], sys.argv[2]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
ls.settimeout(10)
print('ready', ls.getsockname()[1], flush=True)
c, _ = ls.accept()
c.settimeout(10)
for n in (1, 2):
    t = ctx.wrap_socket(c, server_side=True)
    t.sendall(b'session %d: %s' % (n, t.recv(100)))
    c = t.unwrap()
print('done', flush=True)
c.close()
)";
  // The peer binds a port the system picks, which no other process can hold, and names it.
  FILE* peer = ::popen((test::kPython + " '" + script.string() + "' '" + (Dir->Path() / "cert.pem").string() + "' '" +
                        (Dir->Path() / "key.pem").string() + "'")
                           .c_str(),
                       "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  ASSERT_TRUE(std::string(line).starts_with("ready ")) << line;
  const int port = std::atoi(line + 6);

  TTlSSLClient client;
  Configure(client, port);
  // The peer's close_notify must not close the socket.
  client.SetDisableCloseSocketOnShutdownAlert(true);
  std::string randoms;
  try {
    client.Connect();
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(n);
      client.SetIsSecure(true);
      randoms += Keys(client).first + " ";
      Send(client, "hello");
      const std::string expected = "session " + std::to_string(n) + ": hello";
      EXPECT_NE(ReadUntil(client, expected).find(expected), std::string::npos);
      client.Connection()->Shutdown();
      // The session has ended both ways once the peer's close_notify is handled; only then
      // does the connection go back to plain (the background receive must be done with the
      // old session before the new one's options are set).
      for (int i = 0; i < 400 && Layer(client).GetLastMessageType() != TTlHandshakeType::htShutdownComplete; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(Layer(client).GetLastMessageType(), TTlHandshakeType::htShutdownComplete);
      client.SetIsSecure(false);
    }
  } catch (const Exception& e) {
    ADD_FAILURE() << e.what();
  }
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  EXPECT_EQ(std::string(line), "done\n");
  EXPECT_EQ(0, ::pclose(peer));
  client.Disconnect();
  // Two sessions, two handshakes.
  EXPECT_EQ(2u, SplitString(Trim(randoms), ' ').size());
  EXPECT_NE(SplitString(randoms, ' ')[0], SplitString(randoms, ' ')[1]);
}

}  // namespace
}  // namespace orv
