// How long the program keeps check history, as the user meets it: the real program on an X
// server with a window manager, a private HOME and runtime folder, a stored retention setting
// of whatever form, the history that the first check cycle after the start leaves, and what
// the Settings dialog shows, read as a screen reader reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/Base.Strings.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// A stored DATA_RETENTION_DAYS (an SQL expression), the runs of the history laid before the
// start that the first check cycle leaves, and what the Settings dialog shows for it.
struct TRetentionCase {
  const char* Value;
  int Kept;
  const char* Shown;
};

class RetentionAppTest : public test::TAppDataTest {
protected:
  // For each case: a database of this version holding the retention value, a host whose runs
  // are 200 dated 105 to 348 days back and 10 dated 2, 4, ... 20 days back, and a host at the
  // refusing port that the program checks. The program starts; once its first check cycle
  // has stored the second host's run, Settings is opened and closed again, and the program
  // ends as Exit ends it: the cycle's deletion of old history, which follows its checks, is
  // done by then.
  void Judge(const std::vector<TRetentionCase>& cases) {
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TAccessibleSession session;
    for (const TRetentionCase& c : cases) {
      SCOPED_TRACE(c.Value);
      EmptyDataFolder();
      (void)DB();
      FreeDB();
      const std::string port = std::to_string(Refusing.Port);
      test::RawExec(File,
                    "INSERT INTO HOST (ID, ADDRESS, PORT, ENABLED) VALUES (1, 'retired.example', 443, 0), "
                    "(2, '127.0.0.1', " +
                        port + ", 1);" + Runs("105 + x * 243 / 199", 200) + Runs("2 * (x + 1)", 10) +
                        "INSERT INTO SETTING (NAME, VALUE) VALUES ('DATA_RETENTION_DAYS', " + c.Value + ")");
      const std::string storedQuery =
          "SELECT typeof(VALUE) || ' ' || VALUE FROM SETTING WHERE NAME = 'DATA_RETENTION_DAYS'";
      const std::string stored = test::RawValue(File, storedQuery);
      std::vector<std::string> env = Environment(x.Display, session);
      test::TProcess app = test::Spawn(env, Errors);
      ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
      bool checked = false;
      for (auto until = std::chrono::steady_clock::now() + 60s; !checked && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(50ms))
        checked = test::RawValue(File, "SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID = 2") != "0";
      EXPECT_TRUE(checked) << "the first check cycle stored nothing";
      EXPECT_EQ(ShownInSettings(x, app.Pid), c.Shown);
      ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
      EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
      EXPECT_EQ(test::RawValue(File, "SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID = 1"), std::to_string(c.Kept));
      EXPECT_EQ(test::RawValue(File, storedQuery), stored) << "the stored value changed";
    }
  }

  // SQL that adds count runs of the first host, the x-th of them (from 0) dated daysBack (an
  // SQL expression of x) days back.
  static std::string Runs(const std::string& daysBack, int count) {
    return "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(count - 1) +
           ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT 1, d, d, 0 FROM (SELECT "
           "datetime('now', 'localtime', '-' || (" +
           daysBack + ") || ' days') AS d FROM n);";
  }

  // What the Settings dialog's data retention list shows (the one of its lists that is no
  // check interval), read as a screen reader reads it; the dialog is closed with Escape.
  static std::string ShownInSettings(const test::TXvfb& x, pid_t pid) {
    const std::string settings = test::OpenSettings(x, pid);
    if (settings.empty()) return "Settings did not open";
    std::string shown = "no list";
    for (auto until = std::chrono::steady_clock::now() + 60s;
         shown == "no list" && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
      std::string lists;
      try {
        lists = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(std::to_string(pid), "combo box"));
      } catch (const std::exception&) {
        continue;  // not on the accessibility bus yet
      }
      for (const std::string& line : SplitString(lists, '\n'))
        if (line == "Forever" || line.ends_with(" days") || line.ends_with(" day")) shown = line;
    }
    test::CloseSettings(x, pid, settings, "Escape");
    return shown;
  }

  test::TRefusingPort Refusing;
};

// Stored retention values the dialog never writes (a later version's, a sync tool's, a hand's):
// read as the dialog shows them (blanks around a number, a decimal point followed by zeros,
// as SQLite writes a whole REAL, a number beyond the range taken as its nearest end), or, where
// that cannot be, taken as keeping everything: none deletes a run older than the cycle, and the
// dialog shows what each does.
TEST_F(RetentionAppTest, ARetentionTheDialogNeverWritesDeletesNoMoreThanItShows) {
  Judge({
      {"'0.0'", 210, "Forever"},
      {"' 0'", 210, "Forever"},
      {"'3650 '", 210, "3650 days"},
      {"'365.0'", 210, "365 days"},
      {"'forever'", 210, "Forever"},
      {"'99999999999999999999'", 210, "2147483647 days"},
      {"1e10", 210, "2147483647 days"},  // a REAL, which the TEXT column keeps as "10000000000.0"
  });
}

// The values the dialog writes delete what it shows: none for Forever, the runs older than
// the days shown for the others.
TEST_F(RetentionAppTest, ARetentionTheDialogWritesDeletesWhatItShows) {
  Judge({
      {"'0'", 210, "Forever"},
      {"'30'", 10, "30 days"},
      {"'7'", 3, "7 days"},
      {"'90'", 10, "90 days"},
  });
}

}  // namespace
}  // namespace orv
