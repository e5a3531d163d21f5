#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "engine/AppInstance.Posix.h"
#include "engine/AppInstance.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TScopedEnv;
using test::TTempDir;
using Params = TAppInstanceParams;
using TClock = std::chrono::steady_clock;

constexpr const char* kId = "0123456789abcdef0123456789abcdef";

// Collects what a guard's handler receives, from the listener thread.
class TInbox {
public:
  TSecondInstanceEvent Handler() {
    return [this](const Params& p, const TSecondInstanceAnswerPtr& answer) {
      std::lock_guard<std::mutex> guard(FLock);
      FReceived.push_back(p);
      FChanged.notify_all();
      answer->Taken();
    };
  }
  // Waits until Count messages have come (at most five seconds); what has come by then.
  std::vector<Params> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(5), [&] { return FReceived.size() >= count; });
    return FReceived;
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<Params> FReceived;
};

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// A raw client connection to the guard's socket.
TFileDescriptor Connect(const std::string& path) {
  TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un a = AddressOf(path);
  if (connect(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return {};
  return s;
}

// A process that has ended and been collected: its id names no process.
pid_t FinishedProcessId() {
  pid_t pid = -1;
  char arg0[] = "/bin/true";
  char* argv[] = {arg0, nullptr};
  if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(AppInstanceTest, MessageIsOneLinePerParameter) {
  struct Case {
    Params In;
    const char* Bytes;
  } cases[] = {
      {{}, ""},
      {{"/opt/orvanta"}, "/opt/orvanta\n"},
      {{"/opt/orvanta", "two words", "", "Grüße 世界"}, "/opt/orvanta\ntwo words\n\nGrüße 世界\n"},
      {{""}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const std::vector<uint8_t> bytes = SerializeParams(c.In);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.Bytes);
    EXPECT_EQ(DeserializeParams(bytes), c.In);
  }
  // Received text need not end in a line feed.
  struct Text {
    const char* In;
    Params Out;
  } texts[] = {
      {"a", {"a"}}, {"a\nb", {"a", "b"}}, {"a\n\n", {"a", ""}}, {"\n\n", {"", ""}},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.In);
    const std::string_view s(t.In);
    EXPECT_EQ(DeserializeParams(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size())), t.Out);
  }
}

TEST(AppInstanceTest, FolderMustBePrivateToThisUser) {
  TTempDir root;
  const std::string own = root.Path().string() + "/.AppInstance-" + std::to_string(geteuid());
  TScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);

  // Created when missing, private.
  EXPECT_EQ(AppInstanceFolder(root.Path().string()), own);
  struct stat st {};
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Others can enter it: not used, and left alone.
  chmod(own.c_str(), 0755);
  EXPECT_EQ(AppInstanceFolder(root.Path().string()), "");
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  fs::remove(own);

  // A link planted at the name, even to a private folder.
  TTempDir elsewhere;
  fs::create_directory_symlink(elsewhere.Path(), own);
  EXPECT_EQ(AppInstanceFolder(root.Path().string()), "");
  fs::remove(own);

  if (geteuid() == 0) {
    // Made by someone else first.
    mkdir(own.c_str(), 0700);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(AppInstanceFolder(root.Path().string()), "");
    fs::remove(own);
  }
}

TEST(AppInstanceTest, RuntimeFolderIsUsedWhenItIsPrivate) {
  TTempDir root, runtime, open;
  chmod(open.Path().c_str(), 0755);
  const std::string fallback = root.Path().string() + "/.AppInstance-" + std::to_string(geteuid());
  const fs::path longOne = runtime.Path() / std::string(100, 'x');
  fs::create_directory(longOne);
  chmod(longOne.c_str(), 0700);
  struct Case {
    std::string Runtime;
    std::string Expected;
  } cases[] = {
      {runtime.Path().string(), runtime.Path().string()},
      {open.Path().string(), fallback},
      {"relative/dir", fallback},
      {(runtime.Path() / "missing").string(), fallback},
      // The socket's name would not fit a socket address.
      {longOne.string(), fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Runtime);
    TScopedEnv env("XDG_RUNTIME_DIR", c.Runtime.c_str());
    EXPECT_EQ(AppInstanceFolder(root.Path().string()), c.Expected);
  }
}

TEST(AppInstanceTest, PidFileIsWrittenWithoutFollowingLinks) {
  TTempDir dir;
  TPosixAppInstance guard(kId, dir.Path().string());
  EXPECT_EQ(guard.SocketPath(), dir.Path().string() + "/.AppInstance-" + kId + ".sock");
  EXPECT_EQ(guard.PidPath(), dir.Path().string() + "/.AppInstance-" + kId + ".pid");

  const fs::path victim = dir.Path() / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, guard.PidPath());
  EXPECT_EQ(guard.ReadPidFile(), 0) << "a link is not read";
  guard.WritePidFile();
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(guard.PidPath()));
  EXPECT_EQ(ReadFile(guard.PidPath()), std::to_string(getpid()) + "\n");
  EXPECT_EQ(guard.ReadPidFile(), getpid());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2)
      << "no temporary file is left";

  struct Case {
    const char* Text;  // nullptr: no file
    int32_t Pid;
  } cases[] = {
      {nullptr, 0}, {"123\n", 123}, {"123", 123}, {"77\r\n", 77}, {"12\n99\n", 12},
      {"", 0},      {"abc\n", 0},   {"4294967296\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text ? c.Text : "(no file)");
    guard.DeletePidFile();
    if (c.Text) std::ofstream(guard.PidPath()) << c.Text;
    EXPECT_EQ(guard.ReadPidFile(), c.Pid);
  }
}

TEST(AppInstanceTest, ProcessIsRunning) {
  EXPECT_TRUE(IsProcessRunning(getpid()));
  EXPECT_FALSE(IsProcessRunning(0));
  EXPECT_FALSE(IsProcessRunning(-1));
  EXPECT_FALSE(IsProcessRunning(FinishedProcessId()));

  // Ended but not yet collected by its parent.
  pid_t zombie = -1;
  char arg0[] = "/bin/true";
  char* argv[] = {arg0, nullptr};
  ASSERT_EQ(posix_spawn(&zombie, "/bin/true", nullptr, nullptr, argv, environ), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, zombie, &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(IsProcessRunning(zombie));
  waitpid(zombie, nullptr, 0);

  // A process of another user (we may not signal it) lives.
  if (geteuid() != 0) {
    EXPECT_TRUE(IsProcessRunning(1));
    return;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    _exit(IsProcessRunning(parent) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class AppInstanceGuardTest : public testing::Test {
protected:
  std::string Folder() const { return FDir.Path().string(); }
  bool FilesExist(const TPosixAppInstance& g) const {
    return fs::exists(g.SocketPath()) && fs::exists(g.PidPath());
  }
  TTempDir FDir;
};

TEST_F(AppInstanceGuardTest, SecondGuardHandsItsParametersToTheFirst) {
  TInbox inbox;
  auto first = std::make_unique<TPosixAppInstance>(kId, Folder());
  first->SetOnSecondInstance(inbox.Handler());
  ASSERT_TRUE(first->DoTryLock());
  EXPECT_TRUE(first->IsFirstInstance());
  EXPECT_TRUE(first->HasLock());
  EXPECT_TRUE(FilesExist(*first));

  TPosixAppInstance second(kId, Folder());
  EXPECT_FALSE(second.DoTryLock());
  EXPECT_FALSE(second.IsFirstInstance());
  const Params sent{"/opt/orvanta", "a b", "", "Grüße"};
  EXPECT_EQ(second.DoSendToFirstInstance(sent), THandOver::hoTaken);
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{sent});

  // Another identifier is another guard.
  TPosixAppInstance other("fedcba9876543210fedcba9876543210", Folder());
  EXPECT_TRUE(other.DoTryLock());

  const std::string socketPath = first->SocketPath();
  first.reset();
  EXPECT_FALSE(fs::exists(socketPath));
  EXPECT_TRUE(second.DoTryLock()) << "free again once the first has gone";
}

TEST_F(AppInstanceGuardTest, LiveSocketIsKeptWhateverThePidFileSays) {
  TPosixAppInstance first(kId, Folder());
  ASSERT_TRUE(first.DoTryLock());
  for (const std::string& text : {std::string("0\n"), std::to_string(FinishedProcessId()) + "\n"}) {
    SCOPED_TRACE(text);
    std::ofstream(first.PidPath()) << text;
    TPosixAppInstance second(kId, Folder());
    EXPECT_FALSE(second.DoTryLock());
    EXPECT_TRUE(fs::exists(first.SocketPath()));
  }
}

TEST_F(AppInstanceGuardTest, OrphanedFilesAreTakenOver) {
  TPosixAppInstance guard(kId, Folder());
  {
    // The socket file of a process that has gone: nothing listens on it any more.
    TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un a = AddressOf(guard.SocketPath());
    ASSERT_EQ(bind(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  }
  std::ofstream(guard.PidPath()) << FinishedProcessId() << "\n";
  ASSERT_TRUE(guard.DoTryLock());
  EXPECT_EQ(guard.ReadPidFile(), getpid());
}

TEST_F(AppInstanceGuardTest, PidGivenToAnotherProgramDoesNotKeepOrphanedFiles) {
  TPosixAppInstance guard(kId, Folder());
  {
    TFileDescriptor s(socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un a = AddressOf(guard.SocketPath());
    ASSERT_EQ(bind(s.Get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  }
  // The crashed owner's id now belongs to a live process of another program.
  pid_t other = -1;
  char arg0[] = "/bin/sleep", arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  ASSERT_EQ(posix_spawn(&other, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  std::ofstream(guard.PidPath()) << other << "\n";
  EXPECT_TRUE(guard.DoTryLock());
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

TEST_F(AppInstanceGuardTest, OnlyTheSameUserIsHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TInbox inbox;
  TPosixAppInstance first(kId, Folder());
  first.SetOnSecondInstance(inbox.Handler());
  ASSERT_TRUE(first.DoTryLock());
  // Open the way for the other user, as a careless folder would.
  chmod(Folder().c_str(), 0755);
  chmod(first.SocketPath().c_str(), 0777);

  const sockaddr_un a = AddressOf(first.SocketPath());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) _exit(3);
    // The listener may drop the connection before the write: that is its answer.
    const char message[] = "intruder\n";
    (void)send(s, message, sizeof message - 1, MSG_NOSIGNAL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user got no connection";

  // The listener takes connections in order: had it heard the intruder, that came first.
  TPosixAppInstance second(kId, Folder());
  ASSERT_EQ(second.DoSendToFirstInstance({"friend"}), THandOver::hoTaken);
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{{"friend"}});
}

TEST_F(AppInstanceGuardTest, MessageIsCutAtItsLimit) {
  TInbox inbox;
  TPosixAppInstance first(kId, Folder());
  first.SetOnSecondInstance(inbox.Handler());
  ASSERT_TRUE(first.DoTryLock());
  TPosixAppInstance second(kId, Folder());
  ASSERT_EQ(second.DoSendToFirstInstance({std::string(kMaxParamsMessage + 5000, 'a')}), THandOver::hoTaken);
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{{std::string(kMaxParamsMessage, 'a')}});
}

TEST_F(AppInstanceGuardTest, StalledClientHoldsUpNeitherListenerNorShutDown) {
  TInbox inbox;
  auto first = std::make_unique<TPosixAppInstance>(kId, Folder());
  first->SetOnSecondInstance(inbox.Handler());
  ASSERT_TRUE(first->DoTryLock());

  TFileDescriptor stalled = Connect(first->SocketPath());
  ASSERT_TRUE(stalled.Valid());
  TPosixAppInstance second(kId, Folder());
  ASSERT_EQ(second.DoSendToFirstInstance({"after the stall"}), THandOver::hoTaken);
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{{"after the stall"}});

  TFileDescriptor another = Connect(first->SocketPath());
  ASSERT_TRUE(another.Valid());
  const auto start = TClock::now();
  first.reset();
  EXPECT_LT(TClock::now() - start, std::chrono::milliseconds(500)) << "shut-down waited for the client";
}

TEST_F(AppInstanceGuardTest, FailingHandlerKeepsTheListenerGoing) {
  TInbox inbox;
  TPosixAppInstance first(kId, Folder());
  bool thrown = false;
  first.SetOnSecondInstance([&](const Params& p, const TSecondInstanceAnswerPtr& answer) {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("handler failed");
    }
    inbox.Handler()(p, answer);
  });
  ASSERT_TRUE(first.DoTryLock());
  TPosixAppInstance second(kId, Folder());
  // The command line the handler failed on was received but not taken, and the later start
  // hears so.
  ASSERT_EQ(second.DoSendToFirstInstance({"one"}), THandOver::hoDropped);
  ASSERT_EQ(second.DoSendToFirstInstance({"two"}), THandOver::hoTaken);
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{{"two"}});
}

// A later start hears at once that its command line came, and then whether the program
// acted on it: command lines that came while the program was starting (no handler yet) are
// acted on once the handler is set, the latest for all of them (the program keeps the
// connections of the newest kMaxJoinedAnswers, and closes the older ones), and one that comes
// once the handler is cleared (the program is ending) is not taken.
TEST_F(AppInstanceGuardTest, ALaterStartHearsWhetherItsCommandLineWasTaken) {
  TInbox inbox;
  TPosixAppInstance first(kId, Folder());
  ASSERT_TRUE(first.DoTryLock());
  const auto answer = [](const TFileDescriptor& s, int timeoutMs) -> std::string {
    pollfd p{s.Get(), POLLIN, 0};
    char said = 0;
    if (poll(&p, 1, timeoutMs) != 1) return "nothing";
    return read(s.Get(), &said, 1) == 1 ? std::string(1, said) : "closed";
  };
  // Later starts written by hand, to read each answer as it comes.
  std::vector<TFileDescriptor> early;
  for (size_t i = 0; i < kMaxJoinedAnswers + 2; ++i) {
    SCOPED_TRACE(i);
    early.push_back(Connect(first.SocketPath()));
    ASSERT_TRUE(early.back().Valid());
    const std::vector<uint8_t> message = SerializeParams({"early " + std::to_string(i)});
    ASSERT_EQ(write(early.back().Get(), message.data(), message.size()), static_cast<ssize_t>(message.size()));
    ASSERT_EQ(shutdown(early.back().Get(), SHUT_WR), 0);
    ASSERT_EQ(answer(early.back(), kAnswerWaitMs), std::string(1, kAnswerReceived));
  }
  EXPECT_EQ(answer(early.back(), 200), "nothing") << "answered before the program could act";
  first.SetOnSecondInstance(inbox.Handler());
  std::map<std::string, size_t> heard;
  for (const TFileDescriptor& s : early) ++heard[answer(s, kAnswerWaitMs)];
  EXPECT_EQ(heard, (std::map<std::string, size_t>{{std::string(1, kAnswerTaken), kMaxJoinedAnswers}, {"closed", 2}}));
  EXPECT_EQ(inbox.WaitFor(1), std::vector<Params>{{"early " + std::to_string(kMaxJoinedAnswers + 1)}});
  first.SetOnSecondInstance({});
  TPosixAppInstance second(kId, Folder());
  EXPECT_EQ(second.DoSendToFirstInstance({"late"}), THandOver::hoNotTaken);
}

TEST_F(AppInstanceGuardTest, WaitingGuardTakesOverAndNeverRemovesForeignFiles) {
  auto holder = std::make_unique<TPosixAppInstance>(kId, Folder());
  ASSERT_TRUE(holder->DoTryLock());

  {
    TPosixAppInstance gaveUp(kId, Folder());
    gaveUp.StartLockAcquireThread();
    // No instance at all until it holds the lock.
    EXPECT_FALSE(gaveUp.WaitForLockAcquired(200));
    EXPECT_FALSE(gaveUp.IsFirstInstance());
    EXPECT_FALSE(gaveUp.HasLock());
  }
  EXPECT_TRUE(FilesExist(*holder)) << "a guard that never held the lock removed the holder's files";

  TPosixAppInstance waiting(kId, Folder());
  waiting.StartLockAcquireThread();
  holder.reset();
  const auto deadline = TClock::now() + std::chrono::seconds(5);
  while (!waiting.HasLock() && TClock::now() < deadline) poll(nullptr, 0, 5);
  EXPECT_TRUE(waiting.HasLock());
  EXPECT_TRUE(waiting.IsFirstInstance());
  EXPECT_EQ(waiting.ReadPidFile(), getpid());
}

TEST(AppInstanceTest, WithoutAPrivateFolderTheProcessRunsUnguarded) {
  TPosixAppInstance guard(kId, "");
  EXPECT_TRUE(guard.DoTryLock());
  EXPECT_TRUE(guard.IsFirstInstance());
  EXPECT_FALSE(guard.HasLock());
  EXPECT_EQ(guard.DoSendToFirstInstance({"x"}), THandOver::hoNone);
  // A folder whose socket name cannot fit an address counts as none.
  TPosixAppInstance tooLong(kId, "/" + std::string(120, 'x'));
  EXPECT_EQ(tooLong.SocketPath(), "");
}

}  // namespace
}  // namespace orv
