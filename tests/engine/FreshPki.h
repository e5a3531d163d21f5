// A PKI made at test time with the openssl CLI, whose chains a real `openssl s_server`
// presents to the engine's check while `openssl verify -x509_strict -purpose sslserver
// -auth_level 1` (what `s_client` at its default security level checks) judges the same
// chain, and GnuTLS's `certtool --verify` (what gnutls-cli checks) where a test asks:
// the verdict tests' rows, each with the engine's status beside the other clients'. A chain
// holding a certificate openssl cannot read, which s_server cannot present, is presented as
// it stands by a TLS 1.3 server computed with libcrypto; so is a chain whose certificate
// entries hold more or other than one certificate's DER, to the check and to `openssl
// s_client` and `gnutls-cli` alike, over TLS 1.3 or TLS 1.2.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.CertChecker.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/ScriptedServers.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv::test {

// Certificates issued with `openssl ca` (which takes start and end dates), each with a key
// of its own; issuers named by their file names. Extension sections of ext.cnf: "root",
// "ca", "ca_no_certsign", "ca_policies", and the leaves "leaf" (serverAuth), "leaf_client",
// "leaf_any_eku" and "leaf_no_digsig"; AddExtensions appends more.
class TFreshPki {
public:
  explicit TFreshPki(std::filesystem::path dir) : FDir(std::move(dir)) {
    std::filesystem::create_directories(FDir / "new");
    std::ofstream(FDir / "index.txt");
    std::ofstream(FDir / "serial") << "5000\n";
    for (const char* mask : {"utf8only", "default"}) {
      std::ofstream(FDir / (std::string("ca-") + mask + ".cnf"))
          << "[ca]\ndefault_ca = ca_any\n[ca_any]\ndatabase = " << Path("index.txt")
          << "\nnew_certs_dir = " << Path("new") << "\nserial = " << Path("serial")
          << "\ndefault_md = sha256\npolicy = policy_any\nunique_subject = no\n"
             "copy_extensions = none\n[policy_any]\n"
             "organizationName = optional\ncommonName = optional\nemailAddress = optional\n[req]\n"
             "distinguished_name = dn\nstring_mask = "
          << mask << "\n[dn]\n";
    }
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

  // Appends sections (in openssl's configuration syntax) to ext.cnf.
  void AddExtensions(const std::string& sections) const {
    std::ofstream(FDir / "ext.cnf", std::ios::app) << sections;
  }

  // A leaf's extension section: basic constraints CA:FALSE, the key usage ku (critical),
  // the extended key usage eku, an authority key identifier and the alternative names san
  // (none when empty).
  static std::string Leaf(const std::string& section, const std::string& eku, const std::string& ku,
                          const std::string& san = "DNS:localhost, DNS:www.example.test") {
    return "[" + section + "]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, " + ku +
           "\nextendedKeyUsage = " + eku + "\n" + (san.empty() ? "" : "subjectAltName = " + san + "\n") +
           "authorityKeyIdentifier = keyid\n";
  }

  // A certificate NAME for SUBJECT issued by ISSUER ("self": self-signed) with the
  // extension section EXT, valid from START to END (YYYYMMDDHHMMSSZ), signed with DIGEST;
  // its key is KEY's (default NAME's own, made here: an EC P-256 key, or RSA with
  // rsa = true). SUBJECT is read as UTF-8 and its values written as the string mask
  // STRINGS of `openssl req` chooses ("utf8only": UTF8String; "default": PrintableString,
  // else TeletexString, else BMPString).
  void Make(const std::string& name, const std::string& subject, const std::string& issuer, const std::string& ext,
            const std::string& start = "20200101000000Z", const std::string& end = "20990101000000Z",
            const std::string& digest = "sha256", const std::string& key = "", bool rsa = false,
            const std::string& strings = "utf8only") {
    const std::string k = key.empty() ? name : key;
    if (!std::filesystem::exists(FDir / (k + ".key"))) {
      (void)RunCommand("openssl genpkey -quiet " +
                       std::string(rsa ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                                       : "-algorithm EC -pkeyopt ec_paramgen_curve:P-256") +
                       " -out " + Path(k + ".key"));
    }
    const std::string config = Path("ca-" + strings + ".cnf");
    (void)RunCommand("openssl req -new -utf8 -config " + config + " -key " + Path(k + ".key") + " -subj '" +
                     subject + "' -out " + Path(name + ".csr"));
    const std::string signer = issuer == "self" ? "-selfsign -keyfile " + Path(k + ".key")
                                                : "-cert " + Path(issuer + ".pem") + " -keyfile " +
                                                      Path(KeyOf(issuer) + ".key");
    (void)RunCommand("openssl ca -batch -notext -config " + config + " " + signer + " -md " + digest + " -in " +
                     Path(name + ".csr") + " -out " + Path(name + ".pem") + " -startdate " + start + " -enddate " +
                     end + " -extfile " + Path("ext.cnf") + " -extensions " + ext + " -preserveDN 2>&1");
    std::ofstream(FDir / (name + ".keyname")) << k;
  }

  // The certificates' PEM texts in one file.
  std::string Bundle(const std::string& file, const std::vector<std::string>& names) const {
    std::ofstream out(FDir / file);
    for (const std::string& n : names) out << ReadFile(FDir / (n + ".pem"));
    return Path(file);
  }

  [[nodiscard]] std::string Path(const std::string& file) const { return (FDir / file).string(); }
  [[nodiscard]] std::string KeyOf(const std::string& name) const {
    const std::string text = ReadFile(FDir / (name + ".keyname"));
    return std::string(Trim(text));
  }

private:
  std::filesystem::path FDir;
};

// How a row's chain reaches the check and its judges.
enum class TServed : uint8_t {
  // By `openssl s_server` (or, where openssl cannot read a certificate of it, by the
  // libcrypto TLS 1.3 server), judged by `openssl verify` and `certtool --verify` on the
  // certificates' files.
  Files,
  // Each certificate entry's bytes as they stand (whatever they hold) by the libcrypto
  // TLS 1.3 server, or the TLS 1.2 one (RSA key exchange: the leaf's key is RSA), to the
  // check and alike to the judges that meet them there: `openssl s_client` and `gnutls-cli`.
  AsIsTls13,
  AsIsTls12,
};

// One chain: the leaf and what the server sends after it, the engine's expected status,
// and openssl's verdict beside it.
struct TVerdictCase {
  const char* Name;
  const char* Leaf;
  std::vector<std::string> Sent;  // after the leaf
  TCertStatus Status;
  // What the error message must name, or "": for a chain error a display name, or the text
  // from a display name on (see ExpectVerdicts); for a TLS error the text it holds.
  const char* Names;
  const char* OpenSsl;  // "agree", or "differs <why>"
  const char* Host = "localhost";  // the host checked: a name or an IP address
  const char* GnuTls = nullptr;    // GnuTLS's verdict beside ours as OpenSsl says it; nullptr: as OpenSsl
  const char* Roots = nullptr;     // the file of trusted roots, for the engine as for the judges; nullptr: roots.pem
  TServed Served = TServed::Files;
  const char* Subject = nullptr;  // the leaf's common name the check must show; nullptr: not looked at
};

inline std::string RootsOf(const TFreshPki& pki, const TVerdictCase& c) {
  return pki.Path(c.Roots != nullptr ? c.Roots : "roots.pem");
}

inline bool IsIpAddress(const std::string& host) { return host.find_first_not_of("0123456789.:") == std::string::npos; }

// The server: leaf, its key, the rest sent after it; weak signatures need security level 0
// for s_server to present them at all.
inline std::vector<std::string> VerdictServerArgs(const TFreshPki& pki, const TVerdictCase& c) {
  std::vector<std::string> args = {"-cert", pki.Path(std::string(c.Leaf) + ".pem"), "-key",
                                   pki.Path(pki.KeyOf(c.Leaf) + ".key"), "-quiet", "-cipher", "ALL:@SECLEVEL=0"};
  if (!c.Sent.empty()) args.insert(args.end(), {"-cert_chain", pki.Bundle(std::string(c.Leaf) + "-sent.pem", c.Sent)});
  return args;
}

// Whether `openssl verify` accepts the chain for a TLS server named localhost, with the
// row's trust store.
inline bool OpenSslAccepts(const TFreshPki& pki, const TVerdictCase& c) {
  std::string command = "openssl verify -x509_strict -purpose sslserver -auth_level 1 " +
                        std::string(IsIpAddress(c.Host) ? "-verify_ip " : "-verify_hostname ") + c.Host + " -CAfile " +
                        RootsOf(pki, c);
  if (!c.Sent.empty()) command += " -untrusted " + pki.Bundle(std::string(c.Leaf) + "-sent.pem", c.Sent);
  return std::system((command + " " + pki.Path(std::string(c.Leaf) + ".pem") + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether GnuTLS accepts the chain for a TLS server of the row's host, with the row's trust
// store, as gnutls-cli checks it (its default profile "low").
inline bool GnuTlsAccepts(const TFreshPki& pki, const TVerdictCase& c) {
  std::vector<std::string> chain = {c.Leaf};
  chain.insert(chain.end(), c.Sent.begin(), c.Sent.end());
  const std::string command =
      "certtool --verify --verify-purpose 1.3.6.1.5.5.7.3.1 --verify-profile low "
      "--verify-hostname " +
      std::string(c.Host) + " --load-ca-certificate " + RootsOf(pki, c) + " --infile " +
      pki.Bundle(std::string(c.Leaf) + "-chain.pem", chain);
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The engine's check of host at port. A host written fully qualified (with its final dot)
// is looked up as a hosts file of the test's own has it, at 127.0.0.1: a system's resolver
// need not know such a name.
inline TCertCheckResult CheckHost(const std::string& host, int32_t port, int32_t timeout) {
  if (host.empty() || host.back() != '.') return TCertChecker(nullptr, false).Check(host, port, timeout);
  const std::string seen = RunWithHostsFile("127.0.0.1 " + host + "\n", [&] {
    const TCertCheckResult r = TCertChecker(nullptr, false).Check(host, port, timeout);
    return std::to_string(static_cast<int>(r.Status)) + (r.HasCertificate ? " 1 " : " 0 ") + r.ErrorMessage;
  });
  TCertCheckResult r;
  const size_t space = seen.find(' ');
  r.Status = static_cast<TCertStatus>(std::stoi(seen.substr(0, space)));
  r.HasCertificate = seen.substr(space + 1, 1) == "1";
  r.ErrorMessage = seen.substr(std::min(seen.size(), space + 3));
  return r;
}

// The DER a PEM file holds, decoded without reading the certificate it is.
inline TBytes PemDer(const std::string& path) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "r"), &std::fclose);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (!f || PEM_read(f.get(), &name, &header, &data, &length) != 1) throw std::runtime_error("no PEM in " + path);
  const TBytes der(data, data + length);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

// A PEM file of a certificate's DER as it stands, whether or not openssl could read it.
inline void WritePem(const std::string& path, const TBytes& der) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "w"), &std::fclose);
  if (!f || PEM_write(f.get(), "CERTIFICATE", "", der.data(), static_cast<long>(der.size())) <= 0)
    throw std::runtime_error("cannot write " + path);
}

// Whether openssl reads the certificate of a PEM file.
inline bool OpenSslReads(const std::string& path) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "r"), &std::fclose);
  X509* certificate = f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr;
  ERR_clear_error();
  X509_free(certificate);
  return certificate != nullptr;
}

// Runs client against a server computed with libcrypto on 127.0.0.1 that presents the
// row's certificates' bytes as they stand, for one connection: over TLS 1.3 (signing its
// handshake with the leaf's key, EC P-256 or RSA) or, with tls12, over TLS 1.2 with RSA key
// exchange (the leaf's key is RSA). Returns what client returns.
template <class TClient>
auto ServeAsTheyStand(const TFreshPki& pki, const TVerdictCase& c, bool tls12, int32_t timeout, TClient&& client) {
  const TBytes leaf = PemDer(pki.Path(std::string(c.Leaf) + ".pem"));
  std::vector<TBytes> chain;
  for (const std::string& sent : c.Sent) chain.push_back(PemDer(pki.Path(sent + ".pem")));
  const std::string keyFile = pki.Path(pki.KeyOf(c.Leaf) + ".key");
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(keyFile.c_str(), "r"), &std::fclose);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  const int type = key ? EVP_PKEY_get_base_id(key.get()) : EVP_PKEY_NONE;
  if (tls12) {
    if (type != EVP_PKEY_RSA) throw std::runtime_error("no RSA key in " + keyFile);
    TTls12FinishedServer server([](TBytes&) {});
    server.LeafDer = leaf;
    server.ChainDer = chain;
    server.LeafKey = key.get();
    server.ServerHelloExtensions = {0xff, 0x01, 0x00, 0x01, 0x00};  // renegotiation_info, empty
    server.ClientMayRefuse = true;
    THostilePeer peer([&](int fd, const TBytes& hello) { server.Run(fd, hello); }, (timeout + 5) * 1000);
    return client(peer.Port());
  }
  if (type != EVP_PKEY_EC && type != EVP_PKEY_RSA) throw std::runtime_error("no EC or RSA key in " + keyFile);
  TTls13FinishedServer server([](TBytes&) {});
  server.LeafDer = leaf;
  server.ChainDer = chain;
  const uint16_t scheme = type == EVP_PKEY_EC ? 0x0403 : 0x0804;  // ecdsa_secp256r1_sha256, rsa_pss_rsae_sha256
  server.CertificateVerifyBody = [&](const TBytes& content) {
    return SignatureField(scheme, SignWith(key.get(), EVP_sha256(), content));
  };
  THostilePeer peer([&](int fd, const TBytes& hello) { server.Run(fd, hello); }, (timeout + 5) * 1000);
  return client(peer.Port());
}

// The engine's check of the row's chain presented as it stands (see ServeAsTheyStand).
inline TCertCheckResult CheckScripted(const TFreshPki& pki, const TVerdictCase& c, int32_t timeout) {
  return ServeAsTheyStand(pki, c, c.Served == TServed::AsIsTls12, timeout,
                          [&](int32_t port) { return CheckHost(c.Host, port, timeout); });
}

// Whether `openssl s_client` and `gnutls-cli` (in that order), each meeting the row's chain
// as it stands on a server of its own, complete the handshake for the row's host with the
// row's trust store and the checks of the verdict table's judges.
inline std::pair<bool, bool> ClientsAccept(const TFreshPki& pki, const TVerdictCase& c, int32_t timeout) {
  const bool tls12 = c.Served == TServed::AsIsTls12;
  const auto run = [](const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
  };
  const bool openssl = ServeAsTheyStand(pki, c, tls12, timeout, [&](int32_t port) {
    return run("openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -servername " + c.Host +
               " -verify_hostname " + c.Host + " -verify_return_error -x509_strict -purpose sslserver -auth_level 1 " +
               (tls12 ? "-tls1_2" : "-tls1_3") + " -CAfile " + RootsOf(pki, c));
  });
  const bool gnutls = ServeAsTheyStand(pki, c, tls12, timeout, [&](int32_t port) {
    return run("gnutls-cli -p " + std::to_string(port) + " --sni-hostname " + c.Host + " --verify-hostname " + c.Host +
               " --x509cafile " + RootsOf(pki, c) + " --priority NORMAL:-VERS-ALL:" +
               (tls12 ? "+VERS-TLS1.2:+RSA" : "+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519") + " 127.0.0.1");
  });
  return {openssl, gnutls};
}

// Each row's chain checked by the engine against a real server (the system store being
// the row's trust store) and judged by openssl (and GnuTLS, with gnutls set): the status as
// the row expects, the certificate at fault named in the message of a chain error, and OK
// exactly where the judges accept unless the row says why it differs.
inline void ExpectVerdicts(const TFreshPki& pki, const std::vector<TVerdictCase>& cases, int32_t timeout,
                           bool gnutls = false) {
  for (const TVerdictCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The root store is read once and kept: a row's own is read for its check alone.
    std::optional<TScopedEnv> store;
    if (c.Roots != nullptr) {
      store.emplace("SSL_CERT_FILE", RootsOf(pki, c).c_str());
      FreeCryptoAPIStorages();
    }
    std::vector<std::string> presented = {c.Leaf};
    presented.insert(presented.end(), c.Sent.begin(), c.Sent.end());
    TCertCheckResult r;
    if (c.Served == TServed::Files && std::all_of(presented.begin(), presented.end(), [&](const std::string& name) {
          return OpenSslReads(pki.Path(name + ".pem"));
        })) {
      const TOpenSSLServer server(VerdictServerArgs(pki, c));
      r = CheckHost(c.Host, server.Port(), timeout);
    } else {
      r = CheckScripted(pki, c, timeout);
    }
    if (c.Roots != nullptr) FreeCryptoAPIStorages();
    // A handshake that ends shows no certificate; every other status shows the server's.
    EXPECT_EQ(r.HasCertificate, c.Status != TCertStatus::csTLSError) << r.ErrorMessage;
    EXPECT_EQ(r.Status, c.Status) << r.ErrorMessage;
    if (c.Subject != nullptr) {
      EXPECT_EQ(r.CertInfo.SubjectCN, c.Subject);
    }
    // The error message (the detail panel's) says which certificate is at fault.
    // Names: a display name, or the text from a display name on (which holds its closing
    // quote); a TLS error's text as it stands.
    if (*c.Names != '\0') {
      const std::string names = c.Names;
      const std::string needle = c.Status == TCertStatus::csTLSError
                                     ? names
                                     : "\"" + names + (names.find('"') == std::string::npos ? "\"" : "");
      EXPECT_NE(r.ErrorMessage.find(needle), std::string::npos) << r.ErrorMessage;
    }
    const bool agrees = std::string_view(c.OpenSsl) == "agree";
    const bool asIs = c.Served != TServed::Files;
    const std::pair<bool, bool> clients = asIs ? ClientsAccept(pki, c, timeout) : std::pair<bool, bool>{};
    EXPECT_EQ((asIs ? clients.first : OpenSslAccepts(pki, c)) == (c.Status == TCertStatus::csOK), agrees)
        << "openssl: " << c.OpenSsl;
    if (gnutls) {
      const char* verdict = c.GnuTls != nullptr ? c.GnuTls : c.OpenSsl;
      EXPECT_EQ((asIs ? clients.second : GnuTlsAccepts(pki, c)) == (c.Status == TCertStatus::csOK),
                std::string_view(verdict) == "agree")
          << "GnuTLS: " << verdict;
    }
  }
}

// The fixture of the verdict tests: a PKI in a folder of its own whose roots.pem stands for
// the system store, and the process-wide root storage (which reads that store once) freed
// around each test. A test's SetUp makes its certificates, then calls this one's.
class TFreshPkiTest : public ::testing::Test {
protected:
  void SetUp() override { FreeCryptoAPIStorages(); }
  void TearDown() override { FreeCryptoAPIStorages(); }

  TTempDir FTemp;
  TFreshPki FPki{FTemp.Path()};
  TScopedEnv FRoots{"SSL_CERT_FILE", (FTemp.Path() / "roots.pem").c_str()};
};

}  // namespace orv::test
