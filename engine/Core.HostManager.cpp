#include "engine/Core.HostManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <unordered_set>

#include "base/Base.DateTime.h"
#include "base/Base.Singleton.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.Grading.h"
#include "engine/Core.Limits.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"

namespace orv {
namespace {

TLazySingleton<THostManager> gHostManager;

using TManagerGuard = std::lock_guard<std::recursive_mutex>;

void BindTextOrNull(TSQLiteDB& db, std::string_view name, const std::string& value) {
  if (value.empty())
    db.ParamByNameSetNull(name);
  else
    db.SetParamByNameAsString(name, value);
}

void BindDateOrNull(TSQLiteDB& db, std::string_view name, TDateTime value) {
  if (value == 0)
    db.ParamByNameSetNull(name);
  else
    db.SetParamByNameAsDateTime(name, value);
}

// The HOST columns that both the insert and the update write; the port only when the
// statement has it.
void BindHostFields(TSQLiteDB& db, const THost& host, bool withPort = true) {
  db.SetParamByNameAsString("ADDRESS", host.Address);
  BindTextOrNull(db, "DISPLAY_NAME", host.DisplayName);
  if (withPort) db.SetParamByNameAsInt("PORT", host.Port);
  db.SetParamByNameAsInt("ENABLED", host.Enabled ? 1 : 0);
  db.SetParamByNameAsInt("SORT_ORDER", host.SortOrder);
}

}  // namespace

THostManager& HostManager() { return gHostManager.Get(); }
void FreeHostManager() { gHostManager.Free(); }

THostManager::THostManager() : FMaxWaitingRuns(kMaxWaitingRuns) {}

THostManager::~THostManager() {
  // Whoever listens may reach the manager through its accessor, which is going now.
  SetOnCheckingChanged({});
  StopChecking();
  // Results that still wait are stored now if the lock has gone; what cannot be stored at
  // once is lost, rather than keep the program's end waiting.
  try {
    if (WaitingResults() > 0) StoreWaitingResults();
  } catch (...) {
  }
}

THost* THostManager::FindByID(int32_t id) {
  for (auto& host : FHosts)
    if (host->ID == id) return host.get();
  return nullptr;
}

namespace {

// The start of an address too long to show.
std::string AddressStart(std::string_view address) { return Utf8Prefix(address, 40); }

bool FitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// What a PORT that is no integer holds, as text and no longer than a host's texts show it: a
// text or a fraction as SQLite writes it, a blob as its SQL literal (X'01BB'), NULL as NULL.
// One character more than is shown is read, so that a longer value is known to be cut.
constexpr std::string_view kPortTextColumn =
    "CASE typeof(PORT) WHEN 'integer' THEN NULL WHEN 'blob' THEN substr(quote(substr(PORT, 1, 64)), 1, 41) "
    "ELSE substr(CAST(PORT AS TEXT), 1, 41) END";
static_assert(kMaxPortTextChars == 40, "the column reads kMaxPortTextChars + 1 characters");

// The value read by kPortTextColumn, cut to kMaxPortTextChars characters and an ellipsis.
std::string ShownPortText(const std::string& value) {
  size_t chars = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kMaxPortTextChars) return value.substr(0, i) + "\u2026";
  }
  return value;
}

// The largest ID a new host must go beyond: every host ID that HOST holds and every one the
// history names, so that runs whose host is gone (a row deleted by a program that ran with
// foreign keys off, or brought in by an imported configuration) are never taken for a new
// host's: they stay where they are, shown for no host. History IDs beyond 32 bits are none a
// host of the program could take; a fraction counts as the whole number below it.
int64_t LargestHostID(TSQLiteDB& db) {
  TQueryScope query(db,
                    "SELECT max(IFNULL((SELECT max(ID) FROM HOST), 0), IFNULL((SELECT CAST(HOST_ID AS INTEGER) FROM "
                    "CHECK_HISTORY WHERE HOST_ID <= 2147483647 ORDER BY HOST_ID DESC LIMIT 1), 0))");
  return db.Next() ? db.GetFieldAsInt64(0) : 0;
}

// IDs for count new hosts, in order, each one no host and no run of the history uses: those
// after the largest (LargestHostID) while they fit in 32 bits, then the lowest free ones
// below it, which a history row left at a large ID (by another program) leaves. The free ones
// are found through the indexes of HOST and of the history, one look-up per ID passed, so
// that the search costs the IDs in use, not the runs the history holds. Fewer than count
// when the 32-bit IDs run out.
std::vector<int32_t> NewHostIDs(TSQLiteDB& db, size_t count) {
  std::vector<int32_t> ids;
  ids.reserve(count);
  const int64_t largest = LargestHostID(db);
  for (int64_t id = largest + 1; ids.size() < count && id <= std::numeric_limits<int32_t>::max(); ++id)
    ids.push_back(static_cast<int32_t>(id));
  if (ids.size() == count || largest <= 1) return ids;
  // A run whose HOST_ID is a fraction is taken as the whole number below it, as above.
  TQueryScope query(db,
                    "WITH RECURSIVE walk(ID) AS (SELECT 1 UNION ALL SELECT ID + 1 FROM walk WHERE ID < :LAST) "
                    "SELECT ID FROM walk WHERE NOT EXISTS (SELECT 1 FROM HOST WHERE HOST.ID = walk.ID) AND NOT EXISTS "
                    "(SELECT 1 FROM CHECK_HISTORY WHERE HOST_ID >= walk.ID AND HOST_ID < walk.ID + 1) LIMIT :COUNT");
  db.SetParamByNameAsInt("LAST", static_cast<int32_t>(std::min<int64_t>(largest, std::numeric_limits<int32_t>::max())));
  db.SetParamByNameAsInt("COUNT", static_cast<int32_t>(std::min<size_t>(count - ids.size(), INT32_MAX)));
  while (db.Next()) ids.push_back(db.GetFieldAsInt(0));
  return ids;
}

// Why the host at address is not added: no 32-bit ID is free for it (cut, a larger one would
// name another host).
ESQLiteException NoFreeHostID(const std::string& address) {
  const std::string next = std::to_string(static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1);
  return ESQLiteException(LangFormat("Host %s is not added: its new ID %s does not fit in 32 bits", {address, next}));
}

// Stores a new host's row under the ID given.
void InsertHost(TSQLiteDB& db, const THost& host, int32_t id) {
  db.SetParamByNameAsInt("ID", id);
  BindHostFields(db, host);
  db.SetParamByNameAsString("CREATED_AT", FormatSqlDateTime(host.CreatedAt));
  db.Exec();
}

constexpr const char* kInsertHost =
    "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT) VALUES "
    "(:ID, :ADDRESS, :DISPLAY_NAME, :PORT, :ENABLED, :SORT_ORDER, :CREATED_AT)";

}  // namespace

void THostManager::LoadFromDB() {
  TManagerGuard guard(FLock);
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  FHosts.clear();
  FLoadMessages.clear();
  FGaps.clear();
  TQueryScope query(db, "SELECT ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT, typeof(PORT), " +
                            std::string(kPortTextColumn) + " FROM HOST ORDER BY SORT_ORDER");
  while (db.Next()) {
    // Blanks and control characters around the address are left out first, as the host
    // dialogs leave them out of what is typed before they judge it: the host is the one they
    // would take, and a stored address is judged by their rule. The stored text is looked at
    // where SQLite holds it, never copied whole.
    const std::string_view address = Trim(db.GetFieldAsView(1));
    // An ID cut to 32 bits would name another host: its results and its removal would
    // land on that host. Such a row is left out, and said so.
    const int64_t id = db.GetFieldAsInt64(0);
    if (!FitsInt32(id)) {
      const std::string message = LangFormat("Host %s (ID %s) is not loaded: its ID does not fit in 32 bits",
                                             {AddressStart(address), std::to_string(id)});
      std::fprintf(stderr, "Orvanta: %s\n", message.c_str());
      FLoadMessages.push_back(message);
      continue;
    }
    // An address beyond any host name would cost every window that shows it (a megabyte
    // measured on each paint): such a row is left out, and said so. The bound is the one
    // beyond which the host dialogs refuse any text, whatever its ASCII form, so that every
    // address they take (a final dot, a name beyond ASCII whose ASCII form fits) loads again.
    if (address.size() > kMaxHostAddressBytes) {
      // A text beyond ASCII is refused for its bytes alone, whatever its ASCII form would be.
      const std::string message =
          IsAscii(address)
              ? LangFormat(
                    "Host %s (ID %s) is not loaded: its address is longer than a host name can be (%d "
                    "characters in its ASCII form)",
                    {AddressStart(address), std::to_string(id), static_cast<int32_t>(kMaxHostAddressLength)})
              : LangFormat("Host %s (ID %s) is not loaded: its address is longer than %d bytes",
                           {AddressStart(address), std::to_string(id), static_cast<int32_t>(kMaxHostAddressBytes)});
      std::fprintf(stderr, "Orvanta: %s\n", message.c_str());
      FLoadMessages.push_back(message);
      continue;
    }
    auto host = std::make_unique<THost>();
    host->ID = static_cast<int32_t>(id);
    host->Stored = true;
    host->Address = std::string(address);
    host->DisplayName = db.GetFieldIsNull(2) ? std::string() : db.GetFieldAsString(2);
    // A port is taken as stored, never cut or replaced to fit: one outside 1-65535 (0
    // included) stays out of range, and one that is no whole number (NULL, a text, a
    // fraction) is no port, rather than turning into another port or the default one. The
    // check then reports it and connects nowhere. One beyond 32 bits is kept to be named as
    // it is stored.
    if (db.GetFieldAsString(7) == "integer") {
      const int64_t port = db.GetFieldAsInt64(3);
      host->Port = static_cast<int32_t>(
          std::clamp<int64_t>(port, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      if (!FitsInt32(port)) host->PortBeyond32Bits = port;
    } else {
      host->Port = 0;
      host->PortNotANumber = true;
      if (!db.GetFieldIsNull(8)) host->PortText = ShownPortText(db.GetFieldAsString(8));
    }
    host->Enabled = db.GetFieldAsInt(4) != 0;
    host->SortOrder = db.GetFieldAsInt(5);
    if (!db.GetFieldIsNull(6)) host->CreatedAt = db.GetFieldAsDateTime(6);
    FHosts.push_back(std::move(host));
  }
}

std::vector<std::string> THostManager::LoadMessages() {
  TManagerGuard guard(FLock);
  return FLoadMessages;
}

THost& THostManager::Add(const std::string& address, int32_t port, const std::string& displayName) {
  auto owned = std::make_unique<THost>();
  owned->Address = address;
  owned->Port = port;
  owned->DisplayName = displayName;
  {
    TManagerGuard guard(FLock);
    owned->SortOrder = Count();
  }
  // The row first, without the manager's lock: while the database waits for another
  // program's lock, the worker and the window go on with the hosts as stored. A host that was
  // never stored never joins the list.
  SaveToDB(*owned);
  TManagerGuard guard(FLock);
  FHosts.push_back(std::move(owned));
  return *FHosts.back();
}

void THostManager::Update(THost& host) {
  TManagerGuard guard(FLock);
  SaveToDB(host);
}

void THostManager::Update(THost& host, const THostEdit& edit) {
  if (edit.Empty()) return;
  int32_t id;
  {
    TManagerGuard guard(FLock);
    id = host.ID;
  }
  // The row first, without the manager's lock: while the database waits for another
  // program's lock, the worker and the window go on reading the hosts, which still show what
  // is stored. Only the columns the edit changes are written: the others stay byte for byte.
  {
    TOrvantaDB& db = DB();
    TSQLiteLockGuard dbLock(db);
    std::string sets;
    // An empty address binds as NULL; the row holds it as the empty text, as a whole write does.
    if (edit.Address) sets += "ADDRESS = IFNULL(:ADDRESS, ''), ";
    if (edit.DisplayName) sets += "DISPLAY_NAME = :DISPLAY_NAME, ";
    if (edit.Port) sets += "PORT = :PORT, ";
    sets.resize(sets.size() - 2);
    TQueryScope query(db, "UPDATE HOST SET " + sets + " WHERE ID = :ID");
    if (edit.Address) db.SetParamByNameAsString("ADDRESS", *edit.Address);
    if (edit.DisplayName) BindTextOrNull(db, "DISPLAY_NAME", *edit.DisplayName);
    if (edit.Port) db.SetParamByNameAsInt("PORT", *edit.Port);
    db.SetParamByNameAsInt("ID", id);
    db.Exec();
  }
  TManagerGuard guard(FLock);
  edit.ApplyTo(host);
}

void THostManager::RemoveByID(int32_t id) { RemoveByIDs({id}); }

namespace {

// Runs Work inside one transaction of db: committed when it returns, rolled back when it
// throws (the first failure is the one reported). A COMMIT refused while another connection
// reads leaves the transaction open: it is rolled back too, or every later write would join
// it and be lost.
template <typename F>
void InTransaction(TSQLiteDB& db, F&& work) {
  db.BeginTrans();
  try {
    work();
    db.CommitTrans();
  } catch (...) {
    try {
      db.RollbackTrans();
    } catch (const Exception&) {
      // SQLite has ended the transaction already.
    }
    throw;
  }
}

}  // namespace

void THostManager::AddHosts(const std::vector<std::pair<std::string, int32_t>>& hosts,
                            const std::function<void(size_t stored)>& progress) {
  if (hosts.empty()) return;
  int32_t sortOrder;
  {
    TManagerGuard guard(FLock);
    sortOrder = Count();
  }
  // The rows first, without the manager's lock (as Add); the hosts join the list only once
  // the database has taken all of them.
  std::vector<std::unique_ptr<THost>> added;
  added.reserve(hosts.size());
  TOrvantaDB& db = DB();
  {
    TSQLiteLockGuard dbLock(db);
    InTransaction(db, [&] {
      const std::vector<int32_t> ids = NewHostIDs(db, hosts.size());
      if (ids.size() < hosts.size()) throw NoFreeHostID(hosts[ids.size()].first);
      TQueryScope query(db, kInsertHost);
      for (size_t i = 0; i < hosts.size(); ++i) {
        auto host = std::make_unique<THost>();
        host->Address = hosts[i].first;
        host->Port = hosts[i].second;
        host->SortOrder = sortOrder++;
        InsertHost(db, *host, ids[i]);
        db.Reset();
        host->ID = ids[i];
        host->Stored = true;
        added.push_back(std::move(host));
        if (progress && added.size() % 256 == 0) progress(added.size());
      }
    });
  }
  TManagerGuard guard(FLock);
  for (auto& host : added) FHosts.push_back(std::move(host));
}

void THostManager::RemoveByIDs(const std::vector<int32_t>& ids) {
  const std::unordered_set<int32_t> wanted(ids.begin(), ids.end());
  std::vector<int32_t> stored;
  std::vector<uint64_t> removing;
  {
    TManagerGuard guard(FLock);
    for (const auto& h : FHosts) {
      if (!wanted.contains(h->ID)) continue;
      if (h->Stored) stored.push_back(h->ID);
      // Whether their results are stored depends on the removal: they wait for its end.
      if (FRemoving.insert(h->Instance).second) removing.push_back(h->Instance);
    }
  }
  const auto removed = [&] {
    TManagerGuard guard(FLock);
    for (const uint64_t instance : removing) FRemoving.erase(instance);
  };
  // The rows first, without the manager's lock (as Add): the hosts stay in the list, as
  // stored, until the database has taken their removal.
  if (!stored.empty()) {
    try {
      TOrvantaDB& db = DB();
      TSQLiteLockGuard dbLock(db);
      InTransaction(db, [&] {
        TQueryScope query(db, "DELETE FROM HOST WHERE ID = :ID");
        for (const int32_t id : stored) {
          db.SetParamByNameAsInt("ID", id);
          db.Exec();
          db.Reset();
        }
      });
    } catch (...) {
      removed();
      throw;
    }
  }
  TManagerGuard guard(FLock);
  removed();
  for (const int32_t id : ids) FGaps.erase(id);
  std::erase_if(FHosts, [&](const std::unique_ptr<THost>& h) { return wanted.contains(h->ID); });
}

void THostManager::SaveToDB(THost& host) {
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  if (!host.Stored) {
    const std::vector<int32_t> ids = NewHostIDs(db, 1);
    if (ids.empty()) throw NoFreeHostID(host.Address);
    const int32_t id = ids.front();
    TQueryScope query(db, kInsertHost);
    InsertHost(db, host, id);
    host.ID = id;
    host.Stored = true;
    return;
  }
  // A stored port Port cannot hold (beyond 32 bits, or no number) stays in the row as it is
  // until a port is set: nothing the user did not choose is written over it. An empty
  // address (stored so by another program; the dialogs take none) is bound as NULL, and is
  // written back as the empty text the row held.
  const bool withPort = !host.KeepsStoredPort();
  TQueryScope query(db, std::string("UPDATE HOST SET ADDRESS = IFNULL(:ADDRESS, ''), DISPLAY_NAME = :DISPLAY_NAME, ") +
                            (withPort ? "PORT = :PORT, " : "") +
                            "ENABLED = :ENABLED, SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
  BindHostFields(db, host, withPort);
  db.SetParamByNameAsInt("ID", host.ID);
  db.Exec();
}

void THostManager::DeleteFromDB(const THost& host) {
  if (!host.Stored) return;
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  TQueryScope query(db, "DELETE FROM HOST WHERE ID = :ID");
  db.SetParamByNameAsInt("ID", host.ID);
  db.Exec();
}

void THostManager::UpdateSortOrder(const std::vector<int32_t>& ids) {
  // The previous order and sort orders, restored when the database refuses the new one.
  std::vector<std::pair<THost*, int32_t>> previous;
  {
    TManagerGuard guard(FLock);
    std::vector<std::unique_ptr<THost>> reordered;
    for (const auto& h : FHosts) previous.emplace_back(h.get(), h->SortOrder);
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto it = std::find_if(FHosts.begin(), FHosts.end(),
                                   [&](const auto& h) { return h && h->ID == ids[i]; });
      if (it == FHosts.end()) continue;
      (*it)->SortOrder = static_cast<int32_t>(i);
      reordered.push_back(std::move(*it));
    }
    for (auto& h : FHosts)
      if (h) reordered.push_back(std::move(h));
    FHosts = std::move(reordered);
  }
  TOrvantaDB& db = DB();
  try {
    TSQLiteLockGuard dbLock(db);
    InTransaction(db, [&] {
      TQueryScope query(db, "UPDATE HOST SET SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
      for (size_t i = 0; i < ids.size(); ++i) {
        db.SetParamByNameAsInt("SORT_ORDER", static_cast<int32_t>(i));
        db.SetParamByNameAsInt("ID", ids[i]);
        db.Exec();
        db.Reset();
      }
    });
  } catch (...) {
    TManagerGuard guard(FLock);
    std::vector<std::unique_ptr<THost>> restored;
    for (auto& [host, sortOrder] : previous) {
      // A lambda names the host through a plain variable: clang 14 cannot capture a
      // structured binding.
      THost* const wanted = host;
      const auto it = std::find_if(FHosts.begin(), FHosts.end(), [&](const auto& h) { return h.get() == wanted; });
      if (it == FHosts.end()) continue;  // removed meanwhile
      host->SortOrder = sortOrder;
      restored.push_back(std::move(*it));
    }
    for (auto& h : FHosts)
      if (h) restored.push_back(std::move(h));  // added meanwhile
    FHosts = std::move(restored);
    throw;
  }
}

std::vector<THostSnapshot> THostManager::GetSnapshot() {
  TManagerGuard guard(FLock);
  std::vector<THostSnapshot> list;
  list.reserve(FHosts.size());
  for (const auto& h : FHosts) list.push_back(THostSnapshot::CreateFrom(*h));
  return list;
}

void THostManager::GetStatusCounts(int32_t& total, int32_t& ok, int32_t& expiring, int32_t& problems) {
  total = ok = expiring = problems = 0;
  TManagerGuard guard(FLock);
  total = Count();
  for (const auto& h : FHosts) {
    switch (h->Status) {
      case TCertStatus::csOK: ++ok; break;
      case TCertStatus::csExpiring: ++expiring; break;
      case TCertStatus::csExpired:
      case TCertStatus::csChainError:
      case TCertStatus::csMismatch:
      case TCertStatus::csUnreachable:
      case TCertStatus::csTLSError: ++problems; break;
      case TCertStatus::csPending:
      case TCertStatus::csChecking: break;
    }
  }
}

bool THostManager::SetCycle(TCycle cycle) {
  FCycle = cycle;
  return FChecking.exchange(cycle != TCycle::cyIdle) != (cycle != TCycle::cyIdle);
}

void THostManager::TellCheckingChanged() {
  std::lock_guard<std::mutex> guard(FNotifyLock);
  if (FOnCheckingChanged) FOnCheckingChanged();
}

void THostManager::SetOnCheckingChanged(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(FNotifyLock);
  FOnCheckingChanged = std::move(handler);
}

void THostManager::StartChecking() {
  {
    TManagerGuard guard(FLock);
    if (FRunning) return;
    FRunning = true;
    FChangedInCycle = false;
    // Due from this moment: a refresh asked before the worker has taken its hosts is this
    // cycle, not another.
    SetCycle(TCycle::cyDue);
    FWorker = std::make_unique<TCertCheckThread>(*this);
    FWorker->Start();
  }
  TellCheckingChanged();
}

void THostManager::StopChecking() {
  std::unique_ptr<TCertCheckThread> worker;
  {
    TManagerGuard guard(FLock);
    if (!FRunning) return;
    FRunning = false;
    worker = std::move(FWorker);
  }
  if (worker) {
    worker->SignalStop();
    worker->WaitFor();
  }
  bool changed;
  {
    TManagerGuard guard(FLock);
    changed = SetCycle(TCycle::cyIdle);
  }
  if (changed) TellCheckingChanged();
}

bool THostManager::RefreshAll() {
  {
    TManagerGuard guard(FLock);
    if (!FRunning || !FWorker || FCycle != TCycle::cyIdle) return false;
    SetCycle(TCycle::cyDue);
    FWorker->Wake();
  }
  TellCheckingChanged();
  return true;
}

void THostManager::RefreshAfterChange() {
  {
    TManagerGuard guard(FLock);
    if (!FRunning || !FWorker) return;
    switch (FCycle) {
      case TCycle::cyIdle:
        SetCycle(TCycle::cyDue);
        FWorker->Wake();
        break;
      case TCycle::cyDue: return;  // the cycle takes the hosts as they are now
      case TCycle::cyRunning: FChangedInCycle = true; return;
    }
  }
  TellCheckingChanged();
}

bool THostManager::BeginCycle() {
  TManagerGuard guard(FLock);
  FChangedInCycle = false;
  return SetCycle(TCycle::cyRunning);
}

bool THostManager::EndCycle() {
  bool again, changed;
  {
    TManagerGuard guard(FLock);
    again = FChangedInCycle && FRunning && FWorker;
    FChangedInCycle = false;
    changed = SetCycle(again ? TCycle::cyDue : TCycle::cyIdle);
    if (again) FWorker->Wake();
  }
  if (changed) TellCheckingChanged();
  return again;
}

bool THostManager::Running() {
  TManagerGuard guard(FLock);
  return FRunning;
}

void THostManager::SetCheckFunction(TCheckFunction check) {
  std::lock_guard<std::mutex> guard(FCheckLock);
  FCheck = std::move(check);
}

TCheckFunction THostManager::GetCheckFunction() {
  std::lock_guard<std::mutex> guard(FCheckLock);
  return FCheck;
}

// ---- Check results and history ----------------------------------------------------------

THost* THostManager::FindCheckedHost(int32_t id, uint64_t instance, std::string_view address, int32_t port) {
  THost* host = FindByID(id);
  if (!host || (instance != 0 && host->Instance != instance)) return nullptr;
  if (!address.empty() && (host->Address != address || host->Port != port)) return nullptr;
  return host;
}

void THostManager::UpdateCheckResult(int32_t hostID, const TCertCheckResult& result, uint64_t instance,
                                     std::string_view address, int32_t port) {
  const TDateTime checkTime = Now();
  char grade = GradeUnknown;
  std::string message = result.ErrorMessage;
  {
    TManagerGuard guard(FLock);
    THost* host = FindCheckedHost(hostID, instance, address, port);
    if (!host) return;
    // A port beyond 32 bits, or none, reached the check as its 32-bit stand-in, which is as
    // far outside 1-65535 and was refused for it: the message says what is stored.
    if (host->KeepsStoredPort() && message == PortOutOfRangeText(host->Port))
      message = HostNotCheckedText(CheckHost(host->Address, host->PortToJudge()));
    host->Status = result.Status;
    host->LastCheck = checkTime;
    host->ErrorMessage = message;
    if (result.HasCertificate) {
      host->CertInfo = result.CertInfo;
      host->Chain = result.Chain;
      grade = CalculateGrade(host->CertInfo, host->Status, host->DaysUntilExpiry());
    }
    host->Grade = grade;
    KeepResult(*host, host->Status, grade, host->CertInfo, message, checkTime);
  }
  StoreWaitingResults();
}

namespace {

// The run a result repeats: the same fingerprint (none equals none), grade and status.
bool Repeats(const std::string& fingerprint, const std::string& grade, int32_t status, const TCertificateInfo& info,
             char resultGrade, TCertStatus resultStatus) {
  return fingerprint == info.Fingerprint && grade == std::string(1, resultGrade) &&
         status == CertStatusOrdinal(resultStatus);
}

}  // namespace

void THostManager::KeepResult(const THost& host, TCertStatus status, char grade, const TCertificateInfo& info,
                              const std::string& errorMessage, TDateTime checkTime) {
  // After a result of the host that was not kept, the next one starts a run of its own: a run
  // claims every check between its first and its last, and the gap holds one it does not.
  const auto gap = FGaps.find(host.ID);
  const bool afterGap = gap != FGaps.end() && gap->second == host.Instance;
  if (gap != FGaps.end() && !afterGap) FGaps.erase(gap);  // left by a host of that ID since replaced
  // The host's newest waiting run, unless it is being stored now: a result like it extends
  // it, as it would extend the stored run it will be. The error message is not compared.
  for (auto it = FWaiting.rbegin(); !afterGap && it != FWaiting.rend(); ++it) {
    if (it->HostID != host.ID) continue;
    const bool storing = FStoringFirst && std::next(it) == FWaiting.rend();
    if (!storing && it->Instance == host.Instance &&
        Repeats(it->Info.Fingerprint, std::string(1, it->Grade), CertStatusOrdinal(it->Status), info, grade, status)) {
      it->LastSeen = checkTime;
      ++it->Count;
      return;
    }
    break;
  }
  // Beyond the bound a result that starts another run is not kept, and leaves a gap.
  if (FWaiting.size() >= FMaxWaitingRuns) {
    FGaps[host.ID] = host.Instance;
    return;
  }
  FWaiting.push_back({host.ID, host.Instance, status, grade, info, errorMessage, checkTime, checkTime, 1, afterGap});
  if (afterGap) FGaps.erase(host.ID);
}

void THostManager::MarkGap(int32_t hostID, uint64_t instance) {
  // The host's next run waiting, else its next result kept, starts after the gap.
  for (TWaitingRun& run : FWaiting) {
    if (run.HostID != hostID || run.Instance != instance) continue;
    run.AfterGap = true;
    return;
  }
  FGaps[hostID] = instance;
}

bool THostManager::StoreWaitingResults() {
  std::lock_guard<std::mutex> storing(FStoreLock);
  for (;;) {
    TWaitingRun run;
    std::optional<TSQLiteLockGuard> dbLock;
    TOrvantaDB* db = nullptr;
    {
      TManagerGuard guard(FLock);
      if (FWaiting.empty()) {
        FWaitReason.clear();
        return true;
      }
      // A host removed meanwhile has no history to extend; one of its ID that replaced it is
      // another host.
      const THost* host = FindCheckedHost(FWaiting.front().HostID, FWaiting.front().Instance);
      if (host == nullptr) {
        FWaiting.pop_front();
        continue;
      }
      // Whether it is stored depends on a removal that waits for the database.
      if (FRemoving.contains(host->Instance)) return false;
      // Taken before the manager's lock is given up, so the host stays until its run is
      // stored; never waited for under it: a command of this program that holds the database
      // may be waiting for another program's lock, and the results wait for the next try.
      db = &DB();
      if (!db->TryLock()) return false;
      dbLock.emplace(*db, std::adopt_lock);
      run = FWaiting.front();
      FStoringFirst = true;
    }
    // Whatever keeps the result from the database (the disk, the file, a constraint or key of
    // the schema, a host row removed from outside) is the storage's fault, not the check's.
    std::string fault;
    bool locked = false;
    try {
      const TNoLockWait noWait(*db);
      StoreRun(*db, run);
    } catch (const ESQLiteException& e) {
      // In the words a command's storage fault is told in, else in the database's own.
      fault = StorageFaultText(e);
      if (fault.empty()) fault = e.Message;
      locked = PassingFault(e);
    } catch (const std::exception& e) {
      fault = e.what();
    }
    dbLock.reset();
    TManagerGuard guard(FLock);
    FStoringFirst = false;
    if (locked) {
      FWaitReason = std::move(fault);
      return false;
    }
    FWaiting.pop_front();
    // A run the database refused is a gap in the host's history.
    if (!fault.empty()) MarkGap(run.HostID, run.Instance);
    FStorageFault = std::move(fault);
  }
}

size_t THostManager::StoreWaitingResultsAtEnd(std::string& why) {
  std::lock_guard<std::mutex> storing(FStoreLock);
  TManagerGuard guard(FLock);
  // Runs of hosts removed or replaced meanwhile are no host's any more.
  std::erase_if(FWaiting, [this](const TWaitingRun& run) { return !FindCheckedHost(run.HostID, run.Instance); });
  size_t lost = 0;
  const auto fault = [&why](const std::exception& e) {
    const auto* sqlite = dynamic_cast<const ESQLiteException*>(&e);
    why = sqlite != nullptr ? StorageFaultText(*sqlite) : std::string();
    if (why.empty()) why = e.what();
  };
  if (!FWaiting.empty()) {
    // One transaction: a single commit, so that even many runs are stored at once.
    try {
      TOrvantaDB& db = DB();
      TSQLiteLockGuard dbLock(db);
      const TNoLockWait noWait(db);
      InTransaction(db, [&] {
        for (const TWaitingRun& run : FWaiting) {
          try {
            StoreRun(db, run);
          } catch (const ESQLiteException& e) {
            // A constraint (the host's row removed by another program) refuses this run alone
            // and leaves the transaction open; anything else ends it.
            if (e.Code != SQLITE_CONSTRAINT) throw;
            lost += static_cast<size_t>(run.Count);
            fault(e);
          }
        }
      });
    } catch (const std::exception& e) {
      lost = 0;
      for (const TWaitingRun& run : FWaiting) lost += static_cast<size_t>(run.Count);
      fault(e);
    }
  }
  FWaiting.clear();
  FWaitReason.clear();
  return lost;
}

void THostManager::SetMaxWaitingRuns(size_t runs) {
  TManagerGuard guard(FLock);
  FMaxWaitingRuns = runs;
}

size_t THostManager::WaitingResults() {
  TManagerGuard guard(FLock);
  return FWaiting.size();
}

std::string THostManager::WaitingReason() {
  TManagerGuard guard(FLock);
  return FWaiting.empty() ? std::string() : FWaitReason;
}

std::string THostManager::StorageFault() {
  TManagerGuard guard(FLock);
  return FStorageFault;
}

void THostManager::SaveCheckHistory(int32_t hostID, TCertStatus status, char grade, const TCertificateInfo& info,
                                    const std::string& errorMessage, TDateTime checkTime) {
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  StoreRun(db, {hostID, 0, status, grade, info, errorMessage, checkTime, checkTime, 1});
}

void THostManager::StoreRun(TSQLiteDB& db, const TWaitingRun& run) {
  const std::string gradeText(1, run.Grade);
  const TCertificateInfo& info = run.Info;
  int32_t repeatID = 0;
  if (!run.AfterGap) {
    // The newest run is the one inserted last: its ID, not the local-time text of
    // FIRST_SEEN, which repeats across a change from summer to winter time.
    TQueryScope query(db, "SELECT ID, FINGERPRINT, GRADE, STATUS FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID "
                          "ORDER BY ID DESC LIMIT 1");
    db.SetParamByNameAsInt("HOST_ID", run.HostID);
    if (db.Next() && Repeats(db.GetFieldIsNull(1) ? std::string() : db.GetFieldAsString(1),
                             db.GetFieldIsNull(2) ? std::string() : db.GetFieldAsString(2), db.GetFieldAsInt(3), info,
                             run.Grade, run.Status))
      repeatID = db.GetFieldAsInt(0);
  }
  if (repeatID != 0) {
    TQueryScope query(db,
                      "UPDATE CHECK_HISTORY SET LAST_SEEN = :LAST_SEEN, CHECK_COUNT = CHECK_COUNT + :COUNT "
                      "WHERE ID = :ID");
    db.SetParamByNameAsString("LAST_SEEN", FormatSqlDateTime(run.LastSeen));
    db.SetParamByNameAsInt("COUNT", run.Count);
    db.SetParamByNameAsInt("ID", repeatID);
    db.Exec();
    return;
  }
  TQueryScope query(
      db,
      "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
      "ISSUER, SERIAL_NUMBER, NOT_BEFORE, NOT_AFTER, SANS, FINGERPRINT, KEY_ALGORITHM, KEY_SIZE, "
      "SIGNATURE_ALGORITHM, IS_SELF_SIGNED, TLS_VERSION, CIPHER_SUITE, ERROR_MESSAGE) VALUES (:HOST_ID, "
      ":FIRST_SEEN, :LAST_SEEN, :COUNT, :STATUS, :GRADE, :SUBJECT_CN, :ISSUER, :SERIAL_NUMBER, :NOT_BEFORE, "
      ":NOT_AFTER, :SANS, :FINGERPRINT, :KEY_ALGORITHM, :KEY_SIZE, :SIGNATURE_ALGORITHM, :IS_SELF_SIGNED, "
      ":TLS_VERSION, :CIPHER_SUITE, :ERROR_MESSAGE)");
  db.SetParamByNameAsInt("HOST_ID", run.HostID);
  db.SetParamByNameAsString("FIRST_SEEN", FormatSqlDateTime(run.FirstSeen));
  db.SetParamByNameAsString("LAST_SEEN", FormatSqlDateTime(run.LastSeen));
  db.SetParamByNameAsInt("COUNT", run.Count);
  db.SetParamByNameAsInt("STATUS", CertStatusOrdinal(run.Status));
  db.SetParamByNameAsString("GRADE", gradeText);
  BindTextOrNull(db, "SUBJECT_CN", info.SubjectCN);
  BindTextOrNull(db, "ISSUER", info.Issuer);
  BindTextOrNull(db, "SERIAL_NUMBER", info.SerialNumber);
  BindDateOrNull(db, "NOT_BEFORE", info.NotBefore);
  BindDateOrNull(db, "NOT_AFTER", info.NotAfter);
  BindTextOrNull(db, "SANS", info.SANs);
  BindTextOrNull(db, "FINGERPRINT", info.Fingerprint);
  BindTextOrNull(db, "KEY_ALGORITHM", info.KeyAlgorithm);
  db.SetParamByNameAsInt("KEY_SIZE", info.KeySize);
  BindTextOrNull(db, "SIGNATURE_ALGORITHM", info.SignatureAlgorithm);
  db.SetParamByNameAsInt("IS_SELF_SIGNED", info.IsSelfSigned ? 1 : 0);
  BindTextOrNull(db, "TLS_VERSION", info.TLSVersion);
  BindTextOrNull(db, "CIPHER_SUITE", info.CipherSuite);
  BindTextOrNull(db, "ERROR_MESSAGE", run.ErrorMessage);
  db.Exec();
}

void THostManager::PurgeOldHistory() {
  // A stored value that cannot be read keeps everything, and so does one reaching back before
  // the year 1 (a number beyond any integer is taken as the largest): no run is that old.
  const int32_t days = Settings().GetInteger(kDataRetentionDays);
  if (days <= 0 || Now() - days < EncodeDateTime(1, 1, 1)) return;
  const std::string cutoff = FormatSqlDateTime(Now() - days);
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  const TNoLockWait noWait(db);
  TQueryScope query(db, "DELETE FROM CHECK_HISTORY WHERE LAST_SEEN < :CUTOFF");
  db.SetParamByNameAsString("CUTOFF", cutoff);
  db.Exec();
}

namespace {

// The host's runs newest first, from the first-th on, at most count of them; the caller holds
// the database's lock.
std::vector<TCheckHistoryRecord> ReadCheckHistory(TOrvantaDB& db, int32_t hostID, int32_t first, int32_t count) {
  std::vector<TCheckHistoryRecord> list;
  if (count <= 0) return list;
  // The columns in the order they are read below. Every text is cut by the database (":TEXT"
  // or ":SANS" bytes), so that no stored text is copied whole; numbers are read as they are.
  static const std::string columns = [] {
    constexpr std::pair<const char*, const char*> kColumns[] = {{"FIRST_SEEN", "TEXT"},
                                                                {"LAST_SEEN", "TEXT"},
                                                                {"CHECK_COUNT", nullptr},
                                                                {"STATUS", nullptr},
                                                                {"GRADE", "TEXT"},
                                                                {"SUBJECT_CN", "TEXT"},
                                                                {"FINGERPRINT", "TEXT"},
                                                                {"ERROR_MESSAGE", "TEXT"},
                                                                {"ISSUER", "TEXT"},
                                                                {"SERIAL_NUMBER", "TEXT"},
                                                                {"SANS", "SANS"},
                                                                {"NOT_BEFORE", "TEXT"},
                                                                {"NOT_AFTER", "TEXT"},
                                                                {"KEY_ALGORITHM", "TEXT"},
                                                                {"KEY_SIZE", nullptr},
                                                                {"SIGNATURE_ALGORITHM", "TEXT"},
                                                                {"IS_SELF_SIGNED", nullptr},
                                                                {"TLS_VERSION", "TEXT"},
                                                                {"CIPHER_SUITE", "TEXT"}};
    std::string list;
    for (const auto& [column, bound] : kColumns) {
      if (!list.empty()) list += ", ";
      list += bound == nullptr ? std::string(column)
                               : std::string("substr(CAST(") + column + " AS BLOB), 1, :" + bound + ")";
    }
    return list;
  }();
  // The index on (HOST_ID, FIRST_SEEN) gives the order: only the rows asked for are read.
  TQueryScope query(db, "SELECT " + columns +
                            " FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY FIRST_SEEN DESC, ID DESC "
                            "LIMIT :COUNT OFFSET :FIRST");
  // One byte more than is kept tells a text that was cut from one that fits.
  db.SetParamByNameAsInt("TEXT", kHistoryTextBytes + 1);
  db.SetParamByNameAsInt("SANS", kHistorySansBytes + 1);
  db.SetParamByNameAsInt("COUNT", count);
  db.SetParamByNameAsInt("FIRST", std::max(first, 0));
  db.SetParamByNameAsInt("HOST_ID", hostID);
  // A text longer than its bound ends before the character the bound falls in, and in "…".
  auto text = [&](int32_t i, size_t bytes = kHistoryTextBytes) {
    return db.GetFieldIsNull(i) ? std::string() : Utf8Prefix(db.GetFieldAsString(i), bytes);
  };
  auto date = [&](int32_t i) { return db.GetFieldIsNull(i) ? TDateTime(0) : TSQLiteDB::SQLStrToDate(text(i)); };
  while (db.Next()) {
    TCheckHistoryRecord r;
    r.FirstSeen = date(0);
    r.LastSeen = date(1);
    r.CheckCount = db.GetFieldAsInt(2);
    // A damaged ordinal becomes "unknown" rather than an index past the status tables.
    r.Status = CertStatusFromOrdinal(db.GetFieldAsInt(3));
    const std::string grade = text(4);
    r.Grade = grade.empty() ? GradeUnknown : grade[0];
    r.SubjectCN = text(5);
    r.Fingerprint = text(6);
    r.ErrorMessage = text(7);
    r.Issuer = text(8);
    r.SerialNumber = text(9);
    r.SANs = text(10, kHistorySansBytes);
    r.NotBefore = date(11);
    r.NotAfter = date(12);
    r.KeyAlgorithm = text(13);
    r.KeySize = db.GetFieldAsInt(14);
    r.SignatureAlgorithm = text(15);
    r.IsSelfSigned = db.GetFieldAsInt(16) != 0;
    r.TLSVersion = text(17);
    r.CipherSuite = text(18);
    list.push_back(std::move(r));
  }
  return list;
}

int64_t ReadCheckHistoryCount(TOrvantaDB& db, int32_t hostID) {
  TQueryScope query(db, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID");
  db.SetParamByNameAsInt("HOST_ID", hostID);
  return db.Next() ? db.GetFieldAsInt64(0) : 0;
}

}  // namespace

std::vector<TCheckHistoryRecord> THostManager::GetCheckHistory(int32_t hostID, int32_t first, int32_t count) {
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  return ReadCheckHistory(db, hostID, first, count);
}

int64_t THostManager::CheckHistoryCount(int32_t hostID) {
  TOrvantaDB& db = DB();
  TSQLiteLockGuard dbLock(db);
  return ReadCheckHistoryCount(db, hostID);
}

bool THostManager::TryGetCheckHistory(int32_t hostID, int32_t first, int32_t count, THistoryPage& page,
                                      std::string& why) {
  // The worker holds the database only for a write of its own, never while it waits for a
  // lock: what the window waits for here is at most a moment of that write.
  constexpr std::chrono::milliseconds kOwnWriteWait(100);
  TOrvantaDB& db = DB();
  if (!db.TryLock(kOwnWriteWait)) {
    why = Lang().GetItemName("check results are being stored");
    return false;
  }
  TSQLiteLockGuard dbLock(db, std::adopt_lock);
  const TNoLockWait noWait(db);
  try {
    THistoryPage read;
    read.Total = ReadCheckHistoryCount(db, hostID);
    read.First = std::max(first, 0);
    // A page past the end (runs deleted meanwhile) gives way to the last page.
    if (read.First >= read.Total && count > 0)
      read.First = static_cast<int32_t>(std::max<int64_t>(read.Total - 1, 0) / count * count);
    read.Runs = ReadCheckHistory(db, hostID, read.First, count);
    page = std::move(read);
    return true;
  } catch (const ESQLiteException& e) {
    if (!PassingFault(e)) throw;
    why = StorageFaultText(e);
    return false;
  }
}

}  // namespace orv
