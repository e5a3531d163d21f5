// A check that waits on a server that never answers ends at once when it is cancelled: by
// itself, and through the worker when checking stops (as at the program's end), which then
// keeps nothing of it. So does a check that waits for the system's roots to be read.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "engine/Core.CertChecker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/EngineHomeTest.h"
#include "tests/engine/FreshPki.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LoopbackSockets.h"
#include "tls/client/TlTLSCertificateChain.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes the checker's connection (so that its hello is sent and it waits for the answer)
// and keeps it open without a word; false when none came.
bool AcceptSilently(const test::TLoopbackListener& server, int& connection) {
  pollfd fd{server.Fd(), POLLIN, 0};
  if (::poll(&fd, 1, 20000) != 1) return false;
  connection = server.Accept();
  return connection >= 0;
}

TEST(CheckCancelInteropTest, ACancelEndsTheCheckOfASilentServerAtOnce) {
  test::TLoopbackListener server;
  TCertChecker checker(nullptr, false);
  int connection = -1;
  std::thread canceller([&] {
    if (AcceptSilently(server, connection)) std::this_thread::sleep_for(300ms);
    checker.Cancel();
  });
  const auto start = Clock::now();
  const TCertCheckResult result = checker.Check("127.0.0.1", server.Port(), 30);
  const auto took = Clock::now() - start;
  canceller.join();
  EXPECT_GE(connection, 0);
  EXPECT_LT(took, 5s);
  EXPECT_FALSE(result.HasCertificate);
  ::close(connection);
  // Cancelled before it starts, a check does not connect at all.
  const TCertCheckResult again = checker.Check("127.0.0.1", server.Port(), 30);
  EXPECT_FALSE(again.HasCertificate);
  pollfd fd{server.Fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 200), 0) << "a cancelled checker connected";
}

// The system's roots on a mount that never answers (a network mount whose server went away):
// the check reads them before it contacts the server, and a cancel ends that wait.
TEST(CheckCancelInteropTest, ACancelEndsTheWaitForTheSystemRootsBeforeTheServerIsContacted) {
  if (::geteuid() != 0) GTEST_SKIP() << "libfuse mounts without its helper only for root";
  test::TTempDir dir;
  test::TStallingMount mount{dir.Path() / "mount", dir.Path() / "reading", {}};
  std::filesystem::create_directory(mount.At);
  test::TLoopbackListener server;
  const std::string seen = test::RunWithPrivateMounts(
      [&] { mount.Mount(); },
      [&] {
        std::string text;
        {
          const test::TScopedEnv roots("SSL_CERT_FILE", mount.File().c_str());
          FreeCryptoAPIStorages();
          TCertChecker checker(nullptr, false);
          std::thread canceller([&] {
            for (int i = 0; i < 400 && !std::filesystem::exists(mount.Marker); ++i) std::this_thread::sleep_for(50ms);
            text = std::filesystem::exists(mount.Marker) ? "the roots were read" : "the roots were not read";
            checker.Cancel();
          });
          const TCertCheckResult result = checker.Check("127.0.0.1", server.Port(), 30);
          canceller.join();
          pollfd fd{server.Fd(), POLLIN, 0};
          text += "; " + result.ErrorMessage + (::poll(&fd, 1, 0) == 1 ? "; the server was contacted" : "");
        }
        mount.Unmount();
        return text;
      });
  EXPECT_EQ(seen, "the roots were read; The certificate bundle was not read: checking was stopped");
}

class CheckCancelWorkerTest : public test::TEngineHomeTest {};

TEST_F(CheckCancelWorkerTest, StoppingTheWorkerCancelsTheCheckAndKeepsNothingOfIt) {
  test::TLoopbackListener server;
  THostManager& manager = HostManager();
  manager.Add("127.0.0.1", server.Port(), "Silent");
  manager.StartChecking();
  int connection = -1;
  ASSERT_TRUE(AcceptSilently(server, connection));
  std::this_thread::sleep_for(300ms);
  const auto start = Clock::now();
  manager.StopChecking();
  EXPECT_LT(Clock::now() - start, 5s);
  ::close(connection);
  manager.Lock();
  EXPECT_NE(manager.Hosts(0).Status, TCertStatus::csTLSError);
  EXPECT_NE(manager.Hosts(0).Status, TCertStatus::csUnreachable);
  manager.Unlock();
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
}

// Checking stopped while the trust store is read or its certificates decoded (a bundle of
// 10,000, the server's root last), at several moments, and started again, as an import of a
// configuration does: each stop ends at once, and the start after them checks with the store
// the whole program shares, which none of the stops left unusable: the host is OK.
TEST_F(CheckCancelWorkerTest, CheckingStoppedWhileTheTrustStoreIsReadStartsAgainWithIt) {
  test::TTempDir dir;
  test::TFreshPki pki(dir.Path());
  pki.Make("root", "/CN=Restart Root", "self", "root");
  pki.Make("leaf", "/CN=localhost", "root", "leaf");
  const std::filesystem::path bundle = dir.Path() / "bundle.pem";
  std::ofstream(bundle, std::ios::binary) << test::BulkCertificates(9999, "ec") << test::ReadFile(pki.Path("root.pem"));
  test::TOpenSSLServer server({"-cert", pki.Path("leaf.pem"), "-key", pki.Path("leaf.key"), "-quiet"});
  const test::TScopedEnv roots("SSL_CERT_FILE", bundle.c_str());
  FreeCryptoAPIStorages();
  THostManager& manager = HostManager();
  manager.Add("localhost", server.Port(), "Local");
  const auto status = [&] {
    manager.Lock();
    const std::pair<TCertStatus, std::string> seen{manager.Hosts(0).Status, manager.Hosts(0).ErrorMessage};
    manager.Unlock();
    return seen;
  };
  // The moments of the stops: right away, and on into the decoding.
  for (const auto after : {0ms, 10ms, 30ms, 60ms, 100ms, 150ms, 250ms}) {
    SCOPED_TRACE(after.count());
    manager.StartChecking();
    std::this_thread::sleep_for(after);
    const auto start = Clock::now();
    manager.StopChecking();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_NE(status().first, TCertStatus::csTLSError) << status().second;
  }
  manager.StartChecking();
  for (auto until = Clock::now() + 60s;
       Clock::now() < until && (status().first == TCertStatus::csPending || status().first == TCertStatus::csChecking);)
    std::this_thread::sleep_for(50ms);
  manager.StopChecking();
  EXPECT_EQ(status().first, TCertStatus::csOK) << status().second;
  FreeCryptoAPIStorages();
}

}  // namespace
}  // namespace orv
