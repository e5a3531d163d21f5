#include "tls/certificates/TlCertificate.h"

#include <gtest/gtest.h>
#include <openssl/objects.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LibcryptoPem.h"
#include "tests/tls/TlErrorCodeOf.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"

namespace orv {
namespace {

using enum TTlHashAlgorithm;

std::filesystem::path CertFixture(const std::string& name) {
  return std::filesystem::path(__FILE__).parent_path() / "fixtures" / "certs" / name;
}

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

std::unique_ptr<TTlCertificate> Load(const std::string& name) {
  const std::string text = test::ReadFile(CertFixture(name));
  auto certificate = std::make_unique<TTlCertificate>();
  size_t position = 0;
  certificate->ImportFrom(ToBytes(text), position);
  return certificate;
}

std::string SystemBundle() {
  const std::filesystem::path path = "/etc/ssl/certs/ca-certificates.crt";
  return std::filesystem::exists(path) ? test::ReadFile(path) : std::string();
}

// ---- the system CA bundle ---------------------------------------------------------------------

TEST(TlCertificateBundle, EveryRootImportsIsSelfSignedAndShowsItsFacts) {
  const std::string bundle = SystemBundle();
  if (bundle.empty()) ORV_MISSING_TEST_DATA("no system CA bundle (ca-certificates)");
  size_t expected = 0;
  for (size_t at = bundle.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = bundle.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++expected;
  }
  const TBytes data = ToBytes(bundle);
  size_t position = 0;
  size_t count = 0;
  while (bundle.find("-----BEGIN CERTIFICATE-----", position) != std::string::npos) {
    TTlCertificate certificate;
    certificate.ImportFrom(data, position);
    ++count;
    SCOPED_TRACE(certificate.GetSubjectName().ToString());
    EXPECT_TRUE(certificate.GetIsSelfSigned());
    EXPECT_TRUE(certificate.GetIssuerName().Equals(&certificate.GetSubjectName()));
    EXPECT_FALSE(certificate.GetSubject().empty());
    EXPECT_LT(certificate.GetNotBefore(), certificate.GetNotAfter());
    EXPECT_FALSE(certificate.GetSerialNumber().empty());
    EXPECT_EQ(95u, certificate.GetFingerprintText(haSHA256).size());
    EXPECT_GE(certificate.GetKey().GetBitCount(), 256);
    EXPECT_NO_THROW((void)certificate.GetExtensions());
    TTlCertBasicConstraintsExtension* bc =
        certificate.GetExtensions().FindExtensionByClass<TTlCertBasicConstraintsExtension>();
    if (bc != nullptr) {
      EXPECT_TRUE(bc->CA);
    }
  }
  EXPECT_EQ(expected, count);
  EXPECT_GT(count, 100u);
}

// ---- import ---------------------------------------------------------------------------------

TEST(TlCertificateImport, PemVariantsAndStreamPositions) {
  const std::string pem = test::ReadFile(CertFixture("root.pem"));
  TTlCertificate reference;
  size_t position = 0;
  reference.ImportFrom(ToBytes(pem), position);
  EXPECT_EQ(pem.find("-----END CERTIFICATE-----") + 25, position);

  std::string crlf;
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string relabelled = pem;
  for (const std::string label : {"BEGIN", "END"}) {
    const size_t at = relabelled.find(label + " CERTIFICATE");
    relabelled.replace(at, label.size() + 12, label + " TRUSTED CERTIFICATE");
  }
  std::string x509 = pem;
  x509.replace(x509.find("BEGIN CERTIFICATE"), 17, "BEGIN X509 CERTIFICATE");
  x509.replace(x509.find("END CERTIFICATE"), 15, "END X509 CERTIFICATE");
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"line feeds", pem},
      {"carriage returns and line feeds", crlf},
      {"leading text", "Subject: something\nIssuer: something else\n\n" + pem},
      {"trusted certificate label", relabelled},
      {"x509 certificate label", x509},
      {"a byte-order mark before it", "\xEF\xBB\xBF" + pem},
      {"a byte-order mark before it, with carriage returns", "\xEF\xBB\xBF" + crlf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTlCertificate certificate;
    size_t at = 0;
    certificate.ImportFrom(ToBytes(c.Text), at);
    EXPECT_EQ(reference.GetRawData(), certificate.GetRawData());
  }
  // A begin marker with more than blanks after it on its line begins no block, as openssl
  // reads PEM: neither the Base64 begun on its line nor a body without line breaks is read.
  std::string begunOnIt = pem;
  begunOnIt.erase(begunOnIt.find('\n'), 1);
  std::string joined;
  for (char c : pem)
    if (c != '\n') joined += c;
  for (const std::string& text : {begunOnIt, joined}) {
    TTlCertificate certificate;
    size_t at = 0;
    EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] { certificate.ImportFrom(ToBytes(text), at); }));
  }
}

TEST(TlCertificateImport, SeveralBlocksOneAfterAnotherThroughAStream) {
  const std::string text = test::ReadFile(CertFixture("root.pem")) + "between\n" +
                           test::ReadFile(CertFixture("intermediate.pem"));
  std::istringstream stream(text);
  TTlCertificate first, second;
  first.ImportFrom(stream);
  EXPECT_EQ("Orvanta Test Root", first.GetSubject());
  second.ImportFrom(stream);
  EXPECT_EQ("Orvanta Test EC Intermediate", second.GetSubject());
  TTlCertificate none;
  EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] { none.ImportFrom(stream); }));
}

TEST(TlCertificateImport, MalformedInputRaisesTheDocumentedErrors) {
  const std::string pem = test::ReadFile(CertFixture("root.pem"));
  const std::string noEnd = pem.substr(0, pem.find("-----END"));
  TTlCertificate certificate;
  size_t position = 0;
  EXPECT_EQ(TTlErrorCode::seUnexpectedEndStorageContent, test::CodeOf([&] { certificate.ImportFrom(ToBytes(noEnd), position); }));
  EXPECT_FALSE(certificate.GetReady());
  position = 0;
  EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] { certificate.ImportFrom(ToBytes("no certificate here"), position); }));
  EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] { certificate.SetRawData(nullptr, nullptr, {}); }));
  // A certificate body cut short is no certificate.
  TTlCertificate good;
  position = 0;
  good.ImportFrom(ToBytes(pem), position);
  TBytes truncated = good.GetRawData();
  truncated.resize(truncated.size() - 10);
  EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] { certificate.SetRawData(nullptr, nullptr, truncated); }));
  EXPECT_FALSE(certificate.GetReady());
  EXPECT_EQ(TTlErrorCode::seStorageNoSet, test::CodeOf([&] { (void)certificate.GetSubject(); }));
}

TEST(TlCertificateImport, DerWithTrailingBytesIsNoCertificate) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  TBytes der = root->GetRawData();
  der.push_back(0x05);
  der.push_back(0x00);
  TTlCertificate certificate;
  // What follows the certificate SEQUENCE is no part of it, so the data is not one
  // certificate: the error names the one it holds.
  try {
    certificate.SetRawData(nullptr, nullptr, der);
    ADD_FAILURE() << "read as a certificate";
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seWrongCertContext, e.ErrorCode);
    EXPECT_NE(e.Message.find("\"" + root->GetSubject() + "\" is followed by 2 bytes"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(certificate.GetReady());
}

// The text of a file's PEM blocks with every "<from>" label renamed "<to>".
std::string Relabelled(std::string text, const std::string& from, const std::string& to) {
  for (const std::string marker : {"-----BEGIN ", "-----END "})
    for (size_t at = text.find(marker + from + "-----"); at != std::string::npos;
         at = text.find(marker + from + "-----"))
      text.replace(at + marker.size(), from.size(), to);
  return text;
}

// Every certificate ImportFrom reads from text, one call after another, by subject; a call
// that raises without moving on ends the reading.
std::vector<std::string> SubjectsRead(const std::string& text) {
  const TBytes data = ToBytes(text);
  std::vector<std::string> subjects;
  for (size_t position = 0; position < data.size();) {
    const size_t before = position;
    TTlCertificate certificate;
    try {
      certificate.ImportFrom(data, position);
      subjects.push_back(certificate.GetSubject());
    } catch (const ETlError&) {
      if (position == before) break;
    }
  }
  return subjects;
}

TEST(TlCertificateImport, BlocksAreReadInTheOrderTheyStandEachByItsOwnLabel) {
  const std::string root = test::ReadFile(CertFixture("root.pem"));
  const std::string inter = test::ReadFile(CertFixture("intermediate.pem"));
  const std::string rootName = "Orvanta Test Root";
  const std::string interName = "Orvanta Test EC Intermediate";
  const struct {
    const char* Name;
    std::string Text;
    std::vector<std::string> Subjects;
  } cases[] = {
      {"X509 CERTIFICATE before CERTIFICATE",
       Relabelled(root, "CERTIFICATE", "X509 CERTIFICATE") + inter,
       {rootName, interName}},
      {"TRUSTED CERTIFICATE before CERTIFICATE",
       Relabelled(root, "CERTIFICATE", "TRUSTED CERTIFICATE") + inter,
       {rootName, interName}},
      {"blocks of other kinds before, between and after",
       "-----BEGIN X509 CRL-----\nMAA=\n-----END X509 CRL-----\n" + root +
           "-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n" + inter +
           "-----BEGIN EC PARAMETERS-----\nMAA=\n-----END EC PARAMETERS-----\n",
       {rootName, interName}},
      {"a comment holding a begin marker", "# -----BEGIN CERTIFICATE----- starts a block\n" + root, {rootName}},
      {"a begin line cut short by the next block", "-----BEGIN CERTIFICATE-----\nMIIB\n" + root, {rootName}},
      {"an end marker of another label",
       std::string(root).replace(root.find("-----END CERTIFICATE"), 20, "-----END X509 CERTIFICATE") + inter,
       {interName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SubjectsRead(c.Text), c.Subjects);
  }
}

TEST(TlCertificateExport, PemAndDerRoundTrip) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  std::ostringstream pem;
  root->ExportTo(pem, TTlCertificateEncoding::cePEM);
  EXPECT_EQ(test::ReadFile(CertFixture("root.pem")), pem.str());
  std::ostringstream der;
  root->ExportTo(der, TTlCertificateEncoding::ceDER);
  EXPECT_EQ(root->GetRawData(), ToBytes(der.str()));
  TTlCertificate empty;
  EXPECT_EQ(TTlErrorCode::seCertificateNotReady, test::CodeOf([&] { empty.ExportTo(der, TTlCertificateEncoding::ceDER); }));
}

// ---- facts ----------------------------------------------------------------------------------

TEST(TlCertificateFacts, SerialNumbersKeepTheirLeadingZeroOctet) {
  EXPECT_EQ("00FF", Load("serial-zero-octet.pem")->GetSerialNumber());
  EXPECT_EQ("7F", Load("leaf-x25519.pem")->GetSerialNumber());
}

TEST(TlCertificateFacts, DisplayNamesFollowTheAttributePreference) {
  EXPECT_EQ("Only Organisation", Load("names-no-cn.pem")->GetSubject());
  std::unique_ptr<TTlCertificate> multi = Load("names-multivalued.pem");
  EXPECT_EQ("a", multi->GetSubject());
  EXPECT_EQ("a", multi->GetSubjectName().GetValue("cn"));
  EXPECT_EQ("Café Müller", multi->GetSubjectName().GetValue("O"));
  EXPECT_EQ("Orvanta Test EC Intermediate", multi->GetIssuer());
  TTlDistinguishedName empty;
  EXPECT_EQ("", TTlCertificate::GetDisplayName(empty));
}

TEST(TlCertificateFacts, KeysOfEveryKind) {
  const struct {
    const char* File;
    TTlAsymmetricAlgorithm Algorithm;
    int32_t Bits;
    int32_t Bytes;
  } cases[] = {
      {"root.pem", TTlAsymmetricAlgorithm::aaRSA, 2048, 256},
      {"rsa2047-self.pem", TTlAsymmetricAlgorithm::aaRSA, 2047, 256},
      {"rsa4096-self.pem", TTlAsymmetricAlgorithm::aaRSA, 4096, 512},
      {"leaf-rsapss.pem", TTlAsymmetricAlgorithm::aaRSA, 2048, 256},
      {"intermediate.pem", TTlAsymmetricAlgorithm::aaEC, 256, 32},
      {"leaf-p384.pem", TTlAsymmetricAlgorithm::aaEC, 384, 48},
      {"leaf-ec-explicit.pem", TTlAsymmetricAlgorithm::aaEC, 256, 32},
      {"leaf-ed25519.pem", TTlAsymmetricAlgorithm::aaEC, 256, 32},
      {"leaf-x25519.pem", TTlAsymmetricAlgorithm::aaEC, 256, 32},
      {"dsa-self.pem", TTlAsymmetricAlgorithm::aaDSA, 2048, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::unique_ptr<TTlCertificate> certificate = Load(c.File);
    TTlKey& key = certificate->GetKey();
    EXPECT_EQ(c.Algorithm, key.GetAlgorithm());
    EXPECT_EQ(c.Bits, key.GetBitCount());
    EXPECT_EQ(c.Bytes, key.GetKeySize());
    EXPECT_FALSE(key.GetIsPrivate());
  }
}

TEST(TlCertificateFacts, RsaPssKeysCarryTheirParameters) {
  std::unique_ptr<TTlCertificate> certificate = Load("pss-params-self.pem");
  TTlKey& key = certificate->GetKey();
  EXPECT_EQ(TTlAsymmetricAlgorithm::aaRSA, key.GetAlgorithm());
  EXPECT_EQ(haSHA256, key.PSSParams().HashAlgorithm);
  EXPECT_EQ(haSHA256, key.PSSParams().MGFHashAlgorithm);
  EXPECT_EQ(32, key.PSSParams().SaltLength);
  EXPECT_TRUE(certificate->GetIsSelfSigned());
}

TEST(TlCertificateFacts, SignaturesAlongTheHierarchy) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  std::unique_ptr<TTlCertificate> intermediate = Load("intermediate.pem");
  const struct {
    const char* File;
    TTlCertificate* Issuer;
  } cases[] = {
      {"intermediate.pem", root.get()},          {"leaf-rsa.pem", intermediate.get()},
      {"leaf-p384.pem", intermediate.get()},     {"leaf-rsapss.pem", root.get()},
      {"leaf-ed25519.pem", root.get()},          {"leaf-ec-explicit.pem", intermediate.get()},
      {"leaf-x25519.pem", intermediate.get()},   {"names-multivalued.pem", intermediate.get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::unique_ptr<TTlCertificate> certificate = Load(c.File);
    EXPECT_TRUE(certificate->CheckSignature(*c.Issuer));
    EXPECT_TRUE(certificate->GetIssuerName().Equals(&c.Issuer->GetSubjectName()));
    EXPECT_FALSE(certificate->GetIsSelfSigned());
    // The other CA's key: false, or an error when its algorithm cannot take this
    // signature's padding at all.
    TTlCertificate* wrong = c.Issuer == root.get() ? intermediate.get() : root.get();
    try {
      EXPECT_FALSE(certificate->CheckSignature(*wrong));
    } catch (const ETlError& e) {
      EXPECT_EQ(TTlErrorCode::seImproperPaddingMode, e.ErrorCode);
    }
  }
  for (const char* file : {"root.pem", "ec-self.pem", "ed25519-self.pem", "rsa4096-self.pem", "rsa2047-self.pem",
                           "dsa-self.pem", "pss-params-self.pem"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(Load(file)->GetIsSelfSigned());
  }
}

TEST(TlCertificateFacts, SelfIssuedWithABrokenSignatureIsNotSelfSigned) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  TBytes der = root->GetRawData();
  der[der.size() - 5] ^= 0x01;
  TTlCertificate broken;
  broken.SetRawData(nullptr, nullptr, der);
  EXPECT_TRUE(broken.GetIssuerName().Equals(&broken.GetSubjectName()));
  EXPECT_FALSE(broken.GetIsSelfSigned());
}

TEST(TlCertificateFacts, FreeDataKeepsTheRawDataAndAnEqualCertificateComesBack) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  const TBytes der = root->GetRawData();
  TTlCertificate copy;
  copy.SetRawData(nullptr, nullptr, der);
  EXPECT_TRUE(copy.Equals(root.get()));
  copy.SetReady(false);
  EXPECT_EQ(der, copy.GetRawData());
  copy.SetRawData(nullptr, nullptr, copy.GetRawData());
  EXPECT_TRUE(copy.Equals(root.get()));
  std::unique_ptr<TTlStorageItem> clone = root->Clone();
  EXPECT_TRUE(clone->Equals(root.get()));
  EXPECT_EQ(59u, root->GetFingerprintText(haSHA1).size());
  EXPECT_EQ(TTlErrorCode::seInvalidHashAlgorithm, test::CodeOf([&] { (void)root->GetFingerprint(haNone); }));
}

TEST(TlCertificateFacts, TheOutsideHandleIsReleasedOnce) {
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  int released = 0;
  int handle = 7;
  {
    TTlCertificate certificate;
    certificate.SetRawData(&handle, [&](void* h) { released += h == &handle ? 1 : 100; }, root->GetRawData());
    EXPECT_EQ(0, released);
  }
  EXPECT_EQ(1, released);
}

// ---- extensions of a real certificate ---------------------------------------------------------

TEST(TlCertificateExtensions, TheLeafCarriesExactlyTheTabledClassesInOrder) {
  std::unique_ptr<TTlCertificate> leaf = Load("leaf-rsa.pem");
  TTlExtensions& extensions = leaf->GetExtensions();
  const std::type_info* expected[] = {
      &typeid(TTlCertBasicConstraintsExtension),        &typeid(TTlCertKeyUsageExtension),
      &typeid(TTlCertExtendedKeyUsageExtension),        &typeid(TTlCertSubjectKeyIdExtension),
      &typeid(TTlCertAuthorityKeyIdExtension),          &typeid(TTlCertSubjectAlternativeNameExtension),
      &typeid(TTlCertPoliciesExtension),                &typeid(TTlCertCRLDistributionPointsExtension),
      &typeid(TTlCertFreshestCRLExtension),             &typeid(TTlCertAuthorityInfoAccessExtension),
      &typeid(TTlCertSubjectInfoAccessExtension),       &typeid(TTlCertSignedCertificateTimestampListExtension),
  };
  ASSERT_EQ(static_cast<int32_t>(std::size(expected)), extensions.Count());
  for (int32_t i = 0; i < extensions.Count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(*expected[i], typeid(*extensions.GetExtension(i)));
  }
  EXPECT_EQ(nullptr, extensions.FindExtensionByClass<TTlCertAlternativeNameExtension>());

  auto* san = extensions.FindExtensionByClass<TTlCertSubjectAlternativeNameExtension>();
  ASSERT_NE(nullptr, san);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"DNSName", "www.example.org"},
      {"DNSName", "MAIL.Example.ORG"},
      {"IPAddress", "c0 00 02 11"},
      {"IPAddress", "20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 17"},
      {"Rfc822Name", "hostmaster@example.org"},
      {"URL", "https://www.example.org/"},
      {"DirectoryName", "C=US; O=Example Org; CN=Web Server"},
  };
  ASSERT_EQ(static_cast<int32_t>(names.size()), san->GeneralNames->Count());
  for (size_t i = 0; i < names.size(); ++i) {
    const TTlGeneralName* name = san->GeneralNames->GetGeneralName(static_cast<int32_t>(i));
    EXPECT_EQ(names[i].first, name->Name);
    EXPECT_EQ(names[i].second, name->Value);
  }
  EXPECT_EQ("Directory Address: C=US; O=Example Org; CN=Web Server", san->GeneralNames->GetGeneralName(6)->ToString());
  EXPECT_EQ(3, san->GeneralNames->GetGeneralName(6)->DirectoryName->GetCount());

  auto* ku = extensions.FindExtensionByClass<TTlCertKeyUsageExtension>();
  EXPECT_TRUE(ku->Critical);
  EXPECT_EQ((TTlKeyUsageFlags{TTlKeyUsageFlag::kuDigitalSignature, TTlKeyUsageFlag::kuKeyEncipherment}), ku->KeyUsage);
  EXPECT_EQ("Digital Signature, Key Encipherment", ku->ToString());

  auto* eku = extensions.FindExtensionByClass<TTlCertExtendedKeyUsageExtension>();
  ASSERT_EQ(2, eku->Usages->Count());
  EXPECT_EQ("1.3.6.1.5.5.7.3.1", eku->Usages->GetOID(0)->GetValue());
  EXPECT_EQ("1.3.6.1.5.5.7.3.2", eku->Usages->GetOID(1)->GetValue());

  auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>();
  EXPECT_FALSE(bc->CA);
  EXPECT_FALSE(bc->HasPathLengthConstraint);
  EXPECT_EQ("Subject Type=End Entity; Path Length Constraint=None", bc->ToString());

  auto* policies = extensions.FindExtensionByClass<TTlCertPoliciesExtension>();
  ASSERT_EQ(2, policies->Policies->Count());
  const TTlPolicy* cps = policies->Policies->GetPolicy(0);
  EXPECT_EQ("2.23.140.1.2.2", cps->PolicyIdentifier);
  ASSERT_EQ(1u, cps->Qualifiers.size());
  EXPECT_EQ("https://cps.example.org/repository", cps->Qualifiers[0].CPSuri);
  const TTlPolicy* notice = policies->Policies->GetPolicy(1);
  ASSERT_EQ(1u, notice->Qualifiers.size());
  EXPECT_EQ("", notice->Qualifiers[0].Organization);
  EXPECT_EQ("Only explicit text", notice->Qualifiers[0].ExplicitText);
  EXPECT_EQ(std::string::npos, policies->ToString().find("Organization="));

  auto* crl = extensions.FindExtensionByClass<TTlCertCRLDistributionPointsExtension>();
  ASSERT_EQ(1, crl->CRLDistributionPoints->Count());
  const TTlCRLDistributionPoint* point = crl->CRLDistributionPoints->GetCRLDistributionPoint(0);
  ASSERT_EQ(1, point->DistributionPointName->Count());
  EXPECT_EQ("URL", point->DistributionPointName->GetGeneralName(0)->Name);
  EXPECT_EQ("http://crl.example/leaf.crl", point->DistributionPointName->GetGeneralName(0)->Value);
  EXPECT_EQ((TTlCRLReasons{TTlCRLReason::crKeyCompromise, TTlCRLReason::crCACompromise}), point->Reasons);
  EXPECT_EQ("Key Compromise, CA Compromise", TTlCRLDistributionPoint::ReasonsToString(point->Reasons));
  ASSERT_EQ(1, point->CRLIssuer->Count());
  EXPECT_EQ("CN=CRL Issuer", point->CRLIssuer->GetGeneralName(0)->Value);

  auto* aia = extensions.FindExtensionByClass<TTlCertAuthorityInfoAccessExtension>();
  ASSERT_EQ(2, aia->AccessDescriptions->Count());
  EXPECT_EQ("1.3.6.1.5.5.7.48.1", aia->AccessDescriptions->GetInfoAccess(0)->AccessMethod->GetValue());
  EXPECT_EQ("URL", aia->AccessDescriptions->GetInfoAccess(0)->AccessLocation->Name);
  EXPECT_EQ("http://ocsp.example/", aia->AccessDescriptions->GetInfoAccess(0)->AccessLocation->Value);
  EXPECT_EQ("1.3.6.1.5.5.7.48.2", aia->AccessDescriptions->GetInfoAccess(1)->AccessMethod->GetValue());

  auto* sct = extensions.FindExtensionByClass<TTlCertSignedCertificateTimestampListExtension>();
  ASSERT_EQ(2, sct->SCTList->Count());
  EXPECT_EQ(haSHA256, sct->SCTList->GetSCT(0)->HashAlgorithm);
  EXPECT_EQ(TTlAsymmetricAlgorithm::aaEC, sct->SCTList->GetSCT(0)->SignatureAlgorithm);
  EXPECT_EQ(TBytes(32, 0xAA), sct->SCTList->GetSCT(0)->LogID);
  EXPECT_EQ(TBytes(32, 0xBB), sct->SCTList->GetSCT(1)->LogID);
  EXPECT_EQ(0, sct->SCTList->GetSCT(1)->Version);
  EXPECT_EQ("v1\r\n", sct->SCTList->GetSCT(1)->ToString().substr(0, 4));

  auto* ski = extensions.FindExtensionByClass<TTlCertSubjectKeyIdExtension>();
  EXPECT_EQ(40u, ski->KeyIdentifier.size());
  std::unique_ptr<TTlCertificate> intermediate = Load("intermediate.pem");
  auto* aki = extensions.FindExtensionByClass<TTlCertAuthorityKeyIdExtension>();
  EXPECT_EQ(intermediate->GetExtensions().FindExtensionByClass<TTlCertSubjectKeyIdExtension>()->KeyIdentifier,
            aki->KeyIdentifier);

  std::unique_ptr<TTlPersistent> clone = san->Clone();
  auto* sanClone = dynamic_cast<TTlCertSubjectAlternativeNameExtension*>(clone.get());
  ASSERT_NE(nullptr, sanClone);
  EXPECT_EQ(san->GeneralNames->ToString(), sanClone->GeneralNames->ToString());
}

TEST(TlCertificateExtensions, IntermediatePathLengthMappingsAndRelativeDistributionPoint) {
  std::unique_ptr<TTlCertificate> intermediate = Load("intermediate.pem");
  TTlExtensions& extensions = intermediate->GetExtensions();
  auto* bc = extensions.FindExtensionByClass<TTlCertBasicConstraintsExtension>();
  EXPECT_TRUE(bc->CA);
  EXPECT_TRUE(bc->HasPathLengthConstraint);
  EXPECT_EQ(0, bc->PathLengthConstraint);
  EXPECT_EQ("Subject Type=CA; Path Length Constraint=0", bc->ToString());
  auto* mappings = extensions.FindExtensionByClass<TTlCertPolicyMappingsExtension>();
  ASSERT_NE(nullptr, mappings);
  ASSERT_EQ(1, mappings->PolicyMappings->Count());
  EXPECT_EQ("1.3.6.1.4.1.99999.7", mappings->PolicyMappings->GetPolicyMapping(0)->IssuerDomainPolicy->GetValue());
  EXPECT_EQ("2.23.140.1.2.2", mappings->PolicyMappings->GetPolicyMapping(0)->SubjectDomainPolicy->GetValue());
  auto* crl = extensions.FindExtensionByClass<TTlCertCRLDistributionPointsExtension>();
  ASSERT_NE(nullptr, crl);
  const TTlGeneralName* relative = crl->CRLDistributionPoints->GetCRLDistributionPoint(0)->DistributionPointName->GetGeneralName(0);
  EXPECT_EQ("Relative Name", relative->Name);
  EXPECT_EQ("CN=CRL1", relative->Value);
  EXPECT_EQ("Relative Name: CN=CRL1", relative->ToString());
  std::unique_ptr<TTlCertificate> root = Load("root.pem");
  auto* rootBc = root->GetExtensions().FindExtensionByClass<TTlCertBasicConstraintsExtension>();
  EXPECT_EQ(1, rootBc->PathLengthConstraint);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// ---- names and extension bodies built in the test ---------------------------------------------

TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out = {tag};
  if (content.size() < 128) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }
TBytes Oid(const std::string& dotted) { return Tlv(0x06, EncodeOIDContent(dotted)); }
// One attribute-and-value; the string tag chooses its type.
TBytes Attr(const std::string& oid, uint8_t tag, const std::string& value) {
  return Tlv(0x30, Cat({Oid(oid), Tlv(tag, Text(value))}));
}
TBytes Rdn(std::initializer_list<TBytes> attributes) { return Tlv(0x31, Cat(attributes)); }
TBytes Name(std::initializer_list<TBytes> rdns) { return Tlv(0x30, Cat(rdns)); }

std::unique_ptr<TTlDistinguishedName> Decoded(const TBytes& der) {
  auto name = std::make_unique<TTlDistinguishedName>();
  name->Decode(der, 0, static_cast<int32_t>(der.size()));
  return name;
}

constexpr uint8_t kPrintable = 0x13, kUtf8 = 0x0C;

TEST(TlNames, LookUpTextAndEquality) {
  const TBytes cnAB = Name({Rdn({Attr("2.5.4.3", kUtf8, "a"), Attr("2.5.4.3", kUtf8, "b")})});
  std::unique_ptr<TTlDistinguishedName> ownedTwo = Decoded(cnAB);
  TTlDistinguishedName& twoCommonNames = *ownedTwo;
  EXPECT_EQ(1, twoCommonNames.GetCount());
  EXPECT_EQ("a", twoCommonNames.GetValue("CN"));
  EXPECT_EQ("a", twoCommonNames.GetValue("cn"));
  EXPECT_EQ("a", twoCommonNames.GetValue("2.5.4.3"));
  EXPECT_EQ("CN=a, CN=b", twoCommonNames.ToString());

  const TBytes usOrgCn = Name({Rdn({Attr("2.5.4.6", kPrintable, "US")}), Rdn({Attr("2.5.4.10", kPrintable, "Example Org")}),
                              Rdn({Attr("2.5.4.3", kPrintable, "Web Server")})});
  std::unique_ptr<TTlDistinguishedName> owned = Decoded(usOrgCn);
  TTlDistinguishedName& name = *owned;
  EXPECT_EQ("C=US; O=Example Org; CN=Web Server", name.ToString());
  EXPECT_EQ(2, name.IndexOfOID("cn"));
  EXPECT_EQ("Web Server", name.GetValueFromIndex(2));
  try {
    (void)name.GetValueFromIndex(3);
    ADD_FAILURE();
  } catch (const ETlError&) {
    ADD_FAILURE() << "not a plain exception";
  } catch (const Exception& e) {
    EXPECT_EQ("List index out of bounds (3)", e.Message);
  }
  std::unique_ptr<TTlDistinguishedName> ownedNoCn = Decoded(Name({Rdn({Attr("2.5.4.6", kPrintable, "DE")})}));
  TTlDistinguishedName& noCn = *ownedNoCn;
  try {
    (void)noCn.GetValue("2.5.4.3");
    ADD_FAILURE();
  } catch (const ETlError& e) {
    EXPECT_EQ(TTlErrorCode::seDistinguishedNameNotFound, e.ErrorCode);
    EXPECT_EQ("Distinguished name 2.5.4.3 not found", e.Message);
  }
  EXPECT_EQ("DE", TTlCertificate::GetDisplayName(noCn));

  const struct {
    const char* Name;
    TBytes A, B;
    bool Equal;
  } cases[] = {
      {"same", usOrgCn, usOrgCn, true},
      {"RDNs in another order",
       usOrgCn,
       Name({Rdn({Attr("2.5.4.10", kPrintable, "Example Org")}), Rdn({Attr("2.5.4.6", kPrintable, "US")}),
             Rdn({Attr("2.5.4.3", kPrintable, "Web Server")})}),
       false},
      {"attributes of one RDN in another order", Name({Rdn({Attr("2.5.4.3", kUtf8, "a"), Attr("2.5.4.10", kUtf8, "b")})}),
       Name({Rdn({Attr("2.5.4.10", kUtf8, "b"), Attr("2.5.4.3", kUtf8, "a")})}), true},
      {"empty names", Name({}), Name({}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Equal, Decoded(c.A)->Equals(Decoded(c.B).get()));
    EXPECT_EQ(c.Equal, Decoded(c.A)->ComparisonKey() == Decoded(c.B)->ComparisonKey());
  }
  EXPECT_EQ(0, Decoded(Name({}))->GetCount());
  EXPECT_EQ("", Decoded(Name({}))->ToString());
  // Garbage leaves a name untouched.
  name.Decode(Text("garbage"), 0, 7);
  EXPECT_EQ("C=US; O=Example Org; CN=Web Server", name.ToString());
}

// Names compare as X.509 says (RFC 5280 section 7.1): string values by their characters,
// whatever string type holds them, without regard to ASCII case, leading, trailing and
// repeated spaces; what clients keep apart (other letters in another case, another
// spacing inside a word, a value that is no valid text of its type) stays apart.
TEST(TlNames, StringValuesCompareByTheirCharacters) {
  constexpr uint8_t kNumeric = 0x12, kTeletex = 0x14, kIA5 = 0x16, kUniversal = 0x1C, kBmp = 0x1E;
  const auto cn = [](uint8_t tag, const std::string& value) { return Name({Rdn({Attr("2.5.4.3", tag, value)})}); };
  const std::string bmpAOmega("\x00" "A" "\x03\xA9", 4);                         // "AΩ"
  const std::string universalAOmega("\x00\x00\x00" "a" "\x00\x00\x03\xA9", 8);  // "aΩ"
  const struct {
    const char* Name;
    TBytes A, B;
    bool Equal;
  } cases[] = {
      {"PrintableString against UTF8String", cn(kPrintable, "Verdict CA"), cn(kUtf8, "Verdict CA"), true},
      {"IA5String against PrintableString", cn(kIA5, "x"), cn(kPrintable, "x"), true},
      {"ASCII case", cn(kUtf8, "Verdict CA"), cn(kPrintable, "vERDICT ca"), true},
      {"leading, trailing and repeated spaces", cn(kUtf8, "  Verdict   CA "), cn(kUtf8, "Verdict CA"), true},
      {"a tab as a space", cn(kUtf8, "Verdict\tCA"), cn(kUtf8, "Verdict CA"), true},
      {"all spaces against empty", cn(kUtf8, "   "), cn(kPrintable, ""), true},
      {"a space removed inside", cn(kUtf8, "VerdictCA"), cn(kUtf8, "Verdict CA"), false},
      {"other letters", cn(kUtf8, "Verdict CA"), cn(kUtf8, "Verdict CB"), false},
      {"TeletexString as Latin-1", cn(kTeletex, "V\xE9rdict"), cn(kUtf8, "V\xC3\xA9rdict"), true},
      {"BMPString", cn(kBmp, bmpAOmega), cn(kUtf8, "a\xCE\xA9"), true},
      {"UniversalString", cn(kUniversal, universalAOmega), cn(kBmp, bmpAOmega), true},
      {"letters beyond ASCII in another case", cn(kUtf8, "V\xC3\xA9rdict"), cn(kUtf8, "V\xC3\x89rdict"), false},
      {"invalid UTF-8 against its Latin-1 reading", cn(kUtf8, "V\xE9rdict"), cn(kTeletex, "V\xE9rdict"), false},
      {"invalid UTF-8 against the same octets", cn(kUtf8, "V\xE9rdict"), cn(kUtf8, "V\xE9rdict"), true},
      {"overlong UTF-8", cn(kUtf8, "\xC1\x81"), cn(kUtf8, "A"), false},
      {"BMPString of odd length", cn(kBmp, std::string("\x00" "A" "\x00", 3)), cn(kUtf8, "A"), false},
      {"NumericString is compared by its octets", cn(kNumeric, "12 3"), cn(kPrintable, "12 3"), false},
      {"several RDNs", Name({Rdn({Attr("2.5.4.10", kPrintable, "Orvanta")}), Rdn({Attr("2.5.4.3", kPrintable, "CA")})}),
       Name({Rdn({Attr("2.5.4.10", kUtf8, "ORVANTA")}), Rdn({Attr("2.5.4.3", kUtf8, "ca")})}), true},
      // Each attribute of an RDN pairs with its own attribute of the other.
      {"two values of one type, in another order and case",
       Name({Rdn({Attr("2.5.4.3", kUtf8, "a"), Attr("2.5.4.3", kUtf8, "b")})}),
       Name({Rdn({Attr("2.5.4.3", kPrintable, "B"), Attr("2.5.4.3", kPrintable, "a")})}), true},
      {"two values of one type against one value twice",
       Name({Rdn({Attr("2.5.4.3", kUtf8, "a"), Attr("2.5.4.3", kUtf8, "b")})}),
       Name({Rdn({Attr("2.5.4.3", kUtf8, "a"), Attr("2.5.4.3", kUtf8, "A")})}), false},
      {"one RDN of two values against two RDNs of one",
       Name({Rdn({Attr("2.5.4.10", kUtf8, "a"), Attr("2.5.4.3", kUtf8, "b")})}),
       Name({Rdn({Attr("2.5.4.10", kUtf8, "a")}), Rdn({Attr("2.5.4.3", kUtf8, "b")})}), false},
      {"the same value of another attribute", cn(kUtf8, "a"), Name({Rdn({Attr("2.5.4.10", kUtf8, "a")})}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Equal, Decoded(c.A)->Equals(Decoded(c.B).get()));
    EXPECT_EQ(c.Equal, Decoded(c.B)->Equals(Decoded(c.A).get()));
    // A store finds a name by its key: equal names have one key, unequal ones two.
    EXPECT_EQ(c.Equal, Decoded(c.A)->ComparisonKey() == Decoded(c.B)->ComparisonKey());
  }
}

template <class T>
std::unique_ptr<T> Extension(const std::string& oid, const TBytes& body) {
  return CreateExtension<T>(oid, false, body);
}

TEST(TlExtensionBodies, DecodedFieldsAndFailures) {
  // Key usage: the unused-bits count is not applied; the second octet's top bit is
  // decipherOnly.
  EXPECT_EQ((TTlKeyUsageFlags{TTlKeyUsageFlag::kuDigitalSignature, TTlKeyUsageFlag::kuKeyEncipherment}),
            Extension<TTlCertKeyUsageExtension>("2.5.29.15", Tlv(0x03, {0x05, 0xA0}))->KeyUsage);
  EXPECT_EQ((TTlKeyUsageFlags{TTlKeyUsageFlag::kuDecipherOnly}),
            Extension<TTlCertKeyUsageExtension>("2.5.29.15", Tlv(0x03, {0x07, 0x00, 0x80}))->KeyUsage);
  EXPECT_EQ(TTlErrorCode::seWrongExtensionData, test::CodeOf([] { (void)Extension<TTlCertKeyUsageExtension>("2.5.29.15", Tlv(0x04, {0x01})); }));

  auto empty = Extension<TTlCertBasicConstraintsExtension>("2.5.29.19", Tlv(0x30, {}));
  EXPECT_FALSE(empty->CA);
  EXPECT_FALSE(empty->HasPathLengthConstraint);
  EXPECT_EQ(0, empty->PathLengthConstraint);
  EXPECT_TRUE(Extension<TTlCertBasicConstraintsExtension>("2.5.29.10", Tlv(0x30, Tlv(0x03, {0x06, 0x80})))->CA);
  EXPECT_FALSE(Extension<TTlCertBasicConstraintsExtension>("2.5.29.10", Tlv(0x30, Tlv(0x03, {0x07, 0x00})))->CA);

  // A policy qualifier that is neither a CPS pointer nor a user notice.
  const TBytes policy = Tlv(0x30, Tlv(0x30, Cat({Oid("1.2.3.4"), Tlv(0x30, Tlv(0x30, Cat({Oid("1.3.6.1.5.5.7.2.9"),
                                                                                        Tlv(0x16, Text("x"))})))})));
  EXPECT_EQ(TTlErrorCode::seWrongExtensionData, test::CodeOf([&] { (void)Extension<TTlCertPoliciesExtension>("2.5.29.32", policy); }));

  // Reason code 9 and 7.
  EXPECT_EQ(TTlCRLReason::crPrivilegeWithdrawn,
            Extension<TTlCRLReasonCodeExtension>("2.5.29.21", Tlv(0x0A, {0x09}))->Reason);
  EXPECT_EQ(TTlCRLReason::crUnspecified, Extension<TTlCRLReasonCodeExtension>("2.5.29.21", Tlv(0x0A, {0x07}))->Reason);

  // An unknown OID keeps its raw value.
  std::unique_ptr<TTlCertificateExtension> plain = ExtensionClassOfOID("2.5.29.30")();
  plain->Init("2.5.29.30", true, {0x30, 0x00});
  EXPECT_EQ(typeid(TTlCertificateExtension), typeid(*plain));
  EXPECT_EQ("3000", plain->ToString());
}

TBytes Sct(uint8_t version, uint8_t logByte, uint64_t ms, const TBytes& extensions, const TBytes& signature) {
  TBytes sct = {version};
  sct.insert(sct.end(), 32, logByte);
  for (int i = 7; i >= 0; --i) sct.push_back(static_cast<uint8_t>(ms >> (8 * i)));
  sct.push_back(static_cast<uint8_t>(extensions.size() >> 8));
  sct.push_back(static_cast<uint8_t>(extensions.size()));
  sct.insert(sct.end(), extensions.begin(), extensions.end());
  sct.push_back(4);
  sct.push_back(3);
  sct.push_back(static_cast<uint8_t>(signature.size() >> 8));
  sct.push_back(static_cast<uint8_t>(signature.size()));
  sct.insert(sct.end(), signature.begin(), signature.end());
  return sct;
}

TBytes SctList(std::initializer_list<TBytes> scts, int lengthDelta = 0) {
  TBytes items;
  for (const TBytes& s : scts) {
    items.push_back(static_cast<uint8_t>(s.size() >> 8));
    items.push_back(static_cast<uint8_t>(s.size()));
    items.insert(items.end(), s.begin(), s.end());
  }
  const size_t length = items.size() + static_cast<size_t>(lengthDelta);
  items.insert(items.begin(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  return Tlv(0x04, items);
}

TEST(TlExtensionBodies, SignedCertificateTimestampLists) {
  const TBytes good = Sct(0, 0x11, 0, {}, {0x30, 0x00});
  auto list = Extension<TTlCertSignedCertificateTimestampListExtension>(
      "1.3.6.1.4.1.11129.2.4.2", SctList({good, Sct(1, 0x22, 5, {}, {1}), good}));
  ASSERT_EQ(3, list->SCTList->Count());
  EXPECT_EQ(1, list->SCTList->GetSCT(1)->Version);
  EXPECT_TRUE(list->SCTList->GetSCT(1)->LogID.empty());
  EXPECT_EQ(TBytes(32, 0x11), list->SCTList->GetSCT(2)->LogID);
  // Zero milliseconds is the Unix epoch in local time.
  EXPECT_DOUBLE_EQ(25569.0 + GetLocaltimeZoneOffset(), list->SCTList->GetSCT(0)->Timestamp);
  const struct {
    const char* Name;
    TBytes Body;
  } bad[] = {
      {"length prefix one short", SctList({good}, -1)},
      {"zero-length signature", SctList({Sct(0, 0x11, 0, {}, {})})},
      {"extensions past the end", [] {
         TBytes sct = Sct(0, 0x11, 0, {}, {1});
         sct[42] = 0xFF;  // the extensions length, low octet
         return SctList({sct});
       }()},
      {"not an octet string", Tlv(0x30, {})},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TTlErrorCode::seWrongExtensionData, test::CodeOf([&] {
      (void)Extension<TTlCertSignedCertificateTimestampListExtension>("1.3.6.1.4.1.11129.2.4.2", c.Body);
    }));
  }
}

// ---- the trusted form ------------------------------------------------------------------------

// The object libcrypto knows by a short name, as dotted text.
std::string DottedOid(const char* name) {
  ASN1_OBJECT* object = OBJ_txt2obj(name, 0);
  char text[128] = {};
  OBJ_obj2txt(text, sizeof text, object, 1);
  ASN1_OBJECT_free(object);
  return text;
}

// The trusted form as `openssl x509` writes it: the certificate, then the uses it may anchor
// and those it may not, read as they were written; the certificate itself is what it was.
TEST(TlCertificateImport, TheTrustedFormIsTheCertificateAndItsTrustSettings) {
  test::TTempDir dir;
  const TBytes plain = Load("root.pem")->GetRawData();
  const std::string server = DottedOid("serverAuth"), client = DottedOid("clientAuth");
  const std::string any = DottedOid("anyExtendedKeyUsage");
  const struct {
    const char* Name;
    std::string Options;
    bool Listed;
    std::vector<std::string> Trusted, Rejected;
  } cases[] = {
      {"no settings", "-trustout", false, {}, {}},
      {"an alias only", "-setalias 'The Root'", false, {}, {}},
      {"trusted uses", "-addtrust serverAuth -addtrust clientAuth", true, {server, client}, {}},
      {"a rejected use", "-addreject anyExtendedKeyUsage", false, {}, {any}},
      {"both, and an alias", "-addtrust clientAuth -addreject serverAuth -setalias A", true, {client}, {server}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = (dir.Path() / "trusted.pem").string();
    (void)test::RunCommand("openssl x509 -in '" + CertFixture("root.pem").string() + "' " + c.Options + " -out '" +
                           file + "'");
    TTlCertificate certificate;
    size_t position = 0;
    certificate.ImportFrom(ToBytes(test::ReadFile(file)), position);
    EXPECT_EQ(certificate.GetRawData(), plain);
    EXPECT_EQ(certificate.GetTrustSettings().Listed, c.Listed);
    EXPECT_EQ(certificate.GetTrustSettings().Trusted, c.Trusted);
    EXPECT_EQ(certificate.GetTrustSettings().Rejected, c.Rejected);
    // A copy keeps them; new data has none.
    const std::unique_ptr<TTlStorageItem> copy = certificate.Clone();
    EXPECT_EQ(static_cast<TTlCertificate&>(*copy).GetTrustSettings().Rejected, c.Rejected);
    certificate.SetRawData(nullptr, nullptr, plain);
    EXPECT_FALSE(certificate.GetTrustSettings().Listed);
    EXPECT_TRUE(certificate.GetTrustSettings().Rejected.empty());
  }

  // Settings built here: every element the form allows is read, also as openssl reads what
  // is not written as DER (a length in long form where the short form would do, an alias that
  // is no UTF-8, bytes after the settings); anything else leaves the certificate read with
  // settings that say they cannot be read, also an indefinite length, which openssl reads.
  const TBytes trusted = Tlv(0x30, Oid(server));
  const TBytes alias = Tlv(0x0C, Text("A"));
  const struct {
    const char* Name;
    TBytes Settings;
    bool Read;
  } built[] = {
      {"every element in order",
       Tlv(0x30, Cat({trusted, Tlv(0xA0, Oid(client)), alias, Tlv(0x04, {1, 2}),
                      Tlv(0xA1, Tlv(0x30, Oid(DottedOid("SHA256"))))})),
       true},
      {"an empty list of trusted uses", Tlv(0x30, Tlv(0x30, {})), true},
      {"bytes after the settings", Cat({Tlv(0x30, trusted), Tlv(0x05, {})}), true},
      {"an alias that is no UTF-8", Tlv(0x30, Cat({trusted, Tlv(0x0C, {0x52, 0xE9})})), true},
      {"a length in long form where the short form would do",
       Cat({{0x30, 0x81, static_cast<uint8_t>(trusted.size())}, trusted}), true},
      {"settings that are no SEQUENCE", Tlv(0x05, {}), false},
      {"the alias before the trusted uses", Tlv(0x30, Cat({alias, trusted})), false},
      {"the alias twice", Tlv(0x30, Cat({alias, alias})), false},
      {"a trusted use that is no object identifier", Tlv(0x30, Tlv(0x30, alias)), false},
      {"rejected uses in an explicit SEQUENCE", Tlv(0x30, Tlv(0xA0, trusted)), false},
      {"an indefinite length", Cat({{0x30, 0x80}, trusted, {0, 0}}), false},
  };
  for (const auto& c : built) {
    SCOPED_TRACE(c.Name);
    TTlCertificate read;
    size_t position = 0;
    const std::string pem = test::LibcryptoPem("TRUSTED CERTIFICATE", Cat({plain, c.Settings}));
    read.ImportFrom(ToBytes(pem), position);
    EXPECT_EQ(read.GetRawData(), plain);
    EXPECT_EQ(position, pem.size() - 1) << "reading goes on after the block";
    EXPECT_EQ(read.GetTrustSettings().Listed, c.Read);
    EXPECT_EQ(read.GetTrustSettings().Unreadable, !c.Read);
  }
  // Under any other label the same bytes are a certificate with something after it.
  TTlCertificate plainLabel;
  size_t position = 0;
  EXPECT_EQ(TTlErrorCode::seWrongCertContext, test::CodeOf([&] {
              plainLabel.ImportFrom(ToBytes(test::LibcryptoPem("CERTIFICATE", Cat({plain, Tlv(0x30, trusted)}))), position);
            }));
}

}  // namespace
}  // namespace orv
