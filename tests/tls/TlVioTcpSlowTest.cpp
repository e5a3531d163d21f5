#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/tls/LoopbackSockets.h"
#include "tls/client/TlVioTcp.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;

int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
int Threads() { return CountEntries("/proc/self/task"); }

// A listener whose accept queue is full: further SYNs are dropped, so a connect to it
// neither succeeds nor fails until the connector gives up.
struct TBlackHole {
  test::TLoopbackListener Listener{0};
  std::vector<int> Fillers;
  TBlackHole() {
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(Listener.Port()));
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      Fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~TBlackHole() {
    for (int fd : Fillers) ::close(fd);
  }
};

TEST(TlVioTcpSlowTest, ConnectTimesOutWithinTheTimeOut) {
  TBlackHole hole;
  TTlVioTcp vio(nullptr, "", "127.0.0.1", hole.Listener.Port(), TIPVersion::ivIPv4);
  vio.SetTimeout(2);
  const auto start = Clock::now();
  try {
    vio.Connect();
    FAIL() << "connected through a full accept queue";
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message, "Cannot connect to server on host '127.0.0.1': Connection timed out");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(seconds, 2.0 * 0.8);
  EXPECT_LT(seconds, 2.0 * 1.2);
  EXPECT_TRUE(vio.Aborted());
}

// The connect waits on the caller's thread: while one with a time-out is pending, the
// process has no thread more than before it.
TEST(TlVioTcpSlowTest, AConnectWithATimeOutStartsNoThread) {
  TBlackHole hole;
  std::atomic<int> during{0};
  std::atomic<bool> measured{false};
  std::atomic<int> before{0};
  std::thread observer([&] {
    while (before == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    during = Threads();
    measured = true;
  });
  TTlVioTcp vio(nullptr, "", "127.0.0.1", hole.Listener.Port(), TIPVersion::ivIPv4);
  vio.SetTimeout(2);
  before = Threads();  // the observer already counts
  EXPECT_THROW(vio.Connect(), SocketException);
  observer.join();
  ASSERT_TRUE(measured.load());
  // Not more (a thread of an earlier test that ends meanwhile may make it fewer).
  EXPECT_LE(during.load(), before.load());
}

// A close from another thread (a cancelled check) ends a pending connect at once.
TEST(TlVioTcpSlowTest, CloseFromAnotherThreadEndsAPendingConnect) {
  TBlackHole hole;
  TTlVioTcp vio(nullptr, "", "127.0.0.1", hole.Listener.Port(), TIPVersion::ivIPv4);
  vio.SetTimeout(10);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    vio.Close();
  });
  const auto start = Clock::now();
  try {
    vio.Connect();
    FAIL() << "connected through a full accept queue";
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message, "Socket was aborted");
  }
  closer.join();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
  EXPECT_FALSE(vio.GetConnected());
}

TEST(TlVioTcpSlowTest, AbandonedConnectsLeakNoThreadOrDescriptor) {
  TBlackHole hole;
  const int fdsBefore = OpenDescriptors();
  const int threadsBefore = Threads();
  // 100 timed-out connects, 20 at a time, each with the shortest time-out (1 s).
  std::vector<std::thread> workers;
  std::atomic<int> timedOut{0};
  for (int w = 0; w < 20; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        TTlVioTcp vio(nullptr, "", "127.0.0.1", hole.Listener.Port(), TIPVersion::ivIPv4);
        vio.SetTimeout(1);
        try {
          vio.Connect();
        } catch (const SocketException& e) {
          if (e.Message.find("Connection timed out") != std::string::npos) ++timedOut;
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(timedOut.load(), 100);
  // Abandoned connector threads end as soon as they see the abort; the generous bound only
  // matters under instrumented builds, where thread exit is slow.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while ((Threads() > threadsBefore || OpenDescriptors() > fdsBefore) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Threads(), threadsBefore);
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
}

TEST(TlVioTcpSlowTest, SilentPeerEndsTheReceiveAfterSixWaits) {
  test::TLoopbackListener listener;
  TTlVioTcp vio(nullptr, "", "127.0.0.1", listener.Port(), TIPVersion::ivIPv4);
  vio.SetTimeout(1);
  vio.Connect();
  const int peer = listener.Accept();
  uint8_t b[16];
  const auto start = Clock::now();
  EXPECT_EQ(vio.ReadNoWait(b, 0, 16), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Six receive calls of one second each and five pauses of 10 ms.
  EXPECT_GT(seconds, 5.9);
  EXPECT_LT(seconds, 7.5);
  EXPECT_EQ(vio.LastErrorCode(), EAGAIN);
  EXPECT_EQ(vio.LastError(), "Error on data reading from the connection:\r\nResource temporarily unavailable.\r\n"
                             "Socket Error Code: 11($B)");
  ::close(peer);
}

}  // namespace
}  // namespace orv
