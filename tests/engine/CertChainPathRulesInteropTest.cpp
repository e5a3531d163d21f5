// The engine's verdict on chains where what a client may take from a certificate is at
// stake: the purposes an intermediate's extended key usage allows, the validity of the
// trust anchor itself, the limits an RSASSA-PSS key's parameters set on the signatures it
// verifies, what the common name proves of an address, name constraints on the common name,
// the subject's e-mail address and URIs, a name written fully qualified, extensions that
// cannot be read or appear twice or stand in a certificate of version 1 or 2 or of a
// negative version number, a version number written with redundant leading octets,
// algorithms, parameters and keys the check does not support or cannot read, the trailer
// field of RSASSA-PSS parameters, numbers such as a path length or a salt length written in
// five octets or more, keys and signatures whose BIT STRINGs count unused bits,
// certificates that hold more than their structure defines or write an object identifier
// longer, in their own fields or in the values the verdict rests on (RSASSA-PSS parameters,
// extended key usage, basic constraints, alternative names), names whose content is left
// open (otherName, ediPartyName) and explicit tags that hold more or less than one element,
// RSASSA-PSS keys whose parameters are a NULL, indefinite lengths, the purposes of a lone
// self-signed leaf, and certificate entries holding PEM text or more than one certificate.
// Each chain is made here with the openssl CLI (or libcrypto, or by editing what it made),
// presented by a real `openssl s_server` (or, where openssl cannot read a certificate of
// it, by a TLS server computed with libcrypto), checked by the engine and judged beside it
// by `openssl verify -x509_strict -purpose sslserver` and GnuTLS's `certtool --verify`;
// entries as a server sends them are presented by the libcrypto server, over TLS 1.3 or
// TLS 1.2, to the engine and alike to `openssl s_client` and `gnutls-cli`
// (tests/engine/FreshPki.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.CertChecker.h"
#include "tests/engine/FreshPki.h"
#include "tests/engine/LibcryptoPki.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

constexpr int32_t kTimeout = 5;  // seconds
constexpr const char* kFrom = "20200101000000Z";
constexpr const char* kTo = "20990101000000Z";
// Where the clients' verdicts are not ours, why.
constexpr const char* kGnuTlsSkipsUnread =
    "differs GnuTLS passes over an extension it cannot decode unless it is critical; openssl refuses the "
    "certificate, and the check cannot apply what it cannot read";
constexpr const char* kGnuTlsIgnoresUris =
    "differs GnuTLS does not apply permitted URI subtrees; openssl refuses a URI whose host it does not find "
    "within one, as the check does";
constexpr const char* kLongNumbers =
    "differs GnuTLS reads no path length beyond four octets; openssl takes this one, and the check keeps its "
    "verdict where the two disagree";
constexpr const char* kPaddedNumbers =
    "differs openssl reads no INTEGER with a redundant leading octet there; GnuTLS reads one of up to four "
    "octets, and the check keeps its verdict where the two disagree";
constexpr const char* kGnuTlsReadsNoEdi =
    "differs GnuTLS reads no ediPartyName at all (\"Error in DER parsing\"); openssl reads one written as DER "
    "writes it, as the check does, which keeps its verdict where the two disagree";
constexpr const char* kNoEd448 =
    "differs the check does not verify Ed448 signatures (the README says so) and names the certificate it "
    "cannot check rather than calling the chain sound";

// An intermediate's section whose extended key usage is eku.
std::string CaWithEku(const std::string& section, const std::string& eku) {
  return "[" + section +
         "]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
         "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\nextendedKeyUsage = " +
         eku + "\n";
}

// A leaf's section (serverAuth, DNS:localhost) with one more extension line.
std::string LeafWith(const std::string& section, const std::string& line, const std::string& san = "DNS:localhost") {
  return test::TFreshPki::Leaf(section, "serverAuth", "digitalSignature", san) + line + "\n";
}

// A private key file holding key's RSA numbers as a plain RSA key (rsaEncryption), so that
// openssl signs with the key of an RSASSA-PSS certificate whatever its parameters allow.
void PlainRsaCopy(const test::TFreshPki& pki, const std::string& key, const std::string& copy) {
  // PKCS#8: SEQUENCE { version, algorithm, OCTET STRING { RSAPrivateKey } }.
  const std::string parsed = test::RunCommand("openssl asn1parse -in " + pki.Path(key + ".key"));
  std::string offset;
  for (const std::string& line : SplitString(parsed, '\n'))
    if (line.find("d=1") != std::string::npos && line.find("OCTET STRING") != std::string::npos)
      offset = std::string(Trim(line.substr(0, line.find(':'))));
  ASSERT_FALSE(offset.empty()) << parsed;
  (void)test::RunCommand("openssl asn1parse -in " + pki.Path(key + ".key") + " -strparse " + offset +
                         " -noout -out " + pki.Path(copy + ".der"));
  (void)test::RunCommand("openssl pkey -inform DER -in " + pki.Path(copy + ".der") + " -out " +
                         pki.Path(copy + ".key"));
}

// The elements of DER content, one after another (definite lengths, as certificates have).
std::vector<std::vector<uint8_t>> DerElements(const std::vector<uint8_t>& content) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i + 2 <= content.size();) {
    size_t length = content[i + 1], header = 2;
    if (length & 0x80) {
      const size_t octets = length & 0x7f;
      length = 0;
      for (size_t k = 0; k < octets; ++k) length = (length << 8) | content[i + 2 + k];
      header += octets;
    }
    out.emplace_back(content.begin() + static_cast<std::ptrdiff_t>(i),
                     content.begin() + static_cast<std::ptrdiff_t>(i + header + length));
    i += header + length;
  }
  return out;
}

// The content of one DER element.
std::vector<uint8_t> DerContent(const std::vector<uint8_t>& element) {
  const size_t header = element.at(1) & 0x80 ? 2 + (element[1] & 0x7f) : 2;
  return std::vector<uint8_t>(element.begin() + static_cast<std::ptrdiff_t>(header), element.end());
}

using test::Joined;

// A certificate's subject key identifier, as libcrypto reads it.
std::vector<uint8_t> SubjectKeyId(const std::vector<uint8_t>& der) {
  const unsigned char* in = der.data();
  X509* certificate = d2i_X509(nullptr, &in, static_cast<long>(der.size()));
  const ASN1_OCTET_STRING* id = certificate != nullptr ? X509_get0_subject_key_id(certificate) : nullptr;
  std::vector<uint8_t> out;
  if (id != nullptr) out.assign(ASN1_STRING_get0_data(id), ASN1_STRING_get0_data(id) + ASN1_STRING_length(id));
  X509_free(certificate);
  if (out.empty()) throw std::runtime_error("no subject key identifier");
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = test::ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Certificate to made from certificate from, which openssl's configuration cannot write:
// its to-be-signed fields (version, serial, signature algorithm, issuer, validity, subject,
// key, ...) changed by edit, which returns the signature algorithm for the outer field too,
// signed again by signer's key with `openssl dgst` and the options sign, and written as it
// stands, even where openssl cannot read it. It keeps the key of from.
template <class TEdit>
void MadeAgain(const test::TFreshPki& pki, const std::string& from, const std::string& to, const std::string& signer,
               const std::string& sign, TEdit&& edit) {
  (void)test::RunCommand("openssl x509 -in " + pki.Path(from + ".pem") + " -outform DER -out " + pki.Path(to + ".der"));
  const std::vector<std::vector<uint8_t>> certificate = DerElements(DerContent(ReadBytes(pki.Path(to + ".der"))));
  std::vector<std::vector<uint8_t>> fields = DerElements(DerContent(certificate.at(0)));
  const std::vector<uint8_t> algorithm = edit(fields);
  const std::vector<uint8_t> tbs = test::Der(0x30, Joined(fields));
  WriteBytes(pki.Path(to + ".tbs"), tbs);
  (void)test::RunCommand("openssl dgst " + sign + " -sign " + pki.Path(pki.KeyOf(signer) + ".key") + " -out " +
                         pki.Path(to + ".sig") + " " + pki.Path(to + ".tbs"));
  std::vector<uint8_t> signature{0x00};
  const std::vector<uint8_t> value = ReadBytes(pki.Path(to + ".sig"));
  signature.insert(signature.end(), value.begin(), value.end());
  test::WritePem(pki.Path(to + ".pem"), test::Der(0x30, Joined({tbs, algorithm, test::Der(0x03, signature)})));
  std::ofstream(pki.Path(to + ".keyname")) << pki.KeyOf(from);
}

class CertChainPathRulesInteropTest : public test::TFreshPkiTest {
protected:
  void SetUp() override {
    FPki.Make("root", "/O=Orvanta Verdict/CN=Verdict Root", "self", "root");
    FPki.Make("inter", "/O=Orvanta Verdict/CN=Verdict CA", "root", "ca");
    TFreshPkiTest::SetUp();
  }
};

// Chains that openssl and GnuTLS both refuse, once shown OK or as a TLS error, and chains
// both accept, once shown broken or as a TLS error: each is judged as both clients judge
// it, and a chain error names the certificate at fault.
TEST_F(CertChainPathRulesInteropTest, ChainsAreJudgedAsOpenSslAndGnuTlsJudgeThem) {
  test::TFreshPki& p = FPki;
  // A malformed value (an INTEGER where the extension holds a SEQUENCE) for extensions
  // written by OID, a well-formed subjectDirectoryAttributes, and a second
  // subjectAltName written by OID beside the one written by name.
  p.AddExtensions(
      CaWithEku("ca_eku_client", "clientAuth") + CaWithEku("ca_eku_email_code", "emailProtection, codeSigning") +
      CaWithEku("ca_eku_ocsp", "OCSPSigning") + CaWithEku("ca_eku_unknown", "1.3.6.1.4.1.55555.3.1") +
      CaWithEku("ca_eku_any_critical", "critical, anyExtendedKeyUsage") +
      CaWithEku("ca_eku_server", "serverAuth, clientAuth") +
      test::TFreshPki::Leaf("leaf_ip_only", "serverAuth", "digitalSignature", "IP:127.0.0.1") +
      test::TFreshPki::Leaf("leaf_no_names", "serverAuth", "digitalSignature", "") +
      test::TFreshPki::Leaf("leaf_email_only", "serverAuth", "digitalSignature", "email:ops@example.test") +
      "[ca_nc_dns]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
      "nameConstraints = critical, permitted;DNS:allowed.test, permitted;IP:127.0.0.0/255.0.0.0\n"
      "[ca_nc_empty]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\nnameConstraints = critical, DER:3000\n" +
      LeafWith("leaf_nc", "nameConstraints = critical, permitted;DNS:localhost") +
      LeafWith("leaf_bad_aia", "authorityInfoAccess = ASN1:INTEGER:1") +
      LeafWith("leaf_bad_policies", "certificatePolicies = ASN1:INTEGER:1") +
      LeafWith("leaf_bad_freshest", "2.5.29.46 = ASN1:INTEGER:1") +
      LeafWith("leaf_bad_sia", "subjectInfoAccess = ASN1:INTEGER:1") +
      LeafWith("leaf_bad_sct", "1.3.6.1.4.1.11129.2.4.2 = ASN1:INTEGER:1") +
      "[ca_bad_mappings]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\npolicyMappings = ASN1:INTEGER:1\n"
      "[ca_bad_aia]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\nauthorityInfoAccess = ASN1:INTEGER:1\n" +
      LeafWith("leaf_sda", "subjectDirectoryAttributes = ASN1:SEQUENCE:sda\n[sda]\nbirth = SEQUENCE:sda_birth\n"
                           "[sda_birth]\ntype = OID:1.3.6.1.5.5.7.9.1\nvalues = SET:sda_values\n"
                           "[sda_values]\nvalue = GENTIME:19700101000000Z") +
      "[leaf_bad_ku]\nbasicConstraints = CA:FALSE\nkeyUsage = ASN1:INTEGER:1\nextendedKeyUsage = serverAuth\n"
      "subjectAltName = DNS:localhost\nauthorityKeyIdentifier = keyid\n"
      "[ca_bad_ski]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = ASN1:INTEGER:1\nauthorityKeyIdentifier = keyid\n"
      "[leaf_no_aki]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
      "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\n" +
      CaWithEku("ca_eku_any", "anyExtendedKeyUsage") +
      CaWithEku("ca_eku_client_any", "clientAuth, anyExtendedKeyUsage") + CaWithEku("ca_eku_sgc", "nsSGC, msSGC") +
      CaWithEku("ca_eku_ms_sgc", "msSGC") +
      "[ca_nc_email]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
      "nameConstraints = critical, permitted;email:.example.test\n"
      "[ca_nc_uri]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
      "nameConstraints = critical, permitted;URI:.example.test\n" +
      test::TFreshPki::Leaf("leaf_fqdn", "serverAuth", "digitalSignature", "DNS:localhost."));

  // Intermediates that are not for TLS servers by their extended key usage.
  for (const char* eku :
       {"client", "email_code", "ocsp", "unknown", "any_critical", "server", "any", "client_any", "sgc", "ms_sgc"}) {
    const std::string name = std::string("inter-eku-") + eku;
    p.Make(name, "/O=Orvanta Verdict/CN=Verdict CA eku " + std::string(eku), "root", std::string("ca_eku_") + eku);
    p.Make("leaf-" + name, "/CN=localhost", name, "leaf");
  }
  // Trust anchors outside their validity, each with an intermediate and a leaf below it.
  struct TAnchor {
    const char* Name;
    const char* From;
    const char* To;
  };
  const TAnchor anchors[] = {{"expired", "20100101000000Z", "20200101000000Z"},
                             {"future", "20900101000000Z", "20990101000000Z"},
                             {"inverted", "20300101000000Z", "20200101000000Z"}};
  std::vector<std::string> roots = {"root"};
  for (const TAnchor& a : anchors) {
    const std::string root = std::string("root-") + a.Name, inter = std::string("inter-under-") + a.Name;
    p.Make(root, "/O=Orvanta Verdict/CN=Verdict Root " + std::string(a.Name), "self", "root", a.From, a.To);
    p.Make(inter, "/O=Orvanta Verdict/CN=Verdict CA under " + std::string(a.Name), root, "ca");
    p.Make("leaf-" + inter, "/CN=localhost", inter, "leaf");
    roots.push_back(root);
  }
  // An RSASSA-PSS intermediate whose key allows SHA-256 with a salt of 32 octets or more,
  // and leaves signed with its key (through a plain-RSA copy) in other ways.
  (void)test::RunCommand("openssl genpkey -quiet -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 "
                         "-pkeyopt rsa_pss_keygen_md:sha256 -pkeyopt rsa_pss_keygen_mgf1_md:sha256 "
                         "-pkeyopt rsa_pss_keygen_saltlen:32 -out " + p.Path("pss.key"));
  PlainRsaCopy(p, "pss", "pss-plain");
  p.Make("inter-pss", "/O=Orvanta Verdict/CN=Verdict PSS CA", "root", "ca", kFrom, kTo, "sha256", "pss");
  p.Make("inter-pss-signer", "/O=Orvanta Verdict/CN=Verdict PSS CA", "root", "ca", kFrom, kTo, "sha256", "pss-plain");
  const std::string pss = "sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha256 -sigopt rsa_pss_saltlen:";
  p.Make("leaf-pss-pkcs1", "/CN=localhost", "inter-pss-signer", "leaf");
  p.Make("leaf-pss-sha384", "/CN=localhost", "inter-pss-signer", "leaf", kFrom, kTo,
         "sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha256 -sigopt rsa_pss_saltlen:32");
  p.Make("leaf-pss-mgf-sha1", "/CN=localhost", "inter-pss-signer", "leaf", kFrom, kTo,
         "sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha1 -sigopt rsa_pss_saltlen:32");
  p.Make("leaf-pss-salt20", "/CN=localhost", "inter-pss-signer", "leaf", kFrom, kTo, pss + "20");
  // Names: an address in the common name only; a common name outside the intermediate's
  // permitted DNS names beside an address the intermediate permits; no name at all.
  p.Make("leaf-cn-ip", "/CN=127.0.0.1", "inter", "leaf_no_names");
  p.Make("inter-nc", "/O=Orvanta Verdict/CN=Verdict Constrained CA", "root", "ca_nc_dns");
  p.Make("leaf-nc-cn-outside", "/CN=outside.test", "inter-nc", "leaf_ip_only");
  p.Make("leaf-no-cn", "/O=Orvanta Verdict", "inter", "leaf_email_only");
  // Name constraints that constrain nothing.
  p.Make("inter-nc-empty", "/O=Orvanta Verdict/CN=Verdict Empty-Constraints CA", "root", "ca_nc_empty");
  p.Make("leaf-nc-empty", "/CN=localhost", "inter-nc-empty", "leaf");
  p.Make("leaf-nc", "/CN=localhost", "inter", "leaf_nc");
  // Extensions that cannot be read, or appear twice.
  // Certificate names as the sections' with dashes.
  const auto dashed = [](std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
  };
  for (const char* ext : {"bad_aia", "bad_policies", "bad_freshest", "bad_sia", "bad_sct", "sda", "bad_ku"})
    p.Make(dashed(std::string("leaf-") + ext), "/CN=localhost", "inter", std::string("leaf_") + ext);
  for (const char* ext : {"bad_mappings", "bad_aia", "bad_ski"}) {
    const std::string name = dashed(std::string("inter-") + ext);
    p.Make(name, "/O=Orvanta Verdict/CN=Verdict CA " + name, "root", std::string("ca_") + ext);
    // The malformed key identifier gives none for the leaf's authority key identifier.
    p.Make("leaf-" + name, "/CN=localhost", name, name == "inter-bad-ski" ? "leaf_no_aki" : "leaf");
  }
  // Ed448 keys, on the root and on the intermediate.
  for (const char* k : {"ed448-root", "ed448-inter"})
    (void)test::RunCommand("openssl genpkey -algorithm ED448 -out " + p.Path(std::string(k) + ".key"));
  p.Make("root-ed448", "/O=Orvanta Verdict/CN=Verdict Ed448 Root", "self", "root", kFrom, kTo, "default",
         "ed448-root");
  p.Make("inter-under-ed448", "/O=Orvanta Verdict/CN=Verdict CA under Ed448", "root-ed448", "ca", kFrom, kTo,
         "default");
  p.Make("leaf-inter-under-ed448", "/CN=localhost", "inter-under-ed448", "leaf");
  p.Make("inter-ed448", "/O=Orvanta Verdict/CN=Verdict Ed448 CA", "root", "ca", kFrom, kTo, "sha256", "ed448-inter");
  p.Make("leaf-inter-ed448", "/CN=localhost", "inter-ed448", "leaf", kFrom, kTo, "default");
  roots.push_back("root-ed448");
  // Extensions present twice, which the configuration syntax cannot write: made with
  // libcrypto under a root of its own in the same folder.
  test::TLibcryptoPki lp(FTemp.Path());
  lp.Make("lc-root", test::TCertSpec().Named("Verdict Libcrypto Root").AsCA());
  const std::string host = "localhost";
  const std::vector<uint8_t> san = test::Der(0x30, test::Der(0x82, std::vector<uint8_t>(host.begin(), host.end())));
  const test::TRawExtension unknown{"1.3.6.1.4.1.55555.9.1", {0x05, 0x00}};
  lp.Make("leaf-two-sans", test::TCertSpec().IssuedBy("lc-root").With({"2.5.29.17", san}).With({"2.5.29.17", san}));
  lp.Make("leaf-two-unknown", test::TCertSpec().IssuedBy("lc-root").With(unknown).With(unknown));
  for (const char* leaf : {"leaf-two-sans", "leaf-two-unknown"})
    std::ofstream(FTemp.Path() / (std::string(leaf) + ".keyname")) << leaf;
  roots.push_back("lc-root");
  // Extensions in certificates of version 1 and 2, and a root of version 1 without any.
  lp.Make("leaf-v1", test::TCertSpec().IssuedBy("lc-root").OfVersion(X509_VERSION_1));
  lp.Make("inter-v2", test::TCertSpec().Named("Verdict V2 CA").IssuedBy("lc-root").AsCA().OfVersion(X509_VERSION_2));
  lp.Make("leaf-inter-v2", test::TCertSpec().IssuedBy("inter-v2"));
  lp.Make("root-v1", test::TCertSpec().Named("Verdict V1 Root").OfVersion(X509_VERSION_1).WithoutExtensions());
  lp.Make("inter-under-v1", test::TCertSpec().Named("Verdict CA under V1").IssuedBy("root-v1").AsCA());
  lp.Make("leaf-inter-under-v1", test::TCertSpec().IssuedBy("inter-under-v1"));
  for (const char* leaf : {"leaf-v1", "leaf-inter-v2", "leaf-inter-under-v1"})
    std::ofstream(FTemp.Path() / (std::string(leaf) + ".keyname")) << leaf;
  roots.push_back("root-v1");
  // Names: a subject's e-mail address beside a DNS name, URIs under a URI constraint, a
  // name written fully qualified.
  p.Make("inter-nc-email", "/O=Orvanta Verdict/CN=Verdict E-mail Constrained CA", "root", "ca_nc_email");
  p.Make("leaf-email-outside", "/CN=localhost/emailAddress=ops@outside.test", "inter-nc-email", "leaf");
  p.Make("inter-nc-uri", "/O=Orvanta Verdict/CN=Verdict URI Constrained CA", "root", "ca_nc_uri");
  const std::pair<const char*, const char*> uris[] = {
      {"inside", "https://status@www.example.test:8443/now"},
      {"fragment", "https://WWW.EXAMPLE.TEST#now"},
      {"apex", "https://example.test/now"},
      {"userinfo", "https://www.example.test@elsewhere.test/"},
      {"no_host", "urn:example:now"},
      {"address", "https://127.0.0.1/now"},
  };
  for (const auto& [name, uri] : uris) {
    const std::string section = std::string("leaf_uri_") + name;
    p.AddExtensions(
        test::TFreshPki::Leaf(section, "serverAuth", "digitalSignature", std::string("DNS:localhost, URI:") + uri));
    p.Make(dashed(section), "/CN=localhost", "inter-nc-uri", section);
  }
  p.Make("leaf-fqdn", "/CN=localhost", "inter", "leaf_fqdn");
  // A leaf whose RSASSA-PSS signature algorithm lacks its parameters (signed again with
  // the ones its absence would stand for), and an intermediate whose key is no point of
  // its curve (signed again by the root).
  p.Make("inter-rsa", "/O=Orvanta Verdict/CN=Verdict RSA CA", "root", "ca", kFrom, kTo, "sha256", "", true);
  p.Make("leaf-pss-source", "/CN=localhost", "inter-rsa", "leaf", kFrom, kTo, pss + "32");
  const auto signatureField = [](const std::vector<std::vector<uint8_t>>& fields) -> size_t {
    return fields.at(0).at(0) == 0xa0 ? 2 : 1;  // after the version, when it is written
  };
  MadeAgain(p, "leaf-pss-source", "leaf-pss-no-params", "inter-rsa",
            "-sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_mgf1_md:sha1 -sigopt rsa_pss_saltlen:20",
            [&](std::vector<std::vector<uint8_t>>& fields) {
              std::vector<uint8_t>& algorithm = fields[signatureField(fields)];
              algorithm = test::Der(0x30, DerElements(DerContent(algorithm)).at(0));
              return algorithm;
            });
  p.Make("leaf-inter-bad-key", "/CN=localhost", "inter", "leaf");
  MadeAgain(p, "inter", "inter-bad-key", "root", "-sha256", [&](std::vector<std::vector<uint8_t>>& fields) {
    const size_t signature = signatureField(fields);
    std::vector<uint8_t>& key = fields.at(signature + 4);
    const std::vector<std::vector<uint8_t>> parts = DerElements(DerContent(key));
    std::vector<uint8_t> point = DerContent(parts.at(1));
    point.back() ^= 1;
    key = test::Der(0x30, Joined({parts.at(0), test::Der(0x03, point)}));
    return fields[signature];
  });
  // Versions written as other INTEGERs in certificates of version 3 with extensions: a
  // negative one of one octet on a leaf and of two on an intermediate (signed again by the
  // root), and 3, a number above version 3's.
  const auto versioned = [&](std::vector<uint8_t> number) {
    return [&, number](std::vector<std::vector<uint8_t>>& fields) {
      fields.at(0) = test::Der(0xa0, test::Der(0x02, number));
      return fields[signatureField(fields)];
    };
  };
  p.Make("leaf-version-source", "/CN=localhost", "inter", "leaf");
  MadeAgain(p, "leaf-version-source", "leaf-version-minus-1", "inter", "-sha256", versioned({0xff}));
  MadeAgain(p, "leaf-version-source", "leaf-version-value-3", "inter", "-sha256", versioned({0x03}));
  p.Make("leaf-inter-version-minus-256", "/CN=localhost", "inter", "leaf");
  MadeAgain(p, "inter", "inter-version-minus-256", "root", "-sha256", versioned({0xff, 0x00}));
  // Versions written with redundant leading octets, which no client reads: on a leaf, an
  // intermediate and a trust anchor of their own with extensions, and on leaves without
  // extensions (0, that is version 1, and -1); and 2, version 3, written as DER writes it.
  MadeAgain(p, "leaf-version-source", "leaf-version-padded", "inter", "-sha256", versioned({0x00, 0x02}));
  MadeAgain(p, "leaf-version-source", "leaf-version-minimal", "inter", "-sha256", versioned({0x02}));
  p.Make("leaf-inter-version-padded", "/CN=localhost", "inter", "leaf");
  MadeAgain(p, "inter", "inter-version-padded", "root", "-sha256", versioned({0x00, 0x00, 0x02}));
  p.Make("root-padded", "/O=Orvanta Verdict/CN=Verdict Root padded", "self", "root");
  p.Make("inter-under-padded", "/O=Orvanta Verdict/CN=Verdict CA under padded", "root-padded", "ca");
  p.Make("leaf-inter-under-padded", "/CN=localhost", "inter-under-padded", "leaf");
  MadeAgain(p, "root-padded", "root-version-padded", "root-padded", "-sha256",
            versioned({0x00, 0x00, 0x00, 0x00, 0x02}));
  // Clients cannot read a store that holds it: the anchor is the only root of its own.
  p.Bundle("roots-version-padded.pem", {"root-version-padded"});
  const auto bare = [&](std::vector<uint8_t> number) {
    return [&, number](std::vector<std::vector<uint8_t>>& fields) {
      fields.at(0) = test::Der(0xa0, test::Der(0x02, number));
      if (fields.back().at(0) == 0xa3) fields.pop_back();  // the extensions
      return fields[signatureField(fields)];
    };
  };
  MadeAgain(p, "leaf-version-source", "leaf-bare-version-padded-1", "inter", "-sha256", bare({0x00, 0x00}));
  MadeAgain(p, "leaf-version-source", "leaf-bare-version-padded-minus-1", "inter", "-sha256", bare({0xff, 0xff}));
  MadeAgain(p, "leaf-version-source", "leaf-bare-version-minus-1", "inter", "-sha256", bare({0xff}));
  // Trailer fields of a leaf's RSASSA-PSS parameters: 2 and -1, which no client verifies,
  // and 1, the only one, written out; and the RSASSA-PSS key of an intermediate (signed
  // again by the root) that writes 1 out while its signatures leave it out.
  const std::string pssSign = "-" + pss + "32";
  // An RSASSA-PSS algorithm identifier with parameter in place of the one of its tag, or
  // after the others.
  const auto withParameter = [](const std::vector<uint8_t>& algorithm, const std::vector<uint8_t>& parameter) {
    const std::vector<std::vector<uint8_t>> parts = DerElements(DerContent(algorithm));
    std::vector<std::vector<uint8_t>> parameters = DerElements(DerContent(parts.at(1)));
    const auto same = std::find_if(parameters.begin(), parameters.end(),
                                   [&](const std::vector<uint8_t>& p) { return p.at(0) == parameter.at(0); });
    if (same != parameters.end())
      *same = parameter;
    else
      parameters.push_back(parameter);
    return test::Der(0x30, Joined({parts.at(0), test::Der(0x30, Joined(parameters))}));
  };
  const auto trailer = [](std::vector<uint8_t> number) { return test::Der(0xa3, test::Der(0x02, number)); };
  // With them, a salt length of 32 written in five octets with redundant leading octets,
  // which no client reads.
  for (const auto& [name, parameter] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"trailer-2", trailer({0x02})},
           {"trailer-minus-1", trailer({0xff})},
           {"trailer-1", trailer({0x01})},
           {"salt-padded5", test::Der(0xa2, test::Der(0x02, {0, 0, 0, 0, 32}))}}) {
    MadeAgain(p, "leaf-pss-source", "leaf-pss-" + name, "inter-rsa", pssSign,
              [&](std::vector<std::vector<uint8_t>>& fields) {
                std::vector<uint8_t>& algorithm = fields[signatureField(fields)];
                algorithm = withParameter(algorithm, parameter);
                return algorithm;
              });
  }
  MadeAgain(p, "inter-pss", "inter-pss-key-trailer-1", "root", "-sha256",
            [&](std::vector<std::vector<uint8_t>>& fields) {
              const size_t signature = signatureField(fields);
              std::vector<uint8_t>& key = fields.at(signature + 4);
              std::vector<std::vector<uint8_t>> parts = DerElements(DerContent(key));
              parts.at(0) = withParameter(parts.at(0), trailer({0x01}));
              key = test::Der(0x30, Joined(parts));
              return fields[signature];
            });
  p.Make("leaf-pss-under-key-trailer-1", "/CN=localhost", "inter-pss-signer", "leaf", kFrom, kTo, pss + "32");
  // Path lengths read as machine numbers: 1 written in five octets with redundant leading
  // octets, which no client reads; 2^32 + 1 written as DER writes it and 1 padded to four
  // octets, which one client of two reads.
  for (const auto& [name, number] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"padded5", {0, 0, 0, 0, 1}}, {"long", {1, 0, 0, 0, 1}}, {"padded4", {0, 0, 0, 1}}}) {
    const std::vector<uint8_t> value = test::Der(0x30, Joined({test::Der(0x01, {0xff}), test::Der(0x02, number)}));
    p.AddExtensions("[ca_pathlen_" + name +
                    "]\nbasicConstraints = critical, DER:" + BytesToHex(value.data(), value.size()) +
                    "\nkeyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\n"
                    "authorityKeyIdentifier = keyid\n");
    p.Make("inter-pathlen-" + name, "/O=Orvanta Verdict/CN=Verdict CA pathlen " + name, "root", "ca_pathlen_" + name);
    p.Make("leaf-inter-pathlen-" + name, "/CN=localhost", "inter-pathlen-" + name, "leaf");
  }
  // BIT STRINGs of more than 7 unused bits, which no client reads: a leaf's key and an
  // intermediate's signature; and signatures that leave a bit unused: a leaf's, which no
  // client verifies, and the one of a trust anchor of its own, which the check does not
  // look at.
  MadeAgain(p, "leaf-version-source", "leaf-key-bits-8", "inter", "-sha256",
            [&](std::vector<std::vector<uint8_t>>& fields) {
              const size_t signature = signatureField(fields);
              std::vector<uint8_t>& key = fields.at(signature + 4);
              std::vector<std::vector<uint8_t>> parts = DerElements(DerContent(key));
              std::vector<uint8_t> bits = DerContent(parts.at(1));
              bits.at(0) = 8;
              parts.at(1) = test::Der(0x03, bits);
              key = test::Der(0x30, Joined(parts));
              return fields[signature];
            });
  const auto unusedInSignature = [&](const std::string& name, uint8_t unused) {
    std::vector<std::vector<uint8_t>> parts = DerElements(DerContent(test::PemDer(p.Path(name + ".pem"))));
    std::vector<uint8_t> bits = DerContent(parts.at(2));
    bits.at(0) = unused;
    parts.at(2) = test::Der(0x03, bits);
    test::WritePem(p.Path(name + ".pem"), test::Der(0x30, Joined(parts)));
  };
  p.Make("leaf-signature-bits-1", "/CN=localhost", "inter", "leaf");
  unusedInSignature("leaf-signature-bits-1", 1);
  p.Make("inter-signature-bits-8", "/O=Orvanta Verdict/CN=Verdict CA signature bits", "root", "ca");
  p.Make("leaf-inter-signature-bits-8", "/CN=localhost", "inter-signature-bits-8", "leaf");
  unusedInSignature("inter-signature-bits-8", 8);
  p.Make("root-signature-bits-1", "/O=Orvanta Verdict/CN=Verdict Root signature bits", "self", "root");
  p.Make("inter-under-signature-bits-1", "/O=Orvanta Verdict/CN=Verdict CA under signature bits",
         "root-signature-bits-1", "ca");
  p.Make("leaf-inter-under-signature-bits-1", "/CN=localhost", "inter-under-signature-bits-1", "leaf");
  unusedInSignature("root-signature-bits-1", 1);
  p.Bundle("roots-signature-bits-1.pem", {"root-signature-bits-1"});
  // Leaves holding more than their structure defines, which no client reads: an element
  // after the extensions, one between the key and the extensions (where the reader stops,
  // leaving the extensions unread), and one after an extension's value; a leaf whose
  // signature algorithm's object identifier has a redundant octet; and a leaf whose
  // validity is written with an indefinite length, which one client reads.
  using TFields = std::vector<std::vector<uint8_t>>;
  const std::vector<uint8_t> stray = test::Der(0x02, {0x01});
  MadeAgain(p, "leaf-version-source", "leaf-stray-after-extensions", "inter", "-sha256", [&](TFields& fields) {
    fields.push_back(stray);
    return fields[signatureField(fields)];
  });
  MadeAgain(p, "leaf-version-source", "leaf-stray-before-extensions", "inter", "-sha256", [&](TFields& fields) {
    fields.insert(fields.end() - 1, stray);
    return fields[signatureField(fields)];
  });
  MadeAgain(p, "leaf-version-source", "leaf-stray-in-extension", "inter", "-sha256", [&](TFields& fields) {
    TFields extensions = DerElements(DerContent(DerContent(fields.back())));
    extensions.at(0) = test::Der(0x30, Joined({DerContent(extensions.at(0)), stray}));
    fields.back() = test::Der(0xa3, test::Der(0x30, Joined(extensions)));
    return fields[signatureField(fields)];
  });
  MadeAgain(p, "leaf-version-source", "leaf-algorithm-oid-padded", "inter", "-sha256", [&](TFields& fields) {
    std::vector<uint8_t>& algorithm = fields[signatureField(fields)];
    std::vector<uint8_t> oid = DerContent(DerElements(DerContent(algorithm)).at(0));
    oid.insert(oid.begin() + 1, 0x80);
    algorithm = test::Der(0x30, test::Der(0x06, oid));
    return algorithm;
  });
  MadeAgain(p, "leaf-version-source", "leaf-validity-indefinite", "inter", "-sha256", [&](TFields& fields) {
    std::vector<uint8_t>& validity = fields.at(signatureField(fields) + 2);
    const std::vector<uint8_t> content = DerContent(validity);
    validity = {0x30, 0x80};
    validity.insert(validity.end(), content.begin(), content.end());
    validity.insert(validity.end(), {0x00, 0x00});
    return fields[signatureField(fields)];
  });
  // A leaf whose extensions' explicit tag is written with an indefinite length, which one
  // client reads.
  MadeAgain(p, "leaf-version-source", "leaf-extensions-indefinite", "inter", "-sha256", [&](TFields& fields) {
    const std::vector<uint8_t> content = DerContent(fields.back());
    fields.back() = {0xa3, 0x80};
    fields.back().insert(fields.back().end(), content.begin(), content.end());
    fields.back().insert(fields.back().end(), {0x00, 0x00});
    return fields[signatureField(fields)];
  });
  // Values the verdict rests on written beyond their structure, which both clients refuse,
  // beside the same values as DER writes them: RSASSA-PSS parameters of a leaf's signature
  // with an element after the salt length or a hash OID with a redundant octet, those of an
  // intermediate's key with an element after the mask generation function's hash or a salt
  // length in five octets; an extended key usage with a padded OID (serverAuth, or
  // clientAuth beside it) on a leaf or an intermediate; an element after cA in an
  // intermediate's basic constraints; a padded registeredID among a leaf's names.
  const auto hex = [](const std::vector<uint8_t>& bytes) { return "DER:" + BytesToHex(bytes.data(), bytes.size()); };
  const auto oid = [](const char* dotted) { return test::OidDer(dotted); };
  const auto padded = [](const char* dotted) { return test::PaddedOidDer(dotted); };
  const char* kServerAuth = "1.3.6.1.5.5.7.3.1";
  const char* kClientAuth = "1.3.6.1.5.5.7.3.2";
  const char* kRegistered = "1.3.6.1.4.1.55555.4.1";
  const std::vector<uint8_t> caTrue = test::Der(0x01, {0xff}), null = test::Der(0x05, {});
  const std::string localhostName(host);
  const std::vector<uint8_t> dnsLocalhost =
      test::Der(0x82, std::vector<uint8_t>(localhostName.begin(), localhostName.end()));
  // A registeredID name: the OID's content under the context tag [8].
  const auto registeredId = [](const std::vector<uint8_t>& oidDer) {
    return test::Der(0x88, std::vector<uint8_t>(oidDer.begin() + 2, oidDer.end()));
  };
  p.AddExtensions(
      test::TFreshPki::Leaf("leaf_eku_padded", hex(test::Der(0x30, padded(kServerAuth))), "digitalSignature") +
      test::TFreshPki::Leaf("leaf_eku_client_padded",
                            hex(test::Der(0x30, Joined({oid(kServerAuth), padded(kClientAuth)}))), "digitalSignature") +
      test::TFreshPki::Leaf("leaf_eku_der", hex(test::Der(0x30, Joined({oid(kServerAuth), oid(kClientAuth)}))),
                            "digitalSignature") +
      CaWithEku("ca_eku_padded", hex(test::Der(0x30, padded(kServerAuth)))) +
      CaWithEku("ca_eku_der", hex(test::Der(0x30, oid(kServerAuth)))) +
      "[ca_bc_after_ca]\nbasicConstraints = critical, " + hex(test::Der(0x30, Joined({caTrue, null}))) +
      "\nkeyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
      "[ca_bc_der]\nbasicConstraints = critical, " +
      hex(test::Der(0x30, caTrue)) +
      "\nkeyUsage = critical, keyCertSign, cRLSign\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n" +
      test::TFreshPki::Leaf("leaf_san_padded", "serverAuth", "digitalSignature",
                            hex(test::Der(0x30, Joined({dnsLocalhost, registeredId(padded(kRegistered))})))) +
      test::TFreshPki::Leaf("leaf_san_der", "serverAuth", "digitalSignature",
                            hex(test::Der(0x30, Joined({dnsLocalhost, registeredId(oid(kRegistered))})))));
  for (const char* name : {"eku_padded", "eku_client_padded", "eku_der", "san_padded", "san_der"})
    p.Make(dashed(std::string("leaf-") + name), "/CN=localhost", "inter", std::string("leaf_") + name);
  for (const char* name : {"eku_padded", "eku_der", "bc_after_ca", "bc_der"}) {
    const std::string inter = dashed(std::string("inter-") + name);
    p.Make(inter, "/O=Orvanta Verdict/CN=Verdict CA " + dashed(name), "root", std::string("ca_") + name);
    p.Make("leaf-" + inter, "/CN=localhost", inter, "leaf");
  }
  // The PSS parameters' element of tag [tag] (an algorithm identifier) with what edit makes
  // of its elements.
  const auto pssElement = [](const std::vector<uint8_t>& algorithm, uint8_t tag, auto&& edit) {
    const std::vector<std::vector<uint8_t>> parameters =
        DerElements(DerContent(DerElements(DerContent(algorithm)).at(1)));
    const auto found = std::find_if(parameters.begin(), parameters.end(),
                                    [&](const std::vector<uint8_t>& e) { return e.at(0) == tag; });
    if (found == parameters.end()) throw std::runtime_error("no PSS parameter of that tag");
    std::vector<std::vector<uint8_t>> elements = DerElements(DerContent(DerContent(*found)));
    edit(elements);
    return test::Der(tag, test::Der(0x30, Joined(elements)));
  };
  using TElements = std::vector<std::vector<uint8_t>>;
  const std::vector<std::pair<std::string, std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>>>
      signatureParameters = {
          {"after-salt",
           [&](const std::vector<uint8_t>& a) { return withParameter(a, test::Der(0xa4, test::Der(0x02, {0x01}))); }},
          {"hash-padded",
           [&](const std::vector<uint8_t>& a) {
             return withParameter(
                 a, pssElement(a, 0xa0, [&](TElements& e) { e.at(0) = padded("2.16.840.1.101.3.4.2.1"); }));
           }},
          {"again", [](const std::vector<uint8_t>& a) { return a; }},
      };
  for (const auto& [name, change] : signatureParameters) {
    MadeAgain(p, "leaf-pss-source", "leaf-pss-" + name, "inter-rsa", pssSign, [&](TFields& fields) {
      std::vector<uint8_t>& algorithm = fields[signatureField(fields)];
      algorithm = change(algorithm);
      return algorithm;
    });
  }
  const std::vector<std::pair<std::string, std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>>>
      keyParameters = {
          {"mgf-extra",
           [&](const std::vector<uint8_t>& a) {
             return withParameter(a, pssElement(a, 0xa1, [&](TElements& e) { e.push_back(test::Der(0x02, {0x01})); }));
           }},
          {"salt-padded5",
           [&](const std::vector<uint8_t>& a) {
             return withParameter(a, test::Der(0xa2, test::Der(0x02, {0, 0, 0, 0, 32})));
           }},
          {"again", [](const std::vector<uint8_t>& a) { return a; }},
      };
  for (const auto& [name, change] : keyParameters) {
    MadeAgain(p, "inter-pss", "inter-pss-key-" + name, "root", "-sha256", [&](TFields& fields) {
      const size_t signature = signatureField(fields);
      std::vector<uint8_t>& key = fields.at(signature + 4);
      TFields parts = DerElements(DerContent(key));
      parts.at(0) = change(parts.at(0));
      key = test::Der(0x30, Joined(parts));
      return fields[signature];
    });
  }
  // Extension values the clients split on or both read, whose verdict stays: a policy OID
  // written with a redundant octet and a policy with an element after its identifier (all
  // read them), an authority key identifier with an element after the key identifier
  // (openssl refuses it, GnuTLS reads it); and name constraints with an element after the
  // permitted subtrees, which both refuse and the check already refused.
  p.AddExtensions(
      LeafWith("leaf_policy_padded",
               "certificatePolicies = " + hex(test::Der(0x30, test::Der(0x30, padded("2.23.140.1.2.1"))))) +
      LeafWith("leaf_policy_extra", "certificatePolicies = " +
                                        hex(test::Der(0x30, test::Der(0x30, Joined({oid("2.23.140.1.2.1"), null}))))) +
      "[leaf_aki_extra]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
      "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\nauthorityKeyIdentifier = " +
      hex(test::Der(0x30, Joined({test::Der(0x80, SubjectKeyId(test::PemDer(p.Path("inter.pem")))), null}))) +
      "\n[ca_nc_extra]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
      "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\nnameConstraints = critical, " +
      hex(test::Der(0x30, Joined({test::Der(0xa0, test::Der(0x30, dnsLocalhost)), test::Der(0x82, {'x'})}))) + "\n");
  for (const char* name : {"policy_padded", "policy_extra", "aki_extra"})
    p.Make(dashed(std::string("leaf-") + name), "/CN=localhost", "inter", std::string("leaf_") + name);
  p.Make("inter-nc-extra", "/O=Orvanta Verdict/CN=Verdict CA nc extra", "root", "ca_nc_extra");
  p.Make("leaf-inter-nc-extra", "/CN=localhost", "inter-nc-extra", "leaf");
  // Names whose content the structure leaves open, under an explicit tag that holds one
  // element: an otherName whose value holds two elements, none, or is written primitive,
  // and an ediPartyName with an element after its partyName, on a leaf (beside its
  // dNSName) and on an intermediate; beside them an otherName and an ediPartyName as DER
  // writes them. And a leaf whose only name for the host lies inside a directoryName's tag,
  // after the name that tag holds.
  const std::vector<uint8_t> utf8 = test::Der(0x0c, {'v', 'a', 'l', 'u', 'e'});
  const auto otherName = [&](const std::vector<uint8_t>& value) {
    return test::Der(0xa0, Joined({oid("1.3.6.1.4.1.55555.4.2"), value}));
  };
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> openNames = {
      {"other-two", otherName(test::Der(0xa0, Joined({utf8, utf8})))},
      {"other-none", otherName(test::Der(0xa0, {}))},
      {"other-primitive", otherName(test::Der(0x80, DerContent(utf8)))},
      {"edi-after-party", test::Der(0xa5, Joined({test::Der(0xa1, utf8), utf8}))},
      {"other-der", otherName(test::Der(0xa0, utf8))},
      {"edi-der", test::Der(0xa5, test::Der(0xa1, utf8))},
  };
  for (const auto& [name, generalName] : openNames) {
    std::string section = name;
    std::replace(section.begin(), section.end(), '-', '_');
    p.AddExtensions(test::TFreshPki::Leaf("leaf_san_" + section, "serverAuth", "digitalSignature",
                                          hex(test::Der(0x30, Joined({dnsLocalhost, generalName})))) +
                    "[ca_san_" + section +
                    "]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
                    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\nsubjectAltName = " +
                    hex(test::Der(0x30, generalName)) + "\n");
    p.Make("leaf-san-" + name, "/CN=localhost", "inter", "leaf_san_" + section);
    p.Make("inter-san-" + name, "/O=Orvanta Verdict/CN=Verdict CA san-" + name, "root", "ca_san_" + section);
    p.Make("leaf-inter-san-" + name, "/CN=localhost", "inter-san-" + name, "leaf");
  }
  const std::vector<uint8_t> directoryName =
      test::Der(0x30, test::Der(0x31, test::Der(0x30, Joined({oid("2.5.4.3"), test::Der(0x0c, {'x'})}))));
  p.AddExtensions(test::TFreshPki::Leaf("leaf_dir_hiding_dns", "serverAuth", "digitalSignature",
                                        hex(test::Der(0x30, test::Der(0xa4, Joined({directoryName, dnsLocalhost}))))));
  p.Make("leaf-dir-hiding-dns", "/CN=localhost", "inter", "leaf_dir_hiding_dns");
  // The RSASSA-PSS key of an intermediate (signed again by the root) whose parameters are a
  // NULL, as an RSA key's are, and the same key without parameters, which bind nothing.
  for (const auto& [name, parameters] :
       std::vector<std::pair<std::string, std::vector<uint8_t>>>{{"null", null}, {"absent", {}}}) {
    MadeAgain(p, "inter-pss", "inter-pss-key-" + name, "root", "-sha256", [&](TFields& fields) {
      const size_t signature = signatureField(fields);
      std::vector<uint8_t>& key = fields.at(signature + 4);
      TFields parts = DerElements(DerContent(key));
      parts.at(0) = test::Der(0x30, Joined({DerElements(DerContent(parts.at(0))).at(0), parameters}));
      key = test::Der(0x30, Joined(parts));
      return fields[signature];
    });
  }
  // Certificate entries as the server sends them. A leaf expired and for another name whose
  // comment holds the PEM text of a valid leaf with the same key; an entry holding that
  // leaf's PEM text in place of its DER; a leaf or an intermediate followed by 05 00 in its
  // entry, and the intermediate after the leaf in the leaf's entry; and the certificates of
  // each as DER writes them. The leaves of TLS 1.2 hold RSA keys, for its RSA key exchange.
  p.Make("leaf-entry", "/CN=localhost", "inter", "leaf");
  p.Make("leaf-entry-rsa", "/CN=localhost", "inter", "leaf", kFrom, kTo, "sha256", "", true);
  const std::string leafPem = test::ReadFile(p.Path("leaf-entry.pem"));
  p.AddExtensions(test::TFreshPki::Leaf("leaf_pem_carrier", "serverAuth", "digitalSignature", "DNS:elsewhere.test") +
                  "nsComment = " + hex(test::Der(0x16, std::vector<uint8_t>(leafPem.begin(), leafPem.end()))) + "\n");
  p.Make("leaf-pem-carrier", "/CN=elsewhere.test", "inter", "leaf_pem_carrier", "20100101000000Z", "20200101000000Z",
         "sha256", "leaf-entry");
  // An entry whose bytes are bytes, under the key of the leaf it stands for.
  const auto entry = [&](const std::string& name, const std::vector<uint8_t>& bytes, const std::string& keyOf) {
    test::WritePem(p.Path(name + ".pem"), bytes);
    std::ofstream(p.Path(name + ".keyname")) << p.KeyOf(keyOf);
  };
  const auto derOf = [&](const std::string& name) { return test::PemDer(p.Path(name + ".pem")); };
  const std::vector<uint8_t> nullAfter = {0x05, 0x00};
  entry("leaf-as-pem-text", std::vector<uint8_t>(leafPem.begin(), leafPem.end()), "leaf-entry");
  entry("inter-null", Joined({derOf("inter"), nullAfter}), "inter");
  for (const std::string leaf : {"leaf-entry", "leaf-entry-rsa"}) {
    entry(leaf + "-null", Joined({derOf(leaf), nullAfter}), leaf);
    entry(leaf + "-second", Joined({derOf(leaf), derOf("inter")}), leaf);
  }
  // Lone self-signed leaves, which the check trusts as they stand and the clients as roots
  // of their store: one for TLS clients only, one for TLS servers.
  for (const char* purpose : {"client", "server"}) {
    const std::string section = std::string("self_") + purpose;
    p.AddExtensions("[" + section + "]\nextendedKeyUsage = " + purpose + "Auth\nsubjectAltName = DNS:localhost\n");
    p.Make(dashed(section), "/O=Orvanta Verdict self " + std::string(purpose) + "/CN=localhost", "self", section);
    roots.push_back(dashed(section));
  }
  p.Bundle("roots.pem", roots);

  using S = TCertStatus;
  const char* kPssNamed = "localhost\" has a signature the key of \"Verdict PSS CA\" does not verify";
  const char* kPssSignatureUnread =
      "localhost\" of the chain is malformed (its signature algorithm RSASSA-PSS has parameters that cannot be read)";
  const char* kPssKeyUnread = "Verdict PSS CA\" of the chain is malformed (its public key cannot be read)";
  const char* kLeafSanUnread =
      "localhost\" of the chain is malformed (its Subject Alternative Name extension cannot be read)";
  // The names of rows made in a loop, which the rows point into.
  struct TEntryRow {
    std::string Name, Leaf, Sent;
  };
  std::list<TEntryRow> entryRows;
  std::vector<test::TVerdictCase> cases = {
      // The intermediate's extended key usage.
      {"intermediate for TLS clients only",
       "leaf-inter-eku-client",
       {"inter-eku-client"},
       S::csChainError,
       "Verdict CA eku client",
       "agree"},
      {"intermediate for e-mail and code signing",
       "leaf-inter-eku-email_code",
       {"inter-eku-email_code"},
       S::csChainError,
       "Verdict CA eku email_code",
       "agree"},
      {"intermediate for OCSP signing",
       "leaf-inter-eku-ocsp",
       {"inter-eku-ocsp"},
       S::csChainError,
       "Verdict CA eku ocsp",
       "agree"},
      {"intermediate for an unknown purpose",
       "leaf-inter-eku-unknown",
       {"inter-eku-unknown"},
       S::csChainError,
       "Verdict CA eku unknown",
       "agree"},
      {"intermediate for any purpose, marked critical",
       "leaf-inter-eku-any_critical",
       {"inter-eku-any_critical"},
       S::csChainError,
       "Verdict CA eku any_critical",
       "agree"},
      // The trust anchor's own validity.
      {"expired trust anchor",
       "leaf-inter-under-expired",
       {"inter-under-expired"},
       S::csChainError,
       "Verdict Root expired\" of the chain is expired (since 2020-01-01",
       "agree"},
      {"trust anchor not yet valid",
       "leaf-inter-under-future",
       {"inter-under-future"},
       S::csChainError,
       "Verdict Root future\" of the chain is not yet valid (from 2090-01-01",
       "agree"},
      {"trust anchor whose notBefore is after its notAfter",
       "leaf-inter-under-inverted",
       {"inter-under-inverted"},
       S::csChainError,
       "Verdict Root inverted\" of the chain is never valid",
       "agree"},
      // An RSASSA-PSS key restricted to SHA-256, MGF1 with SHA-256 and a salt of 32 or more.
      {"PKCS#1 v1.5 signature under an RSASSA-PSS key",
       "leaf-pss-pkcs1",
       {"inter-pss"},
       S::csChainError,
       kPssNamed,
       "agree"},
      {"PSS signature with another hash than the key's",
       "leaf-pss-sha384",
       {"inter-pss"},
       S::csChainError,
       kPssNamed,
       "agree"},
      {"PSS signature with another mask hash than the key's",
       "leaf-pss-mgf-sha1",
       {"inter-pss"},
       S::csChainError,
       kPssNamed,
       "agree"},
      {"PSS signature with a shorter salt than the key's",
       "leaf-pss-salt20",
       {"inter-pss"},
       S::csChainError,
       kPssNamed,
       "agree"},
      // Names.
      {"address in the common name alone", "leaf-cn-ip", {"inter"}, S::csMismatch, "", "agree", "127.0.0.1"},
      {"common name outside the permitted DNS names, beside a permitted address",
       "leaf-nc-cn-outside",
       {"inter-nc"},
       S::csChainError,
       "outside.test\" is outside the name constraints",
       "agree",
       "127.0.0.1"},
      {"neither a common name nor a DNS or IP name", "leaf-no-cn", {"inter"}, S::csMismatch, "", "agree"},
      {"name constraints with neither subtree", "leaf-nc-empty", {"inter-nc-empty"}, S::csOK, "", "agree"},
      {"name constraints in a leaf", "leaf-nc", {"inter"}, S::csOK, "", "agree"},
      // Extensions that cannot be read: ignored where nothing depends on them.
      {"undecodable authorityInfoAccess in the leaf", "leaf-bad-aia", {"inter"}, S::csOK, "", "agree"},
      {"undecodable certificatePolicies in the leaf", "leaf-bad-policies", {"inter"}, S::csOK, "", "agree"},
      {"undecodable freshestCRL in the leaf", "leaf-bad-freshest", {"inter"}, S::csOK, "", "agree"},
      {"undecodable subjectInfoAccess in the leaf", "leaf-bad-sia", {"inter"}, S::csOK, "", "agree"},
      {"undecodable SCT list in the leaf", "leaf-bad-sct", {"inter"}, S::csOK, "", "agree"},
      {"undecodable policyMappings in the intermediate",
       "leaf-inter-bad-mappings",
       {"inter-bad-mappings"},
       S::csOK,
       "",
       "agree"},
      {"undecodable authorityInfoAccess in the intermediate",
       "leaf-inter-bad-aia",
       {"inter-bad-aia"},
       S::csOK,
       "",
       "agree"},
      {"subjectDirectoryAttributes", "leaf-sda", {"inter"}, S::csOK, "", "agree"},
      {"undecodable keyUsage in the leaf",
       "leaf-bad-ku",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its Key Usage extension cannot be read)",
       "agree",
       "localhost",
       kGnuTlsSkipsUnread},
      {"undecodable subjectKeyIdentifier in the intermediate",
       "leaf-inter-bad-ski",
       {"inter-bad-ski"},
       S::csChainError,
       "Verdict CA inter-bad-ski\" of the chain is malformed",
       "agree",
       "localhost",
       kGnuTlsSkipsUnread},
      {"subjectAltName twice",
       "leaf-two-sans",
       {},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds the Subject Alternative Name extension twice)",
       "agree"},
      {"an extension of no known purpose twice",
       "leaf-two-unknown",
       {},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds the 1.3.6.1.4.1.55555.9.1 extension twice)",
       "differs openssl looks for a second instance only among the extensions it knows; a certificate holds "
       "none twice",
       "localhost",
       "agree"},
      // Ed448, which the check does not support.
      {"root with an Ed448 key",
       "leaf-inter-under-ed448",
       {"inter-under-ed448"},
       S::csChainError,
       "Verdict CA under Ed448\" cannot be checked (its signature algorithm Ed448 is not supported)",
       kNoEd448},
      {"intermediate with an Ed448 key",
       "leaf-inter-ed448",
       {"inter-ed448"},
       S::csChainError,
       "Verdict Ed448 CA\" cannot be checked (its key algorithm Ed448 is not supported)",
       kNoEd448},
      // Purposes an intermediate's extended key usage names for TLS servers, or not.
      {"intermediate for any purpose",
       "leaf-inter-eku-any",
       {"inter-eku-any"},
       S::csChainError,
       "Verdict CA eku any\" is not for TLS servers",
       "agree"},
      {"intermediate for TLS clients and any purpose",
       "leaf-inter-eku-client_any",
       {"inter-eku-client_any"},
       S::csChainError,
       "Verdict CA eku client_any\" is not for TLS servers",
       "agree"},
      {"intermediate for Netscape's and Microsoft's Server Gated Crypto",
       "leaf-inter-eku-sgc",
       {"inter-eku-sgc"},
       S::csOK,
       "",
       "agree"},
      {"intermediate for Microsoft's Server Gated Crypto alone",
       "leaf-inter-eku-ms_sgc",
       {"inter-eku-ms_sgc"},
       S::csChainError,
       "Verdict CA eku ms_sgc\" is not for TLS servers",
       "differs openssl counts Microsoft's Server Gated Crypto purpose alone as a TLS server's; GnuTLS does not, and "
       "the check keeps its verdict where the two disagree",
       "localhost",
       "agree"},
      // Versions.
      {"leaf of version 1 with extensions",
       "leaf-v1",
       {},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds extensions although it is of version 1)",
       "agree"},
      {"intermediate of version 2 with extensions",
       "leaf-inter-v2",
       {"inter-v2"},
       S::csChainError,
       "Verdict V2 CA\" of the chain is malformed (it holds extensions although it is of version 2)",
       "agree"},
      {"root of version 1 without extensions",
       "leaf-inter-under-v1",
       {"inter-under-v1"},
       S::csChainError,
       "",
       "agree",
       "localhost",
       "differs GnuTLS trusts a root of version 1, which has no basic constraints to make it a CA; openssl "
       "-x509_strict takes it for no CA, and the check keeps its verdict where the two disagree"},
      // Names under name constraints, and a name written fully qualified.
      {"subject e-mail address outside the permitted e-mail names, beside a DNS name",
       "leaf-email-outside",
       {"inter-nc-email"},
       S::csChainError,
       "localhost\" is outside the name constraints",
       "agree"},
      {"URI with user and port whose host lies below the permitted URI domain",
       "leaf-uri-inside",
       {"inter-nc-uri"},
       S::csOK,
       "",
       "agree"},
      {"URI whose host, in capitals before a fragment, lies below the permitted domain",
       "leaf-uri-fragment",
       {"inter-nc-uri"},
       S::csOK,
       "",
       "agree"},
      {"URI whose host is the permitted domain itself, which permits only what lies below it",
       "leaf-uri-apex",
       {"inter-nc-uri"},
       S::csChainError,
       "localhost\" is outside the name constraints",
       "agree",
       "localhost",
       kGnuTlsIgnoresUris},
      {"URI whose user name, not its host, lies below the permitted domain",
       "leaf-uri-userinfo",
       {"inter-nc-uri"},
       S::csChainError,
       "localhost\" is outside the name constraints",
       "agree",
       "localhost",
       kGnuTlsIgnoresUris},
      {"URI without a host under a URI constraint",
       "leaf-uri-no-host",
       {"inter-nc-uri"},
       S::csChainError,
       "localhost\" is outside the name constraints",
       "agree",
       "localhost",
       kGnuTlsIgnoresUris},
      {"URI with an address for its host under a URI constraint",
       "leaf-uri-address",
       {"inter-nc-uri"},
       S::csChainError,
       "localhost\" is outside the name constraints",
       "agree",
       "localhost",
       kGnuTlsIgnoresUris},
      {"name and host both written fully qualified", "leaf-fqdn", {"inter"}, S::csOK, "", "agree", "localhost."},
      {"name written fully qualified, host not", "leaf-fqdn", {"inter"}, S::csMismatch, "", "agree"},
      // Certificates the check cannot verify with or verify.
      {"RSASSA-PSS signature algorithm without parameters",
       "leaf-pss-no-params",
       {"inter-rsa"},
       S::csChainError,
       "localhost\" of the chain is malformed (its signature algorithm RSASSA-PSS has no parameters)",
       "agree"},
      {"intermediate whose key is no point of its curve",
       "leaf-inter-bad-key",
       {"inter-bad-key"},
       S::csChainError,
       "Verdict CA\" of the chain is malformed (its public key cannot be read)",
       "agree"},
      // Versions read as the signed INTEGERs they are.
      {"leaf with extensions whose version INTEGER is -1",
       "leaf-version-minus-1",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds extensions although its version number is negative)",
       "agree"},
      {"intermediate with extensions whose version INTEGER is -256",
       "leaf-inter-version-minus-256",
       {"inter-version-minus-256"},
       S::csChainError,
       "Verdict CA\" of the chain is malformed (it holds extensions although its version number is negative)",
       "agree"},
      {"leaf with extensions whose version INTEGER is 3", "leaf-version-value-3", {"inter"}, S::csOK, "", "agree"},
      // Versions written with redundant leading octets.
      {"leaf with extensions whose version INTEGER is 2 written as 00 02",
       "leaf-version-padded",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its version number is written with redundant leading octets)",
       "agree"},
      {"intermediate with extensions whose version INTEGER is 2 written as 00 00 02",
       "leaf-inter-version-padded",
       {"inter-version-padded"},
       S::csChainError,
       "Verdict CA\" of the chain is malformed (its version number is written with redundant leading octets)",
       "agree"},
      {"trust anchor with extensions whose version INTEGER is 2 written as 00 00 00 00 02",
       "leaf-inter-under-padded",
       {"inter-under-padded"},
       S::csChainError,
       "Verdict Root padded\" of the chain is malformed (its version number is written with redundant leading octets)",
       "agree",
       "localhost",
       nullptr,
       "roots-version-padded.pem"},
      {"leaf without extensions whose version INTEGER is 0 written as 00 00",
       "leaf-bare-version-padded-1",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its version number is written with redundant leading octets)",
       "agree"},
      {"leaf without extensions whose version INTEGER is -1 written as FF FF",
       "leaf-bare-version-padded-minus-1",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its version number is written with redundant leading octets)",
       "agree"},
      {"leaf with extensions whose version INTEGER is 2 written as DER writes it",
       "leaf-version-minimal",
       {"inter"},
       S::csOK,
       "",
       "agree"},
      {"leaf without extensions whose version INTEGER is -1",
       "leaf-bare-version-minus-1",
       {"inter"},
       S::csOK,
       "",
       "agree",
       "localhost",
       "differs GnuTLS refuses a negative version; openssl reads a certificate without extensions whatever its "
       "version says, and the check keeps its verdict where the two disagree"},
      // Trailer fields of RSASSA-PSS parameters.
      {"RSASSA-PSS signature whose trailer field is 2",
       "leaf-pss-trailer-2",
       {"inter-rsa"},
       S::csChainError,
       "localhost\" of the chain is malformed (its signature algorithm RSASSA-PSS has parameters that cannot be read)",
       "agree"},
      {"RSASSA-PSS signature whose trailer field is -1",
       "leaf-pss-trailer-minus-1",
       {"inter-rsa"},
       S::csChainError,
       "localhost\" of the chain is malformed (its signature algorithm RSASSA-PSS has parameters that cannot be read)",
       "agree"},
      {"RSASSA-PSS signature whose trailer field 1 is written out",
       "leaf-pss-trailer-1",
       {"inter-rsa"},
       S::csOK,
       "",
       "agree"},
      {"RSASSA-PSS key whose trailer field 1 is written out, under signatures that leave it out",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-trailer-1"},
       S::csOK,
       "",
       "agree"},
      // Numbers read as machine numbers, written in five octets or more.
      {"intermediate whose path length 1 is written as 00 00 00 00 01",
       "leaf-inter-pathlen-padded5",
       {"inter-pathlen-padded5"},
       S::csChainError,
       "Verdict CA pathlen padded5\" of the chain is malformed (its Basic Constraints extension cannot be read)",
       "agree"},
      {"RSASSA-PSS signature whose salt length 32 is written as 00 00 00 00 20",
       "leaf-pss-salt-padded5",
       {"inter-rsa"},
       S::csChainError,
       "localhost\" of the chain is malformed (its signature algorithm RSASSA-PSS has parameters that cannot be read)",
       "agree"},
      {"intermediate whose path length is 2^32 + 1 written as DER writes it",
       "leaf-inter-pathlen-long",
       {"inter-pathlen-long"},
       S::csOK,
       "",
       "agree",
       "localhost",
       kLongNumbers},
      {"intermediate whose path length 1 is written as 00 00 00 01",
       "leaf-inter-pathlen-padded4",
       {"inter-pathlen-padded4"},
       S::csOK,
       "",
       kPaddedNumbers,
       "localhost",
       "agree"},
      // Keys and signatures written as BIT STRINGs that count unused bits.
      {"leaf whose key counts 8 unused bits",
       "leaf-key-bits-8",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its public key has more than 7 unused bits)",
       "agree"},
      {"intermediate whose signature counts 8 unused bits",
       "leaf-inter-signature-bits-8",
       {"inter-signature-bits-8"},
       S::csChainError,
       "Verdict CA signature bits\" of the chain is malformed (its signature is not a whole number of octets)",
       "agree"},
      {"leaf whose signature leaves 1 bit unused",
       "leaf-signature-bits-1",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its signature is not a whole number of octets)",
       "agree"},
      {"trust anchor whose signature leaves 1 bit unused",
       "leaf-inter-under-signature-bits-1",
       {"inter-under-signature-bits-1"},
       S::csOK,
       "",
       "agree",
       "localhost",
       "differs GnuTLS refuses a trust anchor whose signature leaves bits unused; openssl does not look at an "
       "anchor's signature, nor does the check, which keeps its verdict where the two disagree",
       "roots-signature-bits-1.pem"},
      // Certificates that hold more than their structure defines, or write it longer.
      {"leaf with an element after its extensions",
       "leaf-stray-after-extensions",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds data its structure does not define)",
       "agree"},
      {"leaf with an element between its key and its extensions",
       "leaf-stray-before-extensions",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds data its structure does not define)",
       "agree"},
      {"leaf with an element after an extension's value",
       "leaf-stray-in-extension",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (it holds data its structure does not define)",
       "agree"},
      {"leaf whose signature algorithm's object identifier has a redundant octet",
       "leaf-algorithm-oid-padded",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (it writes an object identifier with a redundant octet)",
       "agree"},
      {"leaf whose validity is written with an indefinite length",
       "leaf-validity-indefinite",
       {"inter"},
       S::csOK,
       "",
       "agree",
       "localhost",
       "differs GnuTLS reads no indefinite length in a certificate; openssl reads one, as the check does, which "
       "keeps its verdict where the two disagree"},
      // A lone self-signed leaf is bound by its extended key usage as any leaf is.
      {"lone self-signed leaf for TLS clients only",
       "self-client",
       {},
       S::csChainError,
       "localhost\" is not for TLS servers (its extended key usage lacks serverAuth)",
       "agree"},
      {"lone self-signed leaf for TLS servers", "self-server", {}, S::csOK, "", "agree"},
      // An indefinite length is read wherever it stands, on the extensions' explicit tag too.
      {"leaf whose extensions' explicit tag is written with an indefinite length",
       "leaf-extensions-indefinite",
       {"inter"},
       S::csOK,
       "",
       "agree",
       "localhost",
       "differs GnuTLS reads no indefinite length in a certificate; openssl reads one, as the check does, which "
       "keeps its verdict where the two disagree"},
      // RSASSA-PSS parameters read as strictly as the certificate around them.
      {"RSASSA-PSS signature with an element after the salt length",
       "leaf-pss-after-salt",
       {"inter-rsa"},
       S::csChainError,
       kPssSignatureUnread,
       "agree"},
      {"RSASSA-PSS signature whose hash OID has a redundant octet",
       "leaf-pss-hash-padded",
       {"inter-rsa"},
       S::csChainError,
       kPssSignatureUnread,
       "agree"},
      {"RSASSA-PSS signature whose parameters are written as DER writes them",
       "leaf-pss-again",
       {"inter-rsa"},
       S::csOK,
       "",
       "agree"},
      {"intermediate's RSASSA-PSS key with an element after the mask generation function's hash",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-mgf-extra"},
       S::csChainError,
       kPssKeyUnread,
       "agree"},
      {"intermediate's RSASSA-PSS key whose salt length 32 is written as 00 00 00 00 20",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-salt-padded5"},
       S::csChainError,
       kPssKeyUnread,
       "agree"},
      {"intermediate's RSASSA-PSS key whose parameters are written as DER writes them",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-again"},
       S::csOK,
       "",
       "agree"},
      // Extension values the verdict rests on, read as strictly as the certificate around them.
      {"leaf whose extended key usage writes serverAuth with a redundant octet",
       "leaf-eku-padded",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its Enhanced Key Usage extension cannot be read)",
       "agree"},
      {"leaf whose extended key usage writes clientAuth with a redundant octet beside serverAuth",
       "leaf-eku-client-padded",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its Enhanced Key Usage extension cannot be read)",
       "agree"},
      {"leaf whose extended key usage is written as DER writes it", "leaf-eku-der", {"inter"}, S::csOK, "", "agree"},
      {"intermediate whose extended key usage writes serverAuth with a redundant octet",
       "leaf-inter-eku-padded",
       {"inter-eku-padded"},
       S::csChainError,
       "Verdict CA eku-padded\" of the chain is malformed (its Enhanced Key Usage extension cannot be read)",
       "agree"},
      {"intermediate whose extended key usage is written as DER writes it",
       "leaf-inter-eku-der",
       {"inter-eku-der"},
       S::csOK,
       "",
       "agree"},
      {"intermediate whose basic constraints hold an element after cA",
       "leaf-inter-bc-after-ca",
       {"inter-bc-after-ca"},
       S::csChainError,
       "Verdict CA bc-after-ca\" of the chain is malformed (its Basic Constraints extension cannot be read)",
       "agree"},
      {"intermediate whose basic constraints are written as DER writes them",
       "leaf-inter-bc-der",
       {"inter-bc-der"},
       S::csOK,
       "",
       "agree"},
      {"leaf whose alternative names hold a registeredID with a redundant octet",
       "leaf-san-padded",
       {"inter"},
       S::csChainError,
       "localhost\" of the chain is malformed (its Subject Alternative Name extension cannot be read)",
       "agree"},
      {"leaf whose alternative names hold a registeredID as DER writes it",
       "leaf-san-der",
       {"inter"},
       S::csOK,
       "",
       "agree"},
      {"leaf whose policy OID has a redundant octet", "leaf-policy-padded", {"inter"}, S::csOK, "", "agree"},
      {"leaf whose policy holds an element after its identifier", "leaf-policy-extra", {"inter"}, S::csOK, "", "agree"},
      {"leaf whose authority key identifier holds an element after the key identifier",
       "leaf-aki-extra",
       {"inter"},
       S::csOK,
       "",
       "differs openssl refuses an authority key identifier holding more than its structure defines; GnuTLS reads "
       "it, and the check keeps its verdict where the two disagree",
       "localhost",
       "agree"},
      {"intermediate whose name constraints hold an element after the permitted subtrees",
       "leaf-inter-nc-extra",
       {"inter-nc-extra"},
       S::csChainError,
       "Verdict CA nc extra",
       "agree"},
      // Open content under an explicit tag: one element, and the tag holds nothing else.
      {"leaf whose otherName value holds two elements",
       "leaf-san-other-two",
       {"inter"},
       S::csChainError,
       kLeafSanUnread,
       "agree"},
      {"leaf whose otherName value holds nothing",
       "leaf-san-other-none",
       {"inter"},
       S::csChainError,
       kLeafSanUnread,
       "agree"},
      {"leaf whose otherName value is written primitive",
       "leaf-san-other-primitive",
       {"inter"},
       S::csChainError,
       kLeafSanUnread,
       "agree"},
      {"leaf whose ediPartyName holds an element after its partyName",
       "leaf-san-edi-after-party",
       {"inter"},
       S::csChainError,
       kLeafSanUnread,
       "agree"},
      {"leaf with an otherName as DER writes it", "leaf-san-other-der", {"inter"}, S::csOK, "", "agree"},
      {"leaf with an ediPartyName as DER writes it",
       "leaf-san-edi-der",
       {"inter"},
       S::csOK,
       "",
       "agree",
       "localhost",
       kGnuTlsReadsNoEdi},
      {"intermediate whose otherName value holds two elements",
       "leaf-inter-san-other-two",
       {"inter-san-other-two"},
       S::csChainError,
       "Verdict CA san-other-two\" of the chain is malformed (its Subject Alternative Name extension cannot be read)",
       "agree"},
      {"intermediate whose otherName value holds nothing",
       "leaf-inter-san-other-none",
       {"inter-san-other-none"},
       S::csChainError,
       "Verdict CA san-other-none\" of the chain is malformed (its Subject Alternative Name extension cannot be read)",
       "agree"},
      {"intermediate whose otherName value is written primitive",
       "leaf-inter-san-other-primitive",
       {"inter-san-other-primitive"},
       S::csChainError,
       "Verdict CA san-other-primitive\" of the chain is malformed (its Subject Alternative Name extension cannot be "
       "read)",
       "agree"},
      {"intermediate whose ediPartyName holds an element after its partyName",
       "leaf-inter-san-edi-after-party",
       {"inter-san-edi-after-party"},
       S::csChainError,
       "Verdict CA san-edi-after-party\" of the chain is malformed (its Subject Alternative Name extension cannot be "
       "read)",
       "agree"},
      {"intermediate with an otherName as DER writes it",
       "leaf-inter-san-other-der",
       {"inter-san-other-der"},
       S::csOK,
       "",
       "agree"},
      {"intermediate with an ediPartyName as DER writes it",
       "leaf-inter-san-edi-der",
       {"inter-san-edi-der"},
       S::csOK,
       "",
       "agree",
       "localhost",
       kGnuTlsReadsNoEdi},
      {"leaf whose only name for the host lies inside a directoryName's tag, after the name it holds",
       "leaf-dir-hiding-dns",
       {"inter"},
       S::csChainError,
       kLeafSanUnread,
       "agree",
       "localhost",
       "differs GnuTLS takes the dNSName inside the directoryName's tag for a name of the leaf; openssl "
       "refuses the certificate, as the check does: a name the certificate does not show never matches the host"},
      // An RSASSA-PSS key's parameters are absent or a SEQUENCE.
      {"intermediate's RSASSA-PSS key whose parameters are a NULL",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-null"},
       S::csChainError,
       kPssKeyUnread,
       "agree"},
      {"intermediate's RSASSA-PSS key without parameters",
       "leaf-pss-under-key-trailer-1",
       {"inter-pss-key-absent"},
       S::csOK,
       "",
       "agree"},
      // What a certificate entry holds is judged as it stands: a leaf that carries another's
      // PEM text is itself, and an entry is one certificate's DER and nothing else.
      {"leaf expired and for another name whose comment holds the PEM text of a valid leaf with its key",
       "leaf-pem-carrier",
       {"inter"},
       S::csExpired,
       "",
       "agree",
       "localhost",
       nullptr,
       nullptr,
       test::TServed::Files,
       "elsewhere.test"},
      {"leaf entry holding the leaf's PEM text in place of its DER (TLS 1.3)",
       "leaf-as-pem-text",
       {"inter"},
       S::csTLSError,
       "Certificate 1 of the server's chain cannot be read. The data is not a certificate written in DER",
       "agree",
       "localhost",
       nullptr,
       nullptr,
       test::TServed::AsIsTls13},
  };
  // Entries over TLS 1.3 and TLS 1.2: the leaf and the intermediate as DER writes them, a
  // leaf or an intermediate followed by 05 00, and the intermediate after the leaf in the
  // leaf's entry (and in its own after it).
  for (const auto& [version, leaf, served] : {std::tuple{"TLS 1.3", "leaf-entry", test::TServed::AsIsTls13},
                                              std::tuple{"TLS 1.2", "leaf-entry-rsa", test::TServed::AsIsTls12}}) {
    const std::string l = leaf;
    const auto row = [&](std::string name, std::string sent, TCertStatus status, const char* names,
                         std::string presented) {
      entryRows.push_back({std::move(name) + " (" + version + ")", std::move(presented), std::move(sent)});
      cases.push_back({entryRows.back().Name.c_str(),
                       entryRows.back().Leaf.c_str(),
                       {entryRows.back().Sent},
                       status,
                       names,
                       "agree",
                       "localhost",
                       nullptr,
                       nullptr,
                       served});
    };
    row("leaf and intermediate each in an entry as DER writes them", "inter", S::csOK, "", l);
    row("leaf followed by 05 00 in its entry", "inter", S::csTLSError,
        "Certificate 1 of the server's chain cannot be read. Certificate \"localhost\" is followed by 2 bytes",
        l + "-null");
    row("intermediate followed by 05 00 in its entry", "inter-null", S::csTLSError,
        "Certificate 2 of the server's chain cannot be read. Certificate \"Verdict CA\" is followed by 2 bytes", l);
    row("leaf's entry holding the intermediate after the leaf, which the next entry holds too", "inter", S::csTLSError,
        "Certificate 1 of the server's chain cannot be read. Certificate \"localhost\" is followed by ", l + "-second");
  }
  test::ExpectVerdicts(FPki, cases, kTimeout, true);
}

// A GeneralName is read one way wherever it stands. An ediPartyName's nameAssigner and
// partyName are DirectoryStrings, in a leaf's or an intermediate's alternative names alike;
// and the base of a name constraint's subtree, permitted or excluded, is read as the
// alternative names are read: a form neither client can decode (an otherName whose value
// holds no element or two, an ediPartyName with an element after its partyName, an
// x400Address written primitive, a registeredID that is no object identifier, a
// directoryName written primitive, an iPAddress or a dNSName written constructed) makes the
// intermediate unreadable, as it makes it unreadable in its alternative names. Beside them,
// the same kinds of names as DER writes them stay sound.
TEST_F(CertChainPathRulesInteropTest, AGeneralNameIsReadAsItIsInTheAlternativeNamesWhereverItStands) {
  test::TFreshPki& p = FPki;
  const auto hex = [](const std::vector<uint8_t>& bytes) { return "DER:" + BytesToHex(bytes.data(), bytes.size()); };
  const auto text = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const auto ca = [&](const std::string& section, const std::string& line) {
    return "[" + section +
           "]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n" +
           line + "\n";
  };
  const std::vector<uint8_t> utf8 = test::Der(0x0c, text("value"));
  const std::vector<uint8_t> integer = test::Der(0x02, {0x01});
  const std::vector<uint8_t> dnsLocalhost = test::Der(0x82, text("localhost"));
  const std::vector<uint8_t> directory = test::Der(
      0x30, test::Der(0x31, test::Der(0x30, Joined({test::OidDer("2.5.4.3"), test::Der(0x0c, text("Elsewhere"))}))));
  const auto otherName = [&](const std::vector<uint8_t>& value) {
    return test::Der(0xa0, Joined({test::OidDer("1.3.6.1.4.1.55555.4.2"), test::Der(0xa0, value)}));
  };
  const auto section = [](std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
  };
  using S = TCertStatus;
  const char* kGnuTlsNoOtherForms =
      "differs GnuTLS refuses every chain under an otherName subtree or an excluded directoryName (\"violates the "
      "signer's constraints\"), whatever the leaf's names; openssl applies them to the names the leaf holds, as the "
      "check does, which keeps its verdict where the two disagree";
  const char* kOpenSslReadsBer =
      "differs openssl reads an iPAddress written constructed, as BER lets a reader; GnuTLS refuses it, as the check "
      "does, which reads no such name in the alternative names either";
  const char* kGnuTlsNoEdi =
      "differs GnuTLS reads no ediPartyName at all (\"Error in DER parsing\"); openssl reads one written as DER "
      "writes it, as the check does, which keeps its verdict where the two disagree";
  // Row names, leaves and intermediates made in the loops, which the rows point into.
  std::list<std::string> texts;
  const auto kept = [&](std::string s) { return texts.emplace_back(std::move(s)).c_str(); };
  std::vector<test::TVerdictCase> cases;

  // Alternative names of a leaf (beside its dNSName) and of an intermediate.
  const struct {
    const char* Name;
    std::vector<uint8_t> GeneralName;
    bool Readable;
  } ediNames[] = {
      {"edi-party-integer", test::Der(0xa5, test::Der(0xa1, integer)), false},
      {"edi-assigner-integer", test::Der(0xa5, Joined({test::Der(0xa0, integer), test::Der(0xa1, utf8)})), false},
      {"edi-assigner-der", test::Der(0xa5, Joined({test::Der(0xa0, utf8), test::Der(0xa1, utf8)})), true},
  };
  for (const auto& [name, generalName, readable] : ediNames) {
    const std::string leafSection = "leaf_san_" + section(name), caSection = "ca_san_" + section(name);
    p.AddExtensions(test::TFreshPki::Leaf(leafSection, "serverAuth", "digitalSignature",
                                          hex(test::Der(0x30, Joined({dnsLocalhost, generalName})))) +
                    ca(caSection, "subjectAltName = " + hex(test::Der(0x30, generalName))));
    const char* leaf = kept("leaf-san-" + std::string(name));
    const char* inter = kept("inter-san-" + std::string(name));
    p.Make(leaf, "/CN=localhost", "inter", leafSection);
    p.Make(inter, "/O=Orvanta Verdict/CN=Verdict CA san-" + std::string(name), "root", caSection);
    const char* leafUnder = kept("leaf-" + std::string(inter));
    p.Make(leafUnder, "/CN=localhost", inter, "leaf");
    const char* gnutls = readable ? kGnuTlsNoEdi : nullptr;
    cases.push_back({kept("leaf whose alternative names hold an ediPartyName: " + std::string(name)),
                     leaf,
                     {"inter"},
                     readable ? S::csOK : S::csChainError,
                     readable ? ""
                              : "localhost\" of the chain is malformed (its Subject Alternative Name extension "
                                "cannot be read)",
                     "agree",
                     "localhost",
                     gnutls});
    cases.push_back({kept("intermediate whose alternative names hold an ediPartyName: " + std::string(name)),
                     leafUnder,
                     {inter},
                     readable ? S::csOK : S::csChainError,
                     readable ? ""
                              : kept("Verdict CA san-" + std::string(name) +
                                     "\" of the chain is malformed (its Subject Alternative Name extension cannot be "
                                     "read)"),
                     "agree",
                     "localhost",
                     gnutls});
  }

  // An authority key identifier whose issuer names an otherName whose value holds two
  // elements, beside the key identifier that finds the intermediate.
  p.AddExtensions(
      "[leaf_aki_issuer_other_two]\nbasicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
      "extendedKeyUsage = serverAuth\nsubjectAltName = DNS:localhost\nauthorityKeyIdentifier = " +
      hex(test::Der(0x30, Joined({test::Der(0x80, SubjectKeyId(test::PemDer(p.Path("inter.pem")))),
                                  test::Der(0xa1, otherName(Joined({utf8, utf8}))), test::Der(0x82, {0x01})}))) +
      "\n");
  p.Make("leaf-aki-issuer-other-two", "/CN=localhost", "inter", "leaf_aki_issuer_other_two");
  cases.push_back({"leaf whose authority key identifier names an issuer by an otherName holding two elements",
                   "leaf-aki-issuer-other-two",
                   {"inter"},
                   S::csChainError,
                   "localhost\" of the chain is malformed (its Authority Key Identifier extension cannot be read)",
                   "agree",
                   "localhost",
                   kGnuTlsSkipsUnread});

  // The base of a subtree of an intermediate's name constraints, permitted and excluded.
  const struct {
    const char* Name;
    std::vector<uint8_t> Base;
    bool Readable;
    const char* GnuTls = nullptr;
    const char* OpenSsl = "agree";
  } bases[] = {
      {"other-none", otherName({}), false},
      {"other-two", otherName(Joined({utf8, utf8})), false},
      {"edi-two", test::Der(0xa5, Joined({test::Der(0xa1, utf8), utf8})), false},
      {"x400-primitive", test::Der(0x83, text("x")), false},
      {"registered-empty", test::Der(0x88, {}), false},
      {"registered-cut", test::Der(0x88, {0x2b, 0x86}), false},
      {"dir-primitive", test::Der(0x84, directory), false},
      {"ip-constructed", test::Der(0xa7, test::Der(0x04, {10, 0, 0, 0, 255, 0, 0, 0})), false, "agree",
       kOpenSslReadsBer},
      {"dns-constructed", test::Der(0xa2, test::Der(0x16, text("localhost"))), false},
      // The same kinds as DER writes them; the leaf's names lie outside each excluded one.
      {"edi-der", test::Der(0xa5, test::Der(0xa1, utf8)), true, kGnuTlsNoEdi},
      {"other-der", otherName(utf8), true, kGnuTlsNoOtherForms},
      {"dir-der", test::Der(0xa4, directory), true, kGnuTlsNoOtherForms},
      {"dns-der", test::Der(0x82, text("elsewhere.test")), true},
  };
  for (const auto& b : bases) {
    for (const bool permitted : {true, false}) {
      // A permitted dNSName or directoryName elsewhere would leave the leaf outside: only the
      // excluded ones are controls.
      if (b.Readable && permitted && (std::string_view(b.Name) == "dns-der" || std::string_view(b.Name) == "dir-der"))
        continue;
      const std::string name = std::string("nc-") + b.Name + (permitted ? "-permitted" : "-excluded");
      const std::vector<uint8_t> value = test::Der(0x30, test::Der(permitted ? 0xa0 : 0xa1, test::Der(0x30, b.Base)));
      p.AddExtensions(ca("ca_" + section(name), "nameConstraints = critical, " + hex(value)));
      const char* inter = kept("inter-" + name);
      const char* leaf = kept("leaf-" + name);
      p.Make(inter, "/O=Orvanta Verdict/CN=Verdict CA " + name, "root", "ca_" + section(name));
      p.Make(leaf, "/CN=localhost", inter, "leaf");
      cases.push_back(
          {kept("intermediate whose name constraints " + std::string(permitted ? "permit" : "exclude") + " " + b.Name),
           leaf,
           {inter},
           b.Readable ? S::csOK : S::csChainError,
           b.Readable ? ""
                      : kept("Verdict CA " + name +
                             "\" of the chain is malformed (its Name Constraints extension cannot be read)"),
           b.OpenSsl,
           "localhost",
           b.GnuTls});
    }
  }
  p.Bundle("roots.pem", {"root"});
  test::ExpectVerdicts(FPki, cases, kTimeout, true);
}

// A server whose own certificate has an Ed448 key finds no signature scheme the check
// offers: it ends the handshake before it shows its certificate, so the check can say no
// more than that the server refused it (as the README says).
TEST_F(CertChainPathRulesInteropTest, AServerWithAnEd448KeyEndsTheHandshake) {
  (void)test::RunCommand("openssl genpkey -algorithm ED448 -out " + FPki.Path("ed448-leaf.key"));
  FPki.Make("leaf-ed448", "/CN=localhost", "inter", "leaf", kFrom, kTo, "sha256", "ed448-leaf");
  FPki.Bundle("roots.pem", {"root"});
  const test::TOpenSSLServer server({"-cert", FPki.Path("leaf-ed448.pem"), "-key", FPki.Path("ed448-leaf.key"),
                                     "-cert_chain", FPki.Path("inter.pem"), "-quiet"});
  TCertChecker checker(nullptr, false);
  const TCertCheckResult r = checker.Check("localhost", server.Port(), kTimeout);
  EXPECT_EQ(r.Status, TCertStatus::csTLSError) << r.ErrorMessage;
  EXPECT_FALSE(r.HasCertificate);
  EXPECT_NE(r.ErrorMessage.find("alert: [40]"), std::string::npos) << r.ErrorMessage;
}

}  // namespace
}  // namespace orv
