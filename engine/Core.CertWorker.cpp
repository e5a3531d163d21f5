#include "engine/Core.CertWorker.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/Core.CertChecker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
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

// How often results that wait for another program's lock are tried again between cycles.
constexpr int64_t kStoreRetryMs = 1000;
// How often they are tried while a cycle waits for the lock.
constexpr int64_t kLockLookMs = 100;

}  // namespace

TCertCheckThread::TCertCheckThread(THostManager& manager) : FManager(manager) {}

TCertCheckThread::~TCertCheckThread() { TerminateAndWait(); }

int32_t TCertCheckThread::TimeoutSeconds() { return Settings().GetInteger(kTimeout) / 1000; }

void TCertCheckThread::OnTerminate() {
  FWake.SetEvent();
  FStop.SetEvent();
  // The cancel ends the check's wait for the trust store and the decoding of its
  // certificates too: a bundle that never answers must not keep the thread, and so the
  // program's end, waiting. The store serves the whole program and stays usable for the
  // next start.
  std::lock_guard<std::mutex> guard(FCheckerLock);
  if (FChecker) FChecker->Cancel();
}

int32_t TCertCheckThread::IntervalMilliseconds() { return Settings().GetInteger(kCheckInterval); }

bool TCertCheckThread::WaitToStore() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(DB().BusyTimeout());
  while (!Terminated()) {
    if (FManager.StoreWaitingResults()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    FStop.WaitFor(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count(), kLockLookMs));
  }
  return false;
}

bool TCertCheckThread::PurgeUnlessResultsWait() {
  if (FManager.WaitingResults() > 0) return true;
  try {
    FManager.PurgeOldHistory();
  } catch (const ESQLiteException& e) {
    return PassingFault(e);
  } catch (...) {
    // A failed purge is dropped; the next cycle purges again.
  }
  return false;
}

void TCertCheckThread::Execute() {
  bool purgeDue = false;
  while (!Terminated()) {
    NameThreadForDebugging("check cycle");
    try {
      DoCheckCycle();
      purgeDue = true;
    } catch (...) {
      // A failed cycle is dropped, and its purge skipped; the wait and the next cycle follow
      // as usual.
    }
    if (Terminated()) break;
    if (purgeDue) purgeDue = PurgeUnlessResultsWait();
    int64_t interval = 86400000;
    try {
      interval = IntervalMilliseconds();
    } catch (...) {
    }
    // The schedule, readable from outside the program (ps -L, /proc) without a debugger.
    NameThreadForDebugging("wait " + std::to_string(interval));
    int64_t waited = 0;
    while (waited < interval && !Terminated()) {
      // Results another program's lock keeps waiting are stored soon after it goes, not only
      // with the next cycle.
      const bool retry = purgeDue || FManager.WaitingResults() > 0;
      const int64_t slice = std::min<int64_t>(interval - waited, retry ? kStoreRetryMs : 5000);
      if (FWake.WaitFor(slice) == TWaitResult::wrSignaled) break;
      waited += slice;
      if (!retry || Terminated()) continue;
      try {
        FManager.StoreWaitingResults();
      } catch (...) {
      }
      if (purgeDue) purgeDue = PurgeUnlessResultsWait();
    }
  }
}

void TCertCheckThread::DoCheckCycle() {
  std::vector<TWorkEntry> work;
  // Over however it ends: a refresh is taken again from then on.
  struct TCycleEnd {
    explicit TCycleEnd(THostManager& manager) : M(manager) {}
    TCycleEnd(const TCycleEnd&) = delete;
    TCycleEnd& operator=(const TCycleEnd&) = delete;
    ~TCycleEnd() { M.EndCycle(); }
    THostManager& M;
  };
  std::optional<TCycleEnd> cycleEnd;
  bool tell = false;
  FManager.Lock();
  try {
    tell = FManager.BeginCycle();
    cycleEnd.emplace(FManager);
    // A wake that came before the hosts are taken asked for this cycle: spent here, under the
    // manager's lock that every wake is given under, it starts no second one.
    FWake.ResetEvent();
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
  if (tell) FManager.TellCheckingChanged();
  if (work.empty()) return;

  const int32_t timeout = TimeoutSeconds();
  const TCheckFunction check = FManager.GetCheckFunction();
  bool waitedForLock = false;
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
      // Another program's lock is waited for once a cycle, not once a host.
      if (!waitedForLock && FManager.WaitingResults() > 0) {
        waitedForLock = true;
        WaitToStore();
      }
    } catch (const std::exception&) {
    }
  }
}

}  // namespace orv
