// Thousands of CAs of one name in the trust store, each with a key of its own and rejected for
// TLS servers, before the root of that name, which the store trusts: the check of a server
// under that root finds the root at a cost that does not grow with the square of their
// number, and checking stopped while such checks run ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/Core.CertChecker.h"
#include "engine/Core.HostManager.h"
#include "tests/engine/EngineHomeTest.h"
#include "tests/engine/FreshPki.h"
#include "tests/engine/SameNameStore.h"
#include "tests/support/CpuTime.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMost = 9999;  // with the root, the most certificates a bundle may hold

class TrustStoreScaleInteropTest : public test::TEngineHomeTest {
protected:
  static void SetUpTestSuite() {
    FDir = new test::TTempDir;
    FStore = new test::TSameNameStore(FDir->Path(), kMost);
  }
  static void TearDownTestSuite() {
    delete FStore;
    delete FDir;
    FreeCryptoAPIStorages();
  }

  std::unique_ptr<test::TOpenSSLServer> Serve() const {
    return std::make_unique<test::TOpenSSLServer>(
        std::vector<std::string>{"-cert", FStore->Leaf(), "-key", FStore->LeafKey(), "-quiet"});
  }

  static test::TTempDir* FDir;
  static test::TSameNameStore* FStore;
};

test::TTempDir* TrustStoreScaleInteropTest::FDir = nullptr;
test::TSameNameStore* TrustStoreScaleInteropTest::FStore = nullptr;

// The check's verdict is OK with any number of namesakes, and its CPU time, the store already
// read, stays within a bound linear in their number: the path search finds the distrusted
// ones by name and key rather than comparing each candidate with each of them.
TEST_F(TrustStoreScaleInteropTest, ACheckCostsAboutTheSameWhateverTheNumberOfCAsOfOneName) {
  const std::unique_ptr<test::TOpenSSLServer> server = Serve();
  for (const int count : {1000, 4000, kMost}) {
    SCOPED_TRACE(count);
    const std::string bundle = FStore->Bundle(count);
    const test::TScopedEnv roots("SSL_CERT_FILE", bundle.c_str());
    FreeCryptoAPIStorages();
    ASSERT_EQ(GetGlobalRootStorage().GetCertificates()->GetCount(), count + 1);
    TCertCheckResult r;
    const double took = test::CpuSecondsTaken([&] { r = test::CheckHost("localhost", server->Port(), 120); });
    EXPECT_EQ(r.Status, TCertStatus::csOK) << r.ErrorMessage;
    // Generous: a tenth of a millisecond a certificate and a second besides (sanitizers and a
    // busy machine included); a search quadratic in them took 5.5 s for 4,000.
    EXPECT_LT(took, 1.0 + count * 1e-4) << "CPU seconds of the check";
    FreeCryptoAPIStorages();
  }
}

// Checking stopped (as when the program ends) while the checks against such a store run ends
// within the time it takes with any store, and keeps nothing of the check it stopped.
TEST_F(TrustStoreScaleInteropTest, CheckingStoppedWhileSuchChecksRunEndsAtOnce) {
  const std::unique_ptr<test::TOpenSSLServer> server = Serve();
  const std::string bundle = FStore->Bundle(kMost);
  const test::TScopedEnv roots("SSL_CERT_FILE", bundle.c_str());
  FreeCryptoAPIStorages();
  THostManager& manager = HostManager();
  constexpr int kHosts = 200;
  for (int i = 0; i < kHosts; ++i) manager.Add("localhost", server->Port(), "Host " + std::to_string(i));
  const auto checked = [&] {
    int done = 0;
    manager.Lock();
    for (int i = 0; i < kHosts; ++i) {
      const TCertStatus s = manager.Hosts(i).Status;
      done += s != TCertStatus::csPending && s != TCertStatus::csChecking;
    }
    manager.Unlock();
    return done;
  };
  manager.StartChecking();
  // The store read, the first check made: the others are under way.
  for (const auto until = Clock::now() + 60s; Clock::now() < until && checked() == 0;) std::this_thread::sleep_for(10ms);
  const auto start = Clock::now();
  manager.StopChecking();
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 5s);
  const int done = checked();
  EXPECT_GT(done, 0);
  EXPECT_LT(done, kHosts) << "the cycle ended before checking was stopped: nothing was stopped";
  manager.Lock();
  for (int i = 0; i < kHosts; ++i) {
    const THost& host = manager.Hosts(i);
    if (host.Status != TCertStatus::csPending && host.Status != TCertStatus::csChecking) {
      EXPECT_EQ(host.Status, TCertStatus::csOK) << host.DisplayName << ": " << host.ErrorMessage;
    }
  }
  manager.Unlock();
  FreeCryptoAPIStorages();
}

}  // namespace
}  // namespace orv
