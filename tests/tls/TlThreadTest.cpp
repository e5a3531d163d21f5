/*
 * Exercises the queue of asynchronous method calls and the ways a TTlAsyncEvent is delivered. The
 * fixture installs a main-thread dispatcher that blocks on a gate, so a test can hold the first
 * call there, queue or withdraw others behind it, then open the gate and wait for the last one.
 * Call targets live on the test's stack, so a test has to see its last call finish before it
 * returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Base.Exception.h"
#include "base/Base.Thread.h"
#include "tls/client/TlThread.h"
#include "tls/foundation/TlFunctions.h"

namespace orv {
namespace {

struct TCounter {
  std::atomic<int> Runs{0};
  TEvent Ran{true, false};
  void Run() {
    // Counted before the event is set, so a test woken by Ran already sees this run in Runs.
    ++Runs;
    Ran.SetEvent();
  }
};

// Starts a fresh processor whose calls reach the "main thread" only when the gate opens.
class AsyncEventTest : public testing::Test {
protected:
  void SetUp() override {
    SetMainThreadDispatcher([this](const std::function<void()>& fn) {
      FGate.WaitFor(-1);
      fn();
    });
    CheckIfAsyncEventProcessorStarted();
  }
  // The gate opens first so that a call still held in the dispatcher can return while the
  // processor stops. The dispatcher goes last because its lambda uses this fixture.
  void TearDown() override {
    FGate.SetEvent();
    StopAsyncEventProcessor();
    SetMainThreadDispatcher({});
  }
  // Stays signaled once set: a single SetEvent lets the held call and the later ones through.
  TEvent FGate{true, false};
};

TEST(AsyncEventNotStartedTest, QueueingBeforeStartRaises) {
  // Stops a processor that an earlier test may have left running.
  StopAsyncEventProcessor();
  TCounter c;
  try {
    HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&c));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Async event processor must be started");
  }
}

TEST_F(AsyncEventTest, SameMethodQueuedTwiceRunsOnce) {
  TCounter first, twice, last;
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&first));  // becomes the lead, held at the gate
  // Gives the processor time to take the first call, so the next three are queued behind it
  // instead of joining it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&twice));
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&twice));
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&last));
  FGate.SetEvent();
  ASSERT_EQ(last.Ran.WaitFor(5000), TWaitResult::wrSignaled);  // FIFO: everything before has run
  EXPECT_EQ(first.Runs.load(), 1);
  EXPECT_EQ(twice.Runs.load(), 1);
}

TEST_F(AsyncEventTest, WithdrawingAQueuedCallRemovesItWithoutWaiting) {
  TCounter lead, withdrawn, last;
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&lead));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&withdrawn));
  HandleEventAsync(TThreadMethod::Of<&TCounter::Run>(&last));
  const auto start = std::chrono::steady_clock::now();
  DisposeAsyncEvent(TThreadMethod::Of<&TCounter::Run>(&withdrawn));
  // The gate is still closed here, so a withdrawal that waited for the lead call would hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  FGate.SetEvent();
  ASSERT_EQ(last.Ran.WaitFor(5000), TWaitResult::wrSignaled);
  EXPECT_EQ(withdrawn.Runs.load(), 0);
}

struct TSelfWithdrawing {
  std::atomic<bool> Returned{false};
  TEvent Done{true, false};
  void Run() {
    // Runs inside the very call it withdraws; waiting for that call to end would deadlock, and
    // Done would stay unset.
    DisposeAsyncEvent(TThreadMethod::Of<&TSelfWithdrawing::Run>(this));
    Returned = true;
    Done.SetEvent();
  }
};

TEST_F(AsyncEventTest, WithdrawingTheRunningCallFromInsideReturnsAtOnce) {
  TSelfWithdrawing self;
  FGate.SetEvent();
  HandleEventAsync(TThreadMethod::Of<&TSelfWithdrawing::Run>(&self));
  ASSERT_EQ(self.Done.WaitFor(5000), TWaitResult::wrSignaled);
  EXPECT_TRUE(self.Returned.load());
}

class TRecordingEvent : public TTlAsyncEvent {
public:
  explicit TRecordingEvent(std::atomic<int>& runs) : FRuns(runs) {}

protected:
  void InternalNotify() override { ++FRuns; }

private:
  // Refers to the test's counter, because the event has freed itself by the time the count is
  // read.
  std::atomic<int>& FRuns;
};

TEST_F(AsyncEventTest, EventsRunInEachModeAndFreeThemselves) {
  FGate.SetEvent();
  std::atomic<int> runs{0};
  // Direct and synchronous delivery have run the event when Notify returns, so the count is
  // checked at once; the asynchronous one is polled for up to five seconds.
  TTlAsyncEvent::Notify(new TRecordingEvent(runs), TTlEventCallMode::ecDirectly);
  EXPECT_EQ(runs.load(), 1);
  TTlAsyncEvent::Notify(new TRecordingEvent(runs), TTlEventCallMode::ecSynchronous);
  EXPECT_EQ(runs.load(), 2);
  TTlAsyncEvent::Notify(new TRecordingEvent(runs), TTlEventCallMode::ecAsynchronous);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (runs.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runs.load(), 3);  // ASan reports a leak if an event did not free itself
}

}  // namespace
}  // namespace orv
