// The engine's verdict on chains that mainstream clients refuse although every signature
// verifies, and on valid chains a stricter reading would refuse: a PKI made here with the
// openssl CLI, each chain presented by a real `openssl s_server` and checked by the
// engine, and the same chain judged by `openssl verify -x509_strict -purpose sslserver
// -auth_level 1` (what `s_client` at its default security level checks). A check is OK
// exactly where openssl accepts, except where a row says why it differs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.CertChecker.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTimeout = 5;  // seconds

// Certificates issued with `openssl ca` (which takes start and end dates), each with a key
// of its own; issuers named by their file names.
class TFreshPki {
public:
  explicit TFreshPki(fs::path dir) : FDir(std::move(dir)) {
    fs::create_directories(FDir / "new");
    std::ofstream(FDir / "index.txt");
    std::ofstream(FDir / "serial") << "5000\n";
    std::ofstream(FDir / "ca.cnf") << "[ca]\ndefault_ca = ca_any\n[ca_any]\ndatabase = " << Path("index.txt")
                                   << "\nnew_certs_dir = " << Path("new") << "\nserial = " << Path("serial")
                                   << "\ndefault_md = sha256\npolicy = policy_any\nunique_subject = no\n"
                                      "email_in_dn = no\ncopy_extensions = none\n[policy_any]\n"
                                      "organizationName = optional\ncommonName = optional\n[req]\n"
                                      "distinguished_name = dn\n[dn]\n";
    std::ofstream(FDir / "ext.cnf")
        << "[root]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\n"
           "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
           "[ca_no_certsign]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, digitalSignature, cRLSign\n"
           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
           "[ca_policies]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
           "policyConstraints = critical, inhibitPolicyMapping:1\ninhibitAnyPolicy = critical, 2\n"
           "policyMappings = critical, 1.3.6.1.4.1.55555.7.1:1.3.6.1.4.1.55555.7.2\n"
        << Leaf("leaf", "serverAuth", "digitalSignature, keyEncipherment")
        << Leaf("leaf_client", "clientAuth", "digitalSignature, keyEncipherment")
        << Leaf("leaf_any_eku", "anyExtendedKeyUsage", "digitalSignature, keyEncipherment")
        << Leaf("leaf_no_digsig", "serverAuth", "keyEncipherment");
  }

  // A certificate NAME for SUBJECT issued by ISSUER ("self": self-signed) with the
  // extension section EXT, valid from START to END (YYYYMMDDHHMMSSZ), signed with DIGEST;
  // its key is KEY's (default NAME's own, made here: an EC P-256 key, or RSA with
  // rsa = true).
  void Make(const std::string& name, const std::string& subject, const std::string& issuer, const std::string& ext,
            const std::string& start = "20200101000000Z", const std::string& end = "20990101000000Z",
            const std::string& digest = "sha256", const std::string& key = "", bool rsa = false) {
    const std::string k = key.empty() ? name : key;
    if (!fs::exists(FDir / (k + ".key"))) {
      (void)test::RunCommand("openssl genpkey -quiet " +
                       std::string(rsa ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                                       : "-algorithm EC -pkeyopt ec_paramgen_curve:P-256") +
                       " -out " + Path(k + ".key"));
    }
    (void)test::RunCommand("openssl req -new -config " + Path("ca.cnf") + " -key " + Path(k + ".key") + " -subj '" + subject +
                     "' -out " + Path(name + ".csr"));
    const std::string signer = issuer == "self" ? "-selfsign -keyfile " + Path(k + ".key")
                                                : "-cert " + Path(issuer + ".pem") + " -keyfile " + Path(KeyOf(issuer) + ".key");
    (void)test::RunCommand("openssl ca -batch -notext -config " + Path("ca.cnf") + " " + signer + " -md " + digest + " -in " +
                     Path(name + ".csr") + " -out " + Path(name + ".pem") + " -startdate " + start + " -enddate " + end +
                     " -extfile " + Path("ext.cnf") + " -extensions " + ext + " -preserveDN 2>&1");
    std::ofstream(FDir / (name + ".keyname")) << k;
  }

  // The certificates' PEM texts in one file.
  std::string Bundle(const std::string& file, const std::vector<std::string>& names) const {
    std::ofstream out(FDir / file);
    for (const std::string& n : names) out << test::ReadFile(FDir / (n + ".pem"));
    return Path(file);
  }

  [[nodiscard]] std::string Path(const std::string& file) const { return (FDir / file).string(); }
  [[nodiscard]] std::string KeyOf(const std::string& name) const {
    const std::string text = test::ReadFile(FDir / (name + ".keyname"));
    return std::string(Trim(text));
  }

private:
  static std::string Leaf(const std::string& section, const std::string& eku, const std::string& ku) {
    return "[" + section + "]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, " + ku +
           "\nextendedKeyUsage = " + eku + "\nsubjectAltName = DNS:localhost, DNS:www.example.test\n"
           "authorityKeyIdentifier = keyid\n";
  }
  fs::path FDir;
};

struct TVerdictCase {
  const char* Name;
  const char* Leaf;
  std::vector<std::string> Sent;  // after the leaf
  TCertStatus Status;
  const char* Names;   // what the error message must name (chain errors), or ""
  const char* OpenSsl;  // "agree", or "differs <why>"
};

class CertChainVerdictInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    TFreshPki& p = FPki;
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

  // The server: leaf, its key, the rest sent after it; weak signatures need security
  // level 0 for s_server to present them at all.
  std::vector<std::string> ServerArgs(const TVerdictCase& c) const {
    std::vector<std::string> args = {"-cert", FPki.Path(std::string(c.Leaf) + ".pem"), "-key",
                                     FPki.Path(FPki.KeyOf(c.Leaf) + ".key"), "-quiet", "-cipher", "ALL:@SECLEVEL=0"};
    if (!c.Sent.empty()) args.insert(args.end(), {"-cert_chain", FPki.Bundle(std::string(c.Leaf) + "-sent.pem", c.Sent)});
    return args;
  }

  // Whether `openssl verify` accepts the chain for a TLS server named localhost.
  bool OpenSslAccepts(const TVerdictCase& c) const {
    std::string command = "openssl verify -x509_strict -purpose sslserver -auth_level 1 -verify_hostname localhost "
                          "-CAfile " + FPki.Path("roots.pem");
    if (!c.Sent.empty()) command += " -untrusted " + FPki.Bundle(std::string(c.Leaf) + "-sent.pem", c.Sent);
    return std::system((command + " " + FPki.Path(std::string(c.Leaf) + ".pem") + " >/dev/null 2>&1").c_str()) == 0;
  }

  test::TTempDir FTemp;
  TFreshPki FPki{FTemp.Path()};
  test::TScopedEnv FRoots{"SSL_CERT_FILE", (FTemp.Path() / "roots.pem").c_str()};
};

TEST_F(CertChainVerdictInteropTest, ChainsAreJudgedAsClientsJudgeThem) {
  using S = TCertStatus;
  const TVerdictCase cases[] = {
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
      {"expired trust anchor", "leaf-inter-under-expired", {"inter-under-expired"}, S::csOK, "",
       "differs openssl checks the trust anchor's own validity period, which RFC 5280 path validation takes "
       "as given with the anchor"},
      {"leaf for any purpose", "leaf-any-eku", {"inter"}, S::csOK, "",
       "differs openssl takes anyExtendedKeyUsage alone as no TLS server purpose; RFC 5280 lets it stand for any"},
  };
  for (const TVerdictCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const test::TOpenSSLServer server(ServerArgs(c));
    TCertChecker checker(nullptr, false);
    const TCertCheckResult r = checker.Check("localhost", server.Port(), kTimeout);
    EXPECT_TRUE(r.HasCertificate) << r.ErrorMessage;
    EXPECT_EQ(r.Status, c.Status) << r.ErrorMessage;
    // The error message (the detail panel's) says which certificate is at fault.
    if (*c.Names != '\0') {
      EXPECT_NE(r.ErrorMessage.find(std::string("\"") + c.Names + "\""), std::string::npos) << r.ErrorMessage;
    }
    const bool agrees = std::string_view(c.OpenSsl) == "agree";
    EXPECT_EQ(OpenSslAccepts(c) == (c.Status == S::csOK), agrees) << c.OpenSsl;
  }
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
