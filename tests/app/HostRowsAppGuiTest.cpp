// Host rows as the user meets them in the real program on an X server of its own with a window
// manager, driven by the keyboard: an Edit the database refuses (another program, a sqlite3
// shell, holds it locked), rows another tool wrote (a port that is no number, an address with
// blanks around it), and history rows whose host row is gone. What the window shows is read in
// the reports it saves (File > Save As: the host column is the table's), its message boxes and
// labels as a screen reader reads them, and the database straight from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Python.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class HostRowsAppTest : public test::TAppDataTest {
protected:
  // Starts the program on x in its home (where its file dialogs open), with the accessibility
  // bus when a session is given, and activates its window; Window is its id.
  test::TProcess Start(const test::TXvfb& x, const test::TAccessibleSession* session = nullptr) {
    std::vector<std::string> env = Environment(x.Display);
    if (session != nullptr)
      for (const std::string& word : session->EnvironmentWords()) env.push_back(word);
    test::TProcess app = test::Spawn(env, Errors, {"/usr/bin/env", "-C", Home.Path().string()});
    Pid = std::to_string(app.Pid);
    Window = x.FirstWindow(120, "--onlyvisible --pid " + Pid + " --name '^Orvanta$'");
    if (!Window.empty()) x.X("xdotool windowactivate --sync " + Window + " >/dev/null");
    return app;
  }
  // The values of the report the window saves in a format (0 HTML, 1 CSV, 2 text, 3 XML, 4
  // JSON) as the reader of that format reads them, one a line; the reader fails on a file
  // that is not valid in its format.
  std::string SavedReport(const test::TXvfb& x, const std::string& name, int format) {
    static const char* const kExtensions[] = {"htm", "csv", "txt", "xml", "json"};
    EXPECT_EQ(x.X(test::SaveAsSteps(name, format)), "told\n--\n");
    const std::filesystem::path file = Home.Path() / (name + "." + kExtensions[format]);
    return test::RunCommand(test::kPython + " '" + build::SourcePath("tests/support/report_values.py") + "' '" +
                            file.string() + "'");
  }
  // Return on the table's focused row opens Edit; the display name is replaced by name and
  // Save pressed (Return). Waits until the dialog has gone.
  void RenameInEdit(const test::TXvfb& x, const std::string& name) {
    x.X("xdotool key Return");
    const std::string edit = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Edit Host$'");
    ASSERT_FALSE(edit.empty()) << "Edit Host did not open";
    x.X("xdotool windowactivate --sync " + edit + " >/dev/null; sleep 0.5; xdotool key Tab ctrl+a; xdotool type '" +
        name + "'; xdotool key Return");
    WaitUntilGone(x, "Edit Host");
  }
  void WaitUntilGone(const test::TXvfb& x, const std::string& title) {
    std::string open = "?";
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !open.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
      open = x.X("xsearch 0 --all --onlyvisible --pid " + Pid + " --name '^" + title + "$'; true");
    ASSERT_TRUE(open.empty()) << title << " did not close";
  }
  // Waits until sql gives want (up to a minute); the last value it gave.
  std::string WaitFor(const std::string& sql, const std::string& want) const {
    std::string got;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         (got = test::RawValue(File, sql)) != want && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    return got;
  }
  static bool HasLine(const std::string& text, const std::string& line) {
    const std::vector<std::string> lines = SplitString(text, '\n');
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string Pid, Window;
};

const char* const kRows =
    "SELECT ID, hex(ADDRESS), quote(DISPLAY_NAME), typeof(PORT), quote(PORT), ENABLED, SORT_ORDER, CREATED_AT FROM "
    "HOST ORDER BY ID";

// Edit, a new display name, Save while a sqlite3 shell holds the database inside BEGIN
// EXCLUSIVE past the program's wait: the message says the change was not stored, and the
// window (its report) keeps the name the database holds. Once the shell lets go, the window
// and the database agree, and the same Edit is stored and shown.
TEST_F(HostRowsAppTest, AnEditTheDatabaseRefusesLeavesTheHostAsStored) {
  MakeOurs(File, "mine");
  test::RawExec(File, "UPDATE HOST SET DISPLAY_NAME = 'Old name' WHERE ID = 1");
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  // The start's own write (the old history it deletes) is done before the shell takes the file.
  ASSERT_TRUE(test::WaitUntilOldHistoryIsPurged(File));
  const test::TRows before = test::RawQuery(File, kRows);
  {
    test::TSQLiteShell other(File);
    EXPECT_EQ(other.Run(".timeout 10000\nBEGIN EXCLUSIVE;"), "");
    x.X("xdotool key Tab key Home");
    RenameInEdit(x, "New name");
    const std::string told = test::TAccessibleSession::MessageBoxesOf(app.Pid);
    EXPECT_NE(told, "") << "no message";
    EXPECT_NE(told.find("locked"), std::string::npos) << told;
    x.X("xdotool windowactivate --sync \"$(xsearch 30 --all --onlyvisible --pid " + Pid +
        " --name '^Error$' | head -n 1)\" key Return");
    WaitUntilGone(x, "Error");
    // Under the lock still: the window shows the host as the database holds it.
    const std::string shown = SavedReport(x, "locked", 2);
    EXPECT_NE(shown.find("Old name"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("New name"), std::string::npos) << shown;
    EXPECT_EQ(other.Run("ROLLBACK;"), "");
  }
  EXPECT_EQ(test::RawQuery(File, kRows), before);
  const std::string after = SavedReport(x, "after", 2);
  EXPECT_NE(after.find("Old name"), std::string::npos) << after;
  EXPECT_EQ(after.find("New name"), std::string::npos) << after;

  // Without the lock the same Edit is stored, and shown.
  x.X("xdotool windowactivate --sync " + Window + " >/dev/null");
  RenameInEdit(x, "New name");
  EXPECT_EQ(WaitFor("SELECT DISPLAY_NAME FROM HOST WHERE ID = 1", "New name"), "New name");
  const std::string stored = SavedReport(x, "stored", 2);
  EXPECT_NE(stored.find("New name"), std::string::npos) << stored;
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// Ports another tool stored as a text, a fraction and NULL: each host's run says why it is not
// checked, naming the value (only NULL is "no port number"); Edit shows the same reason; and
// every report format names each port as stored (a dash for NULL), never as port 0 or as 443,
// in files its format's reader takes.
TEST_F(HostRowsAppTest, APortThatIsNoNumberIsNamedAsStored) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (1, '127.0.0.1', 'Text', 'abc', "
                "0), (2, '127.0.0.1', 'Fraction', 443.5, 1), (3, '127.0.0.1', 'Null', NULL, 2)");
  const test::TRows before = test::RawQuery(File, kRows);
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TProcess app = Start(x, &session);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  ASSERT_EQ(WaitFor("SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY", "3"), "3");
  EXPECT_EQ(test::RawQuery(File, "SELECT HOST_ID, ERROR_MESSAGE FROM CHECK_HISTORY ORDER BY HOST_ID"),
            (test::TRows{{"1", "Port \"abc\" is not a whole number; the host is not checked"},
                         {"2", "Port \"443.5\" is not a whole number; the host is not checked"},
                         {"3", "No port number is stored; the host is not checked"}}));

  // Edit of the first row gives the same reason under the port.
  x.X("xdotool key Tab key Home key Return");
  const std::string edit = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Edit Host$'");
  ASSERT_FALSE(edit.empty()) << "Edit Host did not open";
  std::string labels;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       !HasLine(labels, "port \"abc\" is not a whole number") && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    try {
      labels = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(Pid, "label"));
    } catch (const std::exception&) {
      // not on the accessibility bus yet
    }
  }
  EXPECT_TRUE(HasLine(labels, "port \"abc\" is not a whole number")) << labels;
  x.X("xdotool windowactivate --sync " + edit + " key Escape");
  WaitUntilGone(x, "Edit Host");

  const char* const kFormats[] = {"HTML", "CSV", "text", "XML", "JSON"};
  for (int format = 0; format < 5; ++format) {
    SCOPED_TRACE(kFormats[format]);
    const std::string values = SavedReport(x, "ports", format);
    for (const std::string host : {"127.0.0.1:abc", "127.0.0.1:443.5", "127.0.0.1:\u2014"}) {
      // The text report lays its columns out in lines; the others hold each value alone.
      const bool found = format == 2 ? values.find(host + " ") != std::string::npos : HasLine(values, host);
      EXPECT_TRUE(found) << host << " in\n" << values;
    }
    EXPECT_EQ(values.find("127.0.0.1:0"), std::string::npos) << values;
  }
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, kRows), before);
}

// Edit of the display name alone on addresses another tool stored with blanks or a tab around
// them (which the program leaves out when it loads them): each row stays byte for byte but for
// its name.
TEST_F(HostRowsAppTest, EditOfTheNameAloneKeepsTheAddressByteForByte) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER) VALUES "
                "(1, ' 127.0.0.1 ', 'Padded', 443, 0, 0), (2, 'https://127.0.0.1:8443/' || char(9), 'Web', 443, 0, 1), "
                "(3, ' ', 'Blank', 443, 0, 2)");
  test::TRows want = test::RawQuery(File, kRows);
  for (size_t i = 0; i < want.size(); ++i) want[i][2] = "'Renamed " + std::to_string(i + 1) + "'";
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TProcess app = Start(x);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  x.X("xdotool key Tab key Home");
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i + 1);
    if (i > 0) x.X("xdotool key Down");
    const std::string name = "Renamed " + std::to_string(i + 1);
    RenameInEdit(x, name);
    EXPECT_EQ(WaitFor("SELECT DISPLAY_NAME FROM HOST WHERE ID = " + std::to_string(i + 1), name), name);
  }
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, kRows), want);
}

// History rows whose host row is gone (a sqlite3 shell deleted it, foreign keys being off
// there): Add Host gives the new host an ID of its own, so its history holds none of them and
// its first result is a row of its own; those rows stay as they are.
TEST_F(HostRowsAppTest, AddHostBesideTheHistoryOfAGoneHostTakesNoneOfIt) {
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, ENABLED) VALUES (1, 'kept.example', 0), (2, 'gone.example', 0);"
                "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
                "FINGERPRINT, ERROR_MESSAGE) VALUES (2, '2020-03-01 10:00:00', datetime('now', 'localtime', '-3 "
                "days'), 400, 0, 'A', 'gone.example', 'AB:CD', NULL), (2, '2020-03-08 10:00:00', datetime('now', "
                "'localtime', '-2 days'), 7, 5, '-', NULL, NULL, 'Connection refused')");
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("DELETE FROM HOST WHERE ID = 2;"), "");
  other.Quit();
  const std::string history = "SELECT * FROM CHECK_HISTORY ORDER BY ID";
  const test::TRows orphans = test::RawQuery(File, history);
  ASSERT_EQ(orphans.size(), 2u);
  const test::TRefusingPort refusing;
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TProcess app = Start(x);
  ASSERT_FALSE(Window.empty()) << test::ReadFile(Errors);
  x.X("xdotool key ctrl+n");
  const std::string add = x.FirstWindow(60, "--all --onlyvisible --pid " + Pid + " --name '^Add Host$'");
  ASSERT_FALSE(add.empty()) << "Add Host did not open";
  x.X("xdotool windowactivate --sync " + add + " >/dev/null; sleep 0.5; xdotool type 127.0.0.1; xdotool key Tab Tab " +
      "ctrl+a; xdotool type " + std::to_string(refusing.Port) + "; xdotool key Return");
  WaitUntilGone(x, "Add Host");
  ASSERT_EQ(WaitFor("SELECT COUNT(*) FROM HOST WHERE ADDRESS = '127.0.0.1'", "1"), "1");
  const std::string id = test::RawValue(File, "SELECT ID FROM HOST WHERE ADDRESS = '127.0.0.1'");
  EXPECT_EQ(id, "3");
  // Its first result: one run of its own, checked once.
  EXPECT_EQ(WaitFor("SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID = " + id +
                        " AND FIRST_SEEN >= datetime('now', 'localtime', '-1 hour')",
                    "1"),
            "1");
  EXPECT_EQ(test::RawQuery(File, "SELECT CHECK_COUNT, STATUS FROM CHECK_HISTORY WHERE HOST_ID = " + id),
            (test::TRows{{"1", "5"}}));
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawQuery(File, "SELECT * FROM CHECK_HISTORY WHERE HOST_ID = 2 ORDER BY ID"), orphans);
}

}  // namespace
}  // namespace orv
