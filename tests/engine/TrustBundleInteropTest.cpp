// The trust store as a user writes it, checked where the user meets it: bundles that hold
// roots and intermediates in the forms openssl writes (the trusted form with its trust
// settings, also as openssl still reads them when they are not written as DER, the old
// "X509 CERTIFICATE" label, blocks of other kinds among them, a byte-order mark before a
// block) or that hold no certificate at all, each in turn the system store of the engine's
// full check of real `openssl s_server` peers, and each judged by `openssl verify -purpose
// sslserver -CAfile` on the same file, whose store must also hold as many certificates as
// ours. A root the bundle does not hold gives an untrusted chain; a certificate the bundle
// distrusts for servers ends every path it stands in, whoever sends it and through whichever
// certificate of its name and key, and the row names it; a bundle that yields no certificate
// is named in the row.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/Core.Grading.h"
#include "tests/engine/FreshPki.h"
#include "tests/engine/LibcryptoPki.h"
#include "tests/tls/LibcryptoPem.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlSystemRootStorage.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kTimeout = 10;  // seconds, as the engine's default check
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// What a row expects of the check of one server.
enum class TExpect : uint8_t {
  OK,          // trusted
  Untrusted,   // the chain error of a root the store does not hold
  Distrusted,  // the same findings, the message naming the certificate the bundle distrusts
  Fault,       // a TLS error whose message is the row's, naming the bundle
};

// The servers, each presenting its leaf and what it sends after it.
enum class TServer : uint8_t {
  A,  // leafA, issued by root A
  B,  // leafB, issued by root B
  I,  // leafI and intermediate I, issued by root A
  X,  // leafI, I and a cross-certificate of root A (A's name and key) issued by root B
  Y,  // leafY, intermediate Y and a cross-certificate of root A issued by root B under a key identifier of its
      // own, which Y's authority key identifier names
  S,  // leafS alone, self-signed: trusted as it stands (capped at grade B) unless the store distrusts it
};

struct TServerExpect {
  TServer Server;
  TExpect Expect;
  // Distrusted: the text the message holds; Fault: the text after "The certificate bundle "<path>" ".
  std::string Says = "";
  const char* OpenSsl = "agree";  // or why `openssl verify -CAfile` judges otherwise
};

struct TBundleCase {
  const char* Name;
  // The texts that make the bundle, in order: files of the PKI folder (".pem" added to a name
  // without a dot) or a file given by its absolute path.
  std::vector<std::string> Pieces;
  std::vector<TServerExpect> Servers;
};

// The message of a chain that ends in a certificate the bundle distrusts.
std::string Distrusts(const std::string& subject, const std::string& why = "") {
  return "Certificate \"" + subject + "\" is distrusted for TLS servers by the trust store" + why;
}

// The size of the DER element at offset at, its header included.
size_t ElementSize(const TBytes& der, size_t at) {
  const size_t first = der.at(at + 1);
  if (first < 0x80) return 2 + first;
  size_t length = 0;
  for (size_t i = 0; i < (first & 0x7F); ++i) length = (length << 8) | der.at(at + 2 + i);
  return 2 + (first & 0x7F) + length;
}

TBytes Slice(const TBytes& der, size_t from, size_t size) {
  return TBytes(der.begin() + static_cast<std::ptrdiff_t>(from),
                der.begin() + static_cast<std::ptrdiff_t>(from + size));
}

class TrustBundleInteropTest : public test::TFreshPkiTest {
protected:
  void SetUp() override {
    for (const char* root : {"rootA", "rootB"}) {
      FPki.Make(root, std::string("/CN=Trust Form ") + root, "self", "root");
      const std::string leaf = std::string("leaf") + root[4];
      FPki.Make(leaf, "/CN=localhost", root, "leaf");
    }
    // Root A's intermediate, and root A cross-certified by root B: once with A's own key
    // identifier, once with another, which the intermediate below it names.
    FPki.AddExtensions(
        "[ca_own_id]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
        "subjectKeyIdentifier = 5C3A5C3A5C3A5C3A5C3A5C3A5C3A5C3A5C3A5C3A\nauthorityKeyIdentifier = keyid\n");
    const std::string from = "20200101000000Z", to = "20990101000000Z";
    FPki.Make("interA", "/CN=Trust Form interA", "rootA", "ca");
    FPki.Make("leafI", "/CN=localhost", "interA", "leaf");
    FPki.Make("crossA", "/CN=Trust Form rootA", "rootB", "ca", from, to, "sha256", "rootA");
    FPki.Make("crossOwnId", "/CN=Trust Form rootA", "rootB", "ca_own_id", from, to, "sha256", "rootA");
    FPki.Make("interY", "/CN=Trust Form interY", "crossOwnId", "ca");
    FPki.Make("leafY", "/CN=localhost", "interY", "leaf");
    // A server's own self-signed certificate, and another of its name and key (a renewal).
    FPki.AddExtensions(FPki.Leaf("self_leaf", "serverAuth", "digitalSignature, keyEncipherment") +
                       "subjectKeyIdentifier = hash\n");
    FPki.Make("leafS", "/CN=Self Signed Server", "self", "self_leaf");
    FPki.Make("leafS-renewed", "/CN=Self Signed Server", "self", "self_leaf", "20210101000000Z", "20980101000000Z",
              "sha256", "leafS");
    // The forms `openssl x509` writes of root A and of intermediate I.
    const std::vector<std::tuple<std::string, std::string, std::string>> forms = {
        {"A-trust-server", "rootA", "-addtrust serverAuth -setalias 'Root A'"},
        {"A-reject-server", "rootA", "-addreject serverAuth"},
        {"A-trust-client", "rootA", "-addtrust clientAuth"},
        {"A-trustout", "rootA", "-trustout"},
        {"A-trust-any", "rootA", "-addtrust anyExtendedKeyUsage"},
        {"A-reject-any", "rootA", "-addreject anyExtendedKeyUsage"},
        {"A-reject-client", "rootA", "-addreject clientAuth"},
        {"A-der", "rootA", "-outform DER"},
        // An alias typed in a Latin-1 terminal: openssl writes its octets as they are.
        {"A-reject-latin1", "rootA", "-addreject serverAuth -setalias \"$(printf 'Racine \\351')\""},
        {"A-reject-alias", "rootA", "-addreject serverAuth -setalias 'Root A'"},
        {"I-reject-server", "interA", "-addreject serverAuth"},
        {"I-trust-client", "interA", "-addtrust clientAuth"},
        {"S-reject-server", "leafS", "-addreject serverAuth"},
        {"S-reject-client", "leafS", "-addreject clientAuth"},
        {"S-renewed-reject-server", "leafS-renewed", "-addreject serverAuth"},
    };
    for (const auto& [name, source, options] : forms)
      (void)test::RunCommand("openssl x509 -in " + FPki.Path(source + ".pem") + " " + options + " -out " +
                             FPki.Path(name + ".pem"));
    // The old label openssl still reads.
    std::string x509 = test::ReadFile(FPki.Path("rootA.pem"));
    for (const std::string marker : {"BEGIN ", "END "}) {
      const size_t at = x509.find(marker + "CERTIFICATE-----");
      x509.insert(at + marker.size(), "X509 ");
    }
    std::ofstream(FPki.Path("A-x509.pem")) << x509;
    // Root A rejected for serverAuth with settings openssl reads although they are not written
    // as DER: bytes after them, their length in long form where the short form would do; and
    // with settings openssl cannot read (the alias before the rejected uses).
    const TBytes trusted = test::PemDer(FPki.Path("A-reject-alias.pem"));
    const size_t certificate = ElementSize(trusted, 0);
    const TBytes plain = Slice(trusted, 0, certificate);
    const TBytes settings = Slice(trusted, certificate, trusted.size() - certificate);
    const size_t rejected = ElementSize(settings, 2);
    const TBytes rejectedUses = Slice(settings, 2, rejected),
                 alias = Slice(settings, 2 + rejected, settings.size() - 2 - rejected);
    const auto writeTrusted = [&](const std::string& name, const TBytes& after) {
      std::ofstream(FPki.Path(name + ".pem"))
          << test::LibcryptoPem("TRUSTED CERTIFICATE", test::Joined({plain, after}));
    };
    writeTrusted("A-reject-bytes-after", test::Joined({settings, {0x05, 0x00}}));
    writeTrusted("A-reject-long-length", test::Joined({{0x30, 0x81, settings[1]}, rejectedUses, alias}));
    writeTrusted("A-unreadable-settings", test::Joined({Slice(settings, 0, 2), alias, rejectedUses}));
    // Root A's certificate as it stands, its outer length written in one octet more.
    std::ofstream(FPki.Path("A-longer-length.pem")) << test::LibcryptoPem(
        "CERTIFICATE",
        test::Joined({{0x30, static_cast<uint8_t>(plain[1] + 1), 0x00}, Slice(plain, 2, plain.size() - 2)}));
    // Root A with its Base64 begun on its begin line.
    std::string onBeginLine = test::ReadFile(FPki.Path("rootA.pem"));
    onBeginLine.erase(onBeginLine.find('\n'), 1);
    std::ofstream(FPki.Path("A-base64-on-begin-line.pem")) << onBeginLine;
    // What a Windows editor writes first in a file saved as UTF-8.
    std::ofstream(FPki.Path("bom.txt")) << "\xEF\xBB\xBF";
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

  // The engine's check of server with bundle as the system store, read afresh.
  TCertCheckResult Check(const std::string& bundle, const test::TOpenSSLServer& server) {
    const test::TScopedEnv store("SSL_CERT_FILE", bundle.c_str());
    FreeCryptoAPIStorages();
    const TCertCheckResult r = test::CheckHost("localhost", server.Port(), kTimeout);
    FreeCryptoAPIStorages();
    return r;
  }

  // Whether `openssl verify` accepts the chain of leaf and sent for a TLS server with bundle as
  // its CA file.
  bool OpenSslAccepts(const std::string& bundle, const char* leaf, const std::vector<std::string>& sent = {}) {
    test::TVerdictCase c{"", leaf, sent, TCertStatus::csOK, "", "agree"};
    c.Roots = bundle.c_str();
    return test::OpenSslAccepts(FPki, c);
  }

  std::unique_ptr<test::TOpenSSLServer> Serve(const std::string& leaf, const std::vector<std::string>& sent = {}) {
    test::TVerdictCase c{"", leaf.c_str(), sent, {}, "", ""};
    return std::make_unique<test::TOpenSSLServer>(test::VerdictServerArgs(FPki, c));
  }
};

// How many certificates openssl's store takes from a CA file; none when it refuses the file.
std::optional<int> OpenSslLoads(const std::string& bundle) {
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (X509_STORE_load_file(store.get(), bundle.c_str()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  int certificates = 0;
  const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++certificates;
  return certificates;
}

// How many our store takes from it: none when it names the bundle's fault.
int StoreLoads(const std::string& bundle) {
  TTlCryptoAPIStorage store;
  store.SetKeychainPath(bundle);
  try {
    return store.GetCertificates()->GetCount();
  } catch (const ETlError&) {
    return 0;
  }
}

TEST_F(TrustBundleInteropTest, EachBlockIsReadByItsOwnLabelAndTrustedAsItsSettingsSay) {
  struct TPresented {
    const char* Leaf;
    std::vector<std::string> Sent;
  };
  const std::map<TServer, TPresented> presented = {
      {TServer::A, {"leafA", {}}},
      {TServer::B, {"leafB", {}}},
      {TServer::I, {"leafI", {"interA"}}},
      {TServer::X, {"leafI", {"interA", "crossA"}}},
      {TServer::Y, {"leafY", {"interY", "crossOwnId"}}},
      {TServer::S, {"leafS", {}}},
  };
  std::map<TServer, std::unique_ptr<test::TOpenSSLServer>> servers;
  for (const auto& [server, what] : presented) servers[server] = Serve(what.Leaf, what.Sent);
  // What a root the store does not hold gives: the verdict every refused root must give.
  const TCertCheckResult unknown = Check(FPki.Path("rootB.pem"), *servers[TServer::A]);
  ASSERT_EQ(unknown.Status, TCertStatus::csChainError) << unknown.ErrorMessage;
  ASSERT_TRUE(unknown.ValidationErrors.Contains(TTlCertificateStatus::csUntrustedRoot));

  using E = TExpect;
  using S = TServer;
  const std::string distrustsA = Distrusts("Trust Form rootA"), distrustsI = Distrusts("Trust Form interA"),
                    distrustsS = Distrusts("Self Signed Server");
  const char* trustsLoneSelfSigned =
      "differs: openssl trusts no self-signed certificate its CA file does not hold; the check trusts a lone one, "
      "capped at grade B";
  const TBundleCase cases[] = {
      // The trusted form, its settings honoured for a server.
      {"A trusted for serverAuth, with an alias",
       {"A-trust-server"},
       {{S::A, E::OK}, {S::B, E::Untrusted}, {S::I, E::OK}}},
      {"A rejected for serverAuth", {"A-reject-server"}, {{S::A, E::Distrusted, distrustsA}, {S::B, E::Untrusted}}},
      {"A trusted for clientAuth only", {"A-trust-client"}, {{S::A, E::Distrusted, distrustsA}, {S::B, E::Untrusted}}},
      {"A in the trusted form without settings", {"A-trustout"}, {{S::A, E::OK}, {S::B, E::Untrusted}}},
      {"A trusted for every purpose", {"A-trust-any"}, {{S::A, E::OK}, {S::B, E::Untrusted}}},
      {"A rejected for every purpose", {"A-reject-any"}, {{S::A, E::Distrusted, distrustsA}, {S::B, E::Untrusted}}},
      {"A rejected for clientAuth only", {"A-reject-client"}, {{S::A, E::OK}, {S::B, E::Untrusted}}},
      // Settings openssl reads although they are not written as DER, and settings it cannot
      // read: the certificate is distrusted, never passed over for a later copy.
      {"A rejected for serverAuth with a Latin-1 alias, then A plain",
       {"A-reject-latin1", "rootA"},
       {{S::A, E::Distrusted, distrustsA}}},
      {"A rejected for serverAuth with bytes after the settings, then A plain",
       {"A-reject-bytes-after", "rootA"},
       {{S::A, E::Distrusted, distrustsA}}},
      {"A rejected for serverAuth with a length in long form, then A plain",
       {"A-reject-long-length", "rootA"},
       {{S::A, E::Distrusted, distrustsA}}},
      {"A with settings that cannot be read, then A plain",
       {"A-unreadable-settings", "rootA"},
       {{S::A, E::Distrusted, Distrusts("Trust Form rootA", " (its trust settings cannot be read)")},
        {S::B, E::Untrusted}}},
      // A certificate the bundle distrusts ends every path it stands in: the server's copy of
      // it, and a certificate of its name and key, as the store's copy does.
      {"A plain, I rejected for serverAuth",
       {"rootA", "I-reject-server"},
       {{S::I, E::Distrusted, distrustsI}, {S::A, E::OK}}},
      {"A plain, I trusted for clientAuth only", {"rootA", "I-trust-client"}, {{S::I, E::Distrusted, distrustsI}}},
      {"A rejected for serverAuth, B plain",
       {"A-reject-server", "rootB"},
       {{S::X, E::Distrusted, distrustsA},
        {S::I, E::Distrusted, distrustsA},
        {S::B, E::OK},
        {S::Y, E::Distrusted, distrustsA,
         "differs: openssl takes the cross-certificate for Y's issuer, whose key identifier is not the stored A's, and "
         "never meets A's settings"}}},
      {"the cross-certificate of A, B plain, then A rejected for serverAuth",
       {"crossA", "rootB", "A-reject-server"},
       {{S::I, E::Distrusted, distrustsA,
         "differs: openssl takes the first certificate of A's name the bundle lists for I's issuer, and never meets "
         "A's settings"},
        {S::B, E::OK}}},
      // A server that sends its self-signed certificate alone: trusted as it stands, unless the
      // store distrusts it or another certificate of its name and key.
      {"the system bundle, then S rejected for serverAuth",
       {kSystemBundle, "S-reject-server"},
       {{S::S, E::Distrusted, distrustsS}, {S::A, E::Untrusted}}},
      {"S rejected for serverAuth, then S plain", {"S-reject-server", "leafS"}, {{S::S, E::Distrusted, distrustsS}}},
      {"the system bundle, then S rejected for clientAuth only",
       {kSystemBundle, "S-reject-client"},
       {{S::S, E::OK}, {S::A, E::Untrusted}}},
      {"S's renewal rejected for serverAuth",
       {kSystemBundle, "S-renewed-reject-server"},
       {{S::S, E::Distrusted, distrustsS}}},
      // Left so on purpose: a certificate of the name and key of one the bundle distrusts is
      // distrusted too, though the bundle trusts it.
      {"S plain, then S's renewal rejected for serverAuth",
       {"leafS", "S-renewed-reject-server"},
       {{S::S, E::Distrusted, distrustsS, "differs: openssl finds S itself in its CA file and trusts it"}}},
      {"A rejected for serverAuth, S not in the bundle",
       {"A-reject-server"},
       {{S::S, E::OK, "", trustsLoneSelfSigned}, {S::A, E::Distrusted, distrustsA}}},
      // Blocks in the order they stand, each by its own label.
      {"A trusted for serverAuth before B plain", {"A-trust-server", "rootB"}, {{S::A, E::OK}, {S::B, E::OK}}},
      {"B plain before A trusted for serverAuth", {"rootB", "A-trust-server"}, {{S::A, E::OK}, {S::B, E::OK}}},
      {"A as X509 CERTIFICATE before B plain", {"A-x509", "rootB"}, {{S::A, E::OK}, {S::B, E::OK}}},
      {"B plain before A as X509 CERTIFICATE", {"rootB", "A-x509"}, {{S::A, E::OK}, {S::B, E::OK}}},
      {"a CRL, a private key and EC parameters before A and B",
       {"crl", "rootA.key", "ecparams", "rootA", "rootB"},
       {{S::A, E::OK}, {S::B, E::OK}}},
      // A byte-order mark before a block's begin line, as openssl reads it; a block whose
      // Base64 begins on its begin line is passed over, as openssl passes it over.
      {"a byte-order mark, then A", {"bom.txt", "rootA"}, {{S::A, E::OK}, {S::B, E::Untrusted}}},
      {"a byte-order mark, A, then the system bundle",
       {"bom.txt", "rootA", kSystemBundle},
       {{S::A, E::OK}, {S::B, E::Untrusted}}},
      {"B, a byte-order mark, then A", {"rootB", "bom.txt", "rootA"}, {{S::A, E::OK}, {S::B, E::OK}}},
      {"A with its Base64 on its begin line, then B",
       {"A-base64-on-begin-line", "rootB"},
       {{S::A, E::Untrusted}, {S::B, E::OK}}},
      // A certificate listed twice: its first copy decides, as openssl keeps only the first of
      // a CA file; a later copy, plain or in another form or encoding, is passed over.
      {"A rejected for serverAuth, then A plain",
       {"A-reject-server", "rootA"},
       {{S::A, E::Distrusted, distrustsA}, {S::B, E::Untrusted}}},
      {"A plain, then A rejected for serverAuth",
       {"rootA", "A-reject-server"},
       {{S::A, E::OK}, {S::B, E::Untrusted}, {S::I, E::OK}}},
      {"A rejected for serverAuth, then A plain with its length in one octet more",
       {"A-reject-server", "A-longer-length"},
       {{S::A, E::Distrusted, distrustsA}}},
      {"A trusted for clientAuth only, B plain, then A plain",
       {"A-trust-client", "rootB", "rootA"},
       {{S::A, E::Distrusted, distrustsA}, {S::B, E::OK}}},
      {"A rejected for every purpose, then A as X509 CERTIFICATE",
       {"A-reject-any", "A-x509"},
       {{S::A, E::Distrusted, distrustsA}, {S::B, E::Untrusted}}},
      {"A trusted for serverAuth, then A rejected for serverAuth",
       {"A-trust-server", "A-reject-server"},
       {{S::A, E::OK}, {S::B, E::Untrusted}}},
      // No certificate: the bundle is named.
      {"A in DER",
       {"A-der"},
       {{S::A, E::Fault, "holds no certificate in PEM form"}, {S::B, E::Fault, "holds no certificate in PEM form"}}},
      {"an empty file", {"empty"}, {{S::A, E::Fault, "is empty"}, {S::B, E::Fault, "is empty"}}},
      {"a private key only",
       {"rootA.key"},
       {{S::A, E::Fault, "holds no certificate"}, {S::B, E::Fault, "holds no certificate"}}},
      {"a CRL and a private key only",
       {"crl", "rootA.key"},
       {{S::A, E::Fault, "holds no certificate"}, {S::B, E::Fault, "holds no certificate"}}},
      {"a certificate block that holds no certificate",
       {"unreadable"},
       {{S::A, E::Fault, "holds no certificate that can be read"},
        {S::B, E::Fault, "holds no certificate that can be read"}}},
      // Guards.
      {"A and B plain", {"rootA", "rootB"}, {{S::A, E::OK}, {S::B, E::OK}, {S::I, E::OK}, {S::X, E::OK}}},
      {"the system bundle", {kSystemBundle}, {{S::A, E::Untrusted}, {S::S, E::OK, "", trustsLoneSelfSigned}}},
  };
  if (!fs::exists(kSystemBundle)) ORV_MISSING_TEST_DATA(kSystemBundle << " is not installed (ca-certificates)");
  for (const TBundleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bundle = FPki.Path(std::string("bundle-") + std::to_string(&c - cases) + ".pem");
    {
      std::ofstream out(bundle, std::ios::binary);
      for (const std::string& piece : c.Pieces)
        out << test::ReadFile(piece.front() == '/'                   ? piece
                              : piece.find('.') == std::string::npos ? FPki.Path(piece + ".pem")
                                                                     : FPki.Path(piece));
    }
    // The store holds what openssl's holds, where openssl takes the file at all.
    if (const std::optional<int> loads = OpenSslLoads(bundle)) {
      EXPECT_EQ(StoreLoads(bundle), *loads);
    }
    for (const TServerExpect& expect : c.Servers) {
      const TPresented& what = presented.at(expect.Server);
      SCOPED_TRACE(what.Leaf + std::string(what.Sent.empty() ? "" : " with ") +
                   (what.Sent.empty() ? "" : what.Sent.back()));
      const TCertCheckResult r = Check(bundle, *servers.at(expect.Server));
      switch (expect.Expect) {
        case E::OK:
          EXPECT_EQ(r.Status, TCertStatus::csOK) << r.ErrorMessage;
          // A lone self-signed certificate is worth a B at best, whatever its protocol.
          if (expect.Server == S::S) {
            EXPECT_EQ(CalculateGrade(r.CertInfo, r.Status, 3650), 'B');
          }
          break;
        case E::Untrusted:
          EXPECT_EQ(r.Status, TCertStatus::csChainError) << r.ErrorMessage;
          EXPECT_TRUE(r.ValidationErrors == unknown.ValidationErrors);
          EXPECT_EQ(r.ErrorMessage, unknown.ErrorMessage);
          break;
        case E::Distrusted:
          EXPECT_EQ(r.Status, TCertStatus::csChainError) << r.ErrorMessage;
          EXPECT_TRUE(r.ValidationErrors == unknown.ValidationErrors);
          EXPECT_NE(r.ErrorMessage.find(expect.Says), std::string::npos) << r.ErrorMessage;
          break;
        case E::Fault:
          EXPECT_EQ(r.Status, TCertStatus::csTLSError);
          EXPECT_EQ(r.ErrorMessage, "The certificate bundle \"" + bundle + "\" " + expect.Says);
          break;
      }
      const bool agrees = std::string_view(expect.OpenSsl) == "agree";
      EXPECT_EQ(OpenSslAccepts(bundle, what.Leaf, what.Sent) == (expect.Expect == E::OK), agrees)
          << "openssl verify -CAfile: " << expect.OpenSsl;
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
