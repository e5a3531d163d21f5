#include "tls/certificates/TlCertificateChain.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {
namespace {

using enum TTlCertificateStatus;
using test::FindingsText;
using test::LoadPkiCertificate;

// The small PKI's certificates of these names, in order; owned keeps them.
std::vector<TTlCertificate*> LoadChain(const std::vector<std::string>& names,
                                       std::vector<std::unique_ptr<TTlCertificate>>& owned) {
  std::vector<TTlCertificate*> chain;
  for (const std::string& name : names) {
    owned.push_back(LoadPkiCertificate(name));
    chain.push_back(owned.back().get());
  }
  return chain;
}

TTlCertificateStatusSet Walk(const std::vector<std::string>& names) {
  std::vector<std::unique_ptr<TTlCertificate>> owned;
  const std::vector<TTlCertificate*> chain = LoadChain(names, owned);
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

// The issuers a path search is offered: trusted roots first, then the pool, each by subject.
TTlIssuerSource IssuersFrom(const std::vector<TTlCertificate*>& roots, const std::vector<TTlCertificate*>& pool) {
  return [=](TTlCertificate& certificate) {
    std::vector<TTlIssuerCandidate> out;
    for (TTlCertificate* root : roots)
      if (root->GetSubjectName().Equals(&certificate.GetIssuerName())) out.push_back({root, true});
    for (TTlCertificate* c : pool)
      if (c->GetSubjectName().Equals(&certificate.GetIssuerName())) out.push_back({c, false});
    return out;
  };
}

// The paths fixture's decoyed chain: its leaf, the real intermediate, the root, and a hundred
// decoys of the intermediate's subject and key identifier.
struct TDecoyedChain {
  std::filesystem::path Dir = test::PathsDir();
  std::unique_ptr<TTlCertificate> Root = LoadPkiCertificate("root", Dir);
  std::unique_ptr<TTlCertificate> Real = LoadPkiCertificate("decoyed", Dir);
  std::unique_ptr<TTlCertificate> Leaf = LoadPkiCertificate("leaf-decoyed", Dir);
  std::vector<std::unique_ptr<TTlCertificate>> Decoys = test::LoadPkiBundle("decoys", Dir);
};

// The work of a search is bounded whatever the server sends: a hundred decoys of the right
// subject and key identifier, or fifty CAs issuing each other in a loop.
TEST(TlCertificateChainTest, PathSearchStaysWithinItsLimits) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  const TDecoyedChain decoyed;
  const auto& [dir, root, real, decoyedLeaf, decoys] = decoyed;
  auto loopLeaf = LoadPkiCertificate("leaf-loop", dir);
  const auto loop = test::LoadPkiBundle("loop", dir);
  ASSERT_EQ(decoys.size(), 100u);
  ASSERT_EQ(loop.size(), 50u);
  std::vector<TTlCertificate*> decoysThenReal, realThenDecoys{real.get()}, loopPool;
  for (const auto& c : decoys) decoysThenReal.push_back(c.get());
  realThenDecoys.insert(realThenDecoys.end(), decoysThenReal.begin(), decoysThenReal.end());
  decoysThenReal.push_back(real.get());
  for (const auto& c : loop) loopPool.push_back(c.get());

  const TTlPathSearchLimits limits;
  struct Row {
    const char* Name;
    TTlCertificate* Leaf;
    std::vector<TTlCertificate*> Pool;
    bool Found;
    bool LimitReached;
  };
  const Row rows[] = {
      {"real intermediate first", decoyedLeaf.get(), realThenDecoys, true, false},
      {"real intermediate after the decoys", decoyedLeaf.get(), decoysThenReal, false, true},
      {"loop", loopLeaf.get(), loopPool, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<TTlCertificate*> path;
    TTlCertificateStatusSet status{csExpired};
    TTlPathSearchStats stats;
    const bool found = TTlCertificateChain::BuildPath(*row.Leaf, IssuersFrom({root.get()}, row.Pool), {}, path,
                                                      status, limits, &stats);
    EXPECT_EQ(found, row.Found);
    EXPECT_EQ(stats.LimitReached, row.LimitReached);
    EXPECT_LE(stats.SignatureChecks, limits.MaxSignatureChecks + 1);
    EXPECT_LE(stats.PathsValidated, limits.MaxPathsValidated);
    if (row.Found) {
      EXPECT_EQ(path, (std::vector<TTlCertificate*>{row.Leaf, real.get(), root.get()}));
      EXPECT_TRUE(status.Empty());
    } else {
      EXPECT_TRUE(path.empty());
      EXPECT_EQ(status, TTlCertificateStatusSet{csExpired});  // untouched
    }
  }
}

// The search goes on past a path that fails and keeps the best failing one when none
// passes: an expired intermediate before the current one, a constrained path before a free
// one, and a path that only the constrained root ends.
TEST(TlCertificateChainTest, PathSearchTriesTheOtherCandidates) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  const std::filesystem::path dir = test::PathsDir();
  std::map<std::string, std::unique_ptr<TTlCertificate>> c;
  for (const char* name : {"root", "root-nc", "renewed-expired", "renewed", "leaf-renewed", "y-constrained", "y-free",
                           "leaf-y"})
    c[name] = LoadPkiCertificate(name, dir);
  const std::vector<TTlCertificate*> roots{c["root"].get(), c["root-nc"].get()};
  struct Row {
    const char* Name;
    std::string Leaf;
    std::vector<std::string> Pool;
    std::vector<std::string> Path;
    TTlCertificateStatusSet Findings;
  };
  const Row rows[] = {
      {"expired first", "leaf-renewed", {"renewed-expired", "renewed"}, {"leaf-renewed", "renewed", "root"}, {}},
      {"only expired", "leaf-renewed", {"renewed-expired"}, {"leaf-renewed", "renewed-expired", "root"}, {csExpired}},
      {"constrained first", "leaf-y", {"y-constrained", "y-free"}, {"leaf-y", "y-free", "root"}, {}},
      {"only constrained",
       "leaf-y",
       {"y-constrained"},
       {"leaf-y", "y-constrained", "root-nc"},
       {csInvalidBasicConstraints}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<TTlCertificate*> pool, path, expected;
    for (const std::string& n : row.Pool) pool.push_back(c[n].get());
    for (const std::string& n : row.Path) expected.push_back(c[n].get());
    TTlCertificateStatusSet status;
    ASSERT_TRUE(TTlCertificateChain::BuildPath(*c[row.Leaf], IssuersFrom(roots, pool), {}, path, status));
    EXPECT_EQ(path, expected);
    EXPECT_EQ(FindingsText(status), FindingsText(row.Findings));
  }
}

// What makes clients refuse a path whose links verify, and which certificate it is: an
// issuer outside its period below the anchor, an issuer without keyCertSign, a leaf not
// for servers, a weak signature below the anchor, a certificate whose authority key
// identifier names another key than the next one's, an anchor outside its own period; a
// leaf not for servers even where it is its own anchor. The leaf's own key usage and a
// lone self-signed anchor's signature are no faults.
TEST(TlCertificateChainTest, PathFaultsNameTheCertificateAtFault) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  using enum TTlPathFaultKind;
  struct Row {
    std::vector<std::string> Path;
    bool Anchored;
    std::vector<std::pair<size_t, TTlPathFaultKind>> Faults;
  };
  const Row rows[] = {
      {{"leaf", "inter", "root"}, true, {}},
      {{"leaf-under-expired", "inter-expired", "root"}, true, {{1, pfNotValidNow}}},
      {{"leaf-under-expired", "inter-expired"}, false, {{1, pfNotValidNow}}},
      {{"leaf-under-no-certsign", "inter-no-certsign", "root"}, true, {{1, pfIssuerCannotSign}}},
      {{"leaf-client", "inter", "root"}, true, {{0, pfNotForServers}}},
      {{"leaf-sha1", "inter", "root"}, true, {{0, pfWeakSignature}}},
      {{"leaf-md5", "inter", "root"}, true, {{0, pfWeakSignature}}},
      {{"leaf-sha1-ec", "inter", "root"}, true, {{0, pfWeakSignature}}},
      {{"leaf-no-digsig", "inter", "root"}, true, {}},
      // The expired root of the same name and another key: inter names the other key as its
      // issuer's, and a root past its end vouches for nothing.
      {{"leaf", "inter", "root-twin"}, true, {{1, pfNotIssuedByNext}, {2, pfNotValidNow}}},
      {{"self"}, true, {}},
      {{"leaf-client"}, true, {{0, pfNotForServers}}},
      // The server's own certificate as an issuer: it may not sign certificates, its key is
      // not the one the leaf names as its issuer's, and it is a CA too many below inter.
      {{"leaf", "leaf", "inter", "root"},
       true,
       {{0, pfNotIssuedByNext}, {1, pfIssuerCannotSign}, {1, pfBeyondIssuerLimits}}},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& n : row.Path) trace += n + " ";
    SCOPED_TRACE(trace);
    std::vector<std::unique_ptr<TTlCertificate>> owned;
    std::vector<std::pair<size_t, TTlPathFaultKind>> faults;
    for (const TTlPathFault& f : TTlCertificateChain::PathFaults(LoadChain(row.Path, owned), row.Anchored))
      faults.emplace_back(f.Index, f.Kind);
    EXPECT_EQ(faults, row.Faults);
  }
}

// The check's time running out while a path's faults are sought ends the check: it is not
// taken for a certificate that cannot be read, which would leave its faults unsaid.
TEST(TlCertificateChainTest, PathFaultsEndWhenTheChecksTimeIsUp) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  std::vector<std::unique_ptr<TTlCertificate>> owned;
  const std::vector<TTlCertificate*> path = LoadChain({"leaf", "inter", "root"}, owned);
  TTlWorkBudgetScope budget(1e12);
  budget.Budget().SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  try {
    (void)TTlCertificateChain::PathFaults(path, true, true);
    ADD_FAILURE() << "no time-out";
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, TTlErrorCode::seTimeoutSession);
  }
}

// The end of the check, its time up or its cancel (the program ending), ends a search among
// many candidates as it ends every other step, rather than after the search has run its course.
TEST(TlCertificateChainTest, PathSearchEndsWithTheCheck) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  const TDecoyedChain decoyed;
  const auto& [dir, root, real, leaf, decoys] = decoyed;
  std::vector<TTlCertificate*> pool;
  for (const auto& c : decoys) pool.push_back(c.get());
  pool.push_back(real.get());
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "past its deadline");
    TTlCancellationToken cancel;
    TTlWorkBudgetScope budget(1e12);
    if (cancelled) {
      budget.Budget().SetCancel(&cancel);
      cancel.Cancel();
    } else {
      budget.Budget().SetDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    }
    std::vector<TTlCertificate*> path;
    TTlCertificateStatusSet status;
    TTlPathSearchStats stats;
    try {
      (void)TTlCertificateChain::BuildPath(*leaf, IssuersFrom({root.get()}, pool), {}, path, status, {}, &stats);
      ADD_FAILURE() << "the search ran its course: " << stats.SignatureChecks << " signatures checked";
    } catch (const ETlError& e) {
      EXPECT_EQ(e.ErrorCode, TTlErrorCode::seTimeoutSession);
      EXPECT_EQ(e.Message, cancelled ? "Operation canceled" : ErrorMessage(TTlErrorCode::seTimeoutSession));
    }
    EXPECT_EQ(budget.Budget().Spent(), 0);
  }
}

// A search takes no more than its share of the current budget (a check that does not fit
// is not made), and goes on only while there is some.
TEST(TlCertificateChainTest, PathSearchTakesItsShareOfTheBudget) {
  test::TScopedUTCClock clock(test::PkiNowUTC());
  const TDecoyedChain decoyed;
  const auto& [dir, root, real, leaf, decoys] = decoyed;
  // The path's two signatures: the real intermediate's on the leaf, the root's on it.
  const double path = real->GetKey().VerificationWork() + root->GetKey().VerificationWork();
  struct Row {
    const char* Name;
    double Limit;  // of the check's budget
    double Spent;  // before the search
    bool Found;
  };
  const Row rows[] = {
      {"plenty", 100 * path, 0, true},
      {"just enough left", 10 * path, 8.99 * path, true},
      {"a little short", 10 * path, 9.01 * path, false},
      {"nothing left", 10 * path, 10 * path, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TTlWorkBudgetScope budget(row.Limit);
    ASSERT_TRUE(budget.Budget().Take(row.Spent));
    std::vector<TTlCertificate*> found;
    TTlCertificateStatusSet status;
    TTlPathSearchStats stats;
    EXPECT_EQ(TTlCertificateChain::BuildPath(*leaf, IssuersFrom({root.get()}, {real.get()}), {}, found, status, {}, &stats),
              row.Found);
    EXPECT_EQ(stats.LimitReached, !row.Found);
    EXPECT_LE(budget.Budget().Spent(), row.Limit);
    EXPECT_DOUBLE_EQ(stats.Work, budget.Budget().Spent() - row.Spent);
  }
}

}  // namespace
}  // namespace orv
