#include "base/Base.Thread.h"

#include <pthread.h>

#include <chrono>

namespace orv {

TThread::~TThread() { TerminateAndWait(); }

void TThread::Start() {
  FThread = std::thread([this] {
    Execute();
    FFinished.store(true, std::memory_order_release);
  });
}

void TThread::NameThreadForDebugging(std::string_view name) {
  char kept[16] = {};
  name.copy(kept, sizeof kept - 1);
  (void)pthread_setname_np(pthread_self(), kept);
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TEvent::SetEvent() {
  // Notifying under the lock: a waiter that wakes and destroys the event cannot see the
  // condition variable vanish under a notify still in progress.
  std::lock_guard<std::mutex> guard(FLock);
  FSignaled = true;
  FCond.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> guard(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(FLock);
  if (timeoutMs < 0) {
    FCond.wait(lock, [this] { return FSignaled; });
  } else if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSignaled; })) {
    return TWaitResult::wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return TWaitResult::wrSignaled;
}

}  // namespace orv
