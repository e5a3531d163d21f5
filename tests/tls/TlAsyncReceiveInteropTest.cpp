// The background receive after the handshake against `openssl s_server -rev` (which sends
// every line back reversed) on 127.0.0.1: OnAsyncReceive fires when data arrives, in each
// call mode, and ReadNoWait then returns the data; a failing handler reaches OnAsyncError;
// closing or destroying the client while the receive runs, or while a notification waits
// for the main thread, ends without a thread or a call left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlThread.h"
#include "tls/foundation/TlFunctions.h"

namespace orv {
namespace {

using Clock = std::chrono::steady_clock;
using M = TTlEventCallMode;

// The test's own "main thread" loop: calls handed to the main thread wait in a queue
// until the test thread pumps it.
class TMainLoop {
public:
  TMainLoop() {
    SetMainThreadDispatcher([this](const std::function<void()>& fn) { Dispatch(fn); });
  }
  ~TMainLoop() {
    SetMainThreadDispatcher({});
    // The processor may be handing a call over right now: keep pumping while it stops.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      StopAsyncEventProcessor();
      stopped = true;
    });
    Pump([&] { return stopped.load(); }, std::chrono::seconds(30));
    stopper.join();
  }

  // Runs queued calls until done() holds or the time is up; answers done().
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      TCall* call = nullptr;
      {
        std::unique_lock lock(FLock);
        FChanged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                            [&] { return !FQueue.empty(); });
        if (!FQueue.empty()) {
          call = FQueue.front();
          FQueue.pop_front();
        }
      }
      if (call) {
        (*call->Fn)();
        std::lock_guard lock(FLock);
        call->Done = true;
        FChanged.notify_all();
      }
      if (done()) return true;
      if (Clock::now() >= deadline && !call) return false;
    }
  }
  // Calls waiting for the main thread.
  size_t Waiting() {
    std::lock_guard lock(FLock);
    return FQueue.size();
  }

private:
  struct TCall {
    const std::function<void()>* Fn;
    bool Done = false;
  };
  void Dispatch(const std::function<void()>& fn) {
    TCall call{&fn};
    std::unique_lock lock(FLock);
    FQueue.push_back(&call);
    FChanged.notify_all();
    // Bounded, so that a failing test cannot hang: an abandoned call is withdrawn.
    if (!FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return call.Done; }))
      FQueue.erase(std::find(FQueue.begin(), FQueue.end(), &call));
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TCall*> FQueue;
};

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits until the process has settled on n threads (threads that were joined are gone).
bool SettlesAt(int n) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != n && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ThreadCount() == n;
}

class TlAsyncReceiveInteropTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::MakeSelfSignedCertificate(FDir.Path(), "rsa:2048");
    FServer = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", (FDir.Path() / "cert.pem").string(), "-key", (FDir.Path() / "key.pem").string(), "-rev"});
  }
  void Configure(TTlSSLClient& client) const {
    client.SetHostName("127.0.0.1");
    client.SetPort(FServer->Port());
    client.SetTimeout(10);
    TTlSSLProtocols p;
    p.Include(TTlSSLProtocol::spTls12);
    p.Include(TTlSSLProtocol::spTls13);
    client.SetProtocols(p);
    client.OnServerCertificateValidation = [](void*, TTlCertificate*, const std::vector<TTlCertificate*>&,
                                              TTlCertificateStatusSet& errors) { errors = {}; };
  }
  static void SendLine(TTlSSLClient& client, const std::string& line) {
    const std::string text = line + "\n";
    client.WriteBuffer(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
  }
  static std::string ReadAvailable(TTlSSLClient& client) {
    uint8_t buf[256];
    const int32_t n = client.ReadNoWait(buf, 0, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(std::max(n, 0)));
  }

  test::TTempDir FDir;
  std::unique_ptr<test::TOpenSSLServer> FServer;
};

TEST_F(TlAsyncReceiveInteropTest, NotificationFiresWhenDataArrivesInEachCallMode) {
  struct TCase {
    const char* Name;
    M Mode;
    bool OnMainThread;
  };
  for (const TCase& c : {TCase{"asynchronous", M::ecAsynchronous, true}, TCase{"synchronous", M::ecSynchronous, true},
                         TCase{"directly", M::ecDirectly, false}}) {
    SCOPED_TRACE(c.Name);
    TMainLoop loop;
    TTlSSLClient client;
    Configure(client);
    client.SetEventsCallMode(c.Mode);
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    void* sender = nullptr;
    client.SetOnAsyncReceive([&](void* s) {
      sender = s;
      onMain = IsMainThread();
      ++calls;
    });
    client.Connect();
    client.SetIsSecure(true);
    EXPECT_EQ(calls, 0);
    SendLine(client, "background");
    ASSERT_TRUE(loop.Pump([&] { return calls > 0; }));
    EXPECT_EQ(onMain, c.OnMainThread);
    EXPECT_EQ(sender, &client);
    EXPECT_EQ(ReadAvailable(client), "dnuorgkcab\n");
    client.Disconnect();
    EXPECT_EQ(client.GetLastException(), nullptr);
  }
}

TEST_F(TlAsyncReceiveInteropTest, HandlerExceptionReachesOnAsyncError) {
  for (M mode : {M::ecAsynchronous, M::ecSynchronous, M::ecDirectly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TMainLoop loop;
    TTlSSLClient client;
    Configure(client);
    client.SetEventsCallMode(mode);
    std::mutex lock;
    std::string reported;
    void* sender = nullptr;
    client.SetOnAsyncReceive([](void*) { throw Exception("handler failed"); });
    client.OnAsyncError = [&](void* s, const Exception& e) {
      std::lock_guard guard(lock);
      sender = s;
      reported = e.Message;
    };
    client.Connect();
    client.SetIsSecure(true);
    bool writeReported = false;
    try {
      SendLine(client, "abc");
    } catch (const Exception& e) {
      // Called directly, the handler's failure closes the connection on the receiving thread;
      // when the answer arrives before the write returns, the write already reports it.
      EXPECT_EQ(mode, M::ecDirectly);
      EXPECT_EQ(e.Message, "handler failed");
      writeReported = true;
    }
    ASSERT_TRUE(loop.Pump([&] {
      std::lock_guard guard(lock);
      return !reported.empty();
    }));
    EXPECT_EQ(reported, "handler failed");
    EXPECT_EQ(sender, &client);
    if (mode != M::ecDirectly) {
      EXPECT_EQ(ReadAvailable(client), "cba\n");
    } else if (!writeReported) {
      // Raised again on the receiving thread, where it closes the connection with it; the
      // caller's next call reports it once.
      try {
        (void)ReadAvailable(client);
        ADD_FAILURE() << "the connection should be closed with the handler's exception";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "handler failed");
      }
    }
    client.Disconnect();
  }
}

TEST_F(TlAsyncReceiveInteropTest, BackgroundReceiveRunsOnlyWithNonBlocking) {
  for (bool nonBlocking : {true, false}) {
    SCOPED_TRACE(nonBlocking);
    const int before = ThreadCount();
    {
      TTlSSLClient client;
      Configure(client);
      client.SetNonBlocking(nonBlocking);
      client.Connect();
      client.SetIsSecure(true);
      EXPECT_TRUE(SettlesAt(before + (nonBlocking ? 1 : 0)));
      SendLine(client, "round trip");
      EXPECT_EQ(ReadAvailable(client), "pirt dnuor\n");
      client.Disconnect();
      EXPECT_TRUE(SettlesAt(before));
    }
    EXPECT_TRUE(SettlesAt(before));
  }
}

// The server ends the connection ("CLOSE" makes s_server -rev shut down): the background
// receive takes it, reads then answer 0 and nothing is left as a failure.
TEST_F(TlAsyncReceiveInteropTest, PeerCloseEndsTheReceiveQuietly) {
  const int before = ThreadCount();
  TTlSSLClient client;
  Configure(client);
  client.Connect();
  client.SetIsSecure(true);
  SendLine(client, "CLOSE");
  uint8_t buf[64];
  EXPECT_EQ(client.ReadNoWait(buf, 0, sizeof buf), 0);
  EXPECT_EQ(client.ReadNoWait(buf, 0, sizeof buf), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (client.GetConnected() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(client.GetConnected());
  EXPECT_EQ(client.GetLastException(), nullptr);
  client.Disconnect();
  EXPECT_TRUE(SettlesAt(before));
}

// Destroying the client while its background receive waits for data, or while a
// notification is queued for the main thread, leaves no thread and never calls the
// handler of the destroyed client.
TEST_F(TlAsyncReceiveInteropTest, DestroyWhileReceivingOrNotifying) {
  const int before = ThreadCount();
  {
    SCOPED_TRACE("receive waiting");
    auto client = std::make_unique<TTlSSLClient>();
    Configure(*client);
    client->SetEventsCallMode(M::ecDirectly);
    client->SetOnAsyncReceive([](void*) {});
    client->Connect();
    client->SetIsSecure(true);
    client.reset();
    EXPECT_TRUE(SettlesAt(before));
  }
  {
    SCOPED_TRACE("notification queued");
    TMainLoop loop;
    std::atomic<int> calls{0};
    auto client = std::make_unique<TTlSSLClient>();
    Configure(*client);
    client->SetOnAsyncReceive([&](void*) { ++calls; });
    client->Connect();
    client->SetIsSecure(true);
    SendLine(*client, "pending");
    // The processor holds the notification until the main thread takes it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (loop.Waiting() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(loop.Waiting(), 1u);
    client.reset();
    EXPECT_TRUE(loop.Pump([&] { return loop.Waiting() == 0; }));
    EXPECT_EQ(calls, 0);
  }
  EXPECT_TRUE(SettlesAt(before));
}

}  // namespace
}  // namespace orv
