#include "engine/Core.HostManager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/Core.CertWorker.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::RawValue;
using test::TRows;
using namespace std::chrono_literals;

// A temporary HOME with a fresh database; every engine singleton is freed afterwards.
class HostManagerTest : public ::testing::Test {
protected:
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
    SetClockForTesting({});
  }
  std::filesystem::path File() {
    (void)DB();
    return DB().FileName();
  }
  TCertCheckResult GoodResult(const std::string& fingerprint = "aa:bb", TCertStatus status = TCertStatus::csOK) {
    TCertCheckResult r;
    r.HasCertificate = true;
    r.Status = status;
    r.CertInfo.SubjectCN = "example.org";
    r.CertInfo.Fingerprint = fingerprint;
    r.CertInfo.TLSVersion = "TLS 1.3";
    r.CertInfo.KeyAlgorithm = "RSA";
    r.CertInfo.KeySize = 2048;
    r.CertInfo.SignatureAlgorithm = "sha256WithRSAEncryption";
    r.CertInfo.NotAfter = Now() + 200;
    r.Chain.push_back({"CN=example.org", "CN=CA", 1, 2, false, "01"});
    return r;
  }

  // Waits until no check cycle is due or under way, for up to limit; whether none is.
  bool CycleOver(std::chrono::milliseconds limit = 20s) {
    for (const auto until = std::chrono::steady_clock::now() + limit;
         M.Checking() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(5ms);
    return !M.Checking();
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  THostManager& M = HostManager();
};

TEST_F(HostManagerTest, AddStoresTheHostWithItsRowId) {
  THost& h = M.Add("example.org", 8443, "Shop");
  EXPECT_EQ(h.SortOrder, 0);
  EXPECT_EQ(h.Status, TCertStatus::csPending);
  EXPECT_EQ(std::to_string(h.ID), RawValue(File(), "SELECT MAX(ID) FROM HOST"));
  THost& second = M.Add("b.example", 443, "");
  EXPECT_EQ(second.SortOrder, 1);
  EXPECT_EQ(RawQuery(File(), "SELECT ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER FROM HOST ORDER BY ID"),
            (TRows{{"example.org", "Shop", "8443", "1", "0"}, {"b.example", "<null>", "443", "1", "1"}}));
}

TEST_F(HostManagerTest, LoadFromDbReadsRowsInSortOrder) {
  RawExec(File(), "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT) VALUES "
                  "('b', NULL, 0, 1, 2, '2026-01-02 03:04:05'), ('a', 'A', 8443, 0, 1, NULL)");
  M.LoadFromDB();
  ASSERT_EQ(M.Count(), 2);
  EXPECT_EQ(M.Hosts(0).Address, "a");
  EXPECT_EQ(M.Hosts(0).DisplayName, "A");
  EXPECT_FALSE(M.Hosts(0).Enabled);
  // A stored 0 is no port: it stays 0 (never connected to), not the default port.
  EXPECT_EQ(M.Hosts(1).Port, 0);
  EXPECT_FALSE(M.Hosts(1).PortNotANumber);
  EXPECT_EQ(M.Hosts(1).DisplayName, "");
  EXPECT_EQ(M.Hosts(1).CreatedAt, EncodeDateTime(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(M.Hosts(1).Grade, GradeUnknown);
}

TEST_F(HostManagerTest, FailedInsertKeepsNoHostWithIdZero) {
  M.Add("first", 443, "");
  RawExec(File(), "CREATE TRIGGER no_insert BEFORE INSERT ON HOST BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(M.Add("second", 443, ""), Exception);
  ASSERT_EQ(M.Count(), 1);
  EXPECT_EQ(M.Hosts(0).Address, "first");
}

TEST_F(HostManagerTest, UpdateSortOrderMovesNamedHostsFirst) {
  const int32_t id1 = M.Add("one", 443, "").ID;
  const int32_t id2 = M.Add("two", 443, "").ID;
  const int32_t id3 = M.Add("three", 443, "").ID;
  M.UpdateSortOrder({id3, id1});
  ASSERT_EQ(M.Count(), 3);
  EXPECT_EQ(M.Hosts(0).ID, id3);
  EXPECT_EQ(M.Hosts(1).ID, id1);
  EXPECT_EQ(M.Hosts(2).ID, id2);
  EXPECT_EQ(M.Hosts(0).SortOrder, 0);
  EXPECT_EQ(M.Hosts(1).SortOrder, 1);
  EXPECT_EQ(M.Hosts(2).SortOrder, 1);  // unchanged
  EXPECT_EQ(RawQuery(File(), "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID"),
            (TRows{{std::to_string(id1), "1"}, {std::to_string(id2), "1"}, {std::to_string(id3), "0"}}));
}

TEST_F(HostManagerTest, FailedReorderRestoresThePreviousOrder) {
  const int32_t id1 = M.Add("one", 443, "").ID;
  const int32_t id2 = M.Add("two", 443, "").ID;
  RawExec(File(), "CREATE TRIGGER no_update BEFORE UPDATE ON HOST BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(M.UpdateSortOrder({id2, id1}), Exception);
  EXPECT_EQ(M.Hosts(0).ID, id1);
  EXPECT_EQ(M.Hosts(0).SortOrder, 0);
  EXPECT_EQ(M.Hosts(1).ID, id2);
  EXPECT_EQ(M.Hosts(1).SortOrder, 1);
}

// Another process holding a read transaction past the busy time-out makes the COMMIT
// fail: the reorder must end its transaction, or every later write joins it and is lost.
TEST_F(HostManagerTest, ReorderWhoseCommitFailsRollsBackAndLaterWritesAreStored) {
  const int32_t id1 = M.Add("one", 443, "").ID;
  const int32_t id2 = M.Add("two", 443, "").ID;
  DB().SetBusyTimeout(50);
  {
    test::TRawConnection reader(File());
    reader.Exec("BEGIN; SELECT COUNT(*) FROM HOST;");
    EXPECT_THROW(M.UpdateSortOrder({id2, id1}), Exception);
    EXPECT_FALSE(DB().InTransaction());
    EXPECT_EQ(M.Hosts(0).ID, id1);
  }
  M.Add("three", 443, "");
  M.UpdateCheckResult(id1, GoodResult());
  EXPECT_EQ(RawQuery(File(), "SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY ID"),
            (TRows{{"one", "0"}, {"two", "1"}, {"three", "2"}}));
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "1");
}

TEST_F(HostManagerTest, RemoveDeletesRowAndHistory) {
  const int32_t id = M.Add("gone", 443, "").ID;
  M.UpdateCheckResult(id, GoodResult());
  M.RemoveByID(id);
  M.RemoveByID(12345);  // unknown: nothing
  EXPECT_EQ(M.Count(), 0);
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM HOST"), "0");
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
}

TEST_F(HostManagerTest, StatusCountsAndSnapshots) {
  const TCertStatus statuses[] = {TCertStatus::csOK, TCertStatus::csExpiring, TCertStatus::csMismatch,
                                  TCertStatus::csPending, TCertStatus::csChecking};
  for (TCertStatus s : statuses) M.Add("h", 443, "").Status = s;
  int32_t total, ok, expiring, problems;
  M.GetStatusCounts(total, ok, expiring, problems);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(expiring, 1);
  EXPECT_EQ(problems, 1);
  const auto snapshot = M.GetSnapshot();
  ASSERT_EQ(snapshot.size(), 5u);
  EXPECT_EQ(snapshot[2].Status, TCertStatus::csMismatch);
}

TEST_F(HostManagerTest, ResultsGradeTheHostAndExtendOneHistoryRun) {
  const int32_t id = M.Add("example.org", 443, "").ID;
  M.UpdateCheckResult(id, GoodResult("aa"));
  M.UpdateCheckResult(id, GoodResult("aa"));
  {
    M.Lock();
    EXPECT_EQ(M.FindByID(id)->Grade, 'A');
    EXPECT_EQ(M.FindByID(id)->Chain.size(), 1u);
    M.Unlock();
  }
  auto history = M.GetCheckHistory(id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].CheckCount, 2);
  EXPECT_EQ(history[0].Grade, 'A');

  M.UpdateCheckResult(id, GoodResult("bb"));  // renewed certificate: a new run
  TCertCheckResult unreachable;
  unreachable.Status = TCertStatus::csUnreachable;
  unreachable.ErrorMessage = "Cannot connect";
  for (int i = 0; i < 3; ++i) M.UpdateCheckResult(id, unreachable);
  history = M.GetCheckHistory(id);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].Status, TCertStatus::csUnreachable);
  EXPECT_EQ(history[0].Grade, GradeUnknown);
  EXPECT_EQ(history[0].CheckCount, 3);
  EXPECT_EQ(history[0].Fingerprint, "bb");  // the previous certificate's facts stay
  EXPECT_EQ(history[0].ErrorMessage, "Cannot connect");
  EXPECT_EQ(RawValue(File(), "SELECT STATUS FROM CHECK_HISTORY ORDER BY ID DESC LIMIT 1"), "5");
}

// A certificate's texts are stored and read back whole: a name with a NUL inside (the
// classic forgery) must show as it was sent, not as the name it pretends to be.
TEST_F(HostManagerTest, HistoryKeepsTextsWithANulWhole) {
  using namespace std::string_literals;
  const int32_t id = M.Add("example.org", 443, "").ID;
  TCertificateInfo info = GoodResult("aa").CertInfo;
  info.SANs = "a.example, example.org\0.evil.example, c.example"s;
  info.SubjectCN = "example.org\0.evil.example"s;
  M.SaveCheckHistory(id, TCertStatus::csMismatch, 'F', info, "name \0 mismatch"s, Now());
  const auto history = M.GetCheckHistory(id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].SANs, info.SANs);
  EXPECT_EQ(history[0].SubjectCN, info.SubjectCN);
  EXPECT_EQ(history[0].ErrorMessage, "name \0 mismatch"s);
  EXPECT_EQ(RawValue(File(), "SELECT length(CAST(SANs AS BLOB)) FROM CHECK_HISTORY"), std::to_string(info.SANs.size()));
}

TEST_F(HostManagerTest, NewestRunIsFoundByIdNotByLocalTimeText) {
  const int32_t id = M.Add("example.org", 443, "").ID;
  // After a change to winter time the newer run has the earlier FIRST_SEEN text.
  RawExec(File(), "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, FINGERPRINT) "
                  "VALUES (" + std::to_string(id) + ", '2026-10-25 02:30:00', '2026-10-25 02:59:00', 1, 0, 'A', 'old'),"
                  "(" + std::to_string(id) + ", '2026-10-25 02:10:00', '2026-10-25 02:10:00', 1, 0, 'A', 'new')");
  M.SaveCheckHistory(id, TCertStatus::csOK, 'A', GoodResult("new").CertInfo, "", Now());
  EXPECT_EQ(RawQuery(File(), "SELECT FINGERPRINT, CHECK_COUNT FROM CHECK_HISTORY ORDER BY ID"),
            (TRows{{"old", "1"}, {"new", "2"}}));
}

TEST_F(HostManagerTest, ResultForARemovedHostWritesNothing) {
  M.UpdateCheckResult(4242, GoodResult());
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
}

// HOST ids are reused: the removed host with the highest id comes back on the next host
// added. A check still running for the removed host, or for the hosts a configuration
// import replaced, must not land on the host that now has its id.
TEST_F(HostManagerTest, LateResultOfARemovedOrReplacedHostIsDropped) {
  const struct {
    const char* Name;
    bool Throws;         // the check ends with an exception instead of a result
    bool ReloadInstead;  // the hosts are read again (an import) instead of removed and added
  } cases[] = {
      {"removed, another added", false, false},
      {"removed, another added, check raised", true, false},
      {"read again from the database", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int32_t i = M.Count() - 1; i >= 0; --i) M.RemoveByID(M.Hosts(i).ID);
    const int32_t id = M.Add("old.example", 443, "").ID;
    M.SetCheckFunction([&](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      // The user acts while the check runs.
      if (c.ReloadInstead) {
        M.LoadFromDB();
      } else {
        M.RemoveByID(id);
        EXPECT_EQ(M.Add("new.example", 443, "").ID, id);
      }
      if (c.Throws) throw Exception("late failure");
      return GoodResult("old:fp");
    });
    TCertCheckThread worker(M);
    worker.DoCheckCycle();
    M.Lock();
    THost* host = M.FindByID(id);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Status, TCertStatus::csPending);
    EXPECT_EQ(host->Grade, GradeUnknown);
    EXPECT_EQ(host->ErrorMessage, "");
    EXPECT_EQ(host->CertInfo.Fingerprint, "");
    M.Unlock();
    EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
  }
  // The host the check was started for still takes its result.
  M.SetCheckFunction([&](const std::string&, int32_t, int32_t) { return GoodResult("kept:fp"); });
  TCertCheckThread worker(M);
  worker.DoCheckCycle();
  EXPECT_EQ(M.Hosts(0).CertInfo.Fingerprint, "kept:fp");
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "1");
}

TEST_F(HostManagerTest, PurgeFollowsRetentionByLastSeen) {
  const int32_t id = M.Add("example.org", 443, "").ID;
  const std::string old8 = FormatSqlDateTime(Now() - 8);
  const std::string old20 = FormatSqlDateTime(Now() - 20);
  const std::string recent = FormatSqlDateTime(Now() - 1);
  RawExec(File(), "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE) VALUES "
                  "(" + std::to_string(id) + ", '" + old20 + "', '" + old8 + "', 1, 0, 'A'),"
                  "(" + std::to_string(id) + ", '" + old8 + "', '" + recent + "', 1, 0, NULL)");
  Settings().SetInteger("DATA_RETENTION_DAYS", 0);
  M.PurgeOldHistory();
  EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "2");
  Settings().SetInteger("DATA_RETENTION_DAYS", 7);
  M.PurgeOldHistory();
  const auto history = M.GetCheckHistory(id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Grade, GradeUnknown);  // GRADE NULL
}

TEST_F(HostManagerTest, WorkerChecksEnabledHostsAndRecordsFailures) {
  M.Add("good", 443, "");
  M.Add("bad", 8443, "");
  M.Add("off", 443, "").Enabled = false;
  Settings().SetInteger("TIMEOUT", 500);  // below the settings dialog's 5 seconds: raised to them
  std::atomic<int> calls{0};
  std::atomic<int32_t> seenTimeout{0};
  M.SetCheckFunction([&](const std::string& address, int32_t, int32_t timeout) {
    ++calls;
    seenTimeout = timeout;
    if (address == "bad") throw Exception("boom");
    return GoodResult();
  });
  TCertCheckThread worker(M);
  worker.DoCheckCycle();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(seenTimeout.load(), 5);
  EXPECT_FALSE(M.Checking());
  EXPECT_EQ(M.Hosts(0).Status, TCertStatus::csOK);
  EXPECT_EQ(M.Hosts(1).Status, TCertStatus::csTLSError);
  EXPECT_EQ(M.Hosts(1).ErrorMessage, "boom");
  EXPECT_EQ(M.Hosts(2).Status, TCertStatus::csPending);
  Settings().SetInteger("TIMEOUT", 30000);
  worker.DoCheckCycle();
  EXPECT_EQ(seenTimeout.load(), 30);
  // A value no dialog writes (an imported database can hold it) is taken as the dialog's
  // longest, 120 seconds.
  Settings().SetInteger("TIMEOUT", 2147483647);
  worker.DoCheckCycle();
  EXPECT_EQ(seenTimeout.load(), 120);
}

// A stored time-out beyond the range of an integer is still a time-out far too long: the
// longest the settings offer, not the default.
TEST_F(HostManagerTest, ATimeoutPastAnyIntegerIsTakenAsTheNearestEnd) {
  const struct {
    const char* Stored;
    int32_t Seconds;
  } cases[] = {
      {"99999999999", 120}, {"+99999999999999999999999999", 120},
      {"-99999999999", 5},  {"2147483648", 120},
      {"45500", 45},        {"1000", 5},
      {"12x", 30},          {"", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    Settings().SetString("TIMEOUT", c.Stored);
    EXPECT_EQ(TCertCheckThread::TimeoutSeconds(), c.Seconds);
  }
}

// A result the database refuses to store, for whatever reason, is told as the storage's
// fault: the host keeps what its check found, and the next cycle that can store does.
TEST_F(HostManagerTest, AResultTheDatabaseRefusesIsAStorageFaultNotTheHostsError) {
  const struct {
    const char* Name;
    std::function<void()> Refuse, Allow;
    const char* Fault;
  } cases[] = {
      {"a constraint of the schema",
       [] {
         TSQLiteLockGuard lock(DB());
         DB().ExecSQL(
             "CREATE TEMP TRIGGER REFUSE BEFORE INSERT ON main.CHECK_HISTORY BEGIN SELECT RAISE(ABORT, 'no more "
             "rows'); END");
       },
       [] {
         TSQLiteLockGuard lock(DB());
         DB().ExecSQL("DROP TRIGGER temp.REFUSE");
       },
       "Abort due to constraint violation: no more rows"},
      // Another program took the host's row away: its history has nothing to refer to.
      {"the host's row removed from outside", [&] { RawExec(File(), "DELETE FROM HOST"); },
       [&] { RawExec(File(), "INSERT INTO HOST (ID, ADDRESS) SELECT 1, 'h.example'"); },
       "Abort due to constraint violation: FOREIGN KEY constraint failed"},
  };
  THost& host = M.Add("h.example", 443, "");
  ASSERT_EQ(host.ID, 1);
  int checks = 0;
  M.SetCheckFunction([&](const std::string&, int32_t, int32_t) { return GoodResult("f" + std::to_string(++checks)); });
  TCertCheckThread worker(M);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string stored = RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY");
    c.Refuse();
    worker.DoCheckCycle();
    EXPECT_EQ(M.StorageFault(), c.Fault);
    EXPECT_EQ(host.Status, TCertStatus::csOK);
    EXPECT_EQ(host.Grade, 'A');
    EXPECT_EQ(host.ErrorMessage, "");
    EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), stored);
    c.Allow();
    worker.DoCheckCycle();
    EXPECT_EQ(M.StorageFault(), "");
    EXPECT_EQ(RawValue(File(), "SELECT COUNT(*) FROM CHECK_HISTORY"), std::to_string(std::stoi(stored) + 1));
  }
}

// Another program (a sqlite3 shell) holds the database locked across four check cycles of five
// hosts, each result of the first two hosts changing as a certificate is renewed, first seen
// or no longer received. Each cycle waits for the lock once, after its first host, as long as
// the database waits for a lock, and checks the other hosts without waiting; nothing is
// written meanwhile. Once the lock goes, the kept results are stored in order with the times
// they were checked at: the history is, row for row, the one the same checks give when each
// result is stored at its time.
TEST_F(HostManagerTest, ResultsALockKeepsFromTheDatabaseAreStoredInOrderAsAtTheirTimeOnceItGoes) {
  constexpr int kWaitMs = 2000;
  // The checks' script: cycle by cycle, the fingerprint each of the first two hosts presents
  // (empty: unreachable); the other hosts are unreachable throughout.
  const std::vector<std::vector<std::string>> script = {{"aa", ""}, {"aa", ""}, {"aa", "cc"}, {"bb", "cc"}, {"", "cc"}};
  const auto history = [&](bool locked) -> TRows {
    test::TTempDir home;
    test::TScopedEnv homeEnv("HOME", home.Path().c_str());
    THostManager& m = HostManager();
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(m.Add("h" + std::to_string(i) + ".example", 443, "").ID);
    const std::filesystem::path file = DB().FileName();
    TDateTime clock = EncodeDateTime(2026, 3, 1, 9, 0);
    SetClockForTesting([&] { return clock; });
    size_t cycle = 0;
    std::vector<std::chrono::steady_clock::time_point> checked;
    m.SetCheckFunction([&](const std::string& address, int32_t, int32_t) {
      checked.push_back(std::chrono::steady_clock::now());
      const size_t host = static_cast<size_t>(address[1] - '0');
      const std::string fingerprint = host < 2 ? script[cycle][host] : std::string();
      if (fingerprint.empty()) {
        TCertCheckResult unreachable;
        unreachable.Status = TCertStatus::csUnreachable;
        unreachable.ErrorMessage = "Connection refused";
        return unreachable;
      }
      return GoodResult(fingerprint);
    });
    TCertCheckThread worker(m);
    worker.DoCheckCycle();
    std::optional<test::TSQLiteShell> other;
    if (locked) {
      DB().SetBusyTimeout(kWaitMs);
      other.emplace(file);
      EXPECT_EQ(other->Run("BEGIN EXCLUSIVE;"), "");
    }
    for (cycle = 1; cycle < script.size(); ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      clock += 1.0 / 24;
      checked.clear();
      worker.DoCheckCycle();
      if (!locked) continue;
      EXPECT_EQ(checked.size(), 5u);
      for (size_t i = 1; i < checked.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(checked[i] - checked[i - 1]).count();
        if (i == 1)
          EXPECT_GE(gap, kWaitMs) << "the cycle did not wait for the lock";
        else
          EXPECT_LT(gap, kWaitMs) << "the cycle waited again, after host " << i;
      }
      EXPECT_EQ(m.WaitingReason(), "the database is in use by another program, which keeps it locked");
      EXPECT_EQ(m.StorageFault(), "");
    }
    if (locked) {
      // Only the first cycle's runs are in the file while the lock holds.
      EXPECT_EQ(other->Run("SELECT GROUP_CONCAT(CHECK_COUNT, ',') FROM CHECK_HISTORY;"), "1,1,1,1,1\n");
      other->Quit();
      EXPECT_TRUE(m.StoreWaitingResults());
      EXPECT_EQ(m.WaitingResults(), 0u);
      EXPECT_EQ(m.WaitingReason(), "");
    }
    // The first two hosts' runs, in the order they were inserted, by the rule that alike
    // results in a row are one run.
    EXPECT_EQ(RawQuery(file, "SELECT HOST_ID, STATUS, FINGERPRINT, CHECK_COUNT FROM CHECK_HISTORY WHERE HOST_ID IN (" +
                                 std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ") ORDER BY ID"),
              (TRows{{std::to_string(ids[0]), "0", "aa", "3"},
                     {std::to_string(ids[1]), "5", "<null>", "2"},
                     {std::to_string(ids[1]), "0", "cc", "3"},
                     {std::to_string(ids[0]), "0", "bb", "1"},
                     {std::to_string(ids[0]), "5", "bb", "1"}}));
    const TRows rows = RawQuery(file, "SELECT * FROM CHECK_HISTORY ORDER BY ID");
    FreeHostManager();
    FreeSettings();
    FreeDB();
    SetClockForTesting({});
    return rows;
  };
  const TRows atTheirTime = history(false);
  SCOPED_TRACE("under the lock");
  EXPECT_EQ(history(true), atTheirTime);
}

// The lock goes between two cycles, whose interval (a day) has just begun: the results it kept
// waiting are stored within seconds, not with the next cycle.
TEST_F(HostManagerTest, ResultsALockKeptAreStoredSoonAfterItGoesNotAtTheNextCycle) {
  M.Add("h.example", 443, "");
  const std::filesystem::path file = File();
  Settings().SetInteger("CHECK_INTERVAL", 86400000);
  M.SetCheckFunction([&](const std::string&, int32_t, int32_t) { return GoodResult("aa"); });
  DB().SetBusyTimeout(300);
  test::TSQLiteShell other(file);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  M.StartChecking();
  for (auto until = std::chrono::steady_clock::now() + 60s;
       (M.WaitingReason().empty() || M.Checking()) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_NE(M.WaitingReason(), "");
  ASSERT_FALSE(M.Checking());
  other.Quit();
  for (auto until = std::chrono::steady_clock::now() + 30s;
       RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY") == "0" && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(RawValue(file, "SELECT COUNT(*) || ' ' || SUM(CHECK_COUNT) FROM CHECK_HISTORY"), "1 1");
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !M.WaitingReason().empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(M.WaitingReason(), "");
  M.StopChecking();
}

// Started on a data folder or file that refuses writes, the program says which refuses and
// stores again at the first cycle after they are allowed. The files are the test's user's, who changes their
// mode; as root (whom no mode stops) the test runs that part as another user.
TEST_F(HostManagerTest, AStartOnAReadOnlyFileStoresOnceTheFileTakesWrites) {
  M.Add("h.example", 443, "");
  const std::filesystem::path file = File();
  const std::filesystem::path folder = file.parent_path();
  FreeHostManager();
  FreeSettings();
  FreeDB();
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 '" + Home.Path().string() + "'").c_str()), 0);
  }
  // A folder that refuses new files (SQLite's journal) is named for what it is, also when the
  // file refuses writes too; a file alone is told as read-only.
  const std::string folderFault = "cannot write in the data folder \"" + std::filesystem::canonical(folder).string() +
                                  "\": " + std::strerror(EACCES);
  const struct {
    const char* Name;
    bool FileReadOnly, FolderReadOnly;
    std::string Fault;
  } cases[] = {
      {"file", true, false, "the database file is read-only"},
      {"folder", false, true, folderFault},
      {"folder and file", true, true, folderFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string before = RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY");
    const auto child = [&] {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) std::_Exit(2);
      int failures = 0;
      const auto expect = [&](bool ok, const std::string& what) {
        if (ok) return;
        std::fprintf(stderr, "failed: %s\n", what.c_str());
        ++failures;
      };
      if (c.FileReadOnly) chmod(file.c_str(), 0400);
      if (c.FolderReadOnly) chmod(folder.c_str(), 0500);
      if (c.FileReadOnly) expect(::open(file.c_str(), O_WRONLY) < 0, "the file refuses writes");
      THostManager& m = HostManager();
      m.LoadFromDB();
      int checks = 0;
      m.SetCheckFunction(
          [&](const std::string&, int32_t, int32_t) { return GoodResult("f" + std::to_string(++checks)); });
      TCertCheckThread worker(m);
      worker.DoCheckCycle();
      expect(m.StorageFault() == c.Fault, "told: " + m.StorageFault());
      expect(m.Hosts(0).Status == TCertStatus::csOK, "the host keeps its result");
      // The user allows writes again.
      chmod(folder.c_str(), 0700);
      chmod(file.c_str(), 0600);
      worker.DoCheckCycle();
      expect(m.StorageFault().empty(), "stored after chmod: " + m.StorageFault());
      worker.DoCheckCycle();
      expect(RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY") == std::to_string(std::stoi(before) + 2),
             "two more rows");
      std::_Exit(failures == 0 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(RawValue(file, "PRAGMA integrity_check"), "ok");
}

// The waits for another program's lock that statements begin, as the lock-wait observer tells
// them, beside a command run on a thread of its own.
class TLockWaits {
public:
  TLockWaits() {
    SetLockWaitObserver([this](bool waiting) {
      if (waiting) Note(FWaits);
    });
  }
  ~TLockWaits() { SetLockWaitObserver({}); }
  TLockWaits(const TLockWaits&) = delete;
  TLockWaits& operator=(const TLockWaits&) = delete;

  std::future<void> Run(std::function<void()> command) {
    return std::async(std::launch::async, [this, command = std::move(command)] {
      struct TDone {
        TLockWaits& Waits;
        ~TDone() { Waits.Note(Waits.FEnded); }
      } done{*this};
      command();
    });
  }
  // Waits until a statement waits for the lock, or the command ended, within a minute: true
  // for the first.
  bool CommandWaits() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait_for(lock, 60s, [this] { return FWaits > 0 || FEnded > 0; });
    return FWaits > 0;
  }

private:
  void Note(int& count) {
    std::lock_guard<std::mutex> guard(FLock);
    ++count;
    FChanged.notify_all();
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  int FWaits = 0, FEnded = 0;
};

// Another program (a sqlite3 shell) holds the database locked while a command waits for it.
// The worker's part (a check result taken) and the window's (the hosts read, as stored) go on
// meanwhile, neither waiting for the command; once the other program lets go, the command is
// stored, and so is the result.
TEST_F(HostManagerTest, ACommandWaitingForAnotherProgramsLockHoldsUpNeitherTheWorkerNorTheWindow) {
  const int32_t kept = M.Add("kept.example", 443, "").ID;
  const int32_t gone = M.Add("gone.example", 443, "").ID;
  const std::filesystem::path file = File();
  THost* const keptHost = M.FindByID(kept);
  DB().SetBusyTimeout(5000);
  const struct {
    const char* Command;
    std::function<void()> Run;
    std::string Stored, Want;
  } cases[] = {
      {"Add Host or Duplicate", [&] { M.Add("added.example", 443, "Added"); },
       "SELECT COUNT(*) FROM HOST WHERE ADDRESS = 'added.example'", "1"},
      {"Import Hosts",
       [&] {
         M.AddHosts({{"one.example", 443}, {"two.example", 8443}});
       },
       "SELECT COUNT(*) FROM HOST WHERE ADDRESS IN ('one.example', 'two.example')", "2"},
      {"Edit",
       [&] {
         THostEdit edit;
         edit.DisplayName = "Renamed";
         M.Update(*keptHost, edit);
       },
       "SELECT DISPLAY_NAME FROM HOST WHERE ID = " + std::to_string(kept), "Renamed"},
      {"Remove", [&] { M.RemoveByIDs({gone}); }, "SELECT COUNT(*) FROM HOST WHERE ID = " + std::to_string(gone), "0"},
  };
  int results = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const size_t shown = M.GetSnapshot().size();
    test::TSQLiteShell other(file);
    ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
    TLockWaits waits;
    std::future<void> command = waits.Run(c.Run);
    ASSERT_TRUE(waits.CommandWaits()) << "the command did not wait for the lock";
    M.UpdateCheckResult(kept, GoodResult("f" + std::to_string(++results)));
    EXPECT_EQ(M.GetSnapshot().size(), shown);
    EXPECT_EQ(command.wait_for(0s), std::future_status::timeout) << "the worker or the window waited for the command";
    EXPECT_EQ(other.Run("ROLLBACK;"), "");
    other.Quit();
    EXPECT_NO_THROW(command.get());
    EXPECT_EQ(RawValue(file, c.Stored), c.Want);
    EXPECT_TRUE(M.StoreWaitingResults());
    EXPECT_EQ(RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(kept)),
              std::to_string(results));
  }
}

// An export that met another program's lock past the wait (SQLite counts the waits of the next
// statement on from it) leaves the next command a whole wait: the command waits, the other
// program lets go meanwhile, and the command is stored.
TEST_F(HostManagerTest, ACommandAfterAnExportTheLockRefusedWaitsAsLongAsTheFirst) {
  const std::filesystem::path file = File();
  DB().SetBusyTimeout(2000);
  test::TSQLiteShell other(file);
  ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  {
    TSQLiteLockGuard lock(DB());
    EXPECT_THROW(DB().CreateBackup((Home.Path() / "copy.db").string(), true), ESQLiteException);
  }
  TLockWaits waits;
  std::future<void> command = waits.Run([&] { M.Add("added.example", 443, ""); });
  EXPECT_TRUE(waits.CommandWaits()) << "the command did not wait for the lock";
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();
  EXPECT_NO_THROW(command.get());
  EXPECT_EQ(RawValue(file, "SELECT group_concat(ADDRESS) FROM HOST"), "added.example");
}

// A run of history never spans a check whose result was not stored. After a result that could
// not wait for another program's lock (the waiting runs at their bound) or that the database
// refused, the host's next result starts a run of its own, even when it is like the run before
// the gap; the gap then shows between the two runs. Hour by hour the host is found alike, but
// unreachable at 11:00, and that result is the one lost.
TEST_F(HostManagerTest, ARunNeverSpansAResultThatWasNotStored) {
  TCertCheckResult unreachable;
  unreachable.Status = TCertStatus::csUnreachable;
  unreachable.ErrorMessage = "Connection refused";
  std::optional<test::TSQLiteShell> other;
  const struct {
    const char* Lost;
    size_t Bound;
    std::function<void(int hour)> Before, After;
    TRows Runs;
  } cases[] = {
      {"the waiting runs at their bound (another host's and this one's at 10:00)",
       2,
       [&](int hour) {
         if (hour != 10) return;
         other.emplace(DB().FileName());
         ASSERT_EQ(other->Run("BEGIN EXCLUSIVE;"), "");
         HostManager().UpdateCheckResult(HostManager().Hosts(1).ID, GoodResult("other"));
       },
       [&](int hour) {
         if (hour != 12) return;
         other.reset();
         EXPECT_TRUE(HostManager().StoreWaitingResults());
       },
       {{"2026-03-01 09:00:00", "2026-03-01 10:00:00", "2", "0"},
        {"2026-03-01 13:00:00", "2026-03-01 13:00:00", "1", "0"}}},
      {"refused by the database",
       kMaxWaitingRuns,
       [&](int hour) {
         if (hour != 11) return;
         TSQLiteLockGuard lock(DB());
         DB().ExecSQL(
             "CREATE TEMP TRIGGER REFUSE BEFORE INSERT ON main.CHECK_HISTORY BEGIN SELECT RAISE(ABORT, 'refused'); "
             "END");
       },
       [&](int hour) {
         if (hour != 11) return;
         TSQLiteLockGuard lock(DB());
         DB().ExecSQL("DROP TRIGGER temp.REFUSE");
       },
       {{"2026-03-01 09:00:00", "2026-03-01 10:00:00", "2", "0"},
        {"2026-03-01 12:00:00", "2026-03-01 13:00:00", "2", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lost);
    test::TTempDir home;
    test::TScopedEnv homeEnv("HOME", home.Path().c_str());
    THostManager& m = HostManager();
    m.SetMaxWaitingRuns(c.Bound);
    const int32_t id = m.Add("h.example", 443, "").ID;
    m.Add("other.example", 443, "");
    TDateTime clock = 0;
    SetClockForTesting([&] { return clock; });
    for (int hour = 9; hour <= 13; ++hour) {
      clock = EncodeDateTime(2026, 3, 1, hour, 0);
      c.Before(hour);
      m.UpdateCheckResult(id, hour == 11 ? unreachable : GoodResult("aa"));
      c.After(hour);
    }
    const std::string runs =
        "SELECT FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id) +
        " ORDER BY ID";
    EXPECT_EQ(RawQuery(DB().FileName(), runs), c.Runs);
    FreeHostManager();
    FreeSettings();
    FreeDB();
    SetClockForTesting({});
  }
}

// At the program's end the results that wait are stored, all of them, once the other program
// has let go; while it still holds the database nothing is written, and how many checks are
// lost is told with why. Either way none waits afterwards.
TEST_F(HostManagerTest, AtTheEndTheResultsThatWaitAreStoredOrToldAsLost) {
  const int32_t first = M.Add("a.example", 443, "").ID;
  const int32_t second = M.Add("b.example", 443, "").ID;
  const std::filesystem::path file = File();
  const std::string runs = "SELECT HOST_ID, CHECK_COUNT FROM CHECK_HISTORY ORDER BY ID";
  for (const bool letGo : {false, true}) {
    SCOPED_TRACE(letGo ? "the other program has let go" : "the other program holds the database");
    RawExec(file, "DELETE FROM CHECK_HISTORY");
    std::optional<test::TSQLiteShell> other(std::in_place, file);
    ASSERT_EQ(other->Run("BEGIN EXCLUSIVE;"), "");
    M.UpdateCheckResult(first, GoodResult("aa"));
    M.UpdateCheckResult(second, GoodResult("bb"));
    M.UpdateCheckResult(first, GoodResult("aa"));
    ASSERT_EQ(M.WaitingResults(), 2u);
    if (letGo) other.reset();
    std::string why;
    EXPECT_EQ(M.StoreWaitingResultsAtEnd(why), letGo ? 0u : 3u);
    EXPECT_EQ(why, letGo ? "" : "the database is in use by another program, which keeps it locked");
    EXPECT_EQ(M.WaitingResults(), 0u);
    other.reset();
    EXPECT_EQ(RawQuery(file, runs),
              letGo ? (TRows{{std::to_string(first), "2"}, {std::to_string(second), "1"}}) : TRows{});
  }
}

TEST_F(HostManagerTest, IntervalBelowAMinuteIsRaised) {
  Settings().SetInteger("CHECK_INTERVAL", 10);
  EXPECT_EQ(TCertCheckThread::IntervalMilliseconds(), 60000);
  Settings().SetInteger("CHECK_INTERVAL", 3600000);
  EXPECT_EQ(TCertCheckThread::IntervalMilliseconds(), 3600000);
}

// An interval longer than the settings dialog's longest, 48 hours, which the dialog shows for
// it, is taken as that: also one beyond the range of an integer, or written as a decimal.
TEST_F(HostManagerTest, IntervalBeyondTheDialogsLongestIsTakenAsIt) {
  for (const char* stored : {"172800000", "172800001", "604800000", "99999999999", "604800000.0", " 2147483647 "}) {
    SCOPED_TRACE(stored);
    Settings().SetString("CHECK_INTERVAL", stored);
    EXPECT_EQ(TCertCheckThread::IntervalMilliseconds(), 172800000);
  }
}

TEST_F(HostManagerTest, RefreshStartsACycleAndStopEndsTheWaitPromptly) {
  M.Add("h", 443, "");
  Settings().SetInteger("CHECK_INTERVAL", 3600000);
  std::atomic<int> cycles{0};
  M.SetCheckFunction([&](const std::string&, int32_t, int32_t) {
    ++cycles;
    return GoodResult();
  });
  M.StartChecking();
  auto waitFor = [&](int n) {
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (cycles.load() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return cycles.load() >= n;
  };
  ASSERT_TRUE(waitFor(1));  // a cycle at once
  ASSERT_TRUE(CycleOver(1s));
  EXPECT_TRUE(M.RefreshAll());
  EXPECT_TRUE(waitFor(2));  // within a second despite the hour-long interval
  const auto start = std::chrono::steady_clock::now();
  M.StopChecking();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(M.Running());
  M.StopChecking();  // a second stop does nothing
}

// Checks that count themselves, the first one held until the test lets it end.
struct THeldChecks {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Held = true;
  int Count = 0;

  TCertCheckResult Check() {
    std::unique_lock guard(Lock);
    ++Count;
    Changed.notify_all();
    if (Count == 1) Changed.wait(guard, [this] { return !Held; });
    TCertCheckResult r;
    r.Status = TCertStatus::csUnreachable;
    return r;
  }
  void Release() {
    std::lock_guard guard(Lock);
    Held = false;
    Changed.notify_all();
  }
  // Waits until done holds (under the lock), for up to limit; whether it does.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    std::unique_lock guard(Lock);
    return Changed.wait_for(guard, limit, done);
  }
};

// The user's refresh while a cycle is due (the worker started, its hosts not yet taken) or
// under way starts no other cycle, before or after it: every host is checked once. Checking()
// says so from the start of the worker to the end of its cycle.
TEST_F(HostManagerTest, ARefreshWhileACycleIsDueOrUnderWayStartsNoOther) {
  M.Add("one.example", 443, "");
  M.Add("two.example", 443, "");
  Settings().SetInteger("CHECK_INTERVAL", 3600000);
  auto checks = std::make_shared<THeldChecks>();
  M.SetCheckFunction([checks](const std::string&, int32_t, int32_t) { return checks->Check(); });
  M.StartChecking();
  EXPECT_TRUE(M.Checking());
  M.RefreshAll();
  ASSERT_TRUE(checks->WaitUntil([&] { return checks->Count == 1; }));
  M.RefreshAll();
  M.RefreshAll();
  EXPECT_TRUE(M.Checking());
  checks->Release();
  ASSERT_TRUE(checks->WaitUntil([&] { return checks->Count >= 2; }));
  EXPECT_TRUE(CycleOver());
  // A cycle queued behind the first would check the hosts again at once.
  EXPECT_FALSE(checks->WaitUntil([&] { return checks->Count > 2; }, 1s)) << checks->Count << " checks";
  M.StopChecking();
}

// Hosts that change while a cycle is due are checked by it; hosts that change while one is
// under way (which took the hosts before) by another one right after it, which the user's
// refresh does not add to. The window is told each time Checking() changes, by the thread
// that changed it: the user's refresh at once, a cycle's end by the worker.
TEST_F(HostManagerTest, AChangeDuringACycleIsCheckedByTheNextOneAtOnce) {
  M.Add("one.example", 443, "");
  M.Add("two.example", 443, "");
  Settings().SetInteger("CHECK_INTERVAL", 3600000);
  auto checks = std::make_shared<THeldChecks>();
  M.SetCheckFunction([checks](const std::string&, int32_t, int32_t) { return checks->Check(); });
  std::mutex toldLock;
  std::vector<std::pair<bool, bool>> told;  // Checking(), and whether on this thread
  const std::thread::id self = std::this_thread::get_id();
  M.SetOnCheckingChanged([&] {
    std::lock_guard guard(toldLock);
    told.emplace_back(M.Checking(), std::this_thread::get_id() == self);
  });
  const auto lastTold = [&] {
    std::lock_guard guard(toldLock);
    return told.empty() ? std::pair<bool, bool>{} : told.back();
  };
  M.StartChecking();
  EXPECT_EQ(lastTold(), std::make_pair(true, true));
  M.RefreshAfterChange();  // due: the cycle takes the hosts as they are now
  ASSERT_TRUE(checks->WaitUntil([&] { return checks->Count == 1; }));
  EXPECT_FALSE(M.RefreshAll());
  M.Add("three.example", 443, "");
  M.RefreshAfterChange();  // under way: another cycle follows
  EXPECT_FALSE(M.RefreshAll());
  checks->Release();
  // Two hosts in the first cycle, three in the one after it, and nothing more.
  ASSERT_TRUE(checks->WaitUntil([&] { return checks->Count >= 5; }));
  ASSERT_TRUE(CycleOver());
  EXPECT_FALSE(checks->WaitUntil([&] { return checks->Count > 5; }, 1s)) << checks->Count << " checks";
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       lastTold() != std::make_pair(false, false) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lastTold(), std::make_pair(false, false)) << "the cycle's end was not told by the worker";

  EXPECT_TRUE(M.RefreshAll());
  EXPECT_EQ(lastTold(), std::make_pair(true, true));
  ASSERT_TRUE(checks->WaitUntil([&] { return checks->Count == 8; }));
  M.StopChecking();
  EXPECT_FALSE(M.Checking());
  M.SetOnCheckingChanged({});
  EXPECT_FALSE(M.RefreshAll()) << "no worker";
}

}  // namespace
}  // namespace orv
