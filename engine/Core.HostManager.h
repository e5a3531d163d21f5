// THostManager: the one list of monitored hosts and everything that touches it: loading
// and storing HOST rows, edits and reordering, deep copies for the user interface, status
// counts, the check worker's start, stop and wake-up, check results with their grade, and
// the run-length check history.
//
// Lock order: the manager's lock first, then the database lock; never the other way. A
// command waits for the database (another program's lock on it) without the manager's lock,
// and the worker never waits for the database lock under the manager's: neither holds the
// other up for as long as another program keeps the database.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.Host.h"
#include "engine/Core.Limits.h"
#include "engine/Core.Snapshot.h"

namespace orv {

class TCertCheckThread;
class TSQLiteDB;

// One host's check: address, port, time-out in whole seconds -> result. Exceptions are
// recorded by the worker as a TLS error of that host.
using TCheckFunction = std::function<TCertCheckResult(const std::string& address, int32_t port, int32_t timeout)>;

class THostManager {
public:
  THostManager();
  ~THostManager();
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  // Re-entrant; callers hold it while they use Hosts() or any THost they obtained.
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FHosts.size()); }
  [[nodiscard]] THost& Hosts(int32_t index) { return *FHosts.at(index); }
  // Without locking; nullptr when no host has that ID.
  [[nodiscard]] THost* FindByID(int32_t id);

  // Rows whose ID does not fit in 32 bits, or whose address has more bytes than the host
  // dialogs take in any address (kMaxHostAddressBytes), are left out (the rows stay as they
  // are): every address the dialogs accept loads. Each row left out is named in
  // LoadMessages and on standard error, by the start of its address (its first 40 bytes). An
  // address is taken without the blanks and control characters around it, as the host dialogs
  // take one. A port is taken as stored, never made the default: a port beyond 32 bits is kept
  // in PortBeyond32Bits, and one that is no whole number (NULL, a text, a fraction) is
  // PortNotANumber with what is stored in PortText; the check connects to neither.
  void LoadFromDB();
  // Why rows were left out by the last LoadFromDB, one text per row.
  [[nodiscard]] std::vector<std::string> LoadMessages();
  // A new host (Add, AddHosts) takes an ID that no host in HOST and no run of the history
  // uses, so that runs of a host that is gone are never shown as its own: the one after the
  // largest of them while that fits in 32 bits, else the lowest free one (history rows left by
  // another program may hold any ID). Only when no 32-bit ID is free is the host refused
  // (ESQLiteException) and nothing stored.
  // Stores a new host, then appends it; a failing insert propagates and adds nothing. The
  // database is waited for without the manager's lock.
  THost& Add(const std::string& address, int32_t port, const std::string& displayName);
  // Stores the hosts (address and port; no display name, enabled) in one database
  // transaction, then appends them: all are added, or, when the database refuses one, none.
  // The database is waited for without the manager's lock. Progress, when given, is told the
  // number stored so far every few hundred hosts (from inside the transaction, with the
  // database lock held: it may repaint, it must not touch the hosts).
  void AddHosts(const std::vector<std::pair<std::string, int32_t>>& hosts,
                const std::function<void(size_t stored)>& progress = {});
  // Stores the host's row; a port it keeps as stored (THost::KeepsStoredPort) stays as the
  // row holds it.
  void Update(THost& host);
  // Writes the fields the edit changes into the host's row, and only once the database took
  // them into the host: a write the database refuses (another program's lock, a full disk)
  // leaves host and row as they were, and propagates. The columns the edit does not change
  // stay in the row byte for byte. The database is waited for without the manager's lock.
  void Update(THost& host, const THostEdit& edit);
  void RemoveByID(int32_t id);
  // Removes the hosts with these IDs (and their history) in one database transaction; IDs
  // of no host are passed over. When the database refuses, no host is removed. The database
  // is waited for without the manager's lock; meanwhile the hosts stay, and their results
  // wait to be stored until the removal is over.
  void RemoveByIDs(const std::vector<int32_t>& ids);
  void SaveToDB(THost& host);
  void DeleteFromDB(const THost& host);
  // The hosts named by ids first, in that order (sort orders 0..n-1), then the others in
  // their current order. A failing database update restores the previous order.
  void UpdateSortOrder(const std::vector<int32_t>& ids);
  [[nodiscard]] std::vector<THostSnapshot> GetSnapshot();
  void GetStatusCounts(int32_t& total, int32_t& ok, int32_t& expiring, int32_t& problems);

  // Starts the worker, whose first cycle is due at once.
  void StartChecking();
  // Stops the worker and waits for it (outside the lock: the worker takes it to finish).
  void StopChecking();
  // The user's refresh: a cycle starts now, unless one is under way or about to start, when
  // nothing happens (it is not queued either: every host would be checked twice). True when it
  // started one.
  bool RefreshAll();
  // The hosts changed (added, edited, imported): a cycle starts now; while one is under way,
  // that took the hosts before the change, another follows it at once. One about to start
  // takes them as they are now.
  void RefreshAfterChange();
  [[nodiscard]] bool Running();
  // A check cycle is under way or about to start (asked for, its hosts not yet taken): from the
  // moment it is due to its end.
  [[nodiscard]] bool Checking() const { return FChecking.load(); }
  // Told, on whichever thread changed it, each time Checking() may have changed (it is read
  // again by the handler, so that a late call never shows a stale state); never under the
  // manager's lock. An empty function stops the calls; it returns once a call under way has
  // ended, so that whatever the handler reaches may go after it.
  void SetOnCheckingChanged(std::function<void()> handler);
  // The worker's side of a cycle. BeginCycle, under the manager's lock held while the cycle
  // takes its hosts: the cycle is under way; true when Checking() changed, which the worker
  // then tells (TellCheckingChanged) once it has let go of the lock. EndCycle: the cycle is
  // over; true when another is due at once (hosts changed while it ran).
  [[nodiscard]] bool BeginCycle();
  bool EndCycle();
  void TellCheckingChanged();

  // The function the worker checks each host with.
  void SetCheckFunction(TCheckFunction check);
  [[nodiscard]] TCheckFunction GetCheckFunction();

  // Takes a finished check into the host, grades it and records it in the history
  // (StoreWaitingResults), without waiting for another program's lock: a result that lock
  // keeps from the database waits, in memory, to be stored later in its turn. A history
  // write that fails otherwise (a full disk, a read-only file, any other database error) is
  // not the check's failure and is not raised: the host keeps the result and the fault is
  // kept for StorageFault.
  // Nothing happens for a host removed meanwhile. With an instance (THost::Instance, taken
  // when the check began), nothing happens either when the host with that ID is another
  // one now: removed and replaced, or read again from the database. With the address and
  // port the check connected to, nothing happens when the host was edited to another
  // address or port meanwhile: the result is not the host's any more.
  void UpdateCheckResult(int32_t hostID, const TCertCheckResult& result, uint64_t instance = 0,
                         std::string_view address = {}, int32_t port = 0);
  // The host with that ID when it is still the given instance (any, for 0) and, with an
  // address given, still at that address and port; without locking.
  [[nodiscard]] THost* FindCheckedHost(int32_t id, uint64_t instance, std::string_view address = {},
                                       int32_t port = 0);
  void SaveCheckHistory(int32_t hostID, TCertStatus status, char grade, const TCertificateInfo& info,
                        const std::string& errorMessage, TDateTime checkTime);
  // Stores the check results that wait, oldest first, each as it would have been stored at
  // the time it was checked (a result like the host's last run extends that run), without
  // waiting for another program's lock: its holder keeps them, and the rest, waiting, with
  // the reason in WaitingReason. Nor does it wait while this program's own command holds the
  // database (they wait for the next try then), or while their host is being removed. A
  // result whose host was removed or replaced meanwhile is dropped; one the database refuses
  // for another reason is dropped too, and the fault is kept for StorageFault. True when no
  // result waits any more.
  bool StoreWaitingResults();
  // At the program's end, once the worker has stopped: stores the results that still wait, in
  // one transaction, without waiting for another program's lock. Returns how many results
  // (checks, not runs) could not be stored (none waits any more afterwards: they are lost with
  // the program), with why in the words of StorageFaultText (else the database's own).
  size_t StoreWaitingResultsAtEnd(std::string& why);
  // How many runs of results wait to be stored (alike results of a host in a row are one run);
  // at most MaxWaitingRuns, beyond which a result that would start another run is not kept.
  // A result not kept ends the host's run: its next result kept starts a run of its own, even
  // when it is like the last one stored or waiting, so that no run spans a check it does not
  // hold.
  [[nodiscard]] size_t WaitingResults();
  // The bound of WaitingResults (kMaxWaitingRuns unless set otherwise).
  void SetMaxWaitingRuns(size_t runs);
  // Why results wait (DatabaseLockedText), or empty when none waits.
  [[nodiscard]] std::string WaitingReason();
  // Deletes the runs older than DATA_RETENTION_DAYS, without waiting for another program's
  // lock (SQLITE_BUSY is raised then).
  void PurgeOldHistory();
  // Why check results cannot be stored (StorageFaultText: "the disk is full", the data
  // folder's fault, "the database file is read-only"; the database's own words for any other
  // error), or empty since the last history write went through.
  [[nodiscard]] std::string StorageFault();
  // The host's runs newest first, from the first-th (0: the newest) on, at most count of
  // them; a text longer than kHistoryTextBytes bytes (the subject alternative names:
  // kHistorySansBytes) is cut before the character the bound falls in and ends in "…". What
  // it costs follows count, not what the database holds.
  [[nodiscard]] std::vector<TCheckHistoryRecord> GetCheckHistory(int32_t hostID, int32_t first = 0,
                                                                 int32_t count = kHistoryRunsShown);
  // How many runs the host's history holds.
  [[nodiscard]] int64_t CheckHistoryCount(int32_t hostID);
  // A page of the host's runs as GetCheckHistory reads it from First on (the last page when
  // the one asked for lies past the end), and how many runs the host has.
  struct THistoryPage {
    std::vector<TCheckHistoryRecord> Runs;
    int32_t First = 0;
    int64_t Total = 0;
  };
  // The page for a reader that must not wait (the window): false, with the reason in why and
  // the page untouched, when the database cannot be read at once: another program keeps it
  // locked (DatabaseLockedText), or this program's own write holds it for more than a moment.
  // Other errors are raised.
  [[nodiscard]] bool TryGetCheckHistory(int32_t hostID, int32_t first, int32_t count, THistoryPage& page,
                                        std::string& why);

private:
  // Consecutive results of one host alike in fingerprint, grade and status, waiting to be
  // stored as one run.
  struct TWaitingRun {
    int32_t HostID = 0;
    uint64_t Instance = 0;
    TCertStatus Status = TCertStatus::csPending;
    char Grade = GradeUnknown;
    TCertificateInfo Info;
    std::string ErrorMessage;
    TDateTime FirstSeen = 0, LastSeen = 0;
    int32_t Count = 0;
    // A result of the host before it was not kept: the run extends no run stored before.
    bool AfterGap = false;
  };
  // Keeps a result to be stored (the manager's lock held).
  void KeepResult(const THost& host, TCertStatus status, char grade, const TCertificateInfo& info,
                  const std::string& errorMessage, TDateTime checkTime);
  // The host's next run starts after a gap: a result of it was not kept, or was refused.
  void MarkGap(int32_t hostID, uint64_t instance);
  static void StoreRun(TSQLiteDB& db, const TWaitingRun& run);

  std::recursive_mutex FLock;
  std::vector<std::unique_ptr<THost>> FHosts;
  std::vector<std::string> FLoadMessages;
  std::string FStorageFault;
  // Results waiting to be stored, oldest first, and why (under FLock); the first is being
  // stored while FStoringFirst is set, and is then extended by no other result.
  std::deque<TWaitingRun> FWaiting;
  std::string FWaitReason;
  bool FStoringFirst = false;
  size_t FMaxWaitingRuns;
  // Hosts (ID, instance) a result of which was not kept since their last run kept: their next
  // result starts a run after the gap.
  std::unordered_map<int32_t, uint64_t> FGaps;
  // Hosts (instances) whose removal waits for the database.
  std::unordered_set<uint64_t> FRemoving;
  std::mutex FStoreLock;  // one store of the waiting results at a time
  std::unique_ptr<TCertCheckThread> FWorker;
  bool FRunning = false;
  // Where the worker's cycle is (under FLock): waiting for its time, due (asked for, its
  // hosts not yet taken), or under way; and whether the hosts changed after the cycle under
  // way took them.
  enum class TCycle : uint8_t { cyIdle, cyDue, cyRunning };
  TCycle FCycle = TCycle::cyIdle;
  bool FChangedInCycle = false;
  std::atomic<bool> FChecking{false};
  // Sets FCycle and FChecking with it (FLock held); true when FChecking changed.
  bool SetCycle(TCycle cycle);
  std::mutex FNotifyLock;
  std::function<void()> FOnCheckingChanged;
  std::mutex FCheckLock;
  TCheckFunction FCheck;
};

// How many runs of check results wait to be stored at most: enough for every host of a long
// list through a lock of days, bounded whatever the lock's length.
inline constexpr size_t kMaxWaitingRuns = 10000;

[[nodiscard]] THostManager& HostManager();
// Frees the manager at program end (its destructor stops the worker).
void FreeHostManager();

}  // namespace orv
