// The TLS client against `gnutls-serv` on 127.0.0.1, for the suites OpenSSL 3 no longer
// serves: triple DES in CBC mode at TLS 1.0, 1.1 and 1.2, and RC4, which the client only
// accepts at TLS 1.0. Each case's priority string leaves the server one version and one
// suite; the client's session must be that one, the captured leaf must be the served
// certificate and data must come back through the server's echo intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/SSLClientSetup.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSSLClient.h"
#include "tests/support/BuildPaths.h"

namespace orv {
namespace {

using P = TTlSSLProtocol;
using A = TTlSSLCipherAlgorithm;

const char* const kRsaKey = "rsa:2048";
const char* const kEcKey = "ec -pkeyopt ec_paramgen_curve:P-256";

// gnutls-serv listens on every address and has no option to change that; the preloaded
// library keeps it on 127.0.0.1. Its output goes to log.
std::unique_ptr<test::TOpenSSLServer> StartGnuTLSServer(const std::filesystem::path& dir, const std::string& priority,
                                                        const std::filesystem::path& log) {
  test::TScopedEnv preload("LD_PRELOAD", orv::build::TargetFile("orv_loopback_bind").c_str());
  return std::make_unique<test::TOpenSSLServer>(
      std::vector<std::string>{"--echo", "--disable-client-cert", "--x509certfile", (dir / "cert.pem").string(),
                               "--x509keyfile", (dir / "key.pem").string(), "--priority", priority},
      log.string(), "gnutls-serv");
}

TBytes DerOfPem(const std::filesystem::path& pem) {
  const std::filesystem::path der = pem.parent_path() / "cert.der";
  (void)test::RunCommand("openssl x509 -in '" + pem.string() + "' -outform DER -out '" + der.string() + "'");
  const std::string bytes = test::ReadFile(der);
  return TBytes(bytes.begin(), bytes.end());
}

// The priority string of a server that offers exactly one version, cipher, MAC and key
// exchange.
std::string Priority(const char* version, const char* cipher, const char* mac, const char* kx) {
  return std::string("NORMAL:-VERS-ALL:+") + version + ":-CIPHER-ALL:+" + cipher + ":-MAC-ALL:+" + mac + ":-KX-ALL:+" +
         kx;
}

TTlSSLProtocols Versions(std::initializer_list<P> list) {
  TTlSSLProtocols p;
  for (P v : list) p.Include(v);
  return p;
}

struct TGnuTLSCase {
  std::string Name;
  const char* NewKey;  // the certificate's key, as openssl req -newkey takes it
  std::string Priority;
  P Protocol;
  A Suite;
  bool AddSuite;  // the suite is not in the client's default list and is added to it
};

// Connects with every version enabled, checks the session and passes payload through the
// echo server.
void ConnectAndEcho(const TGnuTLSCase& c, const std::string& payload) {
  test::TTempDir dir;
  test::MakeSelfSignedCertificate(dir.Path(), c.NewKey);
  const auto server = StartGnuTLSServer(dir.Path(), c.Priority, dir.Path() / "server.log");

  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(server->Port());
  client.SetTimeout(10);
  client.SetProtocols(Versions({P::spTls1, P::spTls11, P::spTls12, P::spTls13}));
  if (c.AddSuite) {
    std::vector<A> suites = client.GetCipherAlgorithms();
    suites.push_back(c.Suite);
    client.SetCipherSuites(suites);
  }
  client.SecurityOptions().ServerName = "localhost";
  size_t chainLength = 0;
  test::AcceptAnyServerCertificate(client, &chainLength);
  try {
    client.Connect();
    client.SetIsSecure(true);
  } catch (const Exception& e) {
    FAIL() << e.what() << "\nserver log:\n" << test::ReadFile(dir.Path() / "server.log");
  }
  ASSERT_TRUE(client.GetIsSecure());
  TTlSSLSessionInfo* session = client.SessionInfo();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->Protocol, c.Protocol);
  EXPECT_EQ(TCipherSuites::CipherAlgorithmToName(session->CipherAlgorithm),
            TCipherSuites::CipherAlgorithmToName(c.Suite));
  ASSERT_NE(session->RemoteCertificate, nullptr);
  EXPECT_TRUE(session->RemoteCertificate->GetRawData() == DerOfPem(dir.Path() / "cert.pem"));
  EXPECT_EQ(chainLength, 1u);

  client.WriteBuffer(reinterpret_cast<const uint8_t*>(payload.data()), 0, static_cast<int32_t>(payload.size()));
  std::string echoed;
  uint8_t buf[4096];
  while (echoed.size() < payload.size()) {
    const int32_t n = client.ReadNoWait(buf, 0, sizeof buf);
    if (n <= 0) break;
    echoed.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_TRUE(echoed == payload) << "echoed " << echoed.size() << " of " << payload.size() << " bytes";
  client.Disconnect();
}

// Several records, each ending off the cipher's block boundary, so that padding and the
// explicit IVs of TLS 1.1 and 1.2 (or the chained IV of TLS 1.0) are exercised both ways.
std::string Payload(const std::string& name) {
  std::string s;
  for (int i = 0; s.size() < 20000; ++i) s += name + " line " + std::to_string(i) + " of the echo test\n";
  return s;
}

class TlSSLClientGnuTLSInteropTest : public ::testing::TestWithParam<TGnuTLSCase> {};

TEST_P(TlSSLClientGnuTLSInteropTest, HandshakeSessionAndEcho) { ConnectAndEcho(GetParam(), Payload(GetParam().Name)); }

std::vector<TGnuTLSCase> TripleDesCases() {
  struct TVersion {
    const char* Name;
    const char* Gnu;
    P Protocol;
  };
  struct TExchange {
    const char* Name;
    const char* Gnu;
    const char* NewKey;
    A Suite;
  };
  const TVersion versions[] = {
      {"Tls12", "VERS-TLS1.2", P::spTls12}, {"Tls11", "VERS-TLS1.1", P::spTls11}, {"Tls10", "VERS-TLS1.0", P::spTls1}};
  const TExchange exchanges[] = {{"EcdheRsa", "ECDHE-RSA", kRsaKey, A::caECDHE_RSA_3DES_168_CBC_SHA},
                                 {"EcdheEcdsa", "ECDHE-ECDSA", kEcKey, A::caECDHE_ECDSA_3DES_168_CBC_SHA},
                                 {"DheRsa", "DHE-RSA", kRsaKey, A::caDHE_RSA_3DES_168_CBC_SHA},
                                 {"Rsa", "RSA", kRsaKey, A::caRSA_3DES_168_CBC_SHA}};
  std::vector<TGnuTLSCase> cases;
  for (const TVersion& v : versions)
    for (const TExchange& x : exchanges)
      cases.push_back({std::string(v.Name) + x.Name + "TripleDes", x.NewKey, Priority(v.Gnu, "3DES-CBC", "SHA1", x.Gnu),
                       v.Protocol, x.Suite, false});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TripleDes, TlSSLClientGnuTLSInteropTest, ::testing::ValuesIn(TripleDesCases()),
                         [](const auto& info) { return info.param.Name; });

// RC4 is not in the client's default list; a user can add it, and it is then accepted at
// TLS 1.0 only.
const std::vector<TGnuTLSCase> kRc4Cases = {
    {"Tls10RsaRc4Sha", kRsaKey, Priority("VERS-TLS1.0", "ARCFOUR-128", "SHA1", "RSA"), P::spTls1, A::caRSA_RC4_128_SHA,
     true},
    {"Tls10RsaRc4Md5", kRsaKey, Priority("VERS-TLS1.0", "ARCFOUR-128", "MD5", "RSA"), P::spTls1, A::caRSA_RC4_128_MD5,
     true},
    {"Tls10EcdheRsaRc4", kRsaKey, Priority("VERS-TLS1.0", "ARCFOUR-128", "SHA1", "ECDHE-RSA"), P::spTls1,
     A::caECDHE_RSA_RC4_128_SHA, true},
    {"Tls10EcdheEcdsaRc4", kEcKey, Priority("VERS-TLS1.0", "ARCFOUR-128", "SHA1", "ECDHE-ECDSA"), P::spTls1,
     A::caECDHE_ECDSA_RC4_128_SHA, true},
};

INSTANTIATE_TEST_SUITE_P(Rc4, TlSSLClientGnuTLSInteropTest, ::testing::ValuesIn(kRc4Cases),
                         [](const auto& info) { return info.param.Name; });

// A server that picks RC4 at TLS 1.2 (the suite's table allows TLS 1.0 at most) is refused.
TEST(TlSSLClientGnuTLSInteropTest, Rc4AtTls12IsRefused) {
  test::TTempDir dir;
  test::MakeSelfSignedCertificate(dir.Path(), kRsaKey);
  const auto server =
      StartGnuTLSServer(dir.Path(), Priority("VERS-TLS1.2", "ARCFOUR-128", "SHA1", "RSA"), dir.Path() / "server.log");
  TTlSSLClient client;
  client.SetHostName("127.0.0.1");
  client.SetPort(server->Port());
  client.SetTimeout(10);
  client.SetProtocols(Versions({P::spTls1, P::spTls11, P::spTls12}));
  std::vector<A> suites = client.GetCipherAlgorithms();
  suites.push_back(A::caRSA_RC4_128_SHA);
  client.SetCipherSuites(suites);
  test::AcceptAnyServerCertificate(client);
  TTlErrorCode code = TTlErrorCode::seSuccess;
  try {
    client.Connect();
    client.SetIsSecure(true);
  } catch (const ETlError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, TTlErrorCode::seInvalidCipherAlgorithm);
  EXPECT_FALSE(client.GetIsSecure());
}

}  // namespace
}  // namespace orv
