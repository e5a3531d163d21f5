// TCertCheckThread: the one background thread that checks the hosts: a cycle at once,
// history purge after every cycle, then the check interval in slices of at most 5 s,
// ended early by a wake-up or a stop request.
#pragma once

#include <cstdint>

#include "base/Base.Thread.h"

namespace orv {

class THostManager;

class TCertCheckThread : public TThread {
public:
  explicit TCertCheckThread(THostManager& manager) : FManager(manager) {}
  ~TCertCheckThread() override { TerminateAndWait(); }

  void SignalStop() { Terminate(); }
  void Wake() { FWake.SetEvent(); }
  void DoCheckCycle();

  // TIMEOUT below one second and CHECK_INTERVAL below one minute (values an imported
  // database can hold) are raised to those minimums.
  [[nodiscard]] static int32_t TimeoutSeconds();
  [[nodiscard]] static int32_t IntervalMilliseconds();

protected:
  void Execute() override;
  void OnTerminate() override { FWake.SetEvent(); }

private:
  THostManager& FManager;
  TEvent FWake{false, false};  // auto-reset: a wake during a cycle starts the next one at once
};

}  // namespace orv
