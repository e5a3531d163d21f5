#include "engine/Core.CertWorker.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.TrustStore.h"
#include "tls/certificates/TlSystemRootStorage.h"

namespace orv {
namespace {

struct TWorkEntry {
  int32_t ID;
  uint64_t Instance;  // the host object checked: its ID may be reused while the check runs
  std::string Address;
  int32_t Port;
};

}  // namespace

TCertCheckThread::TCertCheckThread(THostManager& manager) : FManager(manager) {}

TCertCheckThread::~TCertCheckThread() { TerminateAndWait(); }

int32_t TCertCheckThread::TimeoutSeconds() { return Settings().GetInteger(kTimeout) / 1000; }

void TCertCheckThread::OnTerminate() {
  FWake.SetEvent();
  // The cancel ends the check's wait for the trust store and the decoding of its
  // certificates too: a bundle that never answers must not keep the thread, and so the
  // program's end, waiting. The store serves the whole program and stays usable for the
  // next start.
  std::lock_guard<std::mutex> guard(FCheckerLock);
  if (FChecker) FChecker->Cancel();
}

int32_t TCertCheckThread::IntervalMilliseconds() { return Settings().GetInteger(kCheckInterval); }

void TCertCheckThread::Execute() {
  while (!Terminated()) {
    NameThreadForDebugging("check cycle");
    try {
      DoCheckCycle();
      FManager.PurgeOldHistory();
    } catch (...) {
      // A failed cycle or purge is dropped; the wait and the next cycle follow as usual.
    }
    if (Terminated()) break;
    int64_t interval = 86400000;
    try {
      interval = IntervalMilliseconds();
    } catch (...) {
    }
    // The schedule, readable from outside the program (ps -L, /proc) without a debugger.
    NameThreadForDebugging("wait " + std::to_string(interval));
    int64_t waited = 0;
    while (waited < interval && !Terminated()) {
      const int64_t slice = std::min<int64_t>(interval - waited, 5000);
      if (FWake.WaitFor(slice) == TWaitResult::wrSignaled) break;
      waited += slice;
    }
  }
}

void TCertCheckThread::DoCheckCycle() {
  std::vector<TWorkEntry> work;
  FManager.Lock();
  try {
    FManager.SetChecking(true);
    for (int32_t i = 0; i < FManager.Count(); ++i) {
      THost& host = FManager.Hosts(i);
      if (!host.Enabled) continue;
      work.push_back({host.ID, host.Instance, host.Address, host.Port});
      host.Status = TCertStatus::csChecking;
    }
  } catch (...) {
    FManager.Unlock();
    throw;
  }
  FManager.Unlock();
  struct TCheckingOff {
    THostManager& M;
    ~TCheckingOff() { M.SetChecking(false); }
  } checkingOff{FManager};
  if (work.empty()) return;

  const int32_t timeout = TimeoutSeconds();
  const TCheckFunction check = FManager.GetCheckFunction();
  for (const TWorkEntry& entry : work) {
    if (Terminated()) break;
    TCertCheckResult result;
    try {
      if (check) {
        result = check(entry.Address, entry.Port, timeout);
      } else {
        TCertChecker checker(&TrustStore(), false);
        {
          // A stop from now on cancels this check; one that came before it is seen here.
          std::lock_guard<std::mutex> guard(FCheckerLock);
          FChecker = &checker;
        }
        struct TForget {
          TCertCheckThread& Thread;
          ~TForget() {
            std::lock_guard<std::mutex> guard(Thread.FCheckerLock);
            Thread.FChecker = nullptr;
          }
        } forget{*this};
        if (Terminated()) checker.Cancel();
        result = checker.Check(entry.Address, entry.Port, timeout);
      }
    } catch (const std::exception& e) {
      if (Terminated()) break;
      FManager.Lock();
      if (THost* host = FManager.FindCheckedHost(entry.ID, entry.Instance, entry.Address, entry.Port)) {
        host->Status = TCertStatus::csTLSError;
        host->ErrorMessage = e.what();
      }
      FManager.Unlock();
      continue;
    }
    // A check ended by a stop found nothing about the host: nothing of it is kept.
    if (Terminated()) break;
    // Only the check's own failure is the host's: storing its result reports its faults as
    // the storage's (StorageFault), and anything else that goes wrong there is dropped.
    try {
      FManager.UpdateCheckResult(entry.ID, result, entry.Instance, entry.Address, entry.Port);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace orv
