#include "tls/client/TlTLSCertificateChain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/TestSupport.h"
#include "tests/tls/PkiFixtures.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {
namespace {

using enum TTlCertificateStatus;
using test::FindingsText;
using test::LoadPkiCertificate;
using test::TPkiVariant;

// The system root store for these tests: the roots.pem of a fixture PKI, at its clock.
class TChainCheckTest : public ::testing::Test {
protected:
  explicit TChainCheckTest(std::filesystem::path dir)
      : FDir(std::move(dir)), FBundle("SSL_CERT_FILE", (FDir / "roots.pem").c_str()) {}
  void SetUp() override {
    FreeCryptoAPIStorages();
    CreateCryptoAPIStorages();
  }
  void TearDown() override { FreeCryptoAPIStorages(); }

  // Loads the variant's certificates (every one of a bundle) and runs the chain check.
  TTlCertificateStatusSet Check(const TPkiVariant& v) {
    std::vector<std::unique_ptr<TTlCertificate>> owned;
    std::vector<TTlCertificate*> received;
    for (const std::string& name : v.Certificates) {
      for (auto& certificate : test::LoadPkiBundle(name, FDir)) {
        owned.push_back(std::move(certificate));
        received.push_back(owned.back().get());
      }
    }
    TTlChainCheckOptions options;
    options.ServerName = v.Host;
    options.TrustSelfSignedCertificate = v.TrustSelfSigned;
    return TTlTLSCertificateChain::VerifyChain(received, options);
  }

  std::filesystem::path FDir;
  test::TScopedEnv FBundle;
  test::TScopedUTCClock FClock{test::PkiNowUTC()};
};

// The small PKI: two of its roots share a subject.
class TlTLSCertificateChainTest : public TChainCheckTest {
protected:
  TlTLSCertificateChainTest() : TChainCheckTest(test::PkiDir()) {}
};

TEST_F(TlTLSCertificateChainTest, EveryVariantGivesItsFindings) {
  for (const TPkiVariant& v : test::ReadPkiVariants()) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(FindingsText(Check(v)), FindingsText(v.Findings));
  }
}

// Local time must play no part: the fixtures' expired leaf ends at 2030-06-15 00:00 UTC,
// which is still ahead in Kiritimati's local time half a day later and long past in Los
// Angeles'.
TEST_F(TlTLSCertificateChainTest, FindingsDoNotDependOnTheTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  std::vector<std::string> results;
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    // Ten hours before the expired leaf's end and ten after it.
    for (int hours : {-10, 10}) {
      test::TScopedUTCClock clock(EncodeDateTime(2030, 6, 15) + hours / 24.0);
      std::string row;
      for (const TPkiVariant& v : test::ReadPkiVariants())
        if (v.Name == "expired leaf" || v.Name == "valid" || v.Name == "leaf not yet valid")
          row += v.Name + ": " + FindingsText(Check(v)) + "; ";
      results.push_back(row);
    }
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
  ASSERT_EQ(results.size(), 6u);
  for (size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]);
  EXPECT_NE(results[0], results[1]);  // the instant itself matters
}

// The store's roots are shared by every check. A check whose work budget is spent before
// it can verify anything (a root's signature on itself among it) learns nothing of them,
// and leaves nothing behind: the next check of the same store, with a budget, finds what a
// check of a fresh store finds. A chain the path search finds no path for (a signature that
// does not verify, a missing intermediate) is walked as sent, up to a root of the store.
TEST_F(TlTLSCertificateChainTest, ACheckWithoutBudgetLeavesTheStoreAsItFoundIt) {
  for (const TPkiVariant& v : test::ReadPkiVariants()) {
    SCOPED_TRACE(v.Name);
    FreeCryptoAPIStorages();
    CreateCryptoAPIStorages();
    {
      TTlWorkBudgetScope spent(0);
      (void)Check(v);
    }
    EXPECT_EQ(FindingsText(Check(v)), FindingsText(v.Findings));
  }
}

TEST_F(TlTLSCertificateChainTest, ChainSentOutOfOrderIsReorderedAndCompletedFromTheStore) {
  auto leaf = LoadPkiCertificate("leaf");
  auto root = LoadPkiCertificate("root");
  auto inter = LoadPkiCertificate("inter");
  std::vector<TTlCertificate*> received{leaf.get(), root.get(), inter.get()};
  std::vector<std::string> seen;
  TTlChainCheckOptions options;
  options.ServerName = "valid.test";
  options.OnServerCertificateValidation = [&](void* sender, TTlCertificate* remote,
                                              const std::vector<TTlCertificate*>& chain,
                                              TTlCertificateStatusSet& errors) {
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(remote, leaf.get());
    for (TTlCertificate* c : chain) seen.push_back(c->GetSubject());
    // The chain's root is the store's own object, not the one the server sent.
    EXPECT_NE(chain.back(), root.get());
    EXPECT_TRUE(errors.Empty());
    errors.Include(csExpired);  // the handler's word is final
  };
  const TTlCertificateStatusSet status = TTlTLSCertificateChain::VerifyChain(received, options);
  EXPECT_EQ(seen, (std::vector<std::string>{"valid.test", "Orvanta Test Intermediate", "Orvanta Test Root"}));
  EXPECT_EQ(status, TTlCertificateStatusSet{csExpired});
  // The received list was put in order: the intermediate moved up.
  EXPECT_EQ(received[1], inter.get());
}

TEST_F(TlTLSCertificateChainTest, WithoutOrderingTheReceivedOrderIsTheChain) {
  auto leaf = LoadPkiCertificate("leaf");
  auto inter = LoadPkiCertificate("inter");
  auto root = LoadPkiCertificate("root");
  std::vector<TTlCertificate*> received{leaf.get(), root.get(), inter.get()};
  TTlChainCheckOptions options;
  options.ReorderChain = false;
  const TTlCertificateStatusSet status = TTlTLSCertificateChain::VerifyChain(received, options);
  EXPECT_TRUE(status.Contains(csIssuerNotEqualSubject));
}

TEST_F(TlTLSCertificateChainTest, AnAdditionalCACertificateCompletesTheChain) {
  auto leaf = LoadPkiCertificate("leaf");
  auto inter = LoadPkiCertificate("inter");
  std::vector<TTlCertificate*> received{leaf.get()};
  TTlChainCheckOptions options;
  options.CACertificate = inter.get();
  // The intermediate is no root: the chain stays untrusted, but it is a proper issuer.
  EXPECT_EQ(TTlTLSCertificateChain::VerifyChain(received, options), TTlCertificateStatusSet{csUntrustedRoot});
}

TEST_F(TlTLSCertificateChainTest, AnApplicationStorageSuppliesTheIntermediate) {
  TTlCryptoAPIStorage appStorage;
  appStorage.SetKeychainPath((test::PkiDir() / "inter.pem").string());
  auto leaf = LoadPkiCertificate("leaf");
  std::vector<TTlCertificate*> received{leaf.get()};
  TTlChainCheckOptions options;
  options.ServerName = "valid.test";
  options.CAStorage = &appStorage;
  std::size_t chainLength = 0;
  options.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>& chain,
                                              TTlCertificateStatusSet&) { chainLength = chain.size(); };
  EXPECT_TRUE(TTlTLSCertificateChain::VerifyChain(received, options).Empty());
  EXPECT_EQ(chainLength, 3u);
}

TEST_F(TlTLSCertificateChainTest, EmptyListAndMissingCommonNameRaise) {
  std::vector<TTlCertificate*> none;
  try {
    (void)TTlTLSCertificateChain::VerifyChain(none, {});
    ADD_FAILURE() << "no exception";
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, TTlErrorCode::seCertificateNotExists);
  }
  // A leaf without DNS and IP names whose subject has no common name names no host.
  auto leaf = LoadPkiCertificate("leaf-no-names");
  auto inter = LoadPkiCertificate("inter");
  std::vector<TTlCertificate*> received{leaf.get(), inter.get()};
  TTlChainCheckOptions options;
  options.ServerName = "valid.test";
  EXPECT_TRUE(TTlTLSCertificateChain::VerifyChain(received, options).Contains(csInvalidSubjectName));
}

TEST_F(TlTLSCertificateChainTest, EmptyServerNameSkipsTheNameCheck) {
  auto leaf = LoadPkiCertificate("leaf");
  auto inter = LoadPkiCertificate("inter");
  std::vector<TTlCertificate*> received{leaf.get(), inter.get()};
  EXPECT_TRUE(TTlTLSCertificateChain::VerifyChain(received, {}).Empty());
}

TEST_F(TlTLSCertificateChainTest, SameSubjectRootsPickTheOneThatSigned) {
  // roots.pem lists the expired twin (another key) first.
  auto inter = LoadPkiCertificate("inter");
  TTlCertificate* issuer = TTlTLSCertificateChain::FindIssuer(*inter, GetGlobalRootStorage());
  ASSERT_NE(issuer, nullptr);
  EXPECT_EQ(issuer->GetRawData(), LoadPkiCertificate("root")->GetRawData());
  EXPECT_EQ(GetGlobalRootStorage().GetCertificates()->GetCount(), 3);
}

// The PKI of path building and constraints.
class TlTLSCertificatePathTest : public TChainCheckTest {
protected:
  TlTLSCertificatePathTest() : TChainCheckTest(test::PathsDir()) {}

  // The chain check over leaf and bundles as the server would send them; the chain it
  // validated lands in FChain.
  TTlCertificateStatusSet CheckSent(const std::vector<std::string>& names, const std::string& host) {
    std::vector<TTlCertificate*> received;
    for (const std::string& name : names) {
      for (auto& certificate : test::LoadPkiBundle(name, FDir)) {
        FOwned.push_back(std::move(certificate));
        received.push_back(FOwned.back().get());
      }
    }
    TTlChainCheckOptions options;
    options.ServerName = host;
    options.OnServerCertificateValidation = [&](void*, TTlCertificate*, const std::vector<TTlCertificate*>& chain,
                                                TTlCertificateStatusSet&) {
      FChain.clear();
      for (TTlCertificate* c : chain) FChain.push_back(c->GetSubject());
    };
    return TTlTLSCertificateChain::VerifyChain(received, options);
  }

  std::vector<std::unique_ptr<TTlCertificate>> FOwned;
  std::vector<std::string> FChain;
};

TEST_F(TlTLSCertificatePathTest, EveryVariantGivesItsFindings) {
  for (const TPkiVariant& v : test::ReadPkiVariants(FDir)) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(FindingsText(Check(v)), FindingsText(v.Findings));
  }
}

TEST_F(TlTLSCertificatePathTest, TheValidatedChainIsTheOneThatPassed) {
  // The constrained path comes first and fails; the chain handed on is the other one.
  EXPECT_TRUE(CheckSent({"leaf-y", "y-constrained", "y-free"}, "www.y.test").Empty());
  EXPECT_EQ(FChain, (std::vector<std::string>{"www.y.test", "Y CA", "Orvanta Paths Root"}));
  // Nothing passes: the chain as the server ordered it shows why.
  EXPECT_EQ(CheckSent({"leaf-y", "y-constrained"}, "www.y.test"), TTlCertificateStatusSet{csInvalidBasicConstraints});
  EXPECT_EQ(FChain, (std::vector<std::string>{"www.y.test", "Y CA", "Orvanta Paths Constrained Root"}));
}

// A hostile server cannot make the check long: a hundred intermediates of the right subject
// claiming the right key identifier, and fifty CAs issuing each other in a loop, end the
// search within its limits; the chain looked at stays short.
TEST_F(TlTLSCertificatePathTest, DecoysAndLoopsStayWithinTheLimits) {
  const TTlPathSearchLimits limits;
  struct Row {
    const char* Name;
    std::vector<std::string> Sent;
    std::string Host;
    TTlCertificateStatusSet Findings;
  };
  const Row rows[] = {
      {"real intermediate before the decoys", {"leaf-decoyed", "decoyed", "decoys"}, "decoyed.test", {}},
      {"real intermediate after the decoys",
       {"leaf-decoyed", "decoys", "decoyed"},
       "decoyed.test",
       {csInvalidSignature}},
      {"loop", {"leaf-loop", "loop"}, "loop.test", {csUntrustedRoot}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(FindingsText(CheckSent(row.Sent, row.Host)), FindingsText(row.Findings));
    EXPECT_LE(FChain.size(), static_cast<size_t>(limits.MaxPathLength));
  }
}

// Two instances of one extension make a certificate malformed: a fault of the path that
// names it, whatever the rest of the chain; the check itself goes on.
TEST_F(TlTLSCertificatePathTest, ADuplicatedExtensionIsMalformed) {
  (void)CheckSent({"leaf-dup", "nc-dns"}, "www.good.test");
  ASSERT_FALSE(FOwned.empty());
  TTlCertificate& leaf = *FOwned[0];
  const std::vector<TTlPathFault> faults = TTlCertificateChain::PathFaults({&leaf}, false);
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults[0].Index, 0u);
  EXPECT_EQ(faults[0].Kind, TTlPathFaultKind::pfMalformed);
  EXPECT_NE(TTlCertificateChain::MalformedReason(leaf).find("twice"), std::string::npos);
}

// The PKI of strict validation: anchors that are not self-signed, loops, CA powers, common
// names under constraints, explicit curves, public suffixes and hostile sizes.
class TlTLSCertificateStrictTest : public TChainCheckTest {
protected:
  TlTLSCertificateStrictTest() : TChainCheckTest(test::StrictDir()) {}
};

TEST_F(TlTLSCertificateStrictTest, EveryVariantGivesItsFindings) {
  for (const TPkiVariant& v : test::ReadPkiVariants(FDir)) {
    SCOPED_TRACE(v.Name);
    EXPECT_EQ(FindingsText(Check(v)), FindingsText(v.Findings));
  }
}

// Keys past the limits are refused when the certificate's key is read, however the rest of
// the certificate looks; decoys with keys within the limits end the search once its work
// is spent, long before their number would.
TEST_F(TlTLSCertificateStrictTest, HostileKeysAreRefusedAndTheSearchIsBounded) {
  for (const char* name : {"self-32768", "decoys-12288"}) {
    SCOPED_TRACE(name);
    auto certificate = LoadPkiCertificate(name, FDir);
    try {
      (void)certificate->GetKey();
      ADD_FAILURE() << "no exception";
    } catch (const ETlError& e) {
      EXPECT_EQ(e.ErrorCode, TTlErrorCode::seErrorPublicKeyLength);
    }
  }
  // Fifty decoys with 12288-bit moduli (as long as the real issuer's) and 33-bit exponents.
  auto leaf = LoadPkiCertificate("leaf-decoyed", FDir);
  std::vector<std::unique_ptr<TTlCertificate>> decoys = test::LoadPkiBundle("decoys-12288-e33", FDir);
  ASSERT_EQ(decoys.size(), 50u);
  std::vector<TTlIssuerCandidate> candidates;
  for (auto& d : decoys) candidates.push_back({d.get(), false});
  TTlPathSearchStats stats;
  std::vector<TTlCertificate*> path;
  TTlCertificateStatusSet status;
  EXPECT_FALSE(TTlCertificateChain::BuildPath(
      *leaf, [&](TTlCertificate&) { return candidates; }, {}, path, status, {}, &stats));
  EXPECT_TRUE(stats.LimitReached);
  const TTlPathSearchLimits limits;
  const double each = decoys[0]->GetKey().VerificationWork();
  // A check that does not fit in what is left is not made.
  EXPECT_GT(stats.Work, limits.MaxWork - each);
  EXPECT_LE(stats.Work, limits.MaxWork);
  EXPECT_LT(stats.SignatureChecks, static_cast<int32_t>(decoys.size()));
}

// Chains whose every verification would be expensive: the keys on explicitly given curves
// are refused before any arithmetic (nothing charged), and what the DSA keys and the
// sect571 decoys cost comes out of the check's budget, leaving the handshake's share. The
// fallback walk over the chain as sent is charged as well as the search.
class TlTLSCertificateHostileTest : public TChainCheckTest {
protected:
  TlTLSCertificateHostileTest() : TChainCheckTest(test::HostileDir()) {}
};

TEST_F(TlTLSCertificateHostileTest, ExpensiveChainsStayWithinTheCheckBudget) {
  struct Row {
    const char* Name;
    std::vector<std::string> Sent;
    bool Charged;  // whether any verification is made
  };
  const Row rows[] = {
      {"leaf and nine CAs on explicit GF(2^4093) curves", {"chain-f2m-4093"}, false},
      {"leaf and nine CAs on explicit 4096-bit prime curves", {"chain-fp-4096"}, false},
      {"lone self-issued certificate on an explicit GF(2^4093) curve", {"self-f2m-4093"}, false},
      {"leaf under nine CAs with 16384-bit DSA keys", {"chain-dsa-16384"}, true},
      {"sixty sect571r1 decoys sent before the real intermediate", {"leaf-decoyed", "decoys-sect571", "decoyed"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TPkiVariant v;
    v.Certificates = row.Sent;
    v.Host = "localhost";
    v.TrustSelfSigned = true;
    TTlWorkBudgetScope budget(kTlMaxCheckWork);
    const TTlCertificateStatusSet findings = Check(v);
    EXPECT_TRUE(findings.Contains(csInvalidSignature) || findings.Contains(csUntrustedRoot)) << FindingsText(findings);
    EXPECT_LE(budget.Budget().Spent(), kTlMaxCheckWork - kTlHandshakeWorkReserve);
    EXPECT_EQ(budget.Budget().Spent() > 0, row.Charged);
    EXPECT_EQ(budget.Budget().Refusals() > 0, row.Charged);
  }
}

TEST(TlMatchesDomainNameTest, Table) {
  struct Row {
    std::string_view Identity;
    std::string_view Name;
    bool Matches;
  };
  const Row rows[] = {
      {"www.example.com", "www.example.com", true},
      {"WWW.Example.COM", "www.example.com", true},
      {"www.example.com.", "www.example.com", true},
      {"www.example.com.", "www.example.com.", true},
      {"www.example.com", "www.example.com.", false},
      {"b.a.example.", "*.a.example.", false},
      {"www.example.com", "example.com", false},
      {"example.com", "www.example.com", false},
      // "*" is one whole left-most label, never a dot, never empty.
      {"b.a.example", "*.a.example", true},
      {"mail.a.example", "*.example", false},
      // Never directly under a public suffix of the ICANN section: a listed one, one of a
      // wildcard rule, or any single unlisted label. Under a private-section suffix its
      // owner may hold the wildcard.
      {"a.example", "*.example", false},
      {"a.b.example", "*.b.example", true},
      {"foo.co.uk", "*.co.uk", false},
      {"www.foo.co.uk", "*.foo.co.uk", true},
      {"x.github.io", "*.github.io", true},
      {"a.x.github.io", "*.x.github.io", true},
      {"app.herokuapp.com", "*.herokuapp.com", true},
      {"site.azurewebsites.net", "*.azurewebsites.net", true},
      {"d1.cloudfront.net", "*.cloudfront.net", true},
      {"app.appspot.com", "*.appspot.com", true},
      {"site.netlify.app", "*.netlify.app", true},
      {"bucket.s3.amazonaws.com", "*.s3.amazonaws.com", true},
      {"site.pages.dev", "*.pages.dev", true},
      {"foo.com", "*.com", false},
      {"foo.io", "*.io", false},
      {"a.b.ck", "*.b.ck", false},
      {"a", "*", false},
      {"a.com", "*.COM", false},
      {"a.example", "*.*.example", false},
      {".a.example", "*.a.example", false},
      {"a.b.example", "a.*.example", false},
      {"www.example.com", "w*.example.com", false},
      {"www.example.com", "*w.example.com", false},
      // No glob meaning for "?" or "[".
      {"a.example.com", "?.example.com", false},
      {"a.example.com", "[a].example.com", false},
      {"?.example.com", "?.example.com", true},
      {"", "*", false},
      {"", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Identity) + " ~ " + std::string(row.Name));
    EXPECT_EQ(TTlTLSCertificateChain::MatchesDomainName(row.Identity, row.Name), row.Matches);
  }
}

}  // namespace
}  // namespace orv
