// TCertCheckThread: the one background thread that checks the hosts: a cycle at once,
// history purge after every cycle, then the check interval in slices of at most 5 s,
// ended early by a wake-up or a stop request. Results another program's lock keeps from the
// database are waited for once a cycle, and tried again every second until they are stored.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/Base.Thread.h"

namespace orv {

class TCertChecker;
class THostManager;

class TCertCheckThread : public TThread {
public:
  explicit TCertCheckThread(THostManager& manager);
  ~TCertCheckThread() override;

  // Ends the thread's work: the wait ends, and a check in progress is cancelled (its
  // connection closed, a wait for the trust store or the decoding of its certificates
  // ended), its result dropped.
  void SignalStop() { Terminate(); }
  // A cycle is due: the wait for the next one ends now, or the cycle after the one under way
  // begins at once. Given under the host manager's lock, which DoCheckCycle holds while it
  // takes its hosts and spends a wake that came before: that cycle was the one asked for.
  void Wake() { FWake.SetEvent(); }
  // One cycle over the enabled hosts, each checked with the host manager's check function
  // when one is set, else through a TCertChecker. The first result another program's lock
  // keeps from the database is waited for, at most as long as the database waits for a lock
  // (its busy time-out); the results after it wait in memory without holding the cycle up.
  void DoCheckCycle();

  // TIMEOUT is taken within 5-120 seconds, as the settings dialog offers it, and
  // CHECK_INTERVAL within one minute and 48 hours (see kCheckInterval), as the dialog shows
  // it. While the thread waits for its next cycle, it is named "wait <milliseconds>".
  [[nodiscard]] static int32_t TimeoutSeconds();
  [[nodiscard]] static int32_t IntervalMilliseconds();

protected:
  void Execute() override;
  void OnTerminate() override;

private:
  // Tries to store the results that wait until they are stored, the database's wait for a
  // lock has passed, or a stop; true when none waits any more.
  bool WaitToStore();
  // Deletes old history when no result waits to be stored (they come first, as they were
  // checked before); true while the deletion is still due (another program's lock).
  bool PurgeUnlessResultsWait();

  THostManager& FManager;
  TEvent FWake{false, false};  // auto-reset: a wake during a cycle starts the next one at once
  TEvent FStop;                // set by a stop request: ends the waits for a lock
  // The check in progress, for a stop to cancel.
  std::mutex FCheckerLock;
  TCertChecker* FChecker = nullptr;
};

}  // namespace orv
