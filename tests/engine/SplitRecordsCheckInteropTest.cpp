// Servers whose handshake records are cut into small ones, checked as a user's hosts are:
// the engine's check with the real TLS client against `openssl s_server` behind a proxy on
// 127.0.0.1 that splits each record the server sends in clear. openssl s_client and
// gnutls-cli complete the same handshakes through the same proxy, which shows the split
// records legal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/RecordSplitProxy.h"

namespace orv {
namespace {

TEST(SplitRecordsCheckInteropTest, HandshakeRecordsSplitByTheServerAreChecked) {
  test::TTempDir certs;
  // A 2048-bit RSA certificate: its Certificate message alone spans several pieces.
  test::MakeSelfSignedCertificate(certs.Path(), "rsa:2048");
  struct TCase {
    const char* Name;
    const char* Version;      // s_server's option
    const char* TLSVersion;   // as the check reports it
    const char* OpenSSLName;  // as s_client reports it
    size_t Piece;
  } cases[] = {
      {"TLS 1.3, halves of the ServerHello", "-tls1_3", "TLS 1.3", "TLSv1.3", 60},
      {"TLS 1.3, one byte per record", "-tls1_3", "TLS 1.3", "TLSv1.3", 1},
      {"TLS 1.2, 100-byte records", "-tls1_2", "TLS 1.2", "TLSv1.2", 100},
      {"TLS 1.2, one byte per record", "-tls1_2", "TLS 1.2", "TLSv1.2", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TOpenSSLServer server({"-cert", (certs.Path() / "cert.pem").string(), "-key",
                                 (certs.Path() / "key.pem").string(), "-quiet", c.Version});
    {
      test::TRecordSplitProxy proxy(server.Port(), c.Piece);
      TCertChecker checker(nullptr, false);
      const TCertCheckResult result = checker.Check("localhost", proxy.Port(), 10);
      EXPECT_TRUE(result.HasCertificate) << result.ErrorMessage;
      EXPECT_EQ(result.ErrorMessage, "");
      EXPECT_EQ(result.CertInfo.TLSVersion, c.TLSVersion);
      EXPECT_EQ(result.CertInfo.SubjectCN, "localhost");
      EXPECT_GT(proxy.SplitRecords(), 0);
    }
    {
      test::TRecordSplitProxy proxy(server.Port(), c.Piece);
      const std::string out = test::RunCommand("openssl s_client -brief -connect 127.0.0.1:" +
                                               std::to_string(proxy.Port()) + " </dev/null 2>&1");
      EXPECT_NE(out.find(std::string("Protocol version: ") + c.OpenSSLName), std::string::npos) << out;
      EXPECT_GT(proxy.SplitRecords(), 0);
    }
    {
      test::TRecordSplitProxy proxy(server.Port(), c.Piece);
      const std::string out = test::RunCommand("gnutls-cli --insecure -p " + std::to_string(proxy.Port()) +
                                               " 127.0.0.1 </dev/null 2>&1");
      EXPECT_NE(out.find("Handshake was completed"), std::string::npos) << out;
      EXPECT_GT(proxy.SplitRecords(), 0);
    }
  }
}

}  // namespace
}  // namespace orv
