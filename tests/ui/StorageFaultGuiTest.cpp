// A database that refuses writes (a full disk, a read-only file) as the user meets it: the
// real main window over the real database file, its worker checking, its refresh tick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.Notification.h"

namespace orv {
namespace {

class StorageFaultTest : public test::TUiTest {
protected:
  void TearDown() override {
    if (TfmNotification* n = TfmNotification::ActiveNotification()) n->close();
    FreeHostManager();
    TUiTest::TearDown();
  }
  // Waits (with the window's events going on) until done says so; false after 20 s.
  static bool WaitUntil(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      QTest::qWait(20);
    }
    return done();
  }
  static void Exec(const std::string& sql) {
    TSQLiteLockGuard lock(DB());
    DB().ExecSQL(sql);
  }
  // Two hosts whose every check finds a sound certificate, a new one each time, so that each
  // result is a new history row (with a name list of namesBytes); Checks counts the checks.
  void AddSoundHosts(size_t namesBytes) {
    HostManager().Add("a.example", 443, "Alpha");
    HostManager().Add("b.example", 443, "Bravo");
    HostManager().SetCheckFunction([this, namesBytes](const std::string&, int32_t, int32_t) {
      TCertCheckResult r;
      r.HasCertificate = true;
      r.Status = TCertStatus::csOK;
      r.CertInfo.Fingerprint = "f" + std::to_string(++Checks);
      r.CertInfo.NotAfter = Now() + 200;
      r.CertInfo.SANs = std::string(namesBytes, 'n');
      r.CertInfo.KeyAlgorithm = "EC";
      r.CertInfo.KeySize = 256;
      r.CertInfo.TLSVersion = "TLS 1.3";
      return r;
    });
  }

  std::atomic<int> Checks{0};
};

TEST_F(StorageFaultTest, AStoreThatRefusesWritesIsToldOnceAndTheHostsKeepWhatTheirCheckFound) {
  // The long name list of each result takes pages of its own.
  AddSoundHosts(20000);
  std::atomic<int>& checks = Checks;
  TfmMain window;
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  const std::filesystem::path file = DB().FileName();
  const auto cycle = [&](int expected) {
    return WaitUntil([] { return !HostManager().Checking(); }) && HostManager().RefreshAll() &&
           WaitUntil([&] { return checks >= expected && !HostManager().Checking(); });
  };
  const auto statuses = [] {
    std::vector<TCertStatus> list;
    for (const THostSnapshot& s : HostManager().GetSnapshot()) list.push_back(s.Status);
    return list;
  };
  const std::vector<TCertStatus> ok(2, TCertStatus::csOK);
  ASSERT_TRUE(WaitUntil([&] { return checks >= 2 && !HostManager().Checking(); }));
  ASSERT_EQ(test::RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY"), "2");

  // The disk fills up: SQLite's page limit stands in for it.
  Exec("PRAGMA max_page_count = " + test::RawValue(file, "PRAGMA page_count"));
  ASSERT_TRUE(cycle(4));
  // Two refresh ticks: the fault is told once, and the hosts keep what their check found, so
  // no notification says they have errors.
  ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }));
  QTest::qWait(4500);
  EXPECT_EQ(told, std::vector<QString>{"Check results cannot be saved: the disk is full"});
  EXPECT_EQ(statuses(), ok);
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);
  EXPECT_EQ(test::RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY"), "2");

  // Space returns: the next cycle writes again, and nothing more is told.
  Exec("PRAGMA max_page_count = 1073741823");
  ASSERT_TRUE(cycle(6));
  EXPECT_EQ(test::RawValue(file, "SELECT COUNT(*) FROM CHECK_HISTORY"), "4");
  QTest::qWait(2500);
  EXPECT_EQ(told.size(), 1u);

  // A read-only file is told as what it is, once more.
  Exec("PRAGMA query_only = 1");
  ASSERT_TRUE(cycle(8));
  ASSERT_TRUE(WaitUntil([&] { return told.size() > 1; }));
  EXPECT_EQ(told.back(), "Check results cannot be saved: the database file is read-only");
  EXPECT_EQ(statuses(), ok);
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);
  HostManager().StopChecking();
  Exec("PRAGMA query_only = 0");
}

// A database error of another kind while a result is stored (here a rule of the schema that
// refuses the row) is told as what it is, once, and never shows as the hosts' status.
TEST_F(StorageFaultTest, AnyDatabaseErrorWhileStoringIsToldAsAStorageFault) {
  AddSoundHosts(0);
  std::atomic<int>& checks = Checks;
  Exec("CREATE TEMP TRIGGER REFUSE BEFORE INSERT ON main.CHECK_HISTORY BEGIN SELECT RAISE(ABORT, 'rows refused'); END");
  TfmMain window;
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  ASSERT_TRUE(WaitUntil([&] { return checks >= 2 && !HostManager().Checking(); }));
  ASSERT_TRUE(WaitUntil([&] { return !told.empty(); }));
  QTest::qWait(2500);
  EXPECT_EQ(told,
            std::vector<QString>{"Check results cannot be saved: Abort due to constraint violation: rows refused"});
  for (const THostSnapshot& s : HostManager().GetSnapshot()) {
    EXPECT_EQ(s.Status, TCertStatus::csOK);
    EXPECT_EQ(s.ErrorMessage, "");
  }
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
  HostManager().StopChecking();
  Exec("DROP TRIGGER temp.REFUSE");
}

}  // namespace
}  // namespace orv
