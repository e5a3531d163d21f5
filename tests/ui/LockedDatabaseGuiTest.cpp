// Import and Export Configuration beside another program that holds a database locked (a
// sqlite3 shell inside a transaction), through the real main window and real files: the
// program waits for the lock as for its own, and past that says whose use is in the way and
// of which file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Exception.h"
#include "engine/Common.Lang.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Main.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Changes another program makes to every host inside a transaction it has not committed,
// with a page cache so small that SQLite writes changed pages into the file before the
// commit: the file then holds pages of no committed state (the journal beside it holds the
// pages they replaced), the table's and its address index's each as far as they got.
constexpr const char* kUncommittedWrites =
    "PRAGMA cache_size = 1;\n"
    "BEGIN EXCLUSIVE;\n"
    "UPDATE HOST SET ADDRESS = 'uncommitted' || ID || '.example', DISPLAY_NAME = hex(randomblob(500));\n"
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 500) INSERT INTO HOST (ADDRESS) "
    "SELECT 'added' || x || '.example' FROM n;";

class LockedDatabaseTest : public test::TUiTest {
protected:
  void SetUp() override {
    HostManager().SetCheckFunction(
        [](const std::string&, int32_t, int32_t) -> TCertCheckResult { throw Exception("no peer in this test"); });
    HostManager().Add("kept.example", 443, "Kept");
    Window = std::make_unique<TfmMain>();
    HostManager().StopChecking();
    Window->ShowMessage = [this](const QString& text, bool) { Told.push_back(text.toStdString()); };
    Window->ConfirmImport = [](const QString&) { return true; };
    SetCommandErrorReporter([this](QWidget*, const std::string& message) { Errors.push_back(message); });
    // A configuration of this program, exported, with a committed host of its own.
    Window->ChooseSaveFile = [this](const QString&, const QString&) { return QString::fromStdString(Chosen.string()); };
    Window->ExportConfigCommand();
    // Hosts on many pages, each with a long display name.
    test::RawExec(Chosen,
                  "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) INSERT INTO HOST "
                  "(ADDRESS, DISPLAY_NAME, ENABLED) SELECT 'committed' || x || '.example', hex(randomblob(400)), 0 "
                  "FROM n");
    Committed = HostsOf(Chosen);
    CommittedBytes = test::ReadFile(Chosen);
    Told.clear();
  }
  void TearDown() override {
    SetCommandErrorReporter({});
    Window.reset();
    FreeHostManager();
    TUiTest::TearDown();
  }
  static std::filesystem::path Live() { return DB().FileName(); }
  static std::string HostsOf(const std::filesystem::path& file) {
    return test::RawValue(file, "SELECT GROUP_CONCAT(ADDRESS, ',') FROM (SELECT ADDRESS FROM HOST ORDER BY ID)");
  }
  // What is beside the live database.
  static std::vector<std::string> DataFolder() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Live().parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Import() {
    Window->ChooseOpenFile = [this](const QString&, const QString&) { return QString::fromStdString(Chosen.string()); };
    Window->Action("Import Configuration...")->trigger();
  }

  std::unique_ptr<TfmMain> Window;
  std::filesystem::path Chosen = Home.Path() / "chosen.db";
  // The chosen file's hosts as committed, and its bytes then.
  std::string Committed, CommittedBytes;
  std::vector<std::string> Told, Errors;
};

// The chosen file is being written by another program that keeps it locked past the wait:
// the import refuses it as in use by another program, and the database, what is beside it
// and the hosts shown stay as they were.
TEST_F(LockedDatabaseTest, AnImportOfAFileAnotherProgramKeepsLockedIsRefusedAsInUse) {
  test::TSQLiteShell other(Chosen);
  EXPECT_EQ(other.Run(kUncommittedWrites), "");
  ASSERT_FALSE(test::ReadFile(Chosen) == CommittedBytes) << "the uncommitted changes are not in the file";
  const std::string before = test::ReadFile(Live());
  const std::vector<std::string> beside = DataFolder();
  DB().SetBusyTimeout(300);

  Import();
  EXPECT_EQ(Errors, std::vector<std::string>{"Cannot restore from \"" + Chosen.string() +
                                             "\": it is in use by another program, which keeps it locked"});
  EXPECT_TRUE(Told.empty());
  other.Quit();
  EXPECT_TRUE(test::ReadFile(Live()) == before) << "the database changed";
  EXPECT_EQ(DataFolder(), beside);
  EXPECT_EQ(HostManager().Count(), 1);
  EXPECT_TRUE(HostManager().Running());
  HostManager().StopChecking();
}

// The other program ends its transaction (a rollback) while the import waits for it: the
// import goes on with the file as committed, none of the rows it had written but not
// committed, and says so.
TEST_F(LockedDatabaseTest, AnImportWaitsForALockReleasedWithinTheWaitAndTakesTheCommittedFile) {
  test::TSQLiteShell other(Chosen);
  EXPECT_EQ(other.Run(kUncommittedWrites), "");
  ASSERT_FALSE(test::ReadFile(Chosen) == CommittedBytes) << "the uncommitted changes are not in the file";
  // The import has made its copy's file beside the database, which it fills next: the other
  // program lets go then.
  std::atomic<bool> done{false};
  std::thread release([&] {
    for (auto until = std::chrono::steady_clock::now() + 60s; !done && std::chrono::steady_clock::now() < until;) {
      for (const std::string& name : DataFolder())
        if (name.starts_with("Orvanta.db.restore-")) {
          (void)other.Run("ROLLBACK;");
          return;
        }
      std::this_thread::sleep_for(2ms);
    }
  });
  Import();
  done = true;
  release.join();
  EXPECT_TRUE(Errors.empty()) << Errors[0];
  HostManager().StopChecking();
  EXPECT_EQ(test::RawValue(Live(), "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(HostsOf(Live()) == Committed) << "hosts imported: " << HostsOf(Live()).substr(0, 200);
  EXPECT_EQ(HostManager().Count(), 301);
  EXPECT_EQ(Told, std::vector<std::string>{"The configuration was imported from " + Chosen.string() + "."});
}

// Another program keeps the database itself locked past the wait: Import Configuration says
// which file is in use, the database by its name, not the chosen file (which is a database
// too), and changes nothing.
TEST_F(LockedDatabaseTest, AnImportWhileAnotherProgramKeepsTheDatabaseLockedNamesTheDatabase) {
  DB().SetBusyTimeout(300);
  const std::string before = test::ReadFile(Chosen);
  test::TSQLiteShell other(Live());
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  Import();
  other.Quit();
  EXPECT_EQ(Errors,
            std::vector<std::string>{"Cannot restore from \"" + Chosen.string() + "\": the database \"" +
                                     Live().string() + "\" is in use by another program, which keeps it locked"});
  EXPECT_TRUE(Told.empty());
  EXPECT_TRUE(test::ReadFile(Chosen) == before);
  EXPECT_EQ(HostsOf(Live()), "kept.example");
}

// Another program keeps the database itself locked past the wait: Export says what failed and
// that the database (not the copy it was to write) is in use by another program, and leaves
// no copy.
TEST_F(LockedDatabaseTest, AnExportWhileAnotherProgramKeepsTheDatabaseLockedNamesTheDatabase) {
  const std::filesystem::path copy = Home.Path() / "copy.db";
  Window->ChooseSaveFile = [&](const QString&, const QString&) { return QString::fromStdString(copy.string()); };
  DB().SetBusyTimeout(300);
  test::TSQLiteShell other(Live());
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  Window->Action("Export Configuration...")->trigger();
  other.Quit();
  EXPECT_EQ(Errors, std::vector<std::string>{"Cannot export the configuration to " + copy.string() +
                                             ": the database is in use by another program, which keeps it locked"});
  EXPECT_TRUE(Told.empty());
  EXPECT_FALSE(std::filesystem::exists(copy));
  std::vector<std::string> home;
  for (const auto& entry : std::filesystem::directory_iterator(Home.Path()))
    if (entry.is_regular_file()) home.push_back(entry.path().filename().string());
  EXPECT_EQ(home, std::vector<std::string>{"chosen.db"});
}

// While another program holds the database, the results that wait reach their bound (here one
// run, the bound's stand-in): a check of the host that finds it unreachable is not kept, nor is
// the next, which finds it as before. The History tab then shows two runs with the gap between
// them, the older ending with the last check kept before the gap (10:00) and the newer
// beginning with the first after it (13:00), never one run over the whole time.
TEST_F(LockedDatabaseTest, TheHistoryTabShowsTheGapThatResultsNotKeptLeave) {
  THostManager& manager = HostManager();
  const int32_t id = manager.Hosts(0).ID;
  TDateTime clock = 0;
  SetClockForTesting([&] { return clock; });
  const auto check = [&](int hour, const TCertCheckResult& result) {
    clock = EncodeDateTime(2026, 3, 1, hour, 0);
    manager.UpdateCheckResult(id, result);
  };
  TCertCheckResult found;
  found.HasCertificate = true;
  found.Status = TCertStatus::csOK;
  found.CertInfo.SubjectCN = "kept.example";
  found.CertInfo.Fingerprint = "aa";
  found.CertInfo.NotAfter = EncodeDateTime(2027, 1, 1);
  TCertCheckResult unreachable;
  unreachable.Status = TCertStatus::csUnreachable;
  unreachable.ErrorMessage = "Connection refused";
  manager.SetMaxWaitingRuns(1);
  check(9, found);
  {
    test::TSQLiteShell other(Live());
    EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
    check(10, found);
    check(11, unreachable);
    check(12, found);
  }
  EXPECT_TRUE(manager.StoreWaitingResults());
  check(13, found);
  TVetraStringTree& table = *Window->HostList();
  table.SetSelected(table.GetFirst(), true);
  table.SetFocusedNode(table.GetFirst());
  Window->RefreshHosts();
  Window->Detail()->SwitchTab(1);
  const std::string html = Window->Detail()->LastHtml();
  SetClockForTesting({});
  // Each row's first seen, last seen (empty for a single check) and checks, newest first.
  std::vector<std::string> rows;
  for (size_t at = html.find("<tr id=\"hist-"); at != std::string::npos; at = html.find("<tr id=\"hist-", at + 1)) {
    std::string row;
    for (size_t cell = html.find("<td class=\"date-cell\">", at), n = 0; n < 2; ++n) {
      const size_t start = html.find('>', cell) + 1;
      row += html.substr(start, html.find("</td>", start) - start) + "|";
      cell = html.find("<td class=\"date-cell\">", start);
    }
    const size_t checks = html.find("<td style=\"text-align: right;\">", at);
    const size_t start = html.find('>', checks) + 1;
    rows.push_back(row + html.substr(start, html.find("</td>", start) - start));
  }
  const auto at = [](int hour) { return HtmlEscape(FormatPanelDate(EncodeDateTime(2026, 3, 1, hour, 0))); };
  EXPECT_EQ(rows, (std::vector<std::string>{at(13) + "||1", at(9) + "|" + at(10) + "|2"})) << html;
}

// Another program keeps the database locked past the wait, in the German interface: each
// command's message says what failed and that the database is in use by another program,
// which keeps it locked, all in German; so do the status bar about the check results that
// wait to be stored and the History tab that cannot be read.
TEST_F(LockedDatabaseTest, InGermanEachCommandSaysWhatFailedAndThatAnotherProgramKeepsTheDatabaseLocked) {
  const std::string inUse = "die Datenbank wird von einem anderen Programm verwendet, das sie gesperrt hält";
  const std::string notSaved = "Die Änderung kann nicht gespeichert werden: " + inUse;
  const std::filesystem::path copy = Home.Path() / "kopie.db";
  const std::filesystem::path list = Home.Path() / "liste.txt";
  HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) {
    TCertCheckResult unreachable;
    unreachable.Status = TCertStatus::csUnreachable;
    unreachable.ErrorMessage = "Connection refused";
    return unreachable;
  });
  Window->ChooseSaveFile = [&](const QString&, const QString&) { return QString::fromStdString(copy.string()); };
  Window->ConfirmRemove = [](int) { return true; };
  TVetraStringTree& table = *Window->HostList();
  table.SetSelected(table.GetFirst(), true);
  table.SetFocusedNode(table.GetFirst());
  // The host dialog's fields filled in and OK pressed once it is up; a dialog that stays open
  // with the reason is closed after it has said it.
  const auto fillHostDialog = [](const char* address, const char* name) {
    QTimer::singleShot(0, [address, name] {
      auto* dialog = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->leAddress->setText(address);
      dialog->leDisplayName->setText(name);
      dialog->btOK->click();
      if (dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget()) == dialog) dialog->reject();
    });
  };
  Lang().SetCurrLang("German");
  DB().SetBusyTimeout(300);
  test::TSQLiteShell other(Live());
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  const struct {
    const char* Command;
    std::function<void()> Run;
    std::string Said;
  } cases[] = {
      {"Export Configuration", [&] { Window->Action("Export Configuration...")->trigger(); },
       "Die Konfiguration kann nicht nach " + copy.string() + " exportiert werden: " + inUse},
      {"Import Configuration", [&] { Import(); },
       "Wiederherstellen aus \"" + Chosen.string() + "\" nicht möglich: die Datenbank \"" + Live().string() +
           "\" wird von einem anderen Programm verwendet, das sie gesperrt hält"},
      {"Add Host",
       [&] {
         fillHostDialog("neu.example", "Neu");
         Window->Action("Add Host")->trigger();
       },
       notSaved},
      {"Edit",
       [&] {
         fillHostDialog("kept.example", "Umbenannt");
         Window->Action("Edit...")->trigger();
       },
       notSaved},
      {"Remove", [&] { Window->Action("Remove")->trigger(); }, notSaved},
      // Named by its file, as the import's other refusals are.
      {"Import Hosts",
       [&] {
         std::ofstream(list) << "neu.example\n";
         Window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(list.string()); };
         Window->Action("Import Hosts...")->trigger();
       },
       "Hosts aus \"liste.txt\" k\u00F6nnen nicht importiert werden: " + inUse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    Errors.clear();
    c.Run();
    EXPECT_EQ(Errors, std::vector<std::string>{c.Said});
  }
  // A check cycle under the lock: its result waits, and the status bar says so.
  TCertCheckThread worker(HostManager());
  worker.DoCheckCycle();
  Window->RefreshHosts();
  EXPECT_EQ(Window->WaitingResultsLine()->text().toStdString(), "Prüfergebnisse warten auf das Speichern: " + inUse);
  // The History tab of the selected host cannot be read now, and says why.
  Window->Detail()->SwitchTab(1);
  EXPECT_NE(Window->Detail()->LastHtml().find(HtmlEscape("Der Verlauf kann gerade nicht gelesen werden: " + inUse)),
            std::string::npos)
      << Window->Detail()->LastHtml();
  other.Quit();
  Lang().SetCurrLang("English");
  EXPECT_EQ(HostsOf(Live()), "kept.example");
  EXPECT_FALSE(std::filesystem::exists(copy));
}

}  // namespace
}  // namespace orv
