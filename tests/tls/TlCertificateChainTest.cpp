#include "tls/certificates/TlCertificateChain.h"

#include <gtest/gtest.h>

#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlConsts.h"

namespace orv {
namespace {

using enum TTlCertificateStatus;
using test::FindingsText;
using test::LoadPkiCertificate;

TTlCertificateStatusSet Walk(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<TTlCertificate>> owned;
  std::vector<TTlCertificate*> chain;
  for (const std::string& name : names) {
    owned.push_back(LoadPkiCertificate(name));
    chain.push_back(owned.back().get());
  }
  TTlCertificateStatusSet status{csExpired, csInvalidSignature};  // replaced, not merged
  TTlCertificateChain::VerifyChain({}, chain, status);
  return status;
}

TEST(TlCertificateChainTest, ChainWalks) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  struct Row {
    std::vector<std::string> Chain;
    TTlCertificateStatusSet Findings;
  };
  const Row rows[] = {
      {{}, {csUntrustedRoot}},
      {{"root"}, {}},
      {{"leaf", "inter", "root"}, {}},
      // The last certificate is no root: untrusted, but it still gets the signature-hash
      // and critical-extension tests.
      {{"leaf", "inter"}, {csUntrustedRoot}},
      {{"leaf-sha1"}, {csUntrustedRoot, csInsecureSignature}},
      {{"leaf-critical"}, {csUntrustedRoot, csUnknownCriticalExtension}},
      // A leaf as its own issuer: not a CA, may not sign certificates, names differ, the
      // signature does not verify.
      {{"leaf", "leaf", "inter", "root"},
       {csInvalidBasicConstraints, csInvalidKeyUsage, csIssuerNotEqualSubject, csInvalidSignature}},
      // The wrong root of the same subject: only the signature fails.
      {{"leaf", "inter", "root-twin"}, {csInvalidSignature, csExpired}},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& n : row.Chain) trace += n + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(FindingsText(Walk(row.Chain)), FindingsText(row.Findings));
  }
}

TEST(TlCertificateChainTest, ValidityBoundsAreInsideThePeriod) {
  struct Row {
    TDateTime NowUTC;
    bool Expired;
  };
  // The leaf is valid from 2030-01-01 00:00:00 to 2031-01-01 00:00:00 UTC.
  const Row rows[] = {
      {EncodeDateTime(2030, 1, 1), false},
      {EncodeDateTime(2031, 1, 1), false},
      {EncodeDateTime(2029, 12, 31, 23, 59, 59), true},
      {EncodeDateTime(2031, 1, 1, 0, 0, 1), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(FormatSqlDateTime(row.NowUTC));
    test::TScopedUTCClock clock(row.NowUTC);
    EXPECT_EQ(Walk({"leaf", "inter", "root"}).Contains(csExpired), row.Expired);
  }
}

TEST(TlCertificateChainTest, ErrorCodeOfEachFinding) {
  using enum TTlErrorCode;
  const TTlErrorCode expected[16] = {seSuccess,
                                     seCertificateNotValid,
                                     seCertNotValidityPeriod,
                                     seInsecureSignature,
                                     seForbiddenSignature,
                                     seInvalidPolicies,
                                     seUnknownCriticalExtension,
                                     seCRLNotFound,
                                     seCRLIsNotValid,
                                     seCertificateIsRevoked,
                                     seCertCANotValid,
                                     seCertKeyUsageNotValid,
                                     seIssuerNotEqualSubject,
                                     seInvalidSubjectName,
                                     seCertNotTrusted,
                                     seCertSignatureNotValid};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CertificateStatusErrorCode(static_cast<TTlCertificateStatus>(i)), expected[i]);
  }
  EXPECT_EQ(static_cast<int>(CertificateStatusErrorCode(csInvalidBasicConstraints)), 184);
  EXPECT_EQ(ErrorMessage(CertificateStatusErrorCode(csExpired)), "The certificate is not within its validity period");
}

std::unique_ptr<TTlCertPoliciesExtension> Policies(std::initializer_list<std::string_view> ids) {
  auto extension = std::make_unique<TTlCertPoliciesExtension>();
  extension->Policies = std::make_unique<TTlPolicyList>();
  for (std::string_view id : ids) {
    auto policy = std::make_unique<TTlPolicy>();
    policy->PolicyIdentifier = id;
    extension->Policies->Add(std::move(policy));
  }
  return extension;
}

TEST(TlCertificateChainTest, CheckPolicies) {
  const auto subject = Policies({"1.2.3", "1.2.4"});
  const auto none = Policies({});
  EXPECT_FALSE(TTlCertificateChain::CheckPolicies(nullptr, subject.get()));
  EXPECT_FALSE(TTlCertificateChain::CheckPolicies(subject.get(), nullptr));
  EXPECT_TRUE(TTlCertificateChain::CheckPolicies(subject.get(), Policies({"2.5.29.32.0"}).get()));
  EXPECT_TRUE(TTlCertificateChain::CheckPolicies(subject.get(), Policies({"1.2.4", "1.2.3", "1.9"}).get()));
  EXPECT_FALSE(TTlCertificateChain::CheckPolicies(subject.get(), Policies({"1.2.3"}).get()));
  EXPECT_FALSE(TTlCertificateChain::CheckPolicies(subject.get(), Policies({"1.2.3.0", "1.2.4"}).get()));
  EXPECT_TRUE(TTlCertificateChain::CheckPolicies(none.get(), Policies({"1.2.3"}).get()));
}

}  // namespace
}  // namespace orv
