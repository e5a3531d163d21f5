// The TLS client against `openssl s_server` on 127.0.0.1: each case's server settings
// force one protocol version, suite, group or certificate type; the client's negotiated
// session must be that one, the captured leaf must be the served certificate, and
// application data must pass both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLClient.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using A = TTlSSLCipherAlgorithm;

struct TInteropCase {
  const char* Name;
  const char* NewKey;                 // the certificate's key, as openssl req -newkey takes it
  std::vector<std::string> ServerArgs;
  P Protocol;
  A Suite;
  std::vector<A> ClientSuites;        // empty: the client's default list
};

TTlSSLProtocols AllVersions() {
  TTlSSLProtocols p;
  for (P v : {P::spTls1, P::spTls11, P::spTls12, P::spTls13}) p.Include(v);
  return p;
}

std::string DerOfPem(const std::filesystem::path& pem) {
  return test::RunCommand("openssl x509 -in '" + pem.string() + "' -outform DER | od -An -v -tx1 | tr -d ' \\n'");
}

std::string Hex(const TBytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += digits[v >> 4], s += digits[v & 15];
  return s;
}

class TlSSLClientInteropTest : public ::testing::TestWithParam<TInteropCase> {};

TEST_P(TlSSLClientInteropTest, HandshakeSessionAndData) {
  const TInteropCase& c = GetParam();
  test::TTempDir dir;
  test::MakeSelfSignedCertificate(dir.Path(), c.NewKey);
  std::vector<std::string> args = {"-cert", (dir.Path() / "cert.pem").string(), "-key",
                                   (dir.Path() / "key.pem").string(), "-www"};
  args.insert(args.end(), c.ServerArgs.begin(), c.ServerArgs.end());
  test::TOpenSSLServer server(args);

  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(server.Port());
  client.SetTimeout(10);
  client.SetProtocols(AllVersions());
  if (!c.ClientSuites.empty()) client.SetCipherSuites(c.ClientSuites);
  client.SecurityOptions().ServerName = "localhost";
  size_t chainLength = 0;
  client.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>& list,
                                             TTlCertificateStatusSet& errors) {
    chainLength = list.size();
    errors = {};
  };
  client.Connect();
  client.SetIsSecure(true);
  ASSERT_TRUE(client.GetIsSecure());
  TTlSSLSessionInfo* session = client.SessionInfo();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Protocol, c.Protocol);
  EXPECT_EQ(TCipherSuites::CipherAlgorithmToName(session->CipherAlgorithm), TCipherSuites::CipherAlgorithmToName(c.Suite));
  ASSERT_NE(session->RemoteCertificate, nullptr);
  EXPECT_EQ(Hex(session->RemoteCertificate->GetRawData()), DerOfPem(dir.Path() / "cert.pem"));
  EXPECT_EQ(chainLength, 1u);

  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  client.WriteBuffer(reinterpret_cast<const uint8_t*>(request.data()), 0, static_cast<int32_t>(request.size()));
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
    if (n <= 0) break;
    response.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_NE(response.find("HTTP/1.0 200 ok"), std::string::npos) << response.substr(0, 200);
  client.Disconnect();
}

const std::vector<TInteropCase> kCases = {
    {"Tls13RsaAes256", "rsa:2048", {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13RsaAes128", "rsa:2048", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, P::spTls13,
     A::caAES_128_GCM_SHA256, {}},
    {"Tls13ChaCha20", "rsa:2048", {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, P::spTls13,
     A::caCHACHA20_POLY1305_SHA256, {}},
    {"Tls13EcdsaP256", "ec -pkeyopt ec_paramgen_curve:P-256", {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13EcdsaP384", "ec -pkeyopt ec_paramgen_curve:P-384", {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13Ed25519", "ed25519", {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13Rsa4096", "rsa:4096", {"-tls1_3"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13RetryP256", "rsa:2048", {"-tls1_3", "-groups", "P-256"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13RetryP384", "rsa:2048", {"-tls1_3", "-groups", "P-384"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13RetryP521", "rsa:2048", {"-tls1_3", "-groups", "P-521"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls13RetryFfdhe2048", "rsa:2048", {"-tls1_3", "-groups", "ffdhe2048"}, P::spTls13, A::caAES_256_GCM_SHA384, {}},
    {"Tls12EcdheRsaGcm", "rsa:2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, P::spTls12,
     A::caECDHE_RSA_AES_128_GCM_SHA256, {}},
    {"Tls12EcdheRsaChaCha", "rsa:2048", {"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, P::spTls12,
     A::caECDHE_RSA_CHACHA20_POLY1305_SHA256, {}},
    {"Tls12EcdheRsaCbc", "rsa:2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"}, P::spTls12,
     A::caECDHE_RSA_AES_256_CBC_SHA384, {}},
    {"Tls12EcdheEcdsaGcm", "ec -pkeyopt ec_paramgen_curve:P-256", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384"},
     P::spTls12, A::caECDHE_ECDSA_AES_256_GCM_SHA384, {}},
    {"Tls12EcdheP384", "rsa:2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-groups", "P-384"},
     P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256, {}},
    {"Tls12DheRsa", "rsa:2048", {"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384"}, P::spTls12,
     A::caDHE_RSA_AES_256_GCM_SHA384, {}},
    {"Tls12RsaGcm", "rsa:2048", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, P::spTls12, A::caRSA_AES_128_GCM_SHA256, {}},
    {"Tls12RsaCbc", "rsa:2048", {"-tls1_2", "-cipher", "AES256-SHA"}, P::spTls12, A::caRSA_AES_256_CBC_SHA, {}},
    {"Tls12RsaPssSigalgs", "rsa:2048", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256", "-sigalgs", "rsa_pss_rsae_sha384"},
     P::spTls12, A::caECDHE_RSA_AES_128_GCM_SHA256, {}},
    {"Tls11EcdheRsa", "rsa:2048", {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, P::spTls11,
     A::caECDHE_RSA_AES_128_CBC_SHA, {}},
    {"Tls10EcdheEcdsa", "ec -pkeyopt ec_paramgen_curve:P-256", {"-tls1", "-cipher", "ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0"},
     P::spTls1, A::caECDHE_ECDSA_AES_256_CBC_SHA, {}},
    {"Tls10DheRsa", "rsa:2048", {"-tls1", "-cipher", "DHE-RSA-AES128-SHA:@SECLEVEL=0"}, P::spTls1,
     A::caDHE_RSA_AES_128_CBC_SHA, {}},
};

INSTANTIATE_TEST_SUITE_P(OpenSSL, TlSSLClientInteropTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace orv
