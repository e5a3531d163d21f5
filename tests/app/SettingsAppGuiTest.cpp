// The Settings dialog over stored values in every form, as the user meets it: the real program
// on an X server with a window manager, a private HOME and runtime folder, the settings rows
// laid in its database before it starts, the dialog read as a screen reader reads it and
// closed with OK, the rows read back from the file, and the interval the check worker waits
// after its first cycle read from the name it gives its thread.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// What the user does in Settings before OK: gives a check box the keyboard focus (as a click
// on it does) and presses keys.
struct TUserChange {
  const char* Focus = nullptr;  // the check box's name
  const char* Keys = nullptr;   // xdotool's key names
};

// SETTING rows (SQL values: ('NAME', expression)), how the dialog shows them (a control of its
// as a screen reader reads it: role, name, state), the interval the check worker waits after
// its first cycle, and, when the user changes a control, that change and the row OK writes.
struct TSettingsCase {
  const char* Rows;
  std::vector<const char*> Shown;
  int32_t Waits = 86400000;
  TUserChange Change = {};
  const char* Written = nullptr;  // NAME=VALUE
};

class SettingsAppTest : public test::TAppDataTest {
protected:
  // For each case: a database of this version holding the rows and a host at the refusing
  // port. The program starts; once its first cycle is done, Settings is opened, read, changed
  // as the case says and closed with OK, and the program ends as Exit ends it. Every SETTING
  // row then holds what it held before, byte for byte and of the same kind, but the one the
  // user's change writes.
  void Judge(const std::vector<TSettingsCase>& cases) {
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TAccessibleSession session;
    for (const TSettingsCase& c : cases) {
      SCOPED_TRACE(c.Rows);
      EmptyDataFolder();
      (void)DB();
      FreeDB();
      test::RawExec(File, "INSERT INTO HOST (ADDRESS, PORT, ENABLED) VALUES ('127.0.0.1', " +
                              std::to_string(Refusing.Port) + ", 1); INSERT INTO SETTING (NAME, VALUE) VALUES " +
                              c.Rows);
      const std::string rows = "SELECT NAME, typeof(VALUE), hex(VALUE) FROM SETTING ORDER BY NAME";
      test::TRows expected = test::RawQuery(File, rows);
      if (c.Written != nullptr) {
        const std::vector<std::string> written = SplitString(c.Written, '=');
        std::erase_if(expected, [&](const auto& row) { return row[0] == written[0]; });
        expected.push_back({written[0], "text", test::RawValue(File, "SELECT hex('" + written[1] + "')")});
        std::sort(expected.begin(), expected.end());
      }
      std::vector<std::string> env = Environment(x.Display, session);
      test::TProcess app = test::Spawn(env, Errors);
      ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
      EXPECT_EQ(Waits(app.Pid), std::to_string(c.Waits));
      const std::string shown = InSettings(x, app.Pid, {c.Change});
      const std::vector<std::string> lines = SplitString(shown, '\n');
      for (const char* line : c.Shown)
        EXPECT_TRUE(std::ranges::find(lines, line) != lines.end()) << line << "\nis not among\n" << shown;
      ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
      EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
      EXPECT_EQ(test::RawQuery(File, rows), expected);
    }
  }

  // The interval the check worker waits once its first cycle is done: the milliseconds its
  // thread's name ("wait <milliseconds>") gives; "no wait" when no thread was so named within
  // 60 s.
  static std::string Waits(pid_t pid) {
    const std::string name = test::ThreadNamed(pid, "wait ");
    return name.empty() ? "no wait" : name.substr(5);
  }

  // Opens Settings from the main window (shown or minimised) with its key, reads the dialog's
  // controls as a screen reader reads them (one a line: role, name and state, separated by
  // tabs), makes the user's changes, one after the other, and closes the dialog with OK
  // (Return), or the key given.
  static std::string InSettings(const test::TXvfb& x, pid_t pid, const std::vector<TUserChange>& changes,
                                const std::string& close = "Return") {
    const std::string settings = test::OpenSettings(x, pid);
    if (settings.empty()) return "Settings did not open";
    const std::string helper = test::TAccessibleSession::MessageBoxesCommand(std::to_string(pid));
    std::string shown;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         shown.find("spin box") == std::string::npos && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(200ms)) {
      try {
        shown = test::RunCommand(helper + " controls");
      } catch (const std::exception&) {
        // not on the accessibility bus yet
      }
    }
    for (const TUserChange& change : changes) {
      if (change.Focus == nullptr) continue;
      (void)test::RunCommand(helper + " act 'check box' '" + change.Focus + "' SetFocus");
      x.X(std::string("xdotool key ") + change.Keys);
    }
    test::CloseSettings(x, pid, settings, close);
    return shown;
  }

  test::TRefusingPort Refusing;
};

// The message box of the program pid titled title: where it lies on the screen with the frame
// the window manager draws around it, then the work area the window manager gives windows, each
// as left, top, width and height; empty when no such box is shown within 30 s.
std::vector<int> BoxAndWorkArea(const test::TXvfb& x, pid_t pid, const std::string& title) {
  const std::string box =
      x.FirstWindow(30, "--all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title + "$'");
  if (box.empty()) return {};
  std::istringstream numbers(x.X("w=" + box + R"sh(
eval "$(xwininfo -id $w | sed -n 's/^ *Absolute upper-left X: *\(-*[0-9]*\)$/x=\1/p
  s/^ *Absolute upper-left Y: *\(-*[0-9]*\)$/y=\1/p; s/^ *Width: *\([0-9]*\)$/w=\1/p; s/^ *Height: *\([0-9]*\)$/h=\1/p')"
set -- $(xprop -id $w _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,) 0 0 0 0
echo $((x - $1)) $((y - $3)) $((w + $1 + $2)) $((h + $3 + $4)) \
  $(xprop -root _NET_WORKAREA | sed -n 's/.*= *//p' | tr -d , | cut -d' ' -f1-4))sh"));
  std::vector<int> values;
  for (int v; numbers >> v;) values.push_back(v);
  return values;
}

// Stored values in forms Settings never writes (another version's, a sync tool's, a hand's):
// an interval the list does not offer, below a minute included, runs as it is stored and
// shows as an entry of its own; switches written as words and a name with blanks around it
// show as the program reads them; and OK without a change leaves every row as it was, in
// whatever form and of whatever kind.
TEST_F(SettingsAppTest, StoredValuesShowAsTheyRunAndOKLeavesThemAsTheyAre) {
  Judge({
      {"('CHECK_INTERVAL', '60000')", {"combo box\tEvery 1 minute\t"}, 60000},
      {"('CHECK_INTERVAL', '0')", {"combo box\tEvery 1 minute\t"}, 60000},
      {"('CHECK_INTERVAL', '-5')", {"combo box\tEvery 1 minute\t"}, 60000},
      {"('CHECK_INTERVAL', '3600000')", {"combo box\tEvery 1 hour\t"}, 3600000},
      {"('CHECK_INTERVAL', '25200000')", {"combo box\tEvery 7 hours\t"}, 25200000},
      {"('TIMEOUT', '7500')", {"spin box\tCheck Settings\t7"}},
      {"('ALERT_NOTIFICATIONS', 'false')", {"check box\tShow desktop notifications\tunchecked"}},
      {"('COLOR_SCHEME', ' Ocean ')", {"combo box\tOcean\t"}},
      {"('START_MINIMISED', 'true')", {"check box\tStart minimised\tchecked"}},
      {"('MINIMISE_TO_TRAY', 'Yes'), ('ALERT_ON_ERROR', 'OFF')",
       {"check box\tMinimise to tray\tchecked", "check box\tConnection errors\tunchecked"}},
      {"('ALERT_ON_EXPIRING', CAST('no' AS BLOB)), ('ALERT_NOTIFICATIONS', NULL)",
       {"check box\tCertificate expiring (30 days)\tunchecked", "check box\tShow desktop notifications\tchecked"}},
      {"('DATA_RETENTION_DAYS', '365.0')", {"combo box\t365 days\t"}},
  });
}

// Values Settings offers stay as they are, and OK writes nothing else; a control the user
// changes is written, and nothing beside it.
TEST_F(SettingsAppTest, OKWritesOnlyTheControlTheUserChanged) {
  Judge({
      {"('CHECK_INTERVAL', '21600000'), ('TIMEOUT', '45000'), ('ALERT_NOTIFICATIONS', '0'), ('COLOR_SCHEME', "
       "'Ocean')",
       {"combo box\tEvery 6 hours\t", "spin box\tCheck Settings\t45",
        "check box\tShow desktop notifications\tunchecked", "combo box\tOcean\t"},
       21600000},
      {"('CHECK_INTERVAL', '25200000')",
       {"combo box\tEvery 7 hours\t"},
       25200000,
       {"Minimise to tray", "Tab Up"},  // the list after it, its entry above
       "CHECK_INTERVAL=21600000"},
      {"('ALERT_NOTIFICATIONS', 'false')",
       {"check box\tShow desktop notifications\tunchecked"},
       86400000,
       {"Show desktop notifications", "space"},
       "ALERT_NOTIFICATIONS=1"},
  });
}

// Settings, Start minimised ticked, the interval 6 hours and the retention 7 days, OK while
// another program (a sqlite3 shell) holds the database locked past the program's wait: the
// message says that the change cannot be saved, and none of it is in force. Settings opens
// again on the values stored; once the lock goes, the check cycle F5 starts waits the stored
// interval after it and deletes no history by the retention that was refused (runs 20 and 60
// days old stay); a later OK that changes nothing writes nothing; a restart shows the values
// stored. Without the lock, the same change is stored.
TEST_F(SettingsAppTest, AChangeTheDatabaseRefusesIsNotInForceAndDeletesNothing) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED) VALUES (1, 'retired.example', 443, 0), (2, "
                "'127.0.0.1', " +
                    std::to_string(Refusing.Port) +
                    ", 1); INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT 1, d, d, 0 "
                    "FROM (SELECT datetime('now', 'localtime', '-20 days') AS d UNION ALL SELECT "
                    "datetime('now', 'localtime', '-60 days'))");
  const std::string stored = "SELECT NAME, VALUE FROM SETTING ORDER BY NAME";
  const std::string oldRuns = "SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID = 1";
  const std::string checks = "SELECT total(CHECK_COUNT) FROM CHECK_HISTORY WHERE HOST_ID = 2";
  // Start minimised ticked; from Minimise to tray, the interval list two entries up and, past
  // the time-out, the retention list two entries up.
  const auto change = [&](pid_t pid) {
    ASSERT_NE(InSettings(x, pid, {{"Start minimised", "space"}, {"Minimise to tray", "Tab Up Up Tab Tab Up Up"}}),
              "Settings did not open");
  };
  const std::vector<const char*> asStored = {"check box\tStart minimised\tunchecked", "combo box\tEvery 24 hours\t",
                                             "combo box\t90 days\t"};
  const auto expectShown = [&](pid_t pid) {
    const std::string shown = InSettings(x, pid, {}, "Escape");
    const std::vector<std::string> lines = SplitString(shown, '\n');
    for (const char* line : asStored)
      EXPECT_TRUE(std::ranges::find(lines, line) != lines.end()) << line << "\nis not among\n" << shown;
  };

  std::vector<std::string> env = Environment(x.Display, session);
  {
    test::TProcess app = test::Spawn(env, Errors);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
    ASSERT_EQ(Waits(app.Pid), "86400000");
    const std::string checked = test::RawValue(File, checks);
    {
      test::TSQLiteShell other(File);
      ASSERT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
      change(app.Pid);
      EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
                "The change cannot be saved: the database is in use by another program, which keeps it locked\n");
      (void)test::AnswerShownBox(x, app.Pid, "Return", "Error");
      expectShown(app.Pid);
      EXPECT_EQ(other.Run("ROLLBACK;"), "");
    }
    // The check cycle F5 starts: its run stored, then its deletion of old history done by the
    // time the worker names its wait.
    const std::string window = x.FirstWindow(60, "--all --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
    x.X("xdotool windowactivate --sync " + window + " key F5");
    for (auto until = std::chrono::steady_clock::now() + 60s;
         test::RawValue(File, checks) == checked && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(test::RawValue(File, checks), checked) << "F5 started no check cycle";
    EXPECT_EQ(Waits(app.Pid), "86400000");
    EXPECT_EQ(test::RawValue(File, oldRuns), "2");
    // OK without a change writes nothing.
    (void)InSettings(x, app.Pid, {});
    EXPECT_EQ(test::RawQuery(File, stored), test::TRows{});
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  }
  EXPECT_EQ(test::RawQuery(File, stored), test::TRows{});

  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  expectShown(app.Pid);
  change(app.Pid);
  EXPECT_EQ(test::RawQuery(File, stored),
            (test::TRows{{"CHECK_INTERVAL", "21600000"}, {"DATA_RETENTION_DAYS", "7"}, {"START_MINIMISED", "1"}}));
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

// Start with system that cannot be set (the autostart folder's name is a file's): OK stores the
// other change the user made with it, and the message says that Start with system alone could
// not be changed, and why.
TEST_F(SettingsAppTest, StartWithSystemThatCannotBeSetLeavesTheOtherChangesSaved) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  std::filesystem::create_directories(Home.Path() / ".config");
  std::ofstream(Home.Path() / ".config" / "autostart") << "not a folder";
  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  ASSERT_NE(InSettings(x, app.Pid, {{"Minimise to tray", "space"}, {"Start with system", "space"}}),
            "Settings did not open");
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
            "The other settings were saved, but \"Start with system\" could not be changed: Cannot access login "
            "items list (" +
                (Home.Path() / ".config" / "autostart").string() + ": " + std::strerror(ENOTDIR) + ")\n");
  x.X("xdotool key Return");
  EXPECT_EQ(test::RawValue(File, "SELECT VALUE FROM SETTING WHERE NAME = 'MINIMISE_TO_TRAY'"), "1");
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

// Start with system acts on the program's own entry only, and says so in the interface's
// language. A user's own orvanta.desktop that starts the program through a wrapper shows ticked;
// unticked, the question names it, and No (Return, the default) leaves it byte for byte. One
// that starts another program shows unticked; ticked, the question names it and what it starts:
// No leaves it byte for byte, Yes puts the program's own entry in its place. The program's entry
// that GNOME's settings turned off starts nothing, so it shows unticked, and ticked, the question
// says it is off and what it would start; one that starts no program says so. One that is no
// file (a link to a folder) is refused without a question, and the message says why, and, as no
// other setting changed, nothing of other settings saved.
TEST_F(SettingsAppTest, StartWithSystemActsOnTheUsersOwnEntryOnlyAfterAQuestionNamingIt) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  test::RawExec(File, "INSERT INTO SETTING (NAME, VALUE) VALUES ('LANGUAGE', 'German')");
  const std::filesystem::path entry = Home.Path() / ".config" / "autostart" / "orvanta.desktop";
  std::filesystem::create_directories(entry.parent_path());
  std::filesystem::create_directories(Home.Path() / "a folder");
  const std::string program = build::TargetFile("orvanta");
  Lang().SetCurrLang("German");
  const std::string removeIt =
      LangFormat("The autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Remove it?",
                 {entry.string()});
  const std::string replaceAnother = LangFormat(
      "The autostart entry %s was not written by Orvanta. At login it starts %s. Replace it with Orvanta's own?",
      {entry.string(), "env LANG=de_DE.UTF-8 /opt/alt/orvanta"});
  const std::string replaceTurnedOff = LangFormat(
      "The autostart entry %s was not written by Orvanta. It is turned off; turned on, it would start %s. "
      "Replace it with Orvanta's own?",
      {entry.string(), AutoStartCommand({program})});
  const std::string replaceNothing = LangFormat(
      "The autostart entry %s was not written by Orvanta, and it starts no program. Replace it with Orvanta's own?",
      {entry.string()});
  // Only the box changed: no other setting was saved, and the message says no such thing.
  const std::string refused =
      LangFormat("\"Start with system\" could not be changed: %s",
                 {Lang().GetItemName("Cannot add application to login items") + " (" + entry.string() + ": " +
                  Lang().GetItemName("it is not a regular file") + ")"});
  Lang().SetCurrLang("English");
  ASSERT_NE(refused.find("Anmeldeobjekt"), std::string::npos) << "the German texts are missing";

  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);

  const std::string wrapper =
      "[Desktop Entry]\nType=Application\nName=Orvanta doppelt so gross\nExec=env QT_SCALE_FACTOR=2 " + program + "\n";
  const std::string another =
      "[Desktop Entry]\nType=Application\nName=Orvanta alt\nExec=env LANG=de_DE.UTF-8 /opt/alt/orvanta\n";
  const std::string turnedOff = AutoStartEntryText(program) + "X-GNOME-Autostart-enabled=false\n";
  const std::string nothing = "[Desktop Entry]\nType=Application\nName=Leer\n";
  struct Case {
    std::string Text;  // the entry before; empty: a link to a folder
    const char* Shown;
    std::string Told;
    const char* Answer;
    std::string After;  // the entry after
  } cases[] = {
      {wrapper, "checked", removeIt, "Return", wrapper},
      {another, "unchecked", replaceAnother, "Return", another},
      {another, "unchecked", replaceAnother, "alt+j", AutoStartEntryText(program)},
      {turnedOff, "unchecked", replaceTurnedOff, "alt+j", AutoStartEntryText(program)},
      {nothing, "unchecked", replaceNothing, "Return", nothing},
      {"", "unchecked", refused, "Return", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::filesystem::remove(entry);
    if (c.Text.empty())
      std::filesystem::create_directory_symlink(Home.Path() / "a folder", entry);
    else
      std::ofstream(entry) << c.Text;
    EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "German", true), c.Shown);
    EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid), c.Told + "\n");
    (void)test::AnswerShownBox(x, app.Pid, c.Answer);
    if (c.Text.empty()) {
      EXPECT_TRUE(std::filesystem::is_symlink(entry));
    } else {
      EXPECT_EQ(test::ReadFile(entry), c.After);
    }
  }
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

// "Start with system" over an orvanta.desktop that is a link to a file of the user's (notes, no
// desktop entry): the question says what the entry is and names the file Yes replaces, the one
// the link names; No leaves that file as it is, Yes writes the program's entry into it and the
// link stays. A line the user adds to the file while the question is open stays when the user
// answers Yes: the message says that nothing was written, naming the file and why. Where the
// file's folder refuses the write, the message names the file too, not the link. As root, a link
// to a file that is none of the user's (root's own, outside the user's folders, standing for a
// system file) is asked about the same way, and No leaves it.
TEST_F(SettingsAppTest, StartWithSystemOverALinkNamesTheFileYesReplaces) {
  namespace fs = std::filesystem;
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  const fs::path entry = Home.Path() / ".config" / "autostart" / "orvanta.desktop";
  fs::create_directories(entry.parent_path());
  const std::string program = build::TargetFile("orvanta");
  const test::TTempDir elsewhere;
  const fs::path locked = Home.Path() / "locked";
  fs::create_directories(locked);
  struct Case {
    const char* Name;
    fs::path File;
    const char* Answer;
    bool Replaced;
    std::string Why = {};  // the reason the message gives after the answer; empty: no message
    bool Edited = false;   // the user adds a line to the file while the question is open
  };
  Lang().SetCurrLang("English");
  const std::string changed = Lang().GetItemName(kKeptFileChanged);
  std::vector<Case> cases = {
      {"a note of the user's, No", Home.Path() / "notes.txt", "Return", false},
      {"a note of the user's edited while asked, Yes", Home.Path() / "notes.txt", "alt+y", false, changed, true},
      {"a note of the user's, Yes", Home.Path() / "notes.txt", "alt+y", true}};
  if (::geteuid() == 0)
    cases.insert(cases.begin(), {"a file of root's", elsewhere.Path() / "system.conf", "Return", false});
  else
    cases.insert(cases.begin(), {"a note in a folder that refuses the write, Yes", locked / "notes.txt", "alt+y",
                                 false, std::strerror(EACCES)});

  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string held = "what " + c.File.filename().string() + " holds\n";
    fs::permissions(locked, fs::perms::owner_all);
    std::ofstream(c.File) << held;
    if (c.File.parent_path() == locked) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    fs::remove(entry);
    fs::create_symlink(c.File, entry);
    EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "unchecked");
    EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
              LangFormat("The autostart entry %s was not written by Orvanta, and it starts no program. Replace it with "
                         "Orvanta's own?",
                         {entry.string()}) +
                  " " +
                  LangFormat("It is a link to %s: Yes replaces that file with Orvanta's entry.",
                             {fs::canonical(c.File).string()}) +
                  "\n");
    if (!c.Why.empty()) {
      if (c.Edited) {
        held += "a line the user adds while asked\n";
        std::ofstream(c.File, std::ios::app) << "a line the user adds while asked\n";
      }
      EXPECT_EQ(test::AnswerAndRead(x, app.Pid, c.Answer),
                LangFormat("\"Start with system\" could not be changed: %s",
                           {"Cannot add application to login items (" + fs::canonical(c.File).string() + ": " +
                            c.Why + ")"}) +
                    "\n");
      (void)test::AnswerShownBox(x, app.Pid, "Return");
    } else {
      (void)test::AnswerShownBox(x, app.Pid, c.Answer);
    }
    EXPECT_TRUE(fs::is_symlink(entry));
    for (auto until = std::chrono::steady_clock::now() + 20s;
         c.Replaced && test::ReadFile(c.File) == held && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(test::ReadFile(c.File), c.Replaced ? AutoStartEntryText(program) : held);
  }
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", false), "checked");
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

// Unticking "Start with system" where it acts on several entries (the program's own and two
// wrappers of the user's, each asked about, Yes to both): the second wrapper edited while its
// question is open leaves every entry as it is, the program's own and the wrapper agreed to
// before it included. The message names the wrapper edited and why, and the box shows ticked
// again, as the entries still start the program.
TEST_F(SettingsAppTest, UntickingOverEntriesOneEditedWhileAskedChangesNone) {
  namespace fs = std::filesystem;
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  const fs::path folder = Home.Path() / ".config" / "autostart";
  fs::create_directories(folder);
  const std::string program = build::TargetFile("orvanta");
  const std::string wrapper = "[Desktop Entry]\nType=Application\nName=Watch\nExec=env A=1 " + program + "\n";
  const fs::path own = folder / "orvanta.desktop", first = folder / "first.desktop", second = folder / "second.desktop";
  std::ofstream(own) << AutoStartEntryText(program);
  std::ofstream(first) << wrapper;
  std::ofstream(second) << wrapper;
  Lang().SetCurrLang("English");
  const auto removeIt = [](const fs::path& entry) {
    return LangFormat("The autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Remove it?",
                      {entry.string()}) +
           "\n";
  };

  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "checked");
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid), removeIt(first));
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "alt+y"), removeIt(second));
  const std::string added = "# a line the user adds while asked\n";
  std::ofstream(second, std::ios::app) << added;
  EXPECT_EQ(test::AnswerAndRead(x, app.Pid, "alt+y"),
            LangFormat("\"Start with system\" could not be changed: %s",
                       {"Cannot remove application from login items (" + second.string() + ": " +
                        Lang().GetItemName(kKeptFileChanged) + ")"}) +
                "\n");
  (void)test::AnswerShownBox(x, app.Pid, "Return");
  EXPECT_EQ(test::ReadFile(own), AutoStartEntryText(program));
  EXPECT_EQ(test::ReadFile(first), wrapper);
  EXPECT_EQ(test::ReadFile(second), wrapper + added);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", false), "checked");
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

// Unticking "Start with system" that fails once it has changed an entry says which: the
// program's own entry (a link to a file the user keeps elsewhere) is removed, then the user's
// autostart folder is full when the turned-off entry in place of the system's entry (Yes to its
// question) is written. The message gives the reason, names the entry changed before it and
// says that the others are as they were. The folder is a small file system of a mount namespace
// of the test's own.
TEST_F(SettingsAppTest, UntickingThatFailsOnceAnEntryWasChangedNamesIt) {
  namespace fs = std::filesystem;
  const fs::path home = fs::canonical(Home.Path());
  const fs::path folder = home / ".config" / "autostart", own = folder / "orvanta.desktop";
  const fs::path kept = home / "dotfiles" / "orvanta.desktop",
                 system = home / "xdg" / "autostart" / "tls-watch.desktop";
  for (const fs::path& f : {folder, kept.parent_path(), system.parent_path()}) fs::create_directories(f);
  const std::string program = build::TargetFile("orvanta");
  std::ofstream(kept) << AutoStartEntryText(program);
  const std::string admins = "[Desktop Entry]\nType=Application\nName=Watch\nExec=" + program + " --minimised\n";
  std::ofstream(system) << admins;
  (void)DB();
  FreeDB();
  Lang().SetCurrLang("English");
  const std::string question = LangFormat(
      "The system's autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Turn it "
      "off for you? Yes writes %s, an entry of yours that keeps the desktop from starting it when you log in.",
      {system.string(), (folder / "tls-watch.desktop").string()});
  const std::string told =
      LangFormat("\"Start with system\" could not be changed: %s",
                 {"Cannot remove application from login items (" + (folder / "tls-watch.desktop").string() + ": " +
                  std::strerror(ENOSPC) + ") " +
                  LangFormat("Before that, Orvanta changed %s; the other entries are as they were.", {own.string()})});
  const test::TAccessibleSession session;
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) throw test::EMountStep{"tmpfs"};
      },
      [&] {
        std::string text;
        try {
          fs::create_symlink(kept, own);
          {
            std::ofstream fill(folder / "fill");
            for (int i = 0; i < 1024 && fill; ++i) fill << std::string(1024, 'f') << std::flush;
          }
          test::TXvfb x(1024, 768);
          test::TWindowManager wm(x);
          std::vector<std::string> env = Environment(x.Display, session);
          env.push_back("XDG_CONFIG_DIRS=" + system.parent_path().parent_path().string());
          test::TProcess app = test::Spawn(env, Errors);
          if (!test::WaitUntilItCatchesTerm(app.Pid)) return "the program did not start: " + test::ReadFile(Errors);
          text += "shown: " + test::StartWithSystemIn(x, app.Pid, "English", true) + "\n";
          text += "asked: " + test::TAccessibleSession::MessageBoxesOf(app.Pid);
          text += "told: " + test::AnswerAndRead(x, app.Pid, "alt+y");
          (void)test::AnswerShownBox(x, app.Pid, "Return");
          text += fs::is_symlink(own) ? "the own entry stays\n" : "the own entry is gone\n";
          ::kill(app.Pid, SIGTERM);
          (void)app.WaitExit(20s);
        } catch (const std::exception& e) {
          text += std::string("exception: ") + e.what() + "\n";
        }
        return text;
      });
  EXPECT_EQ(seen, "shown: checked\nasked: " + question + "\ntold: " + told + "\nthe own entry is gone\n");
  EXPECT_EQ(test::ReadFile(kept), AutoStartEntryText(program));
  EXPECT_EQ(test::ReadFile(system), admins);
}

// A user's orvanta.desktop whose Exec line is a script of ten kilobytes on one line: the question
// about replacing it fits the screen (the box and its frame lie within the work area) and shows
// the command cut to the box, ending in "…", rather than running past the box's edge.
TEST_F(SettingsAppTest, TheQuestionAboutAnEntryWithAHugeExecLineFitsTheScreen) {
  namespace fs = std::filesystem;
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  const fs::path entry = Home.Path() / ".config" / "autostart" / "orvanta.desktop";
  fs::create_directories(entry.parent_path());
  std::string script = "echo ";
  while (script.size() < 10000) script += "QUJDREVGR0g";
  script += " | base64 -d | sh";
  const std::string text = "[Desktop Entry]\nType=Application\nName=Long\nExec=sh -c \"" + script + "\"\n";
  std::ofstream(entry) << text;
  const std::string command = AutoStartCommand({"sh", "-c", script});

  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "unchecked");
  const std::string said = test::TAccessibleSession::MessageBoxesOf(app.Pid);
  const std::string head = "The autostart entry " + entry.string() + " was not written by Orvanta. At login it starts ";
  const std::string tail = ". Replace it with Orvanta's own?\n";
  ASSERT_TRUE(said.starts_with(head) && said.ends_with(tail)) << said;
  const std::string shown = said.substr(head.size(), said.size() - head.size() - tail.size());
  const std::string ellipsis = "\xE2\x80\xA6";
  ASSERT_TRUE(shown.ends_with(ellipsis)) << shown;
  EXPECT_TRUE(command.starts_with(shown.substr(0, shown.size() - ellipsis.size()))) << shown << "\n" << command;
  EXPECT_LT(shown.size(), command.size()) << "cut to the box, not only to the length a message shows";
  const std::vector<int> at = BoxAndWorkArea(x, app.Pid, "Start with system");
  ASSERT_EQ(at.size(), 8u);
  SCOPED_TRACE("box " + std::to_string(at[0]) + "," + std::to_string(at[1]) + " " + std::to_string(at[2]) + "x" +
               std::to_string(at[3]) + " in " + std::to_string(at[4]) + "," + std::to_string(at[5]) + " " +
               std::to_string(at[6]) + "x" + std::to_string(at[7]));
  EXPECT_GE(at[0], at[4]);
  EXPECT_GE(at[1], at[5]);
  EXPECT_LE(at[0] + at[2], at[4] + at[6]);
  EXPECT_LE(at[1] + at[3], at[5] + at[7]);
  (void)test::AnswerShownBox(x, app.Pid, "Return");
  EXPECT_EQ(test::ReadFile(entry), text);
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

// A system entry ($XDG_CONFIG_DIRS/autostart) that starts the program shows the box ticked.
// Unticked, the question names it and the user's entry Yes writes: No leaves both folders as they
// are; Yes writes the user's entry of its name, turned off, which stands in its place, and the
// system's stays as it is. Ticked again, the program's own entry is written without a question,
// and unticked, it goes again without one while the user's turned-off entry stays. An entry of
// the user's that is a link to the system's entry of its name starts the program too: unticked,
// the question says that Yes puts the user's turned-off entry in its place and leaves the file the
// link names as it is, and Yes does just that.
TEST_F(SettingsAppTest, StartWithSystemCountsASystemEntryAndTurnsItOffForTheUser) {
  namespace fs = std::filesystem;
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  (void)DB();
  FreeDB();
  const std::string program = build::TargetFile("orvanta");
  const test::TTempDir system;
  const fs::path watch = system.Path() / "autostart" / "tls-watch.desktop";
  fs::create_directories(watch.parent_path());
  const std::string admins = "[Desktop Entry]\nType=Application\nName=Watch\nExec=" + program + " --minimised\n";
  std::ofstream(watch) << admins;
  const fs::path folder = Home.Path() / ".config" / "autostart";
  const fs::path hidden = folder / "tls-watch.desktop", own = folder / "orvanta.desktop";
  const std::string question = LangFormat(
      "The system's autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Turn it off for "
      "you? Yes writes %s, an entry of yours that keeps the desktop from starting it when you log in.",
      {watch.string(), hidden.string()});
  // What the user's folder holds once the program has done what OK asked (no question shown).
  const auto settled = [&](const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 20s; !done() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
    return done();
  };

  std::vector<std::string> env = Environment(x.Display, session);
  env.push_back("XDG_CONFIG_DIRS=" + system.Path().string());
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  for (const char* answer : {"Return", "alt+y"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "checked");
    EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid), question + "\n");
    (void)test::AnswerShownBox(x, app.Pid, answer);
  }
  ASSERT_TRUE(settled([&] { return fs::exists(hidden); })) << "no entry of the user's turns the system's off";
  EXPECT_EQ(test::ReadFile(hidden), AutoStartHiddenEntryText(program));
  EXPECT_EQ(test::ReadFile(watch), admins);

  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "unchecked");
  EXPECT_TRUE(settled([&] { return fs::exists(own); }));
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "checked");
  EXPECT_TRUE(settled([&] { return !fs::exists(own); }));
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", false), "unchecked");
  EXPECT_EQ(test::RunCommand(test::TAccessibleSession::MessageBoxesCommand(std::to_string(app.Pid))), "")
      << "a question was asked";
  EXPECT_EQ(test::ReadFile(hidden), AutoStartHiddenEntryText(program));
  EXPECT_EQ(test::ReadFile(watch), admins);

  fs::remove(hidden);
  fs::create_symlink(watch, hidden);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", true), "checked");
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid),
            LangFormat("The autostart entry %s was not written by Orvanta, and it starts Orvanta at login, in place of "
                       "the system's entry %s, which starts Orvanta too. Turn both off for you? Yes replaces %s with an "
                       "entry of yours that keeps the desktop from starting either when you log in.",
                       {hidden.string(), watch.string(), hidden.string()}) +
                " " + LangFormat("It is a link to %s, which Yes leaves as it is.", {fs::canonical(watch).string()}) +
                "\n");
  (void)test::AnswerShownBox(x, app.Pid, "alt+y");
  ASSERT_TRUE(settled([&] { return !fs::is_symlink(hidden); })) << "the link stays";
  EXPECT_EQ(test::ReadFile(hidden), AutoStartHiddenEntryText(program));
  EXPECT_EQ(test::ReadFile(watch), admins);
  EXPECT_EQ(test::StartWithSystemIn(x, app.Pid, "English", false), "unchecked");
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
}

}  // namespace
}  // namespace orv
