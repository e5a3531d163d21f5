// The trust store as a user writes it, checked where the user meets it: bundles that hold two
// roots in the forms openssl writes (the trusted form with its trust settings, the old
// "X509 CERTIFICATE" label, blocks of other kinds among them) or that hold no certificate at
// all, each in turn the system store of the engine's full check of two real `openssl
// s_server` peers (one under each root), and each judged by `openssl verify -CAfile` on the
// same file. A root the bundle does not let anchor a server's chain must give what an unknown
// root gives; a bundle that yields no certificate is named in the row.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/FreshPki.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlSystemRootStorage.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTimeout = 10;  // seconds, as the engine's default check
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// What a row expects of the check of one server.
enum class TExpect : uint8_t {
  OK,         // trusted
  Untrusted,  // the chain error of a root the store does not hold
  Fault,      // a TLS error whose message is the row's, naming the bundle
};

struct TBundleCase {
  const char* Name;
  std::vector<std::string> Pieces;  // files of the PKI folder whose texts make the bundle, in order
  TExpect A, B;                     // for the server under root A and the one under root B
  const char* Says = "";            // the fault's text after "The certificate bundle "<path>" "
};

class TrustBundleInteropTest : public test::TFreshPkiTest {
protected:
  void SetUp() override {
    for (const char* root : {"rootA", "rootB"}) {
      FPki.Make(root, std::string("/CN=Trust Form ") + root, "self", "root");
      const std::string leaf = std::string("leaf") + root[4];
      FPki.Make(leaf, "/CN=localhost", root, "leaf");
    }
    // The forms `openssl x509` writes of root A.
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"A-trust-server", "-addtrust serverAuth -setalias 'Root A'"},
        {"A-reject-server", "-addreject serverAuth"},
        {"A-trust-client", "-addtrust clientAuth"},
        {"A-trustout", "-trustout"},
        {"A-trust-any", "-addtrust anyExtendedKeyUsage"},
        {"A-reject-any", "-addreject anyExtendedKeyUsage"},
        {"A-reject-client", "-addreject clientAuth"},
        {"A-der", "-outform DER"},
    };
    for (const auto& [name, options] : forms)
      (void)test::RunCommand("openssl x509 -in " + FPki.Path("rootA.pem") + " " + options + " -out " +
                             FPki.Path(name + ".pem"));
    // The old label openssl still reads.
    std::string x509 = test::ReadFile(FPki.Path("rootA.pem"));
    for (const std::string marker : {"BEGIN ", "END "}) {
      const size_t at = x509.find(marker + "CERTIFICATE-----");
      x509.insert(at + marker.size(), "X509 ");
    }
    std::ofstream(FPki.Path("A-x509.pem")) << x509;
    // Blocks of other kinds: a CRL of root A, a private key, EC parameters.
    (void)test::RunCommand("openssl ca -gencrl -batch -config " + FPki.Path("ca-utf8only.cnf") + " -cert " +
                           FPki.Path("rootA.pem") + " -keyfile " + FPki.Path("rootA.key") + " -crldays 30 -out " +
                           FPki.Path("crl.pem") + " 2>&1");
    (void)test::RunCommand("openssl ecparam -name prime256v1 -out " + FPki.Path("ecparams.pem"));
    // A certificate block whose body is no certificate.
    std::ofstream(FPki.Path("unreadable.pem")) << "-----BEGIN CERTIFICATE-----\nTm8gY2VydGlmaWNhdGU=\n"
                                                  "-----END CERTIFICATE-----\n";
    std::ofstream(FPki.Path("empty.pem")).close();
    TFreshPkiTest::SetUp();
  }

  // The engine's check of the server of leaf with bundle as the system store, read afresh.
  TCertCheckResult Check(const std::string& bundle, const test::TOpenSSLServer& server) {
    const test::TScopedEnv store("SSL_CERT_FILE", bundle.c_str());
    FreeCryptoAPIStorages();
    const TCertCheckResult r = test::CheckHost("localhost", server.Port(), kTimeout);
    FreeCryptoAPIStorages();
    return r;
  }

  // Whether `openssl verify` accepts leaf's chain for a TLS server with bundle as its CA file.
  bool OpenSslAccepts(const std::string& bundle, const char* leaf) {
    test::TVerdictCase c{"", leaf, {}, TCertStatus::csOK, "", "agree"};
    c.Roots = bundle.c_str();
    return test::OpenSslAccepts(FPki, c);
  }

  std::unique_ptr<test::TOpenSSLServer> Serve(const std::string& leaf) {
    return std::make_unique<test::TOpenSSLServer>(test::VerdictServerArgs(FPki, {"", leaf.c_str(), {}, {}, "", ""}));
  }
};

TEST_F(TrustBundleInteropTest, EachBlockIsReadByItsOwnLabelAndTrustedAsItsSettingsSay) {
  const std::unique_ptr<test::TOpenSSLServer> serverA = Serve("leafA");
  const std::unique_ptr<test::TOpenSSLServer> serverB = Serve("leafB");
  // What a root the store does not hold gives: the verdict every refused root must give.
  const TCertCheckResult unknown = Check(FPki.Path("rootB.pem"), *serverA);
  ASSERT_EQ(unknown.Status, TCertStatus::csChainError) << unknown.ErrorMessage;
  ASSERT_TRUE(unknown.ValidationErrors.Contains(TTlCertificateStatus::csUntrustedRoot));

  using E = TExpect;
  const TBundleCase cases[] = {
      // The trusted form, its settings honoured for a server.
      {"A trusted for serverAuth, with an alias", {"A-trust-server"}, E::OK, E::Untrusted},
      {"A rejected for serverAuth", {"A-reject-server"}, E::Untrusted, E::Untrusted},
      {"A trusted for clientAuth only", {"A-trust-client"}, E::Untrusted, E::Untrusted},
      {"A in the trusted form without settings", {"A-trustout"}, E::OK, E::Untrusted},
      {"A trusted for every purpose", {"A-trust-any"}, E::OK, E::Untrusted},
      {"A rejected for every purpose", {"A-reject-any"}, E::Untrusted, E::Untrusted},
      {"A rejected for clientAuth only", {"A-reject-client"}, E::OK, E::Untrusted},
      // Blocks in the order they stand, each by its own label.
      {"A trusted for serverAuth before B plain", {"A-trust-server", "rootB"}, E::OK, E::OK},
      {"B plain before A trusted for serverAuth", {"rootB", "A-trust-server"}, E::OK, E::OK},
      {"A as X509 CERTIFICATE before B plain", {"A-x509", "rootB"}, E::OK, E::OK},
      {"B plain before A as X509 CERTIFICATE", {"rootB", "A-x509"}, E::OK, E::OK},
      {"a CRL, a private key and EC parameters before A and B",
       {"crl", "rootA.key", "ecparams", "rootA", "rootB"},
       E::OK,
       E::OK},
      // A certificate listed twice: its first copy decides, as openssl keeps only the first of
      // a CA file; a later copy, plain or in another form, is passed over.
      {"A rejected for serverAuth, then A plain", {"A-reject-server", "rootA"}, E::Untrusted, E::Untrusted},
      {"A plain, then A rejected for serverAuth", {"rootA", "A-reject-server"}, E::OK, E::Untrusted},
      {"A trusted for clientAuth only, B plain, then A plain",
       {"A-trust-client", "rootB", "rootA"},
       E::Untrusted,
       E::OK},
      {"A rejected for every purpose, then A as X509 CERTIFICATE",
       {"A-reject-any", "A-x509"},
       E::Untrusted,
       E::Untrusted},
      {"A trusted for serverAuth, then A rejected for serverAuth",
       {"A-trust-server", "A-reject-server"},
       E::OK,
       E::Untrusted},
      // No certificate: the bundle is named.
      {"A in DER", {"A-der"}, E::Fault, E::Fault, "holds no certificate in PEM form"},
      {"an empty file", {"empty"}, E::Fault, E::Fault, "is empty"},
      {"a private key only", {"rootA.key"}, E::Fault, E::Fault, "holds no certificate"},
      {"a CRL and a private key only", {"crl", "rootA.key"}, E::Fault, E::Fault, "holds no certificate"},
      {"a certificate block that holds no certificate",
       {"unreadable"},
       E::Fault,
       E::Fault,
       "holds no certificate that can be read"},
      // Guard.
      {"A and B plain", {"rootA", "rootB"}, E::OK, E::OK},
  };
  for (const TBundleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bundle = FPki.Path(std::string("bundle-") + std::to_string(&c - cases) + ".pem");
    {
      std::ofstream out(bundle, std::ios::binary);
      for (const std::string& piece : c.Pieces)
        out << test::ReadFile(FPki.Path(piece.find('.') == std::string::npos ? piece + ".pem" : piece));
    }
    const struct {
      const char* Leaf;
      const test::TOpenSSLServer& Server;
      TExpect Expect;
    } servers[] = {{"leafA", *serverA, c.A}, {"leafB", *serverB, c.B}};
    for (const auto& [leaf, server, expect] : servers) {
      SCOPED_TRACE(leaf);
      const TCertCheckResult r = Check(bundle, server);
      switch (expect) {
        case E::OK: EXPECT_EQ(r.Status, TCertStatus::csOK) << r.ErrorMessage; break;
        case E::Untrusted:
          EXPECT_EQ(r.Status, TCertStatus::csChainError) << r.ErrorMessage;
          EXPECT_TRUE(r.ValidationErrors == unknown.ValidationErrors);
          EXPECT_EQ(r.ErrorMessage, unknown.ErrorMessage);
          break;
        case E::Fault:
          EXPECT_EQ(r.Status, TCertStatus::csTLSError);
          EXPECT_EQ(r.ErrorMessage, "The certificate bundle \"" + bundle + "\" " + c.Says);
          break;
      }
      EXPECT_EQ(OpenSslAccepts(bundle, leaf), expect == E::OK) << "openssl verify -CAfile judges otherwise";
    }
  }
}

// The system bundle (a guard): the store holds every certificate openssl loads from it, and a
// root it does not hold is refused by both.
TEST_F(TrustBundleInteropTest, TheSystemBundleLoadsAsOpensslLoadsIt) {
  if (!fs::exists(kSystemBundle)) ORV_MISSING_TEST_DATA(kSystemBundle << " is not installed (ca-certificates)");
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  ASSERT_EQ(X509_STORE_load_file(store.get(), kSystemBundle), 1);
  const int loaded = sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get()));
  ASSERT_GT(loaded, 50);

  const test::TScopedEnv system("SSL_CERT_FILE", kSystemBundle);
  FreeCryptoAPIStorages();
  EXPECT_EQ(GetGlobalRootStorage().GetCertificates()->GetCount(), loaded);
  const std::unique_ptr<test::TOpenSSLServer> serverA = Serve("leafA");
  const TCertCheckResult r = test::CheckHost("localhost", serverA->Port(), kTimeout);
  EXPECT_EQ(r.Status, TCertStatus::csChainError) << r.ErrorMessage;
  EXPECT_FALSE(OpenSslAccepts(kSystemBundle, "leafA"));
}

}  // namespace
}  // namespace orv
