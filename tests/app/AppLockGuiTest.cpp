// One program per data folder, as the user meets it: the real program on an X server with a
// window manager, a private HOME, started beside a program that runs, whatever was done to
// the lock file, and when it cannot make sure of the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "engine/AppInstance.h"
#include "engine/Core.Storage.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class AppLockTest : public ::testing::Test {
protected:
  void SetUp() override { ::chmod(Runtime.Path().c_str(), 0700); }

  test::TTempDir Home;
  test::TTempDir Runtime;
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
  std::filesystem::path Errors = Runtime.Path() / "stderr.txt";
};

// A lock file that cannot be used, or a lock another process holds without answering, ends
// the start with a message box that says so (and on standard error), exit code 1, and no
// database opened or made.
TEST_F(AppLockTest, AStartThatCannotHaveTheDataFolderIsToldAndOpensNoDatabase) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TFileDescriptor holder;
  const struct {
    const char* Name;
    std::function<void(const std::filesystem::path& lock)> Make;
    std::function<std::string(const std::filesystem::path& folder)> Message;
  } cases[] = {
      {"a folder at the lock file's name", [](const auto& lock) { std::filesystem::create_directory(lock); },
       [](const auto& folder) {
         return "Orvanta cannot use the lock file \"" + (folder / "Orvanta.lock").string() + "\": it is a folder";
       }},
      {"the lock held by a process that listens on no socket",
       [&](const auto& lock) {
         holder.Reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
       },
       [](const auto& folder) {
         return "Orvanta cannot start: the data folder \"" + folder.string() + "\" is in use by another process";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    c.Make(Folder / "Orvanta.lock");
    test::TProcess app =
        test::Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                     "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                    Errors);
    EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
    EXPECT_EQ(app.WaitExit(10s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find("Orvanta: " + c.Message(std::filesystem::canonical(Folder)) + "\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(Folder / "Orvanta.db")) << "the refused start made a database";
    holder.Reset();
  }
}

// The inode of the socket the program that runs on the data folder listens on, in the
// runtime folder given; 0 without one. Another program that took the socket's path would
// have bound a new one there.
ino_t SocketIn(const std::filesystem::path& runtime) {
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    struct stat st {};
    if (entry.path().extension() == ".sock" && ::lstat(entry.path().c_str(), &st) == 0) return st.st_ino;
  }
  return 0;
}

// A process of the test that plays the program in the middle of Import Configuration: it
// holds the data folder as the program does and has replaced the database by newFile, and
// takes the import into use (commits) and ends when told.
class TImportingProgram {
public:
  // The test's HOME is the program's; runtime is its runtime folder.
  TImportingProgram(const std::filesystem::path& newFile, const std::filesystem::path& runtime) {
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    if (FPid == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      char step = 'x';
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      try {
        InitAppInstance({"orvanta"});
        if (GAppInstance->IsFirstInstance()) {
          TSQLiteLockGuard lock(DB());
          DB().BeginRestore(newFile.string());
          step = 'b';
        }
      } catch (...) {
      }
      [[maybe_unused]] ssize_t n = ::write(toParent[1], &step, 1);
      if (step != 'b' || ::read(toChild[0], &step, 1) != 1) std::_Exit(1);
      try {
        TSQLiteLockGuard lock(DB());
        DB().CommitRestore();
      } catch (...) {
        std::_Exit(2);
      }
      FreeDB();
      DoneAppInstance();
      std::_Exit(0);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    FToChild.Reset(toChild[1]);
    TFileDescriptor fromChild(toParent[0]);
    char step = 0;
    FBegun = ::read(fromChild.Get(), &step, 1) == 1 && step == 'b';
  }
  ~TImportingProgram() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  [[nodiscard]] bool Begun() const { return FBegun; }
  [[nodiscard]] pid_t Pid() const { return FPid; }
  // Commits the import and ends; its exit code.
  int CommitAndEnd() {
    const char go = 'c';
    if (::write(FToChild.Get(), &go, 1) != 1) return -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  pid_t FPid = -1;
  TFileDescriptor FToChild;
  bool FBegun = false;
};

class AppOneProgramTest : public test::TAppDataTest {
protected:
  // A runtime folder of another session.
  std::filesystem::path OtherRuntime() const {
    std::filesystem::path other = Home.Path() / "other-run";
    std::filesystem::create_directories(other);
    ::chmod(other.c_str(), 0700);
    return other;
  }
  // A refused start: a message box, exit code 1, and on standard error the message, made of
  // the data folder's real path between before and after.
  void ExpectRefused(const test::TXvfb& x, test::TProcess& start, const std::string& before, const std::string& after) {
    EXPECT_TRUE(test::AnswerMessageBox(x, start.Pid)) << "no message box";
    EXPECT_EQ(start.WaitExit(20s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find(before + std::filesystem::canonical(Folder).string() + after), std::string::npos) << text;
  }
  // The refusal a start from a runtime folder that reaches no program shows: the folder named
  // as in use.
  void ExpectToldInUse(const test::TXvfb& x, test::TProcess& start) {
    ExpectRefused(x, start, "Orvanta cannot start: the data folder \"", "\" is in use by another process");
  }
};

// One program per data folder, whatever happens to its lock file and however the second one
// is started: at no moment do two processes have the database open, a later start hands its
// command line to the program that runs (or, from a session whose runtime folder reaches
// none, says that the folder is in use), the socket of a running program stays, and neither
// an import nor a host is lost.
TEST_F(AppOneProgramTest, AtMostOneProgramHasTheDatabaseOpenWhateverTheStart) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const std::filesystem::path seed = Home.Path() / "seed.db", newFile = Home.Path() / "new.db";
  MakeOurs(seed, "mine");
  MakeOurs(newFile, "new");
  const std::string mine = Hosts(seed), imported = Hosts(newFile);
  const auto watch = [&] {
    return std::make_unique<test::TDatabaseWatch>(
        std::vector<std::string>{(std::filesystem::canonical(Folder) / "Orvanta.db").string()});
  };
  const auto up = [&](test::TProcess& p) {
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(p.Pid)) << test::ReadFile(Errors);
  };
  // The program that runs on the folder, started and up.
  const auto running = [&](const std::vector<std::string>& launcher = {}) {
    test::TProcess p = StartOn(x, launcher);
    up(p);
    return p;
  };
  // It still runs, and ends as Exit ends it.
  const auto ranOn = [&](test::TProcess& p) {
    EXPECT_TRUE(Runs(p)) << "the program that ran ended";
    EXPECT_EQ(Terminate(p), 0);
  };
  const struct {
    const char* Name;
    // Runs the starts; the hosts the database holds afterwards.
    std::function<std::string(std::unique_ptr<test::TDatabaseWatch>&)> Run;
  } cases[] = {
      {"the lock file deleted, then a start from the same session",
       [&](auto& w) {
         w = watch();
         test::TProcess first = running();
         const ino_t socket = SocketIn(Runtime.Path());
         EXPECT_NE(socket, 0u) << "the program listens on no socket";
         std::filesystem::remove(Folder / "Orvanta.lock");
         test::TProcess later = StartOn(x);
         EXPECT_EQ(later.WaitExit(20s), 0) << "the later start runs beside the first";
         EXPECT_EQ(SocketIn(Runtime.Path()), socket) << "the running program's socket was removed";
         test::TProcess again = StartOn(x);
         EXPECT_EQ(again.WaitExit(20s), 0) << "the running program is no longer reached";
         ranOn(first);
         return mine;
       }},
      {"the lock file deleted, then a start from another session",
       [&](auto& w) {
         w = watch();
         test::TProcess first = running();
         const ino_t socket = SocketIn(Runtime.Path());
         EXPECT_NE(socket, 0u) << "the program listens on no socket";
         std::filesystem::remove(Folder / "Orvanta.lock");
         test::TProcess later = test::Spawn(Environment(x.Display, OtherRuntime()), Errors);
         ExpectToldInUse(x, later);
         EXPECT_EQ(SocketIn(Runtime.Path()), socket);
         ranOn(first);
         return mine;
       }},
      {"a program started while the folder refused writes, then a start from another session",
       [&](auto& w) {
         const std::filesystem::path other = OtherRuntime();
         const std::vector<std::string> launcher = AsAUserBoundByModes({other});
         ::chmod(Folder.c_str(), 0500);
         w = watch();
         test::TProcess first = running(launcher);
         EXPECT_FALSE(std::filesystem::exists(Folder / "Orvanta.lock"));
         const ino_t socket = SocketIn(Runtime.Path());
         EXPECT_NE(socket, 0u) << "the program listens on no socket";
         ::chmod(Folder.c_str(), 0700);
         test::TProcess later = test::Spawn(Environment(x.Display, other), Errors, launcher);
         ExpectToldInUse(x, later);
         EXPECT_EQ(SocketIn(Runtime.Path()), socket);
         test::TProcess same = StartOn(x, launcher);
         EXPECT_EQ(same.WaitExit(20s), 0) << "the running program is no longer reached";
         ranOn(first);
         return mine;
       }},
      {"the lock file deleted in a folder that cannot be listed, then a start from another session",
       [&](auto& w) {
         const std::filesystem::path other = OtherRuntime();
         const std::vector<std::string> launcher = AsAUserBoundByModes({other});
         w = watch();
         test::TProcess first = running(launcher);
         const ino_t socket = SocketIn(Runtime.Path());
         EXPECT_NE(socket, 0u) << "the program listens on no socket";
         // Files can be made and removed in it; it cannot be opened for reading.
         ::chmod(Folder.c_str(), 0300);
         std::filesystem::remove(Folder / "Orvanta.lock");
         test::TProcess later = test::Spawn(Environment(x.Display, other), Errors, launcher);
         ExpectRefused(x, later, "Orvanta cannot read the folder \"", "\" that holds its database: Permission denied");
         EXPECT_EQ(SocketIn(Runtime.Path()), socket);
         ::chmod(Folder.c_str(), 0700);
         ranOn(first);
         return mine;
       }},
      {"\"-restart\" beside a program that runs on",
       [&](auto& w) {
         w = watch();
         test::TProcess first = running();
         test::TProcess restarted = test::Spawn(Environment(x.Display), Errors, {}, {"-restart"});
         // It waits for the program it replaces, which does not end: it is a later start.
         EXPECT_EQ(restarted.WaitExit(30s), 0);
         ranOn(first);
         return mine;
       }},
      {"\"-restart\" while the program that runs is in the middle of an import",
       [&](auto& w) {
         // Between the rename that put the imported file in place and the commit.
         TImportingProgram importing(newFile, Runtime.Path());
         EXPECT_TRUE(importing.Begun());
         w = watch();
         test::TProcess restarted = test::Spawn(Environment(x.Display), Errors, {}, {"-restart"});
         std::this_thread::sleep_for(1500ms);
         EXPECT_TRUE(Runs(restarted));
         EXPECT_EQ(importing.CommitAndEnd(), 0) << "the import was undone under it";
         up(restarted);
         EXPECT_TRUE(test::WaitUntilOldHistoryIsPurged(File));
         EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
         EXPECT_EQ(Terminate(restarted), 0);
         return imported;
       }},
      {"a restart whose old program ends a moment later, and a plain start right after it ended",
       [&](auto& w) {
         w = watch();
         test::TProcess old = running();
         // The restart starts the new process, and the old one ends without its shut-down
         // (here a second later, on a busy machine say).
         test::TProcess restarted = test::Spawn(Environment(x.Display), Errors, {}, {"-restart"});
         std::this_thread::sleep_for(1s);
         ::kill(old.Pid, SIGKILL);
         EXPECT_EQ(old.WaitExit(5s), 128 + SIGKILL);
         test::TProcess plain = StartOn(x);
         // One of the two runs; the other hands its command line over and ends.
         std::optional<int> ended;
         for (auto until = std::chrono::steady_clock::now() + 30s;
              !ended && std::chrono::steady_clock::now() < until;) {
           for (test::TProcess* p : {&restarted, &plain}) {
             int status = 0;
             if (!ended && ::waitpid(p->Pid, &status, WNOHANG) == p->Pid) {
               ended = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
               p->Pid = -1;
             }
           }
           std::this_thread::sleep_for(20ms);
         }
         EXPECT_EQ(ended, 0) << "neither start ended";
         test::TProcess& runner = restarted.Pid > 0 ? restarted : plain;
         up(runner);
         EXPECT_EQ(Terminate(runner), 0);
         return mine;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Back to this user, after a case that ran the program as another.
    if (::geteuid() == 0)
      (void)test::RunCommand("chown -R 0:0 '" + Home.Path().string() + "' '" + Runtime.Path().string() + "'");
    ::chmod(Folder.c_str(), 0700);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    std::filesystem::copy_file(seed, File);
    std::unique_ptr<test::TDatabaseWatch> w;
    const std::string expected = c.Run(w);
    ASSERT_TRUE(w);
    w->Stop();
    EXPECT_LE(w->MostAtOnce(), 1u) << "at one moment:\n" << w->Seen();
    ::chmod(Folder.c_str(), 0700);
    EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Hosts(File), expected);
  }
}

// A lock file the user may open neither for writing nor for reading (root's, left by a start
// with sudo, or of mode 000) locks nothing for this user: it is met as one that cannot be
// made, and the folder's own lock guards. The program runs on the database; a later start
// from the same session is handed over, one from another session is told the folder is in
// use; at no moment do two programs have the database open.
TEST_F(AppOneProgramTest, ALockFileTheUserMayNotOpenIsMetAsOneThatCannotBeMade) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const std::filesystem::path seed = Home.Path() / "seed.db";
  MakeOurs(seed, "mine");
  for (const TUnopenable& c : UnopenableKinds()) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    std::filesystem::copy_file(seed, File);
    const std::filesystem::path other = OtherRuntime();
    const std::vector<std::string> launcher = AsAUserBoundByModes({other});
    const std::filesystem::path lock = Folder / "Orvanta.lock";
    std::ofstream(lock) << "";
    MakeUnopenable(lock, c);
    test::TDatabaseWatch watch({(std::filesystem::canonical(Folder) / "Orvanta.db").string()});
    test::TProcess first = StartOn(x, launcher);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);
    test::TProcess later = StartOn(x, launcher);
    EXPECT_EQ(later.WaitExit(20s), 0) << "the later start was not handed over";
    test::TProcess elsewhere = test::Spawn(Environment(x.Display, other), Errors, launcher);
    ExpectToldInUse(x, elsewhere);
    EXPECT_TRUE(Runs(first)) << "the program that ran ended";
    EXPECT_EQ(Terminate(first), 0);
    watch.Stop();
    EXPECT_LE(watch.MostAtOnce(), 1u) << "at one moment:\n" << watch.Seen();
    EXPECT_EQ(Hosts(File), Hosts(seed));
  }
}

// A later start that reaches a program that runs on the data folder but does not answer
// (stopped, as a program hung on the way out is; or with its socket's queue held full by
// another process) says so and ends, instead of ending without a window or a word. Once the
// program answers again, a later start is handed over.
TEST_F(AppOneProgramTest, AStartThatReachesAProgramThatDoesNotAnswerSaysSo) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const std::filesystem::path seed = Home.Path() / "seed.db";
  MakeOurs(seed, "mine");
  std::filesystem::copy_file(seed, File);
  test::TProcess first = StartToBeStoppedOn(x);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);
  std::filesystem::path socket;
  for (const auto& entry : std::filesystem::directory_iterator(Runtime.Path()))
    if (entry.path().extension() == ".sock") socket = entry.path();
  ASSERT_FALSE(socket.empty()) << "the program listens on no socket";
  for (const bool queueFull : {false, true}) {
    SCOPED_TRACE(queueFull ? "its queue held full by another process" : "the program stopped");
    ASSERT_EQ(::kill(first.Pid, SIGSTOP), 0);
    std::vector<TFileDescriptor> held;
    while (queueFull) {
      TFileDescriptor s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
      if (::connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ASSERT_EQ(errno, EAGAIN) << "the queue did not fill";
        break;
      }
      held.push_back(std::move(s));
    }
    test::TProcess later = StartOn(x);
    ExpectRefused(x, later, "Orvanta is already running on the data folder \"", "\" but does not answer");
    // Otherwise the later start met a folder no program held, and what follows says nothing.
    ASSERT_EQ(HowItEnded(first), "") << "the stopped program ended";
    held.clear();
    ASSERT_EQ(::kill(first.Pid, SIGCONT), 0);
    test::TProcess again = StartOn(x);
    EXPECT_EQ(again.WaitExit(20s), 0) << "the program that answers again is not reached";
  }
  EXPECT_TRUE(Runs(first)) << "the program that ran ended";
  EXPECT_EQ(Terminate(first), 0);
}

// The data folder's file system full (no inode and no block left) once the lock file is gone:
// none can be made, and the folder's own lock guards alone, as in a folder that refuses
// writes. The program starts on the database as it stands.
TEST_F(AppOneProgramTest, AProgramStartsInAFullDataFolderWithoutItsLockFile) {
  const std::filesystem::path seed = Home.Path() / "seed.db";
  MakeOurs(seed, "mine");
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64,mode=0700") != 0)
          throw test::EMountStep{"mount tmpfs"};
      },
      [&] {
        std::string text;
        std::filesystem::copy_file(seed, File);
        // Every block, then every inode.
        const std::string block(4096, 'x');
        TFileDescriptor blocks(::open((Folder / "blocks").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        while (::write(blocks.Get(), block.data(), block.size()) > 0) {
        }
        const int blocksError = errno;
        blocks.Reset();
        int inodesError = 0;
        for (int i = 0; inodesError == 0; ++i) {
          const int fd =
              ::open((Folder / ("inode-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
          if (fd < 0) inodesError = errno;
          ::close(fd);
        }
        text += std::string("full: ") + std::strerror(blocksError) + ", " + std::strerror(inodesError) + "\n";
        test::TProcess app = StartOffscreen();
        if (!test::WaitUntilItCatchesTerm(app.Pid)) text += "the program did not start: " + test::ReadFile(Errors);
        text += "exit: " + std::to_string(Terminate(app)) + "\n";
        text += "lock file: " + std::to_string(std::filesystem::exists(Folder / "Orvanta.lock")) + "\n";
        text += "hosts: " + Hosts(File) + "\n";
        return text;
      });
  EXPECT_EQ(seen, "full: No space left on device, No space left on device\nexit: 0\nlock file: 0\nhosts: " +
                      Hosts(seed) + "\n");
}

}  // namespace
}  // namespace orv
