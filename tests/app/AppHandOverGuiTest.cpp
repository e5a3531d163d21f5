// A later start beside a program that runs, as the user meets it: the real program on an X
// server with a window manager, a private HOME and runtime folder. The program that runs is
// busy with its window (an import read from a slow mount, a start on a large database read
// slowly, a message box, a burst of starts on a busy machine), stopped, or stopped and then
// killed while the later start waits for its answer.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Whether process pid has a file open whose path begins with prefix.
bool HasOpen(pid_t pid, const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  for (const auto until = TClock::now() + limit; TClock::now() < until; std::this_thread::sleep_for(20ms))
    if (condition()) return true;
  return condition();
}

// Whether the main thread of process pid waits in poll (x86-64's call 7) on one descriptor for
// a second or more: a later start waiting for the answer of the program it handed its command
// line to (its other waits are on no descriptor, or short).
bool WaitsForAnAnswer(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(in >> number >> fds >> count >> timeout) || number != "7") return false;
  return std::stoull(count, nullptr, 16) == 1 && std::stoll(timeout, nullptr, 16) >= 1000;
}

// The messages the program gave on standard error ("Orvanta: ..."), one a line.
std::string MessagesIn(const std::filesystem::path& errors) {
  std::ifstream in(errors);
  std::string messages;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Orvanta: ", 0) == 0) messages += "\n  " + line.substr(9);
  return messages;
}

// What became of a start: it ended ("ended: exit <code>" and its messages; a message box it
// shows is answered with Return), or it runs the program ("runs the program" and whether its
// window is shown; it is then ended as Exit ends it).
std::string Fate(const test::TXvfb& x, test::TProcess& start, const std::filesystem::path& errors,
                 std::chrono::seconds limit = 40s) {
  const std::string pid = std::to_string(start.Pid);
  for (const auto until = TClock::now() + limit; TClock::now() < until;) {
    if (const int code = start.WaitExit(20ms); code != -1)
      return "ended: exit " + std::to_string(code) + MessagesIn(errors);
    if (test::CatchesTerm(start.Pid)) {
      const std::string shown =
          x.X("xsearch 60 --all --onlyvisible --pid " + pid + " --name '^Orvanta$' >/dev/null && echo shown || true");
      ::kill(start.Pid, SIGTERM);
      const int code = start.WaitExit(20s);
      return "runs the program" + std::string(shown.empty() ? ", no window" : ", its window shown") +
             "; Exit ends it with " + std::to_string(code);
    }
    // A window before the program catches SIGTERM is a message box: the start is refused.
    const std::string box =
        x.X("xsearch 0 --all --onlyvisible --pid " + pid + " --name '^Orvanta$' | head -n 1 || true");
    if (!box.empty() && !test::CatchesTerm(start.Pid)) {
      x.X("xdotool windowactivate --sync " + box.substr(0, box.find('\n')) + " key Return >/dev/null 2>&1 || true");
      std::this_thread::sleep_for(300ms);
    }
  }
  return "still running after " + std::to_string(limit.count()) + " s" + MessagesIn(errors);
}

class AppHandOverTest : public test::TAppDataTest {
protected:
  // A database of ours at to, with size megabytes of history beside its three hosts.
  void MakeLarge(const std::filesystem::path& to, const std::string& prefix, int size) {
    MakeOurs(to, prefix);
    test::RawExec(to, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                          std::to_string(size * 16) +
                          ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SANS) SELECT 1, "
                          "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 0, hex(randomblob(32768)) FROM n");
  }
  std::filesystem::path LaterErrors(int n) const { return Runtime.Path() / ("later-" + std::to_string(n) + ".txt"); }
  // A later start from the same session as the program that runs.
  test::TProcess LaterStart(const test::TXvfb& x, int n) const {
    return test::Spawn(Environment(x.Display), LaterErrors(n));
  }
  std::string DoesNotAnswer() const {
    return "\n  Orvanta is already running on the data folder \"" + std::filesystem::canonical(Folder).string() +
           "\" but does not answer";
  }
};

// A later start while the program that runs is busy with its window for longer than a later
// start waits for it: the program has the command line at once (its window comes to the front
// once it is free), so the later start ends without a word, and the program goes on with what
// it was doing. A program that shows why its own start failed will end, not act on a command
// line: it answers so, and the later start says why it did nothing.
TEST_F(AppHandOverTest, ALaterStartIsHandedOverWhileTheWindowIsBusy) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system through FUSE needs root";
  const std::filesystem::path under = Home.Path() / "under", slow = Home.Path() / "slow";
  std::filesystem::create_directories(under);
  std::filesystem::create_directories(slow);
  // Read through the mount at 1 MB/s: a file of 8 MB takes some 8 s a pass.
  constexpr int64_t kRate = 1 << 20;
  const struct {
    const char* Name;
    // Lays the data out (the mount at slow shows under) before the program starts.
    std::function<void()> Lay;
    // Makes the program that runs busy; returns once it is.
    std::function<std::string(const test::TXvfb& x, test::TProcess& first)> Busy;
    // Waits until it is done; what it came to.
    std::function<std::string(const test::TXvfb& x, test::TProcess& first)> Done;
    std::string Expected;
  } cases[] = {
      {"Import Configuration of a file on a slow mount",
       [&] {
         MakeOurs(File, "mine");
         MakeLarge(under / "new.db", "new", 8);
       },
       [&](const test::TXvfb& x, test::TProcess& first) -> std::string {
         if (!test::WaitUntilItCatchesTerm(first.Pid)) return "the program did not start\n";
         // File > Import Configuration, the file's path typed into its dialog, Yes to the question.
         x.X("bash -c \"xdotool windowactivate --sync \\$(xsearch 60 --all --onlyvisible --pid " +
             std::to_string(first.Pid) +
             " --name '^Orvanta$' | head -n 1) >/dev/null; sleep 1; xdotool key alt+f; sleep 0.5; "
             "xdotool key c; xsearch 30 --onlyvisible --name '^Import Configuration' "
             ">/dev/null; sleep 1; xdotool type '" +
             (slow / "new.db").string() +
             "'; sleep 0.3; xdotool key Return; sleep 1.5; q=\\$(xsearch 20 --onlyvisible --name "
             "'^Import Configuration' | head -n 1); [ -z \\\"\\$q\\\" ] || xdotool windowactivate --sync \\$q key "
             "alt+y\"");
         if (!WaitFor([&] { return HasOpen(first.Pid, (slow / "new.db").string()); }, 20s))
           return "the import did not begin\n";
         return {};
       },
       [&](const test::TXvfb&, test::TProcess& first) {
         const std::string imported = Hosts(under / "new.db");
         const bool done = WaitFor(
             [&] {
               try {
                 return Hosts(File) == imported;
               } catch (const std::exception&) {
                 return false;
               }
             },
             120s);
         ::kill(first.Pid, SIGTERM);
         return std::string(done ? "imported" : "not imported") + "; Exit ends it with " +
                std::to_string(first.WaitExit(20s)) + "\n";
       },
       "later start ended: exit 0\nimported; Exit ends it with 0\n"},
      {"a start on a large database read from a slow mount",
       [&] {
         MakeLarge(under / "mine.db", "mine", 8);
         std::filesystem::create_symlink(slow / "mine.db", File);
       },
       [&](const test::TXvfb&, test::TProcess& first) -> std::string {
         if (!WaitFor([&] { return HasOpen(first.Pid, (slow / "mine.db").string()); }, 20s))
           return "the program did not open its database\n";
         return {};
       },
       [&](const test::TXvfb&, test::TProcess& first) {
         const bool up = test::WaitUntilItCatchesTerm(first.Pid, 120s);
         ::kill(first.Pid, SIGTERM);
         return std::string(up ? "started" : "not started") + "; Exit ends it with " +
                std::to_string(first.WaitExit(20s)) + "\n";
       },
       "later start ended: exit 0\nstarted; Exit ends it with 0\n"},
      {"a start refusal shown on another program's database", [&] { test::RawExec(File, "CREATE TABLE notes(x)"); },
       [&](const test::TXvfb& x, test::TProcess& first) -> std::string {
         if (x.X("xsearch 60 --all --onlyvisible --pid " + std::to_string(first.Pid) +
                 " --name '^Orvanta$' >/dev/null && echo shown || true")
                 .empty())
           return "no message box\n";
         return {};
       },
       [&](const test::TXvfb& x, test::TProcess& first) { return "first " + Fate(x, first, Errors) + "\n"; },
       "later start ended: exit 1\n  Orvanta is ending on the data folder \"" +
           std::filesystem::canonical(Folder).string() +
           "\" and did not take this start: start it again once it has ended\nfirst ended: exit 1\n  Orvanta cannot "
           "use the database \"" +
           File.string() + "\": it holds the tables of another program (notes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    std::filesystem::remove_all(under);
    std::filesystem::create_directories(under);
    c.Lay();
    test::TPassthroughMount mount(under, slow, true, {}, kRate);
    // The program and the X server run in the mount's namespace, where the mount is.
    const auto run = [&] {
      std::string text;
      try {
        test::TXvfb x(1024, 768);
        test::TWindowManager wm(x);
        test::TProcess first = StartOn(x);
        text = c.Busy(x, first);
        if (text.empty()) {
          test::TProcess later = LaterStart(x, 1);
          text = "later start " + Fate(x, later, LaterErrors(1)) + "\n";
          text += c.Done(x, first);
        }
      } catch (const std::exception& e) {
        text += std::string("exception: ") + e.what() + "\n";
      }
      mount.Unmount();
      return text;
    };
    const std::string seen = test::RunWithPrivateMounts([&] { mount.Mount(); }, run);
    EXPECT_EQ(seen, c.Expected);
  }
}

// Processes that keep CPUs busy (a shell loop each) and the test's own CPUs bound to a few,
// while the object lives: a machine whose load is Count on those.
class TBusyCpus {
public:
  TBusyCpus(int cpus, int count) {
    sched_getaffinity(0, sizeof FOld, &FOld);
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int cpu = CPU_SETSIZE - 1, left = cpus; cpu >= 0 && left > 0; --cpu)
      if (CPU_ISSET(cpu, &FOld)) {
        CPU_SET(cpu, &few);
        --left;
      }
    sched_setaffinity(0, sizeof few, &few);
    for (int i = 0; i < count; ++i) {
      pid_t pid = -1;
      char sh[] = "/bin/sh", c[] = "-c", loop[] = "while :; do :; done";
      char* argv[] = {sh, c, loop, nullptr};
      if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) FPids.push_back(pid);
    }
  }
  ~TBusyCpus() {
    for (const pid_t pid : FPids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    sched_setaffinity(0, sizeof FOld, &FOld);
  }
  TBusyCpus(const TBusyCpus&) = delete;
  TBusyCpus& operator=(const TBusyCpus&) = delete;

private:
  cpu_set_t FOld{};
  std::vector<pid_t> FPids;
};

// Thirty starts at once on a busy machine (one CPU, with the X server and the window manager
// on it, loaded by forty busy processes): one runs the program, which takes seconds there to
// open a database with 64 MB of history, and every other one is handed over to it while it
// starts and ends without a word; at no moment do two processes have the database open.
TEST_F(AppHandOverTest, ThirtyStartsAtOnceOnABusyMachineAreAllHandedOver) {
  MakeLarge(File, "mine", 64);
  constexpr size_t kStarts = 30;
  std::vector<std::string> fates(kStarts);
  size_t mostOpeners = 0;
  std::string openersSeen;
  {
    auto busy = std::make_unique<TBusyCpus>(1, 40);
    test::TXvfb x(1024, 768);
    test::TWindowManager wm(x);
    test::TDatabaseWatch watch({(std::filesystem::canonical(Folder) / "Orvanta.db").string()});
    std::vector<test::TProcess> starts;
    for (size_t i = 0; i < kStarts; ++i) starts.push_back(LaterStart(x, int(i)));
    // Those handed over end; the one that runs the program does not.
    const auto ended = [&] {
      size_t count = 0;
      for (size_t i = 0; i < kStarts; ++i) {
        int status = 0;
        if (fates[i].empty() && ::waitpid(starts[i].Pid, &status, WNOHANG) == starts[i].Pid) {
          starts[i].Pid = -1;
          fates[i] = "ended: exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                     MessagesIn(LaterErrors(int(i)));
        }
        count += fates[i].empty() ? 0 : 1;
      }
      return count;
    };
    (void)WaitFor([&] { return ended() >= kStarts - 1; }, 60s);
    // The machine is not busy any more when the user looks at the window and ends it.
    busy.reset();
    for (size_t i = 0; i < kStarts; ++i)
      if (fates[i].empty()) fates[i] = Fate(x, starts[i], LaterErrors(int(i)));
    watch.Stop();
    mostOpeners = watch.MostAtOnce();
    openersSeen = watch.Seen();
  }
  std::map<std::string, int> counted;
  for (const std::string& fate : fates) ++counted[fate];
  std::ostringstream seen;
  for (const auto& [fate, count] : counted) seen << count << " x " << fate << "\n";
  EXPECT_EQ(seen.str(), std::to_string(kStarts - 1) +
                            " x ended: exit 0\n1 x runs the program, its window shown; Exit ends it with 0\n");
  EXPECT_LE(mostOpeners, 1u) << openersSeen;
}

// A later start that meets a program that is stopped (as one hung on the way out is) says
// that it does not answer. Should that program be killed while the later start waits for its
// answer (Force Quit, 1.5 s into the wait), the connection ends without an answer and the data
// folder is free: the later start runs the program.
TEST_F(AppHandOverTest, AStartBesideAStoppedProgramSaysSoOrRunsOnceItIsKilled) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  MakeOurs(File, "mine");
  const std::string mine = Hosts(File);
  const struct {
    const char* Name;
    bool Kill;
    std::string Expected;
  } cases[] = {
      {"stopped", false, "ended: exit 1" + DoesNotAnswer()},
      {"stopped, then killed while the later start waits", true,
       "runs the program, its window shown; Exit ends it with 0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TProcess first = StartToBeStoppedOn(x);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);
    ASSERT_EQ(::kill(first.Pid, SIGSTOP), 0);
    test::TProcess later = LaterStart(x, ++n);
    if (c.Kill) {
      ASSERT_TRUE(WaitFor([&] { return WaitsForAnAnswer(later.Pid); }, 20s)) << "the later start did not wait";
      std::this_thread::sleep_for(1500ms);
      ::kill(first.Pid, SIGKILL);
      EXPECT_EQ(first.WaitExit(10s), 128 + SIGKILL);
    }
    EXPECT_EQ(Fate(x, later, LaterErrors(n)), c.Expected);
    if (!c.Kill) {
      ::kill(first.Pid, SIGCONT);
      ::kill(first.Pid, SIGTERM);
      EXPECT_EQ(first.WaitExit(20s), 0);
    }
    EXPECT_EQ(Hosts(File), mine);
  }
}

}  // namespace
}  // namespace orv
