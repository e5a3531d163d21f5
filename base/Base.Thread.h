// TThread and TEvent: the run-time library's thread and event objects on std::thread and
// a condition variable. Critical sections are std::recursive_mutex (Pascal's re-enter).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace orv {

using TCriticalSection = std::recursive_mutex;

// A thread object: derive, override Execute, call Start. Execute polls Terminated() to
// stop. The destructor terminates and joins, so a derived class whose Execute touches its
// own members must call TerminateAndWait() in its own destructor first.
class TThread {
public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  void Start();
  void Terminate() { FTerminated.store(true, std::memory_order_release); OnTerminate(); }
  [[nodiscard]] bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // Joins the thread (no-op when it never started or was joined already).
  void WaitFor();
  void TerminateAndWait() { Terminate(); WaitFor(); }
  [[nodiscard]] bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Names the calling thread as ps -L, top -H, a debugger and /proc/<pid>/task/<tid>/comm
  // show it: what it is doing now. Linux keeps 15 bytes of a name; a longer one is cut there.
  static void NameThreadForDebugging(std::string_view name);

protected:
  virtual void Execute() = 0;
  // Called by Terminate on the caller's thread, e.g. to wake a wait inside Execute.
  virtual void OnTerminate() {}

private:
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
};

enum class TWaitResult : uint8_t { wrSignaled, wrTimeout };

// A manual- or auto-reset event.
class TEvent {
public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : FManualReset(manualReset), FSignaled(initialState) {}

  void SetEvent();
  void ResetEvent();
  // Waits until the event is set or the time-out (milliseconds, negative: forever) passes.
  TWaitResult WaitFor(int64_t timeoutMs);

private:
  std::mutex FLock;
  std::condition_variable FCond;
  const bool FManualReset;
  bool FSignaled;
};

}  // namespace orv
