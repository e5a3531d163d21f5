// Client certificates against `openssl s_server` on 127.0.0.1: the server asks for a
// certificate issued by its CA (in the handshake, or after a TLS 1.3 handshake), the
// client answers from its storage and the server reports the certificate it verified;
// a client without a certificate answers with an empty one.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/ClientCertificates.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlLayers.h"
#include "tls/client/TlSSLExtensions.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using test::TClientKeyKind;

TTlSSLProtocols AllVersions() {
  TTlSSLProtocols p;
  for (P v : {P::spTls1, P::spTls11, P::spTls12, P::spTls13}) p.Include(v);
  return p;
}

// The CA the servers trust ("ca"), one they do not ("stranger"), client certificates of
// every key kind issued by the first and one issued by the second, and the server's own
// certificate.
class TlSSLClientAuthInteropTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    Factory = new test::TCertificateFactory();
    Factory->MakeCA("ca", "Orvanta Client CA");
    Factory->MakeCA("stranger", "Orvanta Stranger CA");
    Factory->MakeCA("rsaca", "Orvanta RSA CA", TClientKeyKind::RSA);
    Factory->MakeCA("serverca", "Orvanta Server CA");
    Factory->MakeServer("server", "serverca");
    // The servers trust both client CAs.
    std::ofstream(Factory->Dir() / "cas.pem") << test::ReadFile(Factory->Pem("ca"))
                                             << test::ReadFile(Factory->Pem("rsaca"));
    Factory->MakeClient("rsa", CommonName("rsa"), "ca", TClientKeyKind::RSA);
    Factory->MakeClient("p256", CommonName("p256"), "ca", TClientKeyKind::P256);
    Factory->MakeClient("p384", CommonName("p384"), "ca", TClientKeyKind::P384);
    Factory->MakeClient("ed25519", CommonName("ed25519"), "ca", TClientKeyKind::Ed25519);
    Factory->MakeClient("rsa-by-rsa", CommonName("rsa-by-rsa"), "rsaca", TClientKeyKind::RSA);
    Factory->MakeClient("untrusted", CommonName("untrusted"), "stranger", TClientKeyKind::P256);
    test::MakeSelfSignedCertificate(Factory->Dir(), "ec -pkeyopt ec_paramgen_curve:P-256");
  }
  static void TearDownTestSuite() {
    delete Factory;
  }

  static std::string CommonName(const std::string& client) { return "Client " + client; }

  // The storage holds the one client certificate with its private key.
  void AddClient(const std::string& name, TClientKeyKind kind) {
    const TBytes key = Factory->PrivateKeyDer(name, kind);
    Storage.Add(name, Factory->Pem(name), &key, kind);
  }

  std::vector<std::string> ServerArgs(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"-cert", (Factory->Dir() / "cert.pem").string(), "-key",
                                     (Factory->Dir() / "key.pem").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  void Configure(TTlSSLClient& client, int port) {
    client.SetHostName("127.0.0.1");
    client.SetPort(port);
    client.SetTimeout(3);
    client.SetProtocols(AllVersions());
    client.SecurityOptions().ServerName = "localhost";
    client.SecurityOptions().TrustSelfSignedCertificate = true;
    client.SetStorage(&Storage);
  }

  // Reads until the server closes the connection or the text appears.
  static std::string ReadUntil(TTlSSLClient& client, const std::string& text) {
    std::string response;
    uint8_t buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && response.find(text) == std::string::npos) {
      int32_t n = 0;
      try {
        n = client.ReadNoWait(buf, 0, sizeof buf);
      } catch (const ETlError& e) {
        // s_server -www may close the socket without close_notify after the page.
        if (e.ErrorCode != TTlErrorCode::seConnectionClosed) throw;
        break;
      }
      if (n < 0) break;
      response.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return response;
  }

  // The server's output once it holds text (or after five seconds).
  static std::string WaitForOutput(const std::filesystem::path& log, const std::string& text) {
    std::string output;
    for (int i = 0; i < 100 && output.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      output = test::ReadFile(log);
    }
    return output;
  }

  // The status page of s_server -www over a new secure connection.
  std::string StatusPage(TTlSSLClient& client) {
    client.Connect();
    client.SetIsSecure(true);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    client.WriteBuffer(reinterpret_cast<const uint8_t*>(request.data()), 0, static_cast<int32_t>(request.size()));
    std::string page = ReadUntil(client, "</HTML>");
    client.Disconnect();
    return page;
  }

  static inline test::TCertificateFactory* Factory = nullptr;
  test::TMemoryCertificateStorage Storage;
};

// The server demands a certificate of its CA and ends the handshake on any verification
// error; the status page shows the certificate it verified.
TEST_F(TlSSLClientAuthInteropTest, ServerVerifiesTheClientCertificate) {
  struct TCase {
    const char* Name;
    const char* Client;
    TClientKeyKind Kind;
    std::vector<std::string> Server;
    const char* CertName;  // "" selects by the issuers the server lists
  };
  const TCase cases[] = {
      {"TLS 1.3 RSA", "rsa", TClientKeyKind::RSA, {"-tls1_3"}, ""},
      {"TLS 1.3 ECDSA P-256", "p256", TClientKeyKind::P256, {"-tls1_3"}, ""},
      {"TLS 1.3 ECDSA P-384", "p384", TClientKeyKind::P384, {"-tls1_3"}, ""},
      {"TLS 1.3 Ed25519", "ed25519", TClientKeyKind::Ed25519, {"-tls1_3"}, ""},
      {"TLS 1.3 by name", "p256", TClientKeyKind::P256, {"-tls1_3"}, "p256"},
      {"TLS 1.2 RSA", "rsa", TClientKeyKind::RSA, {"-tls1_2"}, ""},
      {"TLS 1.3 RSA issued by RSA", "rsa-by-rsa", TClientKeyKind::RSA, {"-tls1_3"}, ""},
      {"TLS 1.2 RSA-PSS, issued by RSA", "rsa-by-rsa", TClientKeyKind::RSA, {"-tls1_2"}, ""},
      {"TLS 1.2 RSA PKCS#1", "rsa", TClientKeyKind::RSA, {"-tls1_2", "-client_sigalgs", "RSA+SHA384"}, ""},
      {"TLS 1.2 ECDSA P-256", "p256", TClientKeyKind::P256, {"-tls1_2"}, ""},
      {"TLS 1.2 ECDSA P-256 with SHA-384", "p256", TClientKeyKind::P256,
       {"-tls1_2", "-client_sigalgs", "ECDSA+SHA384"}, ""},
      {"TLS 1.2 Ed25519", "ed25519", TClientKeyKind::Ed25519, {"-tls1_2"}, ""},
      {"TLS 1.1 RSA", "rsa", TClientKeyKind::RSA, {"-tls1_1", "-cipher", "ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0"}, ""},
      {"TLS 1.0 ECDSA", "p256", TClientKeyKind::P256, {"-tls1", "-cipher", "ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Storage.Invalidate();
    AddClient(c.Client, c.Kind);
    std::vector<std::string> extra = {"-Verify", "1", "-verify_return_error", "-CAfile",
                                      (Factory->Dir() / "cas.pem").string(), "-www"};
    extra.insert(extra.end(), c.Server.begin(), c.Server.end());
    test::TOpenSSLServer server(ServerArgs(extra));
    TTlSSLClient client;
    Configure(client, server.Port());
    client.SetCertName(c.CertName);
    std::string page;
    ASSERT_NO_THROW(page = StatusPage(client));
    const size_t shown = page.find("Client certificate");
    ASSERT_NE(shown, std::string::npos) << page;
    EXPECT_NE(page.find("Subject: CN=" + CommonName(c.Client), shown), std::string::npos) << page.substr(shown, 600);
    EXPECT_NE(page.find("Verify return code: 0 (ok)"), std::string::npos);
  }
}

// Without a certificate the request is answered with an empty Certificate: a server that
// only asks goes on, one that demands a certificate ends the handshake; so does one that
// does not trust the issuer of the certificate sent.
TEST_F(TlSSLClientAuthInteropTest, EmptyOrUntrustedCertificate) {
  struct TCase {
    const char* Name;
    const char* Client;  // "" : the storage holds nothing
    const char* Verify;  // -verify (may) or -Verify (must)
    const char* Version;
    bool Accepted;
  };
  const TCase cases[] = {
      {"TLS 1.3 optional, none", "", "-verify", "-tls1_3", true},
      {"TLS 1.2 optional, none", "", "-verify", "-tls1_2", true},
      {"TLS 1.3 required, none", "", "-Verify", "-tls1_3", false},
      {"TLS 1.2 required, none", "", "-Verify", "-tls1_2", false},
      {"TLS 1.3 untrusted issuer", "untrusted", "-Verify", "-tls1_3", false},
      {"TLS 1.2 untrusted issuer", "untrusted", "-Verify", "-tls1_2", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Storage.Invalidate();
    if (*c.Client) AddClient(c.Client, TClientKeyKind::P256);
    test::TOpenSSLServer server(ServerArgs({c.Verify, "1", "-verify_return_error", "-CAfile",
                                            Factory->Pem("ca").string(), "-www", c.Version}));
    TTlSSLClient client;
    Configure(client, server.Port());
    // The server does not list the stranger CA: the certificate is taken by its name.
    client.SetCertName(c.Client);
    if (c.Accepted) {
      std::string page;
      ASSERT_NO_THROW(page = StatusPage(client));
      EXPECT_NE(page.find("no client certificate available"), std::string::npos) << page.substr(0, 400);
    } else {
      // TLS 1.3 ends after the client's flight: the server's alert arrives with the first
      // read at the latest.
      EXPECT_ANY_THROW(StatusPage(client));
    }
  }
}

// A server that accepts no signature scheme the client's key can make: the client ends the
// handshake itself.
TEST_F(TlSSLClientAuthInteropTest, NoSchemeTheServerAccepts) {
  AddClient("rsa", TClientKeyKind::RSA);
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    test::TOpenSSLServer server(ServerArgs({"-Verify", "1", "-CAfile", Factory->Pem("ca").string(), "-www", version,
                                            "-client_sigalgs", "ECDSA+SHA256"}));
    TTlSSLClient client;
    Configure(client, server.Port());
    EXPECT_EQ(TTlErrorCode::seCertificateNotCorrespondToRequiredSignatureAlgorithms,
              test::CodeOf([&] { (void)StatusPage(client); }));
  }
}

// The server's chain ends at a CA the system does not know: the storage's certificates
// complete it when the client trusts them, or the CA certificate named for the purpose.
TEST_F(TlSSLClientAuthInteropTest, StorageCertificatesCompleteTheServerChain) {
  struct TCase {
    const char* Name;
    bool InStorage;
    bool TrustStorage;
    const char* CACertName;
    bool Accepted;
  };
  const TCase cases[] = {
      {"trusted storage holds the CA", true, true, "", true},
      {"CA named", true, false, "serverca", true},
      {"storage not trusted", true, false, "", false},
      {"trusted storage without the CA", false, true, "", false},
  };
  test::TOpenSSLServer server({"-cert", Factory->Pem("server").string(), "-key", Factory->Key("server").string(),
                               "-www", "-tls1_3"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Storage.Invalidate();
    if (c.InStorage) Storage.Add("serverca", Factory->Pem("serverca"));
    TTlSSLClient client;
    Configure(client, server.Port());
    client.SecurityOptions().TrustSelfSignedCertificate = false;
    client.SecurityOptions().TrustStorageCertificates = c.TrustStorage;
    client.SetCACertName(c.CACertName);
    if (c.Accepted) {
      EXPECT_NO_THROW((void)StatusPage(client));
    } else {
      EXPECT_THROW((void)StatusPage(client), ETlAlertError);
    }
  }
}

// TLS 1.3 post-handshake authentication: the client offers post_handshake_auth, s_server
// asks after the handshake ("c" on its input), twice, and verifies what it receives.
TEST_F(TlSSLClientAuthInteropTest, PostHandshakeAuthentication) {
  AddClient("rsa", TClientKeyKind::RSA);
  const std::filesystem::path log = Factory->Dir() / "pha.log";
  test::TOpenSSLServer server(
      ServerArgs({"-tls1_3", "-verify_return_error", "-CAfile", Factory->Pem("ca").string()}), log.string(),
      "openssl", true);
  TTlSSLClient client;
  Configure(client, server.Port());
  client.ClientHelloExtensions().Add(std::make_unique<TTLSPostHandshakeAuthExtension>());
  client.Connect();
  client.SetIsSecure(true);
  try {
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      const std::string mark = "after request " + std::to_string(round);
      server.Input("c\n");
      // s_server takes a command only as a line of its own read.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      server.Input(mark + "\n");
      // Reading processes the request and sends the client's answer.
      EXPECT_NE(ReadUntil(client, mark).find(mark), std::string::npos);
      const std::string sent = "client data " + std::to_string(round) + "\n";
      client.WriteBuffer(reinterpret_cast<const uint8_t*>(sent.data()), 0, static_cast<int32_t>(sent.size()));
      // The server prints the data once it has taken the answer; only then may it ask again.
      EXPECT_NE(WaitForOutput(log, sent).find(sent), std::string::npos);
    }
  } catch (const Exception& e) {
    FAIL() << e.what() << "\nserver:\n" << test::ReadFile(log);
  }
  const std::string output = test::ReadFile(log);
  client.Disconnect();
  // Each request verified the certificate once.
  const std::string verified = "depth=0 CN = " + CommonName("rsa") + "\nverify return:1";
  int count = 0;
  for (size_t at = output.find(verified); at != std::string::npos; at = output.find(verified, at + 1)) ++count;
  EXPECT_EQ(2, count) << output;
  EXPECT_EQ(output.find("verify error"), std::string::npos) << output;
  EXPECT_EQ(output.find("alert"), std::string::npos) << output;
}

}  // namespace
}  // namespace orv
