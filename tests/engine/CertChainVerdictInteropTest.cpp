// The engine's verdict on chains that mainstream clients refuse although every signature
// verifies, and on valid chains a stricter reading would refuse: a PKI made here with the
// openssl CLI, each chain presented by a real `openssl s_server` and checked by the
// engine, and the same chain judged by `openssl verify -x509_strict -purpose sslserver
// -auth_level 1` (what `s_client` at its default security level checks). A check is OK
// exactly where openssl accepts, except where a row says why it differs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "tests/engine/FreshPki.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

constexpr int32_t kTimeout = 5;  // seconds

class CertChainVerdictInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::TFreshPki& p = FPki;
    // The store: a root (RSA, so that it can sign with MD5), a root self-signed with
    // SHA-1, an expired root.
    p.Make("root", "/O=Orvanta Verdict/CN=Verdict Root", "self", "root", "20200101000000Z", "20990101000000Z", "sha256",
           "", true);
    p.Make("root-sha1", "/O=Orvanta Verdict/CN=Verdict SHA-1 Root", "self", "root", "20200101000000Z",
           "20990101000000Z", "sha1");
    p.Make("root-expired", "/O=Orvanta Verdict/CN=Verdict Expired Root", "self", "root", "20100101000000Z",
           "20200101000000Z");
    p.Bundle("roots.pem", {"root", "root-sha1", "root-expired"});
    // Intermediates, each broken in one way or sound, with a leaf below each.
    p.Make("inter", "/O=Orvanta Verdict/CN=Verdict CA", "root", "ca");
    p.Make("inter-expired", "/O=Orvanta Verdict/CN=Verdict Expired CA", "root", "ca", "20100101000000Z",
           "20200101000000Z");
    p.Make("inter-future", "/O=Orvanta Verdict/CN=Verdict Future CA", "root", "ca", "20900101000000Z");
    p.Make("inter-no-certsign", "/O=Orvanta Verdict/CN=Verdict No-CertSign CA", "root", "ca_no_certsign");
    p.Make("inter-md5", "/O=Orvanta Verdict/CN=Verdict MD5 CA", "root", "ca", "20200101000000Z", "20990101000000Z", "md5");
    p.Make("inter-policies", "/O=Orvanta Verdict/CN=Verdict Policy CA", "root", "ca_policies");
    p.Make("inter-under-sha1", "/O=Orvanta Verdict/CN=Verdict CA under SHA-1", "root-sha1", "ca");
    p.Make("inter-under-expired", "/O=Orvanta Verdict/CN=Verdict CA under Expired", "root-expired", "ca",
           "20100101000000Z", "20990101000000Z");
    // The root's subject and key, cross-signed by a root the store does not hold, and
    // expired: what servers still send beside the current intermediate.
    p.Make("old-root", "/O=Orvanta Verdict/CN=Verdict Old Root", "self", "root");
    p.Make("cross", "/O=Orvanta Verdict/CN=Verdict Root", "old-root", "ca", "20100101000000Z", "20200101000000Z",
           "sha256", "root");
    // The expired root's subject and key, cross-signed by the valid root: a path to a
    // valid anchor for what the expired one issued.
    p.Make("expired-cross", "/O=Orvanta Verdict/CN=Verdict Expired Root", "root", "ca", "20200101000000Z",
           "20990101000000Z", "sha256", "root-expired");
    p.Make("leaf", "/CN=localhost", "inter", "leaf");
    p.Make("leaf-under-root", "/CN=localhost", "root", "leaf");
    for (const char* under : {"inter-expired", "inter-future", "inter-no-certsign", "inter-md5", "inter-policies",
                              "inter-under-sha1", "inter-under-expired"})
      p.Make(std::string("leaf-") + under, "/CN=localhost", under, "leaf");
    p.Make("leaf-client", "/CN=localhost", "inter", "leaf_client");
    p.Make("leaf-any-eku", "/CN=localhost", "inter", "leaf_any_eku");
    p.Make("leaf-sha1", "/CN=localhost", "inter", "leaf", "20200101000000Z", "20990101000000Z", "sha1");
    p.Make("leaf-no-digsig", "/CN=localhost", "inter", "leaf_no_digsig", "20200101000000Z", "20990101000000Z",
           "sha256", "", true);
    FreeCryptoAPIStorages();
  }
  void TearDown() override { FreeCryptoAPIStorages(); }

  test::TTempDir FTemp;
  test::TFreshPki FPki{FTemp.Path()};
  test::TScopedEnv FRoots{"SSL_CERT_FILE", (FTemp.Path() / "roots.pem").c_str()};
};

TEST_F(CertChainVerdictInteropTest, ChainsAreJudgedAsClientsJudgeThem) {
  using S = TCertStatus;
  const std::vector<test::TVerdictCase> cases = {
      {"valid chain", "leaf", {"inter"}, S::csOK, "", "agree"},
      {"expired intermediate", "leaf-inter-expired", {"inter-expired"}, S::csChainError, "Verdict Expired CA", "agree"},
      {"intermediate not yet valid", "leaf-inter-future", {"inter-future"}, S::csChainError, "Verdict Future CA",
       "agree"},
      {"intermediate without keyCertSign", "leaf-inter-no-certsign", {"inter-no-certsign"}, S::csChainError,
       "Verdict No-CertSign CA", "agree"},
      {"leaf for TLS clients only", "leaf-client", {"inter"}, S::csChainError, "localhost", "agree"},
      {"leaf signed with SHA-1", "leaf-sha1", {"inter"}, S::csChainError, "localhost", "agree"},
      {"intermediate signed with MD5", "leaf-inter-md5", {"inter-md5"}, S::csChainError, "Verdict MD5 CA", "agree"},
      {"critical policy constraints, inhibitAnyPolicy and policy mappings in the intermediate", "leaf-inter-policies",
       {"inter-policies"}, S::csOK, "", "agree"},
      {"trust anchor self-signed with SHA-1", "leaf-inter-under-sha1", {"inter-under-sha1"}, S::csOK, "", "agree"},
      {"expired cross-signed root sent beside the intermediate", "leaf", {"inter", "cross"}, S::csOK, "", "agree"},
      {"expired cross-signed root sent first", "leaf", {"cross", "inter"}, S::csOK, "", "agree"},
      {"leaf without digitalSignature", "leaf-no-digsig", {"inter"}, S::csOK, "", "agree"},
      {"expired trust anchor", "leaf-inter-under-expired", {"inter-under-expired"}, S::csChainError,
       "Verdict Expired Root", "agree"},
      {"expired trust anchor, its key cross-signed by a valid root", "leaf-inter-under-expired",
       {"inter-under-expired", "expired-cross"}, S::csOK, "",
       "differs openssl takes the expired anchor its store holds and looks no further; the path through the "
       "cross-signed certificate ends in a valid root"},
      {"leaf for any purpose", "leaf-any-eku", {"inter"}, S::csOK, "",
       "differs openssl takes anyExtendedKeyUsage alone as no TLS server purpose; RFC 5280 lets it stand for any"},
  };
  test::ExpectVerdicts(FPki, cases, kTimeout);
}

// A host written fully qualified, with the ending dot: the server name goes without it
// (a server that insists on its exact name answers), and the name check ignores it.
TEST_F(CertChainVerdictInteropTest, AFullyQualifiedHostIsTheSameHost) {
  // The certificate for the exact name is sent alone: the leaf the root issued.
  const std::string leaf = FPki.Path("leaf-under-root.pem"), key = FPki.Path("leaf-under-root.key");
  const test::TOpenSSLServer server({"-cert", leaf, "-key", key, "-quiet", "-servername", "www.example.test",
                                     "-servername_fatal", "-cert2", leaf, "-key2", key});
  const int32_t port = server.Port();
  const std::string seen = test::RunWithHostsFile("127.0.0.1 www.example.test www.example.test.\n", [port] {
    std::string out;
    for (const char* host : {"www.example.test.", "www.example.test"}) {
      TCertChecker checker(nullptr, false);
      const TCertCheckResult r = checker.Check(host, port, kTimeout);
      out += std::string(host) + "=" + std::to_string(static_cast<int>(r.Status)) + " " + r.ErrorMessage + "\n";
    }
    return out;
  });
  const std::string ok = std::to_string(static_cast<int>(TCertStatus::csOK));
  EXPECT_EQ(seen, "www.example.test.=" + ok + " \nwww.example.test=" + ok + " \n");
}

}  // namespace
}  // namespace orv
