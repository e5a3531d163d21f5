// The fixtures' variants (both PKIs) judged by `openssl verify -x509_strict -purpose sslserver` with the
// host check, against our findings: where the table says "agree", openssl passes exactly
// when we find nothing; where it says "differs", we deliberately judge the other way.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/tls/PkiFixtures.h"

namespace orv {
namespace {

bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool OpenSslPasses(const std::filesystem::path& pki, const test::TPkiVariant& v, const std::string& extra) {
  const std::string dir = pki.string();
  std::string command = "cd '" + dir + "' && openssl verify -x509_strict -purpose sslserver -attime " +
                        std::to_string(test::kPkiNowUnix);
  if (extra.find("-CAfile") == std::string::npos) command += " -CAfile roots.pem";
  command += " " + extra;
  if (v.Certificates.size() > 1) {
    std::string untrusted;
    for (size_t i = 1; i < v.Certificates.size(); ++i) untrusted += " " + v.Certificates[i] + ".pem";
    // The other certificates, in the order sent, as one file of untrusted candidates.
    command = "cd '" + dir + "' && cat" + untrusted + " > \"$TMPDIR_PKI/untrusted.pem\" && " + command +
              " -untrusted \"$TMPDIR_PKI/untrusted.pem\"";
  }
  command += (IsAddress(v.Host) ? " -verify_ip '" : " -verify_hostname '") + v.Host + "'";
  command += " " + v.Certificates[0] + ".pem >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(TlTLSCertificateChainInteropTest, OpenSslVerifyJudgesTheVariantsAsTheTableSays) {
  test::TTempDir temp;
  test::TScopedEnv tmp("TMPDIR_PKI", temp.Path().c_str());
  for (const std::filesystem::path& pki : {test::PkiDir(), test::PathsDir(), test::StrictDir()}) {
    for (const test::TPkiVariant& v : test::ReadPkiVariants(pki)) {
      SCOPED_TRACE(pki.filename().string() + ": " + v.Name + " (" + v.OpenSsl + ")");
      const bool ours = v.Findings.Empty();
      if (v.OpenSsl.rfind("differs", 0) == 0) {
        EXPECT_NE(OpenSslPasses(pki, v, ""), ours);
      } else {
        ASSERT_EQ(v.OpenSsl.rfind("agree", 0), 0u);
        EXPECT_EQ(OpenSslPasses(pki, v, v.OpenSsl.substr(5)), ours);
      }
    }
  }
}

// The leaf with a duplicated extension, which our check treats as malformed, is refused
// by openssl as well (with its issuer and root, and at the fixtures' time).
TEST(TlTLSCertificateChainInteropTest, OpenSslRefusesADuplicatedExtension) {
  const std::string dir = test::PathsDir().string();
  const std::string verify = "cd '" + dir + "' && openssl verify -x509_strict -purpose sslserver -attime " +
                             std::to_string(test::kPkiNowUnix) + " -CAfile roots.pem -untrusted nc-dns.pem ";
  ASSERT_EQ(std::system((verify + "leaf-dns.pem >/dev/null 2>&1").c_str()), 0);
  EXPECT_NE(std::system((verify + "leaf-dup.pem >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace orv
