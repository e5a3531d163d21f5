// The engine's verdict on what a chain says of its keys and names, where clients judge by
// them: the uses the leaf's key usage allows, which key the authority key identifier names,
// how an issuer name finds the subject of its issuer, and the names a host is matched
// against. Each chain is made here with the openssl CLI, presented by a real
// `openssl s_server`, checked by the engine and judged by `openssl verify -x509_strict
// -purpose sslserver` beside it (tests/engine/FreshPki.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.CertChecker.h"
#include "tests/engine/FreshPki.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

constexpr int32_t kTimeout = 5;  // seconds

// A subjectAltName extension value holding one dNSName of exactly these octets, for names
// the configuration syntax cannot write (control characters, blanks).
std::string DnsNameDer(const std::string& name) {
  std::string der = {0x30, static_cast<char>(name.size() + 2), static_cast<char>(0x82), static_cast<char>(name.size())};
  der += name;
  return "DER:" + BytesToHex(reinterpret_cast<const uint8_t*>(der.data()), der.size());
}

class CertChainKeysAndNamesInteropTest : public test::TFreshPkiTest {
protected:
  void SetUp() override {
    FPki.Make("root", "/O=Orvanta Verdict/CN=Verdict Root", "self", "root");
    FPki.Bundle("roots.pem", {"root"});
    FPki.Make("inter", "/O=Orvanta Verdict/CN=Verdict CA", "root", "ca");
    TFreshPkiTest::SetUp();
  }
};

// Chains all three clients (openssl, GnuTLS, NSS-based browsers) refuse although every
// signature verifies: a leaf whose key may serve no TLS key exchange, a certificate whose
// authority key identifier names another key than its issuer's, and names that hold a
// control character. The key usages that split the clients stay OK.
TEST_F(CertChainKeysAndNamesInteropTest, ChainsClientsRefuseAreNotOK) {
  // Another key's identifier than any certificate here has.
  const std::string otherKey = "DER:30168014" + std::string("0102030405060708090a0b0c0d0e0f1011121314");
  FPki.AddExtensions(test::TFreshPki::Leaf("leaf_nonrep", "serverAuth", "nonRepudiation") +
                     test::TFreshPki::Leaf("leaf_crlsign", "serverAuth", "cRLSign") +
                     test::TFreshPki::Leaf("leaf_keyagreement", "serverAuth", "keyAgreement") +
                     test::TFreshPki::Leaf("leaf_nul", "serverAuth", "digitalSignature", DnsNameDer("localhost" + std::string(1, '\0'))) +
                     test::TFreshPki::Leaf("leaf_del", "serverAuth", "digitalSignature", DnsNameDer("localhost\x7f")) +
                     test::TFreshPki::Leaf("leaf_blanks", "serverAuth", "digitalSignature", DnsNameDer(" localhost ")) +
                     test::TFreshPki::Leaf("leaf_no_san", "serverAuth", "digitalSignature", "") +
                     "[leaf_other_aki]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
                     "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\nauthorityKeyIdentifier = " +
                     otherKey +
                     "\n[ca_other_aki]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                     "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = " +
                     otherKey + "\n");
  test::TFreshPki& p = FPki;
  p.Make("leaf-nonrep", "/CN=localhost", "inter", "leaf_nonrep");
  p.Make("leaf-crlsign", "/CN=localhost", "inter", "leaf_crlsign");
  p.Make("leaf-keyagreement", "/CN=localhost", "inter", "leaf_keyagreement");
  p.Make("leaf-other-aki", "/CN=localhost", "inter", "leaf_other_aki");
  p.Make("inter-other-aki", "/O=Orvanta Verdict/CN=Verdict Other-Key CA", "root", "ca_other_aki");
  p.Make("leaf-under-other-aki", "/CN=localhost", "inter-other-aki", "leaf");
  p.Make("leaf-nul", "/CN=localhost", "inter", "leaf_nul");
  p.Make("leaf-del", "/CN=localhost", "inter", "leaf_del");
  p.Make("leaf-blanks", "/CN=localhost", "inter", "leaf_blanks");
  p.Make("leaf-cn-soh", "/CN=localhost\x01", "inter", "leaf_no_san");
  p.Make("leaf-cn-tab", "/CN=\tlocalhost", "inter", "leaf_no_san");
  p.Make("leaf-cn", "/CN=localhost", "inter", "leaf_no_san");

  using S = TCertStatus;
  const std::vector<test::TVerdictCase> cases = {
      {"leaf key usage nonRepudiation only", "leaf-nonrep", {"inter"}, S::csChainError, "localhost", "agree"},
      {"leaf key usage cRLSign only", "leaf-crlsign", {"inter"}, S::csChainError, "localhost", "agree"},
      {"leaf key usage keyAgreement only", "leaf-keyagreement", {"inter"}, S::csOK, "", "agree"},
      {"leaf's authority key identifier names another key than the intermediate's", "leaf-other-aki", {"inter"},
       S::csChainError, "localhost", "agree"},
      {"intermediate's authority key identifier names another key than the root's", "leaf-under-other-aki",
       {"inter-other-aki"}, S::csChainError, "Verdict Other-Key CA", "agree"},
      {"dNSName with a NUL at its end", "leaf-nul", {"inter"}, S::csMismatch, "", "agree"},
      {"dNSName with a DEL at its end", "leaf-del", {"inter"}, S::csMismatch, "", "agree"},
      {"common name with a control character at its end", "leaf-cn-soh", {"inter"}, S::csMismatch, "", "agree"},
      {"common name with a tab before it", "leaf-cn-tab", {"inter"}, S::csMismatch, "", "agree"},
      {"common name alone", "leaf-cn", {"inter"}, S::csOK, "", "agree"},
      {"dNSName with blanks around it", "leaf-blanks", {"inter"}, S::csOK, "",
       "differs the monitor has always matched a name with the blanks around it taken off; openssl compares "
       "the name as written"},
  };
  test::ExpectVerdicts(FPki, cases, kTimeout);
}

// An issuer name finds the subject of the certificate that issued it as X.509 compares
// names (RFC 5280 section 7.1): by the characters of its values, in whichever string type,
// ASCII case or spacing either is written. Each leaf here is signed with the intermediate's
// key under a certificate of the same key whose subject is written as its issuer name is;
// the server sends the intermediate as the store's root issued it.
TEST_F(CertChainKeysAndNamesInteropTest, IssuerNamesFindTheirIssuerAsX509ComparesNames) {
  test::TFreshPki& p = FPki;
  const std::string from = "20200101000000Z", to = "20990101000000Z";
  // The intermediates the server sends: UTF8String values.
  p.Make("inter-accent", "/O=Orvanta Verdict/CN=V\xC3\xA9rdict CA", "root", "ca");
  p.Make("inter-omega", "/O=Orvanta Verdict/CN=Verdict CA \xCE\xA9", "root", "ca");
  // The same keys under the names the leaves carry as their issuers.
  p.Make("as-printable", "/O=Orvanta Verdict/CN=Verdict CA", "root", "ca", from, to, "sha256", "inter", false,
         "default");
  p.Make("as-spaced", "/O=ORVANTA  verdict/CN= verdict ca ", "root", "ca", from, to, "sha256", "inter");
  p.Make("as-teletex", "/O=Orvanta Verdict/CN=V\xC3\xA9rdict CA", "root", "ca", from, to, "sha256", "inter-accent",
         false, "default");
  p.Make("as-bmp", "/O=Orvanta Verdict/CN=Verdict CA \xCE\xA9", "root", "ca", from, to, "sha256", "inter-omega", false,
         "default");
  p.Make("as-upper-accent", "/O=Orvanta Verdict/CN=V\xC3\x89RDICT CA", "root", "ca", from, to, "sha256",
         "inter-accent");
  for (const char* as : {"as-printable", "as-spaced", "as-teletex", "as-bmp", "as-upper-accent"})
    p.Make(std::string("leaf-") + as, "/CN=localhost", as, "leaf");

  using S = TCertStatus;
  const std::vector<test::TVerdictCase> cases = {
      {"issuer in PrintableString, its subject in UTF8String", "leaf-as-printable", {"inter"}, S::csOK, "", "agree"},
      {"issuer in other ASCII case and spacing", "leaf-as-spaced", {"inter"}, S::csOK, "", "agree"},
      {"issuer in TeletexString, its subject in UTF8String", "leaf-as-teletex", {"inter-accent"}, S::csOK, "",
       "agree"},
      {"issuer in BMPString, its subject in UTF8String", "leaf-as-bmp", {"inter-omega"}, S::csOK, "", "agree"},
      {"issuer with a letter beyond ASCII in another case", "leaf-as-upper-accent", {"inter-accent"},
       S::csChainError, "", "agree"},
  };
  test::ExpectVerdicts(FPki, cases, kTimeout);
}

// A path holds at most ten certificates, leaf and root included: the search does not
// follow a server further, so that one cannot make it check long chains of decoys. Real
// chains hold one to three intermediates; clients go on to some fifteen.
TEST_F(CertChainKeysAndNamesInteropTest, APathHoldsAtMostEightIntermediates) {
  std::vector<std::string> sent;  // the intermediates, the leaf's issuer first
  std::string issuer = "root";
  for (int depth = 1; depth <= 9; ++depth) {
    const std::string name = "depth" + std::to_string(depth);
    FPki.Make(name, "/O=Orvanta Verdict/CN=Verdict CA " + std::to_string(depth), issuer, "ca");
    FPki.Make("leaf-" + name, "/CN=localhost", name, "leaf");
    sent.insert(sent.begin(), name);
    issuer = name;
  }
  const std::vector<std::string> eight(sent.begin() + 1, sent.end());
  using S = TCertStatus;
  const std::vector<test::TVerdictCase> cases = {
      {"eight intermediates", "leaf-depth8", eight, S::csOK, "", "agree"},
      {"nine intermediates", "leaf-depth9", sent, S::csChainError, "",
       "differs the path search follows at most eight intermediates (ten certificates with leaf and root); "
       "openssl follows up to 100"},
  };
  test::ExpectVerdicts(FPki, cases, kTimeout);
}

}  // namespace
}  // namespace orv
