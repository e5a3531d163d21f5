// The program on a data folder of the test's own: a private HOME and runtime folder, the
// databases the tests lay there, and a watch on how many programs have the database open.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Base.FileDescriptor.h"
#include "engine/Common.Lang.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppProcess.h"
#include "tests/app/DatabaseWatch.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

// The process pid catches SIGTERM: the program installs its handler once its database is
// open.
inline bool CatchesTerm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0)
      return true;
  return false;
}

// Waits until the process pid catches SIGTERM; false when it does not within limit.
inline bool WaitUntilItCatchesTerm(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (CatchesTerm(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The name of a thread of the process pid that begins with prefix (the check worker names its
// thread by what it does: "check cycle", "wait <milliseconds>"), once one is so named; empty
// when none is within a minute. A thread that ends while it is looked at is passed over.
inline std::string ThreadNamed(pid_t pid, const std::string& prefix) {
  using namespace std::chrono_literals;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    std::error_code error;
    for (std::filesystem::directory_iterator task(tasks, error), end; !error && task != end; task.increment(error)) {
      std::ifstream comm(task->path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name.starts_with(prefix)) return name;
    }
  }
  return {};
}

// Waits until the database (its name; a link there is followed) holds no check history older
// than the program keeps it by default; false when it still does after 20 s. Right after a
// start the program's check worker deletes such history (MakeOurs lays some) in a write
// transaction of its own, whose rollback journal stands beside the database until it commits:
// for milliseconds, longer on a busy machine. Once that write is done, a program whose hosts
// are never checked writes nothing more by itself, so a test that judges what is beside the
// database while the program runs waits for this first: a journal seen then is one no write
// of the program accounts for (a transaction left open, an import's journal left behind), not
// one in progress. The history is read as another process reads it, behind the program's
// write lock: it is gone only once its deletion was committed and the journal removed.
inline bool WaitUntilOldHistoryIsPurged(const std::filesystem::path& database) {
  using namespace std::chrono_literals;
  const std::string older = "SELECT count(*) FROM CHECK_HISTORY WHERE LAST_SEEN < datetime('now', 'localtime', '-" +
                            std::to_string(kDataRetentionDays.Default) + " days')";
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    if (RawValue(database, older) == "0") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A port on 127.0.0.1 that refuses connections: held, never listening. The program checks a
// host there at once, so that its first check cycle ends as soon as it starts.
struct TRefusingPort {
  TLoopbackPort Held;
  int Port = Held.Port();
};

// Opens Settings from the main window of the program pid on x (shown or minimised) with its
// key; the dialog's window, empty when none opened within 60 s.
inline std::string OpenSettings(const TXvfb& x, pid_t pid) {
  const std::string of = "--all --pid " + std::to_string(pid);
  const std::string window = x.FirstWindow(60, of + " --name '^Orvanta$'");
  if (window.empty()) return {};
  x.X("xdotool windowactivate --sync " + window + " key ctrl+l");
  return x.FirstWindow(60, of + " --onlyvisible --name '^Settings'");
}

// Closes the program's Settings window with a key (Return: OK, Escape: Cancel) and waits up to
// 20 s until it has gone.
inline void CloseSettings(const TXvfb& x, pid_t pid, const std::string& settings, const std::string& key) {
  x.X("xdotool windowactivate --sync " + settings + " key " + key);
  const std::string open = "xsearch 0 --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Settings'; true";
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !x.X(open).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// In Settings of the program pid (its title and the check box's name in language), read as a
// screen reader reads it (the program started with a TAccessibleSession's environment): the
// state Start with system shows ("checked", "unchecked"); with toggle, the user then changes it
// and closes the dialog with OK, else with Escape. It waits up to 20 s until the dialog has gone.
inline std::string StartWithSystemIn(const TXvfb& x, pid_t pid, const std::string& language, bool toggle) {
  using namespace std::chrono_literals;
  Lang().SetCurrLang(language);
  const std::string title = Lang().GetItemName("Settings"), box = Lang().GetItemName("Start with system");
  Lang().SetCurrLang("English");
  const std::string of = "--all --pid " + std::to_string(pid);
  const std::string window = x.FirstWindow(60, of + " --name '^Orvanta$'");
  if (window.empty()) return "no main window";
  x.X("xdotool windowactivate --sync " + window + " key ctrl+l");
  const std::string settings = x.FirstWindow(60, of + " --onlyvisible --name '^" + title + "'");
  if (settings.empty()) return "Settings did not open";
  const std::string helper = TAccessibleSession::MessageBoxesCommand(std::to_string(pid));
  std::string shown;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       shown.find("\t" + box + "\t") == std::string::npos && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    try {
      shown = RunCommand(helper + " controls");
    } catch (const std::exception&) {
      // not on the accessibility bus yet
    }
  }
  std::string state = "not shown";
  for (size_t at = shown.find("check box\t" + box + "\t"); at != std::string::npos; at = std::string::npos) {
    const size_t end = shown.find('\n', at);
    const std::string line = shown.substr(at, end == std::string::npos ? std::string::npos : end - at);
    state = line.substr(line.rfind('\t') + 1);
  }
  if (toggle) {
    (void)RunCommand(helper + " act 'check box' '" + box + "' SetFocus");
    x.X("xdotool key space");
  }
  x.X("xdotool windowactivate --sync " + settings + " key " + (toggle ? "Return" : "Escape"));
  const std::string open = "xsearch 0 " + of + " --onlyvisible --name '^" + title + "'; true";
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !x.X(open).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  return state;
}

// Answers the message box the program pid shows with key (sent to its window of that title,
// made active first, when one is given; else to the window that has the focus) and waits up to
// 20 s until the program shows none. What the boxes still shown say, read as a screen reader
// reads them (the program started with a TAccessibleSession's environment): empty once none is.
inline std::string AnswerShownBox(const TXvfb& x, pid_t pid, const std::string& key, const std::string& title = {}) {
  using namespace std::chrono_literals;
  if (title.empty())
    x.X("xdotool key " + key);
  else
    x.X("xdotool windowactivate --sync \"$(xsearch 30 --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
        title + "$' | head -n 1)\" key " + key);
  const std::string boxes = TAccessibleSession::MessageBoxesCommand(std::to_string(pid)) + "; true";
  std::string left;
  for (auto until = std::chrono::steady_clock::now() + 20s;
       !(left = RunCommand(boxes)).empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  return left;
}

// Answers the message box the program pid shows with key (sent to its window of that title, made
// active first, when one is given; else to the window that has the focus), and returns what the
// program's message boxes say next, read as a screen reader reads them (the program started
// with a TAccessibleSession's environment): once that is not what they said before, and, with
// another (a question followed by a message), once a box is shown again. Within 60 s.
inline std::string AnswerAndRead(const TXvfb& x, pid_t pid, const std::string& key, const std::string& title = {},
                                 bool another = true) {
  using namespace std::chrono_literals;
  const std::string boxes = TAccessibleSession::MessageBoxesCommand(std::to_string(pid)) + "; true";
  const std::string before = RunCommand(boxes);
  if (title.empty())
    x.X("xdotool key " + key);
  else
    x.X("xdotool windowactivate --sync \"$(xsearch 30 --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
        title + "$' | head -n 1)\" key " + key);
  std::string now = before;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       (now == before || (another && now.empty())) && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms))
    now = RunCommand(boxes);
  return now;
}

// The question the program pid asks now, read as a screen reader reads it (the program started
// with a TAccessibleSession's environment), and answered with key; waits up to 20 s until the
// box has gone. Empty when none came within 60 s.
inline std::string Answer(const TXvfb& x, pid_t pid, const std::string& key) {
  const std::string asked = TAccessibleSession::MessageBoxesOf(pid);
  if (asked.empty()) return asked;
  (void)AnswerShownBox(x, pid, key);
  return asked;
}

// Help > Language in the program's main window (window, of the program pid), and there the
// first language whose name begins with letter, chosen with Return; what the program's message
// boxes then say, read as a screen reader reads them (empty when none came within 60 s).
inline std::string ChooseLanguage(const TXvfb& x, const std::string& window, pid_t pid, const std::string& letter) {
  using namespace std::chrono_literals;
  x.X("xdotool windowactivate --sync " + window + " key alt+h");
  std::this_thread::sleep_for(500ms);
  x.X("xdotool key l");
  std::this_thread::sleep_for(500ms);
  x.X("xdotool key " + letter);
  std::this_thread::sleep_for(300ms);
  x.X("xdotool key Return");
  return TAccessibleSession::MessageBoxesOf(pid);
}

// A private HOME whose data folder the tests lay out, and the program started on it.
class TAppDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Runtime.Path().c_str(), 0700);
    std::filesystem::create_directories(Folder);
  }
  // The program's environment: HOME, the runtime folder (another one when given), English; no
  // session bus (Spawn adds kNoSessionBus) unless a test adds one.
  std::vector<std::string> Environment(const std::string& display, const std::filesystem::path& runtime = {}) const {
    std::vector<std::string> env{"HOME=" + Home.Path().string(),
                                 "XDG_RUNTIME_DIR=" + (runtime.empty() ? Runtime.Path() : runtime).string(),
                                 "LANGUAGE=en", "PATH=/usr/bin:/bin"};
    if (display.empty()) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
      env.push_back("DISPLAY=" + display);
      env.push_back("QT_QPA_PLATFORM=xcb");
    }
    return env;
  }
  // The same, with the accessibility bus of session, through which a test reads the windows.
  std::vector<std::string> Environment(const std::string& display, const TAccessibleSession& session) const {
    std::vector<std::string> env = Environment(display);
    for (const std::string& word : session.EnvironmentWords()) env.push_back(word);
    return env;
  }
  TProcess StartOn(const TXvfb& x, const std::vector<std::string>& launcher = {}) {
    return Spawn(Environment(x.Display), Errors, launcher);
  }
  TProcess StartOffscreen(const std::vector<std::string>& launcher = {}) {
    return Spawn(Environment(""), Errors, launcher);
  }
  // Starts the program on x in a session of its own, for a test that stops it (SIGSTOP). In
  // the test's process group, a stopped process is sent SIGHUP, which ends it, once that group
  // is orphaned: when the shell that started the run ends while the tests go on (a run put in
  // the background, a step whose shell returns). A later start would then rightly find the
  // data folder free and run.
  TProcess StartToBeStoppedOn(const TXvfb& x) { return StartOn(x, {"/usr/bin/setsid"}); }
  // Whether the process still runs (it is left to be collected either way).
  static bool Runs(const TProcess& p) { return HowItEnded(p).empty(); }
  // How the process ended ("it exited with 1", "it was ended by signal 1 (Hangup)"); empty
  // while it runs. It is left to be collected either way.
  static std::string HowItEnded(const TProcess& p) {
    siginfo_t info{};
    if (p.Pid <= 0 || ::waitid(P_PID, static_cast<id_t>(p.Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return "it was collected already";
    if (info.si_pid == 0) return {};
    return info.si_code == CLD_EXITED
               ? "it exited with " + std::to_string(info.si_status)
               : "it was ended by signal " + std::to_string(info.si_status) + " (" + ::strsignal(info.si_status) + ")";
  }
  // Ends a program that runs as Exit does; its exit code.
  static int Terminate(TProcess& p) {
    ::kill(p.Pid, SIGTERM);
    return p.WaitExit(std::chrono::seconds(20));
  }
  // Starts the program offscreen, runs what while it is up (its database open, the old
  // history its start deletes gone: see WaitUntilOldHistoryIsPurged), and ends it as Exit
  // does. In a data folder that refuses writes (folderTakesWrites false) the start cannot
  // delete anything, nor make a journal: there is no write to wait for.
  void WhileItRuns(const std::vector<std::string>& launcher, const std::function<void()>& what,
                   bool folderTakesWrites = true) {
    using namespace std::chrono_literals;
    TProcess app = StartOffscreen(launcher);
    ASSERT_TRUE(WaitUntilItCatchesTerm(app.Pid)) << ReadFile(Errors);
    if (folderTakesWrites) {
      ASSERT_TRUE(WaitUntilOldHistoryIsPurged(File)) << "the history older than the program keeps was not deleted";
    }
    what();
    ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
    EXPECT_EQ(app.WaitExit(20s), 0) << ReadFile(Errors);
  }
  // File modes do not stop root: as root, the program runs as another user (nobody), to whom
  // the test's folders (and the runtime folders given) are handed first. Empty for another
  // user, who is bound by the modes already.
  std::vector<std::string> AsAUserBoundByModes(const std::vector<std::filesystem::path>& more = {}) const {
    if (::geteuid() != 0) return {};
    std::string folders = "'" + Home.Path().string() + "' '" + Runtime.Path().string() + "'";
    for (const auto& f : more) folders += " '" + f.string() + "'";
    (void)RunCommand("chown -R 65534:65534 " + folders);
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // A file the user may open neither for writing nor for reading: root's of mode 0600, as a
  // start or an import under sudo leaves one, or the user's own of mode 000; and the reason
  // the program gives for it.
  struct TUnopenable {
    const char* Name;
    bool Root;
    mode_t Mode;
    const char* Reason;
  };
  // Both kinds, root's only where the test runs as root (only root makes a file of root's for
  // another user).
  static std::vector<TUnopenable> UnopenableKinds() {
    std::vector<TUnopenable> kinds;
    if (::geteuid() == 0) kinds.push_back({"root's, of mode 0600", true, 0600, "it belongs to another user, root"});
    kinds.push_back({"the user's, of mode 000", false, 0, "Permission denied"});
    return kinds;
  }
  // Makes file one of that kind, once AsAUserBoundByModes has handed the folders over.
  static void MakeUnopenable(const std::filesystem::path& file, const TUnopenable& kind) {
    if (kind.Root) (void)RunCommand("chown 0:0 '" + file.string() + "'");
    ::chmod(file.c_str(), kind.Mode);
  }
  // An empty data folder, the test's folders this user's again after a case that ran the
  // program as another.
  void EmptyDataFolder() const {
    if (::geteuid() == 0)
      (void)RunCommand("chown -R 0:0 '" + Home.Path().string() + "' '" + Runtime.Path().string() + "'");
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  // The record an import writes before anything else it makes beside the database, for
  // its files ending in six: the identities of its copy and of the database as it was (the
  // device numbers moved by deviceShift, as a disk that comes back renumbered shows them).
  void WriteRecord(const std::string& six, const std::filesystem::path& copy, const std::filesystem::path& database,
                   const std::filesystem::path& folder = {}, uint64_t deviceShift = 0) const {
    struct stat c {
    }, d{};
    ASSERT_EQ(::stat(copy.c_str(), &c), 0);
    ASSERT_EQ(::stat(database.c_str(), &d), 0);
    const std::filesystem::path at = folder.empty() ? Folder / ("Orvanta.db.restoring-" + six) : folder;
    std::ofstream(at) << "Orvanta restore record 1\ncopy " << c.st_dev + deviceShift << " " << c.st_ino << "\ndatabase "
                      << d.st_dev + deviceShift << " " << d.st_ino << "\n";
  }
  // What is in a folder (the data folder when none is given) besides the lock of the
  // program that runs (or ran) on it.
  std::vector<std::string> FolderNames(const std::filesystem::path& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? Folder : folder))
      if (entry.path().filename() != "Orvanta.lock") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A database as this version makes it, at to: hosts named after prefix that are never
  // checked and some history, older than the program keeps it. So the program writes nothing
  // while it runs but the deletion of that history right after its start (see
  // WaitUntilOldHistoryIsPurged).
  void MakeOurs(const std::filesystem::path& to, const std::string& prefix) {
    (void)DB();
    FreeDB();
    RawExec(File,
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3) INSERT INTO HOST "
            "(ADDRESS, ENABLED) SELECT '" +
                prefix +
                "' || x || '.example', 0 FROM n;"
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SANS) SELECT 1 + x % 3, "
                "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 0, hex(randomblob(1000)) FROM n");
    if (to != File) std::filesystem::rename(File, to);
  }
  static std::string Hosts(const std::filesystem::path& file) {
    return RawValue(file, "SELECT group_concat(ADDRESS) FROM (SELECT ADDRESS FROM HOST ORDER BY ID)");
  }

  TTempDir Home;
  TTempDir Runtime;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
  std::filesystem::path File = Folder / "Orvanta.db";
  std::filesystem::path Errors = Runtime.Path() / "stderr.txt";
};

}  // namespace orv::test
