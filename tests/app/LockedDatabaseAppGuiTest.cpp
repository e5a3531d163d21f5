// A start beside another program that holds the database locked (a sqlite3 shell inside
// BEGIN EXCLUSIVE, as a backup tool or a user looking at the file holds it), or that makes a
// file of its own where the database was, as the user meets it: the real program on an X
// server with a window manager, a private HOME, what its message box says read as a screen
// reader reads it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QString>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Python.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/SilentListeners.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class LockedDatabaseAppTest : public test::TAppDataTest {
protected:
  // The descriptor fd of the process pid only stands for a file (O_PATH): it neither reads,
  // writes nor locks it.
  static bool IsPathOnly(pid_t pid, const std::string& fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string word; info >> word;)
      if (word == "flags:" && info >> word) return (std::stoul(word, nullptr, 8) & O_PATH) != 0;
    return false;
  }
  // How many descriptors the process pid holds open on file: the program's own lock of the
  // file, then SQLite's connection.
  static int DescriptorsOn(pid_t pid, const std::filesystem::path& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(folder + "/" + entry->d_name, ec) == std::filesystem::canonical(file) &&
            !IsPathOnly(pid, entry->d_name))
          ++count;
      }
      ::closedir(dir);
    }
    return count;
  }
  // One host at each port; the database closed for the program to open. A port that refuses
  // connections ends each check at once, as unreachable.
  void AddHostsAt(const std::vector<test::TRefusingPort>& ports) {
    for (size_t i = 0; i < ports.size(); ++i)
      HostManager().Add("127.0.0.1", ports[i].Port, "Host " + std::to_string(i + 1));
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  // The check count of each run stored, by host and then in the order stored, separated by
  // commas.
  static constexpr const char* kRuns =
      "SELECT GROUP_CONCAT(CHECK_COUNT, ',') FROM (SELECT CHECK_COUNT FROM CHECK_HISTORY ORDER BY HOST_ID, ID)";
  // What kRuns gives once it gives want, or after a minute.
  std::string RunsOnceThey(const std::string& want) const {
    std::string runs;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         (runs = test::RawValue(File, kRuns)) != want && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    return runs;
  }
  // The program on an X server of its own with a window manager, read as a screen reader reads
  // it (through an accessibility bus of its own).
  struct TOnX {
    explicit TOnX(const LockedDatabaseAppTest& fixture)
        : App(test::Spawn(fixture.Environment(X.Display, Session), fixture.Errors)) {}
    test::TXvfb X{1024, 768};
    test::TWindowManager Wm{X};
    test::TAccessibleSession Session;
    test::TProcess App;
    // Its main window, once AwaitTheFirstCycle has found it.
    std::string Window;
  };
  // The main window of the program app on x, in window, once the first check cycle, at the
  // start, is stored (a run of one check for each of the hosts) and over: F5 starts another.
  void AwaitTheFirstCycle(const test::TXvfb& x, const test::TProcess& app, size_t hosts, std::string& window) const {
    window = x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
    ASSERT_FALSE(window.empty()) << HowItEnded(app) << test::ReadFile(Errors);
    std::string once;
    for (size_t i = 0; i < hosts; ++i) once += (i == 0 ? "1" : ",1");
    ASSERT_EQ(RunsOnceThey(once), once);
    ASSERT_NE(test::ThreadNamed(app.Pid, "wait "), "") << "the first cycle did not end";
  }
};

// The other program lets go of the file while the start waits for it (two seconds after the
// start has opened it): the program starts on the database as it is, with no message.
TEST_F(LockedDatabaseAppTest, AStartWaitsForALockReleasedWithinTheBusyTimeOut) {
  MakeOurs(File, "mine");
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  test::TProcess app = StartOn(x);
  // The start has the file open through SQLite (its own lock of the file first): its first
  // read meets the other program's lock.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       DescriptorsOn(app.Pid, File) < 2 && Runs(app) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(DescriptorsOn(app.Pid, File), 2) << HowItEnded(app) << test::ReadFile(Errors);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();

  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid, 60s)) << HowItEnded(app) << test::ReadFile(Errors);
  EXPECT_FALSE(x.FirstWindow(30, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'").empty());
  EXPECT_EQ(Terminate(app), 0);
  EXPECT_EQ(test::ReadFile(Errors).find("Orvanta cannot"), std::string::npos) << test::ReadFile(Errors);
  EXPECT_EQ(Hosts(File), "mine1.example,mine2.example,mine3.example");
}

// The other program keeps the file locked past the wait: the start says that the database is
// in use by another program (not that it is no valid database), in a message box and on
// standard error, ends with exit code 1, and leaves the file as it was, byte for byte, with
// nothing beside it.
TEST_F(LockedDatabaseAppTest, ALockThatOutlastsTheWaitIsNamedAsAnotherProgramsUse) {
  MakeOurs(File, "mine");
  const std::string before = test::ReadFile(File);
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);

  const std::string message = "Orvanta cannot use the database \"" + File.string() +
                              "\": it is in use by another program, which keeps it locked";
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid), message + "\n");
  EXPECT_TRUE(test::AnswerMessageBox(x, app.Pid));
  EXPECT_EQ(app.WaitExit(20s), 1);
  EXPECT_NE(test::ReadFile(Errors).find("Orvanta: " + message + "\n"), std::string::npos) << test::ReadFile(Errors);
  other.Quit();
  EXPECT_TRUE(test::ReadFile(File) == before) << "the file changed";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// The time now as the database stores a check's time: local time, "yyyy-mm-dd hh:nn:ss".
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// With the History tab shown, another program holds the database locked across a check cycle
// of six hosts, longer than the program's wait for a lock: the window answers throughout (a
// screen reader's question, answered by the window's own thread, comes back before the
// ten-second wait would have ended), and its status bar says that the results wait to be
// stored and why. Once the other program lets go, the runs of that cycle are stored with the
// times they were checked at (each host's run counts its second check), and the status bar
// says nothing more about them.
TEST_F(LockedDatabaseAppTest, TheWindowAnswersThroughACheckCycleUnderTheLockAndItsRunsAreStoredAfter) {
  const std::vector<test::TRefusingPort> ports(6);
  AddHostsAt(ports);
  TOnX on(*this);
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstCycle(on.X, on.App, ports.size(), on.Window));

  // A host selected in the table and its History tab shown, from the keyboard; the panel (the
  // lower quarter of the window above the status bar) changes with the tab.
  const std::string shots = Runtime.Path().string();
  const auto shoot = [&](const std::string& name) { on.X.X("import -window root '" + shots + "/" + name + ".png'"); };
  on.X.X("xdotool windowactivate --sync " + on.Window +
         " key Tab; sleep 0.3; xdotool key Down; sleep 1; xdotool key Tab");
  std::this_thread::sleep_for(1s);
  shoot("certificate");
  on.X.X("xdotool key Right");
  std::this_thread::sleep_for(1s);
  shoot("history");
  int left = 0, top = 0, width = 0, height = 0;
  {
    const std::string geometry = on.X.X("xdotool getwindowgeometry --shell " + on.Window);
    for (const auto& [name, value] :
         {std::pair<const char*, int*>{"X=", &left}, {"Y=", &top}, {"WIDTH=", &width}, {"HEIGHT=", &height}})
      if (const size_t at = geometry.find(std::string("\n") + name); at != std::string::npos)
        *value = std::stoi(geometry.substr(at + 1 + std::string(name).size()));
  }
  ASSERT_GT(height, 300);
  const auto panel = [&](const char* shot) {
    return QImage(QString::fromStdString(shots + "/" + shot + ".png"))
        .copy(left, top + height * 3 / 4, width, height / 4 - 40);
  };
  ASSERT_NE(panel("certificate"), panel("history")) << "Right did not open the History tab";

  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  const std::string lockedAt = LocalTimeText();
  on.X.X("xdotool key F5");
  // Questions to the window while the cycle meets the lock and after: how long the slowest
  // took, and whether the status bar said that the results wait.
  const std::string question =
      "timeout 30 " + test::TAccessibleSession::NamesOfRoleCommand(std::to_string(on.App.Pid), "label");
  const std::string waiting =
      "Check results wait to be stored: the database is in use by another program, which keeps it locked";
  auto slowest = 0ms;
  bool toldWaiting = false;
  for (auto until = std::chrono::steady_clock::now() + 25s; std::chrono::steady_clock::now() < until;) {
    const auto asked = std::chrono::steady_clock::now();
    std::string labels;
    try {
      labels = test::RunCommand(question);
    } catch (const std::exception& e) {
      labels = e.what();
    }
    slowest = std::max(slowest,
                       std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked));
    toldWaiting = toldWaiting || labels.find(waiting + "\n") != std::string::npos;
    std::this_thread::sleep_for(300ms);
  }
  // Shorter than one wait of the database for a lock (10 s): a window held behind the worker's
  // wait is held a whole wait at least; a busy machine may slow an answer, never by that much.
  EXPECT_LT(slowest, 10s) << "the window did not answer for " << slowest.count() << " ms";
  EXPECT_TRUE(toldWaiting) << "the status bar did not say that results wait";
  // Nothing of the cycle is stored while the lock holds.
  EXPECT_EQ(other.Run(std::string(kRuns) + ";"), "1,1,1,1,1,1\n");
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();
  const std::string releasedAt = LocalTimeText();

  EXPECT_EQ(RunsOnceThey("2,2,2,2,2,2"), "2,2,2,2,2,2");
  // Each run's last check is the one made under the lock, at its own time.
  for (const std::vector<std::string>& row : test::RawQuery(File, "SELECT HOST_ID, LAST_SEEN FROM CHECK_HISTORY")) {
    SCOPED_TRACE("host " + row[0]);
    EXPECT_GE(row[1], lockedAt);
    EXPECT_LT(row[1], releasedAt);
  }
  std::string labels;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    labels = test::RunCommand(question);
    if (labels.find(waiting) == std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(labels.find("wait to be stored"), std::string::npos) << labels;
  EXPECT_EQ(Terminate(on.App), 0) << test::ReadFile(Errors);
}

// File > Exit (Ctrl+Q) while the results of a check cycle wait to be stored, another program
// holding the database: the program ends, saying in a message box (and on standard error) that
// the results cannot be saved, why, and how many checks are lost (one for each of the three
// hosts), and leaves the file as the lock found it, nothing written beside it.
TEST_F(LockedDatabaseAppTest, ExitWhileResultsWaitSaysHowManyChecksAreLost) {
  const std::vector<test::TRefusingPort> ports(3);
  AddHostsAt(ports);
  TOnX on(*this);
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstCycle(on.X, on.App, ports.size(), on.Window));

  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  // A cycle under the lock, to its end: its first result waits for the lock, then the worker
  // checks the other hosts and waits for its next cycle.
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "wait "), "") << "the worker does not wait for its next cycle";
  on.X.X("xdotool windowactivate --sync " + on.Window + " key F5");
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "check cycle"), "") << "F5 started no cycle";
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "wait "), "") << "the cycle did not end";
  on.X.X("xdotool windowactivate --sync " + on.Window + " key ctrl+q");
  const std::vector<std::string> said = {
      "Check results cannot be saved: the database is in use by another program, which keeps it locked",
      "Check results lost as Orvanta ends: 3"};
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(on.App.Pid), said[0] + "\n" + said[1] + "\n");
  EXPECT_TRUE(test::AnswerMessageBox(on.X, on.App.Pid));
  EXPECT_EQ(on.App.WaitExit(20s), 0) << test::ReadFile(Errors);
  for (const std::string& line : said)
    EXPECT_NE(test::ReadFile(Errors).find("Orvanta: " + line + "\n"), std::string::npos) << test::ReadFile(Errors);
  EXPECT_EQ(other.Run(std::string(kRuns) + ";"), "1,1,1\n");
  other.Quit();
  EXPECT_EQ(test::RawValue(File, kRuns), "1,1,1");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// Every other way the program ends while the results of a check cycle wait to be stored,
// another program holding the database, ends as Exit does: the results are not written past
// the lock, and standard error says why and how many checks are lost. A signal (a session
// that ends sends SIGTERM and SIGHUP, Ctrl+C in a terminal SIGINT) and the display going away
// (the X server ends with the session) leave nobody to answer a message box: the program
// ends by itself. The display's loss may come with SIGPIPE, which ends nothing either.
TEST_F(LockedDatabaseAppTest, EndedBySignalOrByItsDisplayItSaysHowManyChecksAreLost) {
  const std::vector<test::TRefusingPort> ports(2);
  AddHostsAt(ports);
  const struct {
    const char* Name;
    int Signal;  // to the program; 0: the X server ends instead
    int ExitCode;
  } cases[] = {
      {"SIGTERM", SIGTERM, 0},
      {"SIGINT", SIGINT, 0},
      {"SIGHUP", SIGHUP, 0},
      // Qt ends the program with exit code 1 when its display has gone.
      {"the X server ends", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TProcess app = StartOn(x);
    std::string window;
    ASSERT_NO_FATAL_FAILURE(AwaitTheFirstCycle(x, app, ports.size(), window));
    test::TSQLiteShell other(File);
    EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
    x.X("xdotool windowactivate --sync " + window + " key F5");
    ASSERT_NE(test::ThreadNamed(app.Pid, "check cycle"), "") << "F5 started no cycle";
    ASSERT_NE(test::ThreadNamed(app.Pid, "wait "), "") << "the cycle did not end";
    // A write to the display's socket once the server has gone raises SIGPIPE: sent first, so
    // that the case does not depend on whether the program was writing then.
    if (c.Signal == 0) {
      ASSERT_EQ(::kill(app.Pid, SIGPIPE), 0);
    }
    ASSERT_EQ(::kill(c.Signal != 0 ? app.Pid : x.Pid, c.Signal != 0 ? c.Signal : SIGTERM), 0);
    EXPECT_EQ(app.WaitExit(20s), c.ExitCode) << test::ReadFile(Errors);
    for (const char* line :
         {"Check results cannot be saved: the database is in use by another program, which keeps it locked",
          "Check results lost as Orvanta ends: 2"})
      EXPECT_NE(test::ReadFile(Errors).find(std::string("Orvanta: ") + line + "\n"), std::string::npos)
          << test::ReadFile(Errors);
    EXPECT_EQ(other.Run(std::string(kRuns) + ";"), "1,1\n");
    other.Quit();
    std::filesystem::remove(Errors);
  }
}

// The restart offered after a language is chosen, answered OK while the results of a check
// cycle wait to be stored, another program holding the database: the program ends as Exit
// ends it, saying in a message box (and on standard error) that the results cannot be saved,
// why, and how many checks are lost, and only then starts again, in the language chosen.
TEST_F(LockedDatabaseAppTest, ARestartWhileResultsWaitSaysHowManyChecksAreLost) {
  // The restarted program leaves our family (a session of its own, its parent ending): as a
  // subreaper the test still collects it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct TNoSubreaper {
    ~TNoSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } noSubreaper;
  test::TSilentListeners listeners;
  (void)DB();
  FreeDB();
  // Checks that last long enough for a language to be chosen and the lock taken before their
  // results come.
  test::RawExec(File, listeners.HostsSql(10000));
  TOnX on(*this);
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstCycle(on.X, on.App, 2, on.Window));

  on.X.X("xdotool windowactivate --sync " + on.Window + " key F5");
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "check cycle"), "") << "F5 started no cycle";
  EXPECT_EQ(test::ChooseLanguage(on.X, on.Window, on.App.Pid, "d"),
            "Your changes will take effect after a restart. Restart now?\n");
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "wait "), "") << "the cycle did not end";
  // What the cycle stored before the lock, if anything: the checks after it are lost.
  const int stored = std::stoi(other.Run("SELECT SUM(CHECK_COUNT) FROM CHECK_HISTORY;")) - 2;
  ASSERT_LT(stored, 2) << "the cycle's results were stored before the lock";
  const std::vector<std::string> said = {
      "Check results cannot be saved: the database is in use by another program, which keeps it locked",
      "Check results lost as Orvanta ends: " + std::to_string(2 - stored)};
  EXPECT_EQ(test::AnswerAndRead(on.X, on.App.Pid, "Return"), said[0] + "\n" + said[1] + "\n");
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();
  EXPECT_TRUE(test::AnswerMessageBox(on.X, on.App.Pid));
  EXPECT_EQ(on.App.WaitExit(20s), 0) << test::ReadFile(Errors);
  for (const std::string& line : said)
    EXPECT_NE(test::ReadFile(Errors).find("Orvanta: " + line + "\n"), std::string::npos) << test::ReadFile(Errors);

  // The program started again, on the database as the lock left it, in Danish.
  const std::string restarted = on.X.FirstWindow(60, "--onlyvisible --name '^Orvanta$'");
  ASSERT_FALSE(restarted.empty()) << "no window after the restart";
  test::TProcess again;
  again.Pid = static_cast<pid_t>(std::stoi(on.X.X("xdotool getwindowpid " + restarted)));
  EXPECT_NE(again.Pid, on.App.Pid);
  EXPECT_EQ(test::RawValue(File, "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'"), "Danish");
  EXPECT_EQ(test::RawValue(File, "SELECT SUM(CHECK_COUNT) FROM CHECK_HISTORY"), std::to_string(2 + stored));
  EXPECT_EQ(Terminate(again), 0) << test::ReadFile(Errors);
}

// The user moves the database away while the program runs, and another program (Python's
// sqlite3) makes a database of its own at the old name and dies inside a transaction there,
// its hot journal beside it. A check cycle (F5) stores nothing: the moved database stays
// whole, byte for byte, the other program's file and journal stay as they were, and the
// status bar says that the results wait and why, naming the database; Exit says they are lost.
TEST_F(LockedDatabaseAppTest, AMovedDatabaseTakesInNoOtherProgramsJournal) {
  const std::vector<test::TRefusingPort> ports(2);
  AddHostsAt(ports);
  TOnX on(*this);
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstCycle(on.X, on.App, ports.size(), on.Window));

  const std::filesystem::path moved = Home.Path() / "moved.db", journal = File.string() + "-journal";
  std::filesystem::rename(File, moved);
  (void)test::RunCommand(
      test::kPython + " '" + build::SourcePath("tests/support/unfinished_write.py") + "' '" + File.string() +
      "' 'CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT); WITH RECURSIVE n(x) AS (SELECT 1 "
      "UNION ALL SELECT x + 1 FROM n WHERE x < 300) INSERT INTO HOST (ADDRESS) SELECT "
      "hex(randomblob(200)) FROM n' 'UPDATE HOST SET ADDRESS = lower(ADDRESS)'");
  const std::string mine = test::ReadFile(moved), theirs = test::ReadFile(File), theirJournal = test::ReadFile(journal);

  on.X.X("xdotool windowactivate --sync " + on.Window + " key F5");
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "check cycle"), "") << "F5 started no cycle";
  const std::string question =
      "timeout 30 " + test::TAccessibleSession::NamesOfRoleCommand(std::to_string(on.App.Pid), "label");
  const std::string why =
      "the database \"" + File.string() + "\" was moved or removed while Orvanta ran: put it back, or restart Orvanta";
  std::string labels;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       labels.find("Check results wait to be stored: " + why + "\n") == std::string::npos &&
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(300ms)) {
    try {
      labels = test::RunCommand(question);
    } catch (const std::exception& e) {
      labels = e.what();
    }
  }
  EXPECT_NE(labels.find("Check results wait to be stored: " + why + "\n"), std::string::npos) << labels;
  ASSERT_NE(test::ThreadNamed(on.App.Pid, "wait "), "") << "the cycle did not end";
  EXPECT_TRUE(test::ReadFile(moved) == mine) << "the moved database changed";
  EXPECT_TRUE(test::ReadFile(File) == theirs) << "the other program's database changed";
  EXPECT_TRUE(std::filesystem::exists(journal) && test::ReadFile(journal) == theirJournal)
      << "the other program's journal changed";

  on.X.X("xdotool windowactivate --sync " + on.Window + " key ctrl+q");
  const std::vector<std::string> said = {"Check results cannot be saved: " + why,
                                         "Check results lost as Orvanta ends: 2"};
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(on.App.Pid), said[0] + "\n" + said[1] + "\n");
  EXPECT_TRUE(test::AnswerMessageBox(on.X, on.App.Pid));
  EXPECT_EQ(on.App.WaitExit(20s), 0) << test::ReadFile(Errors);
  EXPECT_TRUE(test::ReadFile(moved) == mine) << "the moved database changed";
  EXPECT_EQ(test::RawValue(moved, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::RawValue(moved, kRuns), "1,1");
  EXPECT_EQ(Hosts(moved), "127.0.0.1,127.0.0.1");
  EXPECT_TRUE(test::ReadFile(File) == theirs && test::ReadFile(journal) == theirJournal)
      << "the other program's files changed";
}

}  // namespace
}  // namespace orv
