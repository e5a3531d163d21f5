// The watch on how many programs have the database open, against processes that hold a file
// as the program and its forks do: a fork is the program it was forked from, however short
// its life and whatever it becomes; a process that opens the file itself is a program.
#include "tests/app/DatabaseWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// What a process of the test's runs with the file's path, until it is killed. It is a fork of
// this threaded process, so it makes only calls that are safe there (no allocation, no lock).
using THolder = void (*)(const char* path);

// Forks of the process that end at once, as the bus library's fork does where it finds no
// program to start a bus with: eight at a time, the last 0.7 ms after the first, so that some
// end while the watch looks at them.
[[noreturn]] void ForksEndingAtOnce(const char* path) {
  ::open(path, O_RDONLY);
  for (;;) {
    pid_t children[8];
    for (int i = 0; i < 8; ++i)
      if ((children[i] = ::fork()) == 0) {
        ::usleep(static_cast<useconds_t>(100 * i));
        ::_exit(0);
      }
    for (const pid_t child : children)
      if (child > 0) ::waitpid(child, nullptr, 0);
  }
}

// Forks that fork again and end: the second forks hold their copies a while after their
// parents ended, as children of another process (the test's: it takes in orphans).
[[noreturn]] void ForksOutlivingTheirParents(const char* path) {
  ::open(path, O_RDONLY);
  for (;;) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::fork() == 0) ::usleep(20000);
      ::_exit(0);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::usleep(2000);
  }
}

// A fork that runs another program, a copy of the descriptor open across the exec.
[[noreturn]] void AForkRunningAnotherProgram(const char* path) {
  ::open(path, O_RDONLY);
  if (::fork() == 0) ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
  for (;;) ::pause();
}

[[noreturn]] void AnOpen(const char* path) {
  ::open(path, O_RDONLY);
  for (;;) ::pause();
}

// Starts that each open the file a moment, as one that finds it locked by another program
// does: a process of its own each, holding it 1 ms.
[[noreturn]] void StartsOpeningItAMoment(const char* path) {
  for (;;) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::open(path, O_RDONLY);
      ::usleep(1000);
      ::_exit(0);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::usleep(10000);
  }
}

// A fork that closes its copy and opens the file itself: its parent's child, but a program of
// its own.
[[noreturn]] void AForkOpeningTheFileItself(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (::fork() == 0) {
    ::close(fd);
    AnOpen(path);
  }
  for (;;) ::pause();
}

class DatabaseWatchTest : public ::testing::Test {
protected:
  // The test's process takes in the orphans of its holders, and collects them.
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    EndHolders();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  // Ends every holder and every process it started, and collects them.
  void EndHolders() {
    for (pid_t group : FGroups) {
      ::kill(-group, SIGKILL);
      while (::waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
      }
    }
    FGroups.clear();
  }
  // Starts a holder in a process group of its own.
  void Start(THolder holder) {
    const std::string path = File.string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      holder(path.c_str());
      ::_exit(1);
    }
    ::setpgid(pid, pid);
    FGroups.push_back(pid);
  }

  test::TTempDir Dir;
  std::filesystem::path File = [&] {
    const std::filesystem::path file = Dir.Path() / "Orvanta.db";
    std::ofstream(file) << "data";
    return file;
  }();
  std::vector<pid_t> FGroups;
};

// Each row runs its holders for 3 s: long enough for a watch that takes a fork for a second
// program to see one in nearly every run (forks are made thousands of times a second).
TEST_F(DatabaseWatchTest, CountsOpensNotProcesses) {
  const struct {
    const char* Name;
    std::vector<THolder> Holders;
    size_t Programs;
  } rows[] = {
      {"a process whose forks end at once", {ForksEndingAtOnce}, 1},
      {"a process whose forks' forks outlive their parents", {ForksOutlivingTheirParents}, 1},
      {"a process whose fork runs another program, holding a copy", {AForkRunningAnotherProgram}, 1},
      {"two processes that each open the file", {AnOpen, AnOpen}, 2},
      {"a process whose fork opens the file itself", {AForkOpeningTheFileItself}, 2},
      {"two processes whose forks end at once", {ForksEndingAtOnce, ForksEndingAtOnce}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    test::TDatabaseWatch watch({std::filesystem::canonical(File).string()});
    for (THolder holder : row.Holders) Start(holder);
    std::this_thread::sleep_for(3s);
    watch.Stop();
    EXPECT_EQ(watch.MostAtOnce(), row.Programs) << watch.Seen();
    EndHolders();
  }
}

// The test's own process and its forks are no program: a test that reads the database while
// it starts the program does not count.
TEST_F(DatabaseWatchTest, TheTestsOwnForksAreNoProgram) {
  test::TDatabaseWatch watch({std::filesystem::canonical(File).string()});
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
  }
  ::close(fd);
  watch.Stop();
  EXPECT_EQ(watch.MostAtOnce(), 0u) << watch.Seen();
}

// With heldFor, a program counts once it has held the file that long: its forks coming and
// going do not start its time anew, and starts that open it a moment never count.
TEST_F(DatabaseWatchTest, AProgramCountsOnceItHasHeldTheFileThatLong) {
  test::TDatabaseWatch watch({std::filesystem::canonical(File).string()}, 300ms);
  Start(ForksEndingAtOnce);
  Start(StartsOpeningItAMoment);
  std::this_thread::sleep_for(2s);
  watch.Stop();
  EXPECT_EQ(watch.MostAtOnce(), 1u) << watch.Seen();
}

}  // namespace
}  // namespace orv
