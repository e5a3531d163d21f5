// File > Import Configuration as the user meets it: the real main window, the real database
// file, and files from outside that must never replace it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class ConfigurationImportTest : public test::TUiTest {
protected:
  void TearDown() override {
    SetCommandErrorReporter({});
    FreeHostManager();
    TUiTest::TearDown();
  }

  // Three hosts with some history, and checks that end without writing anything (so the
  // file changes only when something replaces it).
  void Seed() {
    THostManager& m = HostManager();
    for (const char* address : {"a.example", "b.example", "c.example"}) {
      const int32_t id = m.Add(address, 443, std::string("Host ") + address).ID;
      for (int run = 0; run < 5; ++run) {
        TCertificateInfo info;
        info.Fingerprint = "f" + std::to_string(run);
        m.SaveCheckHistory(id, TCertStatus::csOK, 'A', info, "", Now() - 5 + run);
      }
    }
    NoWrites();
  }
  static void NoWrites() {
    HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      throw Exception("no peer in this test");
    });
  }
  // The live database file and everything beside it.
  std::filesystem::path Live() const { return DB().FileName(); }
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Live().parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// The copy of the live database that Export Configuration makes, changed by sql.
std::filesystem::path ExportedCopy(TfmMain& window, const std::filesystem::path& file, const std::string& sql) {
  window.ChooseSaveFile = [&](const QString&, const QString&) { return QString::fromStdString(file.string()); };
  window.ShowMessage = [](const QString&, bool) {};
  window.ExportConfigCommand();
  if (!sql.empty()) test::RawExec(file, sql);
  return file;
}

TEST_F(ConfigurationImportTest, AFileThatIsNoDatabaseOfThisVersionNeverReplacesTheUsersOwn) {
  Seed();
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };  // Yes to the question
  const std::filesystem::path dir = Home.Path() / "candidates";
  std::filesystem::create_directories(dir);

  // The three table names with other columns, and rows in them.
  const std::filesystem::path wrongColumns = dir / "wrong-columns.db";
  test::RawExec(wrongColumns,
                "CREATE TABLE SETTING(NAME text primary key, VALUE text); CREATE TABLE HOST(ID integer primary key, "
                "ADDRESS text); CREATE TABLE CHECK_HISTORY(ID integer primary key, HOST_ID int, FIRST_SEEN text, "
                "SERIAL_NUMBER text); INSERT INTO HOST VALUES (1, 'other.example'); "
                "INSERT INTO CHECK_HISTORY VALUES (1, 1, '2026-01-01 00:00:00', '01')");
  // A FIFO: nobody writes to it.
  const std::filesystem::path fifo = dir / "fifo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zeroLink = dir / "zero.db";
  std::filesystem::create_symlink("/dev/zero", zeroLink);
  // A sound copy cut in half, and one from a later version.
  const std::filesystem::path truncated = ExportedCopy(*window, dir / "truncated.db", "");
  std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
  const std::filesystem::path newer = ExportedCopy(*window, dir / "newer.db", "PRAGMA user_version = 1");

  const std::string before = test::ReadFile(Live());
  const std::vector<std::string> folder = Folder();
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  const struct {
    std::filesystem::path File;
    const char* Reason;
  } cases[] = {
      {wrongColumns, "table HOST has no column DISPLAY_NAME"},
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {zeroLink, "it is not a regular file"},
      {truncated, "the database is damaged"},
      {newer, "it was made by a newer version of Orvanta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.string());
    window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(c.File.string()); };
    // Should the open of the FIFO wait for a writer, one comes after a while, so that the
    // test ends and says so instead of hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(100ms);
      if (!done) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    errors.clear();
    const auto start = std::chrono::steady_clock::now();
    window->Action("Import Configuration...")->trigger();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    writer.join();
    EXPECT_LT(took, 3s) << "the import waited";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.Reason), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.File.filename().string()), std::string::npos) << errors[0];
    // Every byte of the user's database is as it was, nothing was left beside it, and the
    // window goes on with the same hosts, checking them.
    EXPECT_TRUE(test::ReadFile(Live()) == before) << "the database changed";
    EXPECT_EQ(Folder(), folder);
    EXPECT_EQ(HostManager().Count(), 3);
    EXPECT_TRUE(HostManager().Running());
  }

  // The program starts again on its database: the hosts and their history are there.
  window.reset();
  FreeHostManager();
  FreeSettings();
  FreeDB();
  NoWrites();
  window = std::make_unique<TfmMain>();
  EXPECT_EQ(HostManager().Count(), 3);
  EXPECT_EQ(test::RawValue(Live(), "SELECT COUNT(*) FROM CHECK_HISTORY"), "15");
  EXPECT_EQ(test::RawValue(Live(), "PRAGMA integrity_check"), "ok");
  HostManager().StopChecking();
}

// A file with the right tables and columns whose schema does more or otherwise (a CHECK
// that refuses rows, a key of another type, an index, a view, another program's mark) is
// refused with what is wrong; the checks go on and store their results in the user's file.
TEST_F(ConfigurationImportTest, AFileWhoseSchemaIsNotThisVersionsIsRefusedAndResultsAreStillStored) {
  Seed();
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };  // Yes to the question
  const std::filesystem::path dir = Home.Path() / "candidates";
  std::filesystem::create_directories(dir);
  const struct {
    const char* Name;
    const char* Change;
    const char* Reason;
  } cases[] = {
      {"check.db",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'ON DELETE CASCADE)', "
       "'ON DELETE CASCADE, CHECK (ID <= 70))') WHERE name = 'CHECK_HISTORY'",
       "CHECK_HISTORY is not defined as this version defines it"},
      {"text-id.db",
       "PRAGMA foreign_keys = OFF; BEGIN; CREATE TABLE HOST2 (ID TEXT PRIMARY KEY, ADDRESS TEXT NOT NULL, "
       "DISPLAY_NAME TEXT, PORT INTEGER DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, "
       "CREATED_AT TEXT DEFAULT (datetime('now'))); INSERT INTO HOST2 SELECT * FROM HOST; DROP TABLE HOST; "
       "ALTER TABLE HOST2 RENAME TO HOST; CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS); COMMIT",
       "HOST is not defined as this version defines it"},
      {"index.db", "CREATE UNIQUE INDEX ONE_PER_SERIAL ON CHECK_HISTORY(SERIAL_NUMBER)",
       "it holds indexes this version does not make (ONE_PER_SERIAL)"},
      {"view.db", "CREATE VIEW EVERY_HOST AS SELECT * FROM HOST", "it holds views of another program (EVERY_HOST)"},
      // SQLite runs and keeps objects named "sqlite_..." as any other; only a file edited
      // past SQLite's own checks holds one.
      {"sqlite-trigger.db",
       "CREATE TRIGGER WIPE AFTER INSERT ON CHECK_HISTORY BEGIN DELETE FROM HOST; END; PRAGMA writable_schema = ON; "
       "UPDATE sqlite_master SET name = 'sqlite_wipe', sql = replace(sql, 'WIPE', 'sqlite_wipe') WHERE name = 'WIPE'",
       "the database contains triggers"},
      {"sqlite-index.db",
       "CREATE UNIQUE INDEX ONE_RESULT ON CHECK_HISTORY(HOST_ID) WHERE ID > 15; PRAGMA writable_schema = ON; UPDATE "
       "sqlite_master SET name = 'sqlite_uniq', sql = replace(sql, 'ONE_RESULT', 'sqlite_uniq') WHERE name = "
       "'ONE_RESULT'",
       "it holds indexes this version does not make (sqlite_uniq)"},
      {"mark.db", "PRAGMA application_id = 1129072975", "it belongs to another program (application ID 1129072975)"},
  };
  std::vector<std::filesystem::path> files;
  for (const auto& c : cases) {
    files.push_back(ExportedCopy(*window, dir / c.Name, c.Change));
    // Nothing else is wrong with it.
    ASSERT_EQ(test::RawValue(files.back(), "PRAGMA integrity_check"), "ok") << c.Name;
  }
  const std::string before = test::ReadFile(Live());
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(files[i].string()); };
    errors.clear();
    window->Action("Import Configuration...")->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Cannot restore from \"" + files[i].string() + "\": " + cases[i].Reason);
    EXPECT_TRUE(test::ReadFile(Live()) == before) << "the database changed";
  }

  // A cycle of checks that find sound certificates: every result is stored and shown. It
  // follows the cycle the last refused import started, once that has ended.
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       HostManager().Checking() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  std::atomic<int> checks{0};
  HostManager().SetCheckFunction([&](const std::string&, int32_t, int32_t) {
    TCertCheckResult r;
    r.HasCertificate = true;
    r.Status = TCertStatus::csOK;
    r.CertInfo.Fingerprint = "new" + std::to_string(++checks);
    r.CertInfo.NotAfter = Now() + 200;
    return r;
  });
  ASSERT_TRUE(HostManager().RefreshAll());
  const auto until = std::chrono::steady_clock::now() + 20s;
  while ((checks < 3 || HostManager().Checking()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  HostManager().StopChecking();
  ASSERT_GE(checks, 3);
  EXPECT_EQ(test::RawValue(Live(), "SELECT COUNT(*) FROM CHECK_HISTORY"), std::to_string(15 + checks));
  EXPECT_EQ(HostManager().StorageFault(), "");
  for (const THostSnapshot& host : HostManager().GetSnapshot()) EXPECT_EQ(host.Status, TCertStatus::csOK);
}

// A damaged file is told by the first few of SQLite's findings and their count, in a
// message that fits a screen, however many there are.
TEST_F(ConfigurationImportTest, ADamagedFileIsToldByItsFirstFindingsAndTheirCount) {
  Seed();
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };  // Yes to the question
  // Every row of the history is missing from an index that says it holds other columns.
  const std::filesystem::path damaged = ExportedCopy(
      *window, Home.Path() / "damaged.db",
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) INSERT INTO CHECK_HISTORY "
      "(HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SERIAL_NUMBER) SELECT 1, '2026-01-01 00:00:00', "
      "'2026-01-01 00:00:00', 0, 's' || x FROM n; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = "
      "'CREATE INDEX IDX_CHECK_HISTORY_SERIAL ON CHECK_HISTORY(HOST_ID, FIRST_SEEN)' WHERE name = "
      "'IDX_CHECK_HISTORY_SERIAL'");
  const test::TRows findings = test::RawQuery(damaged, "PRAGMA integrity_check");
  ASSERT_GT(findings.size(), 50u);
  std::string first;
  for (size_t i = 0; i < 4; ++i) first += (i > 0 ? "; " : "") + findings[i][0];
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(damaged.string()); };
  window->Action("Import Configuration...")->trigger();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Cannot restore from \"" + damaged.string() + "\": the database is damaged (" + first +
                           "; problems reported: " + std::to_string(findings.size()) + ")");
  EXPECT_EQ(HostManager().Count(), 3);
  HostManager().StopChecking();
}

// The settings of the imported file are the ones the program goes on with, and a later write
// of the settings (the Settings dialog's OK, a language choice) keeps them; the interface
// language waits for the next start, as a choice from the Language menu does.
TEST_F(ConfigurationImportTest, TheImportedSettingsAreKeptByTheNextWriteOfTheSettings) {
  Seed();
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };  // Yes to the question
  window->ConfirmRestart = [] { return false; };
  const std::string language = Lang().CurrLang();
  ASSERT_NE(language, "French");
  Settings().SetInteger(kCheckInterval.Key, 86400000);
  Settings().Flush();
  const std::filesystem::path imported = ExportedCopy(
      *window, Home.Path() / "imported.db",
      "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('CHECK_INTERVAL', '3600000'), ('LANGUAGE', 'French')");
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(imported.string()); };
  window->Action("Import Configuration...")->trigger();
  ASSERT_TRUE(errors.empty()) << errors[0];

  EXPECT_EQ(Settings().GetInteger(kCheckInterval), 3600000);
  EXPECT_EQ(Lang().CurrLang(), language);
  Settings().Flush();
  EXPECT_EQ(test::RawValue(Live(), "SELECT VALUE FROM SETTING WHERE NAME = 'CHECK_INTERVAL'"), "3600000");
  EXPECT_EQ(test::RawValue(Live(), "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'"), "French");
  HostManager().StopChecking();
}

// After an import the window shows the imported choices as the next start shows them: the
// tiles take the stored size and colour scheme, and Help > Language marks the language the next
// start speaks (the stored one, English for a name the program does not have, the
// environment's for none). Where that is not the language the window speaks, a restart is
// offered, as after a choice from the menu; Cancel leaves the program running, in its language.
TEST_F(ConfigurationImportTest, TheWindowShowsTheImportedChoicesAsTheNextStartWould) {
  Seed();
  Settings().Store({{kTileSize.Key, "2"}, {kColorScheme.Key, "Frost"}});
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };
  int restarts = 0;
  window->ConfirmRestart = [&] {
    ++restarts;
    return false;
  };
  const std::string language = Lang().CurrLang();
  ASSERT_EQ(language, "English");
  const auto marked = [&] {
    std::string names;
    for (const QAction* a : window->LanguageMenu()->actions())
      if (a->isChecked()) names += a->text().remove('&').toStdString() + ";";
    return names;
  };
  ASSERT_EQ(marked(), "English;");
  ASSERT_EQ(window->Tiles()->GetTileSize(), 2);
  const struct {
    const char* Settings;
    int32_t TileSize;
    QSize Tile;
    const char* Scheme;  // nullptr: the default one
    const char* Marked;
    int Restarts;
  } cases[] = {
      {"('TILE_SIZE', '0'), ('COLOR_SCHEME', 'Ocean'), ('LANGUAGE', 'French')", 0, {120, 70}, "Ocean", "French;", 1},
      {"('TILE_SIZE', '1'), ('COLOR_SCHEME', 'Retro')", 1, {180, 110}, "Retro", "English;", 0},
      {"('TILE_SIZE', '2'), ('LANGUAGE', 'Klingon')", 2, {240, 150}, nullptr, "English;", 0},
      {"('LANGUAGE', 'German')", 1, {180, 110}, nullptr, "German;", 1},
  };
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Settings);
    const std::filesystem::path file =
        ExportedCopy(*window, Home.Path() / ("imported" + std::to_string(i) + ".db"),
                     std::string("DELETE FROM SETTING; INSERT INTO SETTING (NAME, VALUE) VALUES ") + c.Settings);
    window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(file.string()); };
    restarts = 0;
    window->Action("Import Configuration...")->trigger();
    ASSERT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(window->Tiles()->GetTileSize(), c.TileSize);
    ASSERT_FALSE(window->Tiles()->GetTileControls().empty());
    EXPECT_EQ(window->Tiles()->GetTileControls()[0]->size(), c.Tile);
    EXPECT_EQ(window->Tiles()->GetScheme().Name, c.Scheme != nullptr ? c.Scheme : GetDefaultSchemeName());
    EXPECT_EQ(marked(), c.Marked);
    EXPECT_EQ(restarts, c.Restarts);
    EXPECT_FALSE(window->RestartAsked());
    EXPECT_EQ(Lang().CurrLang(), language);
  }
  HostManager().StopChecking();
}

// The selection of the table and of the tiles, and the panel, follow a host by its address and
// port across an import, never by its ID. "b.example" (ID 2) selected; the import holds it
// under ID 7 and another host under ID 2: b.example is what both views select and the panel
// shows, with the runs the file holds for it. A second import holds b.example under ID 7 again
// with other runs: while another program keeps the database locked, its History tab shows none
// of the runs read before that import (they were another configuration's).
TEST_F(ConfigurationImportTest, TheSelectionAndThePanelFollowAHostByItsAddressAcrossAnImport) {
  Seed();
  auto window = std::make_unique<TfmMain>();
  window->ConfirmImport = [](const QString&) { return true; };
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  TVetraStringTree& tree = *window->HostList();
  for (arbolith::PVetraNode node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node))
    if (tree.GetText(node, 1) == "b.example") {
      tree.SetSelected(node, true);
      tree.SetFocusedNode(node);
    }
  window->Tiles()->SelectTile(1);
  window->RefreshHosts();
  ASSERT_NE(window->Detail()->Snapshot(), nullptr);
  ASSERT_EQ(window->Detail()->Snapshot()->Address, "b.example");
  const auto import = [&](const std::string& name, const std::string& sql) {
    const std::filesystem::path file = ExportedCopy(*window, Home.Path() / name, sql);
    window->ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(file.string()); };
    window->Action("Import Configuration...")->trigger();
    HostManager().StopChecking();
  };
  // Each view's selection, and the panel's host, as "address ID".
  const auto shown = [&] {
    std::vector<std::string> hosts;
    for (const THostSnapshot* s :
         {window->Table()->GetSelectedSnapshot(), window->Tiles()->GetSelectedSnapshot(), window->Detail()->Snapshot()})
      hosts.push_back(s != nullptr ? s->Address + " " + std::to_string(s->ID) : "none");
    return hosts;
  };
  const std::vector<std::string> followed{"b.example 7", "b.example 7", "b.example 7"};
  import("one.db",
         "UPDATE HOST SET ENABLED = 0; UPDATE HOST SET ID = 7 WHERE ID = 2; UPDATE CHECK_HISTORY SET HOST_ID = 7 "
         "WHERE HOST_ID = 2; INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, ENABLED) VALUES (2, 'other.example', "
         "'IMPORTED-2', 0); INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES (2, "
         "datetime('now', 'localtime'), datetime('now', 'localtime'), 0); UPDATE CHECK_HISTORY SET SUBJECT_CN = 'first import of ' "
         "|| HOST_ID");
  ASSERT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(window->Table()->GetSelectedIDs(), std::vector<int32_t>{7});
  EXPECT_EQ(shown(), followed);
  window->Detail()->SwitchTab(1);
  const std::string runs = window->Detail()->LastHtml();
  EXPECT_NE(runs.find("first import of 7"), std::string::npos) << runs;
  EXPECT_EQ(runs.find("first import of 2"), std::string::npos) << runs;
  // The History tab is left while the second import comes in.
  window->Detail()->SwitchTab(0);
  import("two.db", "UPDATE CHECK_HISTORY SET SUBJECT_CN = 'second import'");
  ASSERT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(shown(), followed);
  test::TSQLiteShell other(Live());
  ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  window->Detail()->SwitchTab(1);
  const std::string locked = window->Detail()->LastHtml();
  EXPECT_NE(locked.find("The history cannot be read now"), std::string::npos) << locked;
  EXPECT_EQ(locked.find("first import"), std::string::npos) << locked;
  other.Quit();
}

}  // namespace
}  // namespace orv
