// The single-instance guard between real processes: the probe program is started as the
// first instance, as later starts, killed, restarted and copied, with runtime and data
// folders of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "base/Base.Strings.h"
#include "engine/AppInstance.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TScopedEnv;
using test::TTempDir;
using TClock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

int64_t MsSince(TClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t).count();
}

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

// The MD5 of Text by coreutils' md5sum, an implementation independent of ours.
std::string Md5Sum(const std::string& text) {
  const std::string cmd = "printf '%s' '" + text + "' | md5sum";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char digest[33] = {};
  const size_t n = fread(digest, 1, 32, p);
  pclose(p);
  return std::string(digest, n);
}

// Reaps Pid, waiting at most TimeoutMs; its exit code, or nullopt when it is still running.
std::optional<int> WaitExit(pid_t pid, int timeoutMs) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (TClock::now() > deadline) return std::nullopt;
    poll(nullptr, 0, 5);  // bounded polling for a process that is not ours to select on
  }
}

// A probe process with its standard input and output on pipes. Going out of scope ends
// it: first by closing its input (a clean shut-down), then by force.
class TProbe {
public:
  explicit TProbe(const Args& args, const std::string& program = orv::build::TargetFile("orvanta_appinstance_probe")) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    FInput.Reset(in[1]);
    FOutput.Reset(out[0]);
    TFileDescriptor childIn(in[0]), childOut(out[1]);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, childIn.Get(), 0);
    posix_spawn_file_actions_adddup2(&files, childOut.Get(), 1);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    FStarted = TClock::now();
    const int err = posix_spawn(&FPid, program.c_str(), &files, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (err != 0) throw std::runtime_error("posix_spawn failed");
  }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;
  ~TProbe() {
    if (FPid <= 0) return;
    FInput.Reset();
    if (!WaitExit(FPid, 5000)) {
      kill(FPid, SIGKILL);
      (void)WaitExit(FPid, 5000);
    }
  }

  [[nodiscard]] pid_t Pid() const { return FPid; }
  [[nodiscard]] TClock::time_point Started() const { return FStarted; }

  void Send(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(FInput.Get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The next line of output; nullopt when none comes within TimeoutMs or the output ends.
  std::optional<std::string> ReadLine(int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t eol = FPending.find('\n');
      if (eol != std::string::npos) {
        std::string line = FPending.substr(0, eol);
        FPending.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      pollfd p{FOutput.Get(), POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = read(FOutput.Get(), buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      FPending.append(buffer, static_cast<size_t>(n));
    }
  }

  // Reads lines until one starts with Prefix; the whole line, or nullopt.
  std::optional<std::string> WaitFor(const std::string& prefix, int timeoutMs = 5000) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      if (left <= 0) return std::nullopt;
      std::optional<std::string> line = ReadLine(static_cast<int>(left));
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
    }
  }

  // The arguments of the next "received" report.
  std::optional<Args> Received(int timeoutMs = 5000) {
    const std::optional<std::string> head = WaitFor("received ", timeoutMs);
    if (!head) return std::nullopt;
    Args args;
    for (int n = std::stoi(head->substr(9)); n > 0; --n) {
      const std::optional<std::string> line = ReadLine(timeoutMs);
      if (!line || line->rfind("arg ", 0) != 0) return std::nullopt;
      args.push_back(FromHex(line->substr(4)));
    }
    return args;
  }

  // Waits for the process to end; its exit code, or nullopt when it still runs.
  std::optional<int> Exit(int timeoutMs) {
    std::optional<int> code = WaitExit(FPid, timeoutMs);
    if (code) FPid = -1;
    return code;
  }

  void Quit() {
    Send("quit");
    EXPECT_EQ(Exit(5000), 0);
  }

  void Kill() {
    kill(FPid, SIGKILL);
    EXPECT_EQ(Exit(5000), -1);
  }

private:
  pid_t FPid = -1;
  TClock::time_point FStarted;
  TFileDescriptor FInput, FOutput;
  std::string FPending;
};

// Every test has its own runtime and data folders, so the probes never meet those of other
// tests.
class AppInstanceProcessTest : public testing::Test {
protected:
  AppInstanceProcessTest()
      : FRuntime("XDG_RUNTIME_DIR", FRuntimeDir.Path().c_str()), FData("XDG_DATA_HOME", FDataHome.Path().c_str()) {}

  // The program's data folder under XDG_DATA_HOME, as the probes' guard finds it.
  fs::path DataFolder() const { return FDataHome.Path() / "Tarvessa" / "Orvanta"; }
  // The lock file's lines: the holder's process id and its socket's path.
  std::vector<std::string> LockFileLines() const {
    return SplitString(Trim(ReadFile(DataFolder() / "Orvanta.lock")), '\n');
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(FRuntimeDir.Path())) names.insert(e.path().filename());
    return names;
  }
  // Starts the probe as a user whom file modes bind: as root (whom no mode stops) the test's
  // folders are given to nobody (uid 65534) and the probe runs as that user through setpriv.
  void StartBound(std::optional<TProbe>& probe, const Args& args) const {
    if (geteuid() != 0) {
      probe.emplace(args);
      return;
    }
    const std::string chown =
        "chown -R 65534:65534 '" + FRuntimeDir.Path().string() + "' '" + FDataHome.Path().string() + "'";
    ASSERT_EQ(std::system(chown.c_str()), 0);
    Args wrapped{"--reuid=65534", "--regid=65534", "--clear-groups",
                 orv::build::TargetFile("orvanta_appinstance_probe")};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    probe.emplace(wrapped, "/usr/bin/setpriv");
  }
  int PidInFile() const {
    for (const auto& e : fs::directory_iterator(FRuntimeDir.Path()))
      if (e.path().extension() == ".pid") return StrToIntDef(Trim(ReadFile(e.path())), 0);
    return 0;
  }

  TTempDir FRuntimeDir;
  TScopedEnv FRuntime;
  TTempDir FDataHome;
  TScopedEnv FData;
};

TEST_F(AppInstanceProcessTest, SecondStartHandsOverItsArgumentsAndEnds) {
  TProbe first({"-first"});
  ASSERT_TRUE(first.WaitFor("owner"));
  // Named after the MD5 of the data folder's real path; the lock file there names the owner
  // and its socket.
  const std::string id = Md5Sum(RealPath(DataFolder()));
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(Files(), (std::set<std::string>{".AppInstance-" + id + ".pid", ".AppInstance-" + id + ".sock"}));
  EXPECT_EQ(PidInFile(), first.Pid());
  EXPECT_EQ(LockFileLines(),
            (std::vector<std::string>{std::to_string(first.Pid()),
                                      (FRuntimeDir.Path() / (".AppInstance-" + id + ".sock")).string()}));

  const Args sent{"hello world", "Grüße, 世界", "", "-x", "tab\there", "quote\"'$HOME"};
  TProbe second(sent);
  const std::optional<int> code = second.Exit(5000);
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - second.Started()).count();
  EXPECT_EQ(code, 0);
  EXPECT_LT(ms, 1000) << "a second start ends at once";
  EXPECT_TRUE(second.WaitFor("second", 1000));

  Args expected{RealPath(orv::build::TargetFile("orvanta_appinstance_probe"))};
  expected.insert(expected.end(), sent.begin(), sent.end());
  EXPECT_EQ(first.Received(), expected);

  // Quitting the first instance removes its files.
  first.Quit();
  EXPECT_TRUE(Files().empty());
}

TEST_F(AppInstanceProcessTest, CrashedFirstInstanceIsReplacedByTheNextStart) {
  TProbe crashed({});
  ASSERT_TRUE(crashed.WaitFor("owner"));
  crashed.Kill();
  EXPECT_EQ(Files().size(), 2u) << "kill -9 leaves the socket and pid files behind";

  TProbe next({});
  ASSERT_TRUE(next.WaitFor("first"));
  ASSERT_TRUE(next.WaitFor("owner"));
  EXPECT_EQ(PidInFile(), next.Pid());

  TProbe later({"after the crash"});
  EXPECT_EQ(later.Exit(5000), 0);
  const std::optional<Args> got = next.Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back(), "after the crash");
  next.Quit();
  EXPECT_TRUE(Files().empty());
}

TEST_F(AppInstanceProcessTest, RestartedProcessTakesOverWhenTheOldOneEnds) {
  TProbe old({});
  ASSERT_TRUE(old.WaitFor("owner"));

  // It waits for the old process: no instance until then, so that it opens nothing.
  TProbe restarted({"-restart"});
  EXPECT_FALSE(restarted.WaitFor("first", 500)) << "it counts as first while the old process holds the folder";
  EXPECT_EQ(PidInFile(), old.Pid());

  // The old process ends without its shut-down, as a restart does.
  old.Kill();
  const auto ended = TClock::now();
  ASSERT_TRUE(restarted.WaitFor("first", 5000));
  ASSERT_TRUE(restarted.WaitFor("owner", 5000));
  const int64_t ms = MsSince(ended);
  EXPECT_LT(ms, 500) << "retries run every 50 ms";
  RecordProperty("TakeOverMs", static_cast<int>(ms));
  EXPECT_EQ(PidInFile(), restarted.Pid());

  TProbe later({"to the new one"});
  EXPECT_EQ(later.Exit(5000), 0);
  const std::optional<Args> got = restarted.Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back(), "to the new one");
  restarted.Quit();
  EXPECT_TRUE(Files().empty());
}

// "-restart" beside a program that does not end (started by hand, say) waits a while for it,
// then is a later start like any other: it hands its command line over and ends.
TEST_F(AppInstanceProcessTest, RestartBesideAProgramThatRunsOnIsALaterStart) {
  TProbe running({});
  ASSERT_TRUE(running.WaitFor("owner"));
  TProbe restarted({"-restart", "-x"});
  EXPECT_EQ(restarted.WaitFor("second", 15000), "second");
  EXPECT_EQ(restarted.Exit(5000), 0);
  const std::optional<Args> got = running.Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back(), "-x");
  EXPECT_GE(MsSince(restarted.Started()), 4000) << "it did not wait for the old process to end";
  running.Quit();
}

// One program per data folder, whichever copy of it runs: a copy at another path on the same
// data folder hands its command line over and ends; on a data folder of its own it runs
// beside the first and gets its own later starts.
TEST_F(AppInstanceProcessTest, CopiesAtTwoPathsShareOneInstancePerDataFolder) {
  TTempDir copyDir;
  const fs::path copy = copyDir.Path() / "AppInstanceProbe";
  fs::copy_file(orv::build::TargetFile("orvanta_appinstance_probe"), copy);
  fs::permissions(copy, fs::perms::owner_all);

  TProbe original({});
  ASSERT_TRUE(original.WaitFor("owner"));
  TProbe sameData({"from the copy"}, copy.string());
  EXPECT_EQ(sameData.Exit(5000), 0);
  EXPECT_TRUE(sameData.WaitFor("second", 1000));
  EXPECT_EQ(original.Received(), (Args{copy.string(), "from the copy"}));

  TTempDir otherData;
  TScopedEnv otherEnv("XDG_DATA_HOME", otherData.Path().c_str());
  TProbe other({}, copy.string());
  ASSERT_TRUE(other.WaitFor("owner"));
  EXPECT_EQ(Files().size(), 4u);
  // A later start of the copy on that folder goes to the copy.
  TProbe later({"for the copy"}, copy.string());
  EXPECT_EQ(later.Exit(5000), 0);
  const std::optional<Args> got = other.Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Args{copy.string(), "for the copy"}));

  original.Quit();
  other.Quit();
  EXPECT_TRUE(Files().empty());
}

// A start whose runtime folder is another (another session, another XDG_RUNTIME_DIR) finds
// the program running on its data folder through the lock file and hands over to it.
TEST_F(AppInstanceProcessTest, AnotherRuntimeFolderReachesTheFirstInstance) {
  TProbe first({});
  ASSERT_TRUE(first.WaitFor("owner"));
  TTempDir otherRuntime;
  ASSERT_EQ(chmod(otherRuntime.Path().c_str(), 0700), 0);
  TScopedEnv runtimeEnv("XDG_RUNTIME_DIR", otherRuntime.Path().c_str());
  TProbe second({"elsewhere"});
  EXPECT_EQ(second.Exit(5000), 0);
  EXPECT_TRUE(second.WaitFor("second", 1000));
  const std::optional<Args> got = first.Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back(), "elsewhere");
  EXPECT_TRUE(fs::is_empty(otherRuntime.Path())) << "the second start leaves nothing behind";
  first.Quit();
}

// A holder killed outright leaves its lock file and its socket and pid files; none of them
// keeps a start out, from the same runtime folder or another, and a start that meets the
// old socket still reaches the new holder.
TEST_F(AppInstanceProcessTest, WhatACrashedHolderLeavesKeepsNoStartOut) {
  TProbe crashed({});
  ASSERT_TRUE(crashed.WaitFor("owner"));
  crashed.Kill();
  ASSERT_EQ(Files().size(), 2u);
  ASSERT_TRUE(fs::exists(DataFolder() / "Orvanta.lock"));

  TTempDir otherRuntime;
  ASSERT_EQ(chmod(otherRuntime.Path().c_str(), 0700), 0);
  std::optional<TProbe> next;
  {
    TScopedEnv runtimeEnv("XDG_RUNTIME_DIR", otherRuntime.Path().c_str());
    next.emplace(Args{});
  }
  ASSERT_TRUE(next->WaitFor("owner"));
  EXPECT_EQ(LockFileLines().at(0), std::to_string(next->Pid()));

  // From the crashed holder's runtime folder, where its files still lie.
  TProbe later({"past the leftovers"});
  EXPECT_EQ(later.Exit(5000), 0);
  EXPECT_TRUE(later.WaitFor("second", 1000));
  const std::optional<Args> got = next->Received();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->back(), "past the leftovers");
  next->Quit();

  // A lock file of any text, and a socket path it names that nothing answers on.
  std::ofstream(DataFolder() / "Orvanta.lock", std::ios::trunc) << "1\n/nonexistent/x.sock\ngarbage\n";
  TProbe fresh({});
  ASSERT_TRUE(fresh.WaitFor("owner"));
  fresh.Quit();
}

// A lock file that is there but cannot be used refuses the start, a restart's too (which
// takes the lock only later), with a message that names the file and says why: without the
// lock, two copies with two runtime folders would both run on one database. What stands at
// the name is left as it was.
TEST_F(AppInstanceProcessTest, AnUnusableLockFileRefusesTheStart) {
  fs::create_directories(DataFolder());
  const fs::path lock = DataFolder() / "Orvanta.lock";
  TTempDir elsewhere;
  const fs::path target = elsewhere.Path() / "target";
  std::ofstream(target) << "the user's";
  const struct {
    const char* Name;
    std::function<void()> Make;
    const char* Reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(lock); }, "it is a folder"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a link to a file", [&] { fs::create_symlink(target, lock); }, "it is a symbolic link"},
  };
  for (const auto& c : cases) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (restart ? ", -restart" : ""));
      fs::remove_all(lock);
      c.Make();
      const fs::file_type kind = fs::symlink_status(lock).type();
      std::optional<TProbe> probe;
      StartBound(probe, restart ? Args{"-restart"} : Args{"from the copy"});
      EXPECT_EQ(probe->WaitFor("refused ", 5000), "refused Orvanta cannot use the lock file \"" +
                                                      RealPath(DataFolder()) + "/Orvanta.lock\": " + c.Reason);
      EXPECT_EQ(probe->Exit(5000), 1);
      EXPECT_EQ(fs::symlink_status(lock).type(), kind);
      EXPECT_EQ(ReadFile(target), "the user's");
      EXPECT_TRUE(Files().empty()) << "the refused start left files in the runtime folder";
    }
  }
}

// A process that holds the data folder's lock but listens on no socket (not a program of
// ours, or a lock file that names a socket nobody answers on): the start says that the
// folder is in use and ends, instead of ending without a word. Once the lock is let go, the
// next start runs.
TEST_F(AppInstanceProcessTest, ALockHeldWithoutASocketIsToldAsTheFolderInUse) {
  fs::create_directories(DataFolder());
  const fs::path lock = DataFolder() / "Orvanta.lock";
  const std::string socket = (FRuntimeDir.Path() / (".AppInstance-" + Md5Sum(RealPath(DataFolder())) + ".sock"));
  for (const std::string& text : {std::string(), "1\n" + socket + "\n"}) {
    SCOPED_TRACE(text);
    std::ofstream(lock, std::ios::trunc) << text;
    TFileDescriptor holder(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    TProbe start({"from the user"});
    EXPECT_EQ(start.WaitFor("refused ", 10000), "refused Orvanta cannot start: the data folder \"" +
                                                    RealPath(DataFolder()) + "\" is in use by another process");
    EXPECT_EQ(start.Exit(5000), 1);
    EXPECT_EQ(ReadFile(lock), text);
    holder.Reset();
    TProbe next({});
    EXPECT_TRUE(next.WaitFor("owner"));
    next.Quit();
  }
}

// A data folder that refuses writes holds no lock file: the program still starts there and
// the folder's lock keeps a second start out. A lock file already there that this user may
// only read is locked all the same; one the user may open neither way (of mode 000) is met
// as one that cannot be made.
TEST_F(AppInstanceProcessTest, AReadOnlyDataFolderStillRunsOneProgram) {
  fs::create_directories(DataFolder());
  const fs::path lock = DataFolder() / "Orvanta.lock";
  const struct {
    const char* Name;
    std::optional<fs::perms> File;  // the lock file's mode; none without one
    fs::perms Folder;
  } cases[] = {
      {"no lock file", std::nullopt, fs::perms::owner_read | fs::perms::owner_exec},
      {"a lock file that only reads", fs::perms::owner_read, fs::perms::owner_read | fs::perms::owner_exec},
      {"a lock file that opens neither way", fs::perms::none, fs::perms::owner_all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::permissions(DataFolder(), fs::perms::owner_all);
    fs::remove(lock);
    if (c.File) {
      std::ofstream(lock) << "";
      fs::permissions(lock, *c.File);
    }
    fs::permissions(DataFolder(), c.Folder);
    std::optional<TProbe> first, second;
    StartBound(first, {});
    ASSERT_TRUE(first->WaitFor("owner"));
    TFileDescriptor folder(open(DataFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_NE(flock(folder.Get(), LOCK_EX | LOCK_NB), 0) << "the first start does not hold the folder";
    if (c.File == fs::perms::owner_read) {
      TFileDescriptor other(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
      EXPECT_NE(flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the first start does not hold the lock";
    } else if (!c.File) {
      EXPECT_FALSE(fs::exists(lock));
    }
    StartBound(second, {"again"});
    EXPECT_EQ(second->Exit(5000), 0);
    EXPECT_TRUE(second->WaitFor("second", 1000));
    const std::optional<Args> got = first->Received();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->back(), "again");
    first->Quit();
  }
  fs::permissions(DataFolder(), fs::perms::owner_all);
}

// A program of another kind on the data folder, played by the test: it holds the folder's
// locks, names its socket in the lock file, takes one connection and reads the command line,
// then does what the row says: answer, close, or end (let go of the folder).
class THolderOfTheFolder {
public:
  enum class TStep : uint8_t { Read, Say, Close, Reset, LetGo, Pause };
  struct TAct {
    TStep Step;
    char Said = 0;
  };

  THolderOfTheFolder(const fs::path& folder, const fs::path& socket, std::vector<TAct> acts) {
    fs::create_directories(folder);
    FFolder.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FLock.Reset(open((folder / "Orvanta.lock").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (flock(FFolder.Get(), LOCK_EX | LOCK_NB) != 0 || flock(FLock.Get(), LOCK_EX | LOCK_NB) != 0)
      throw std::runtime_error("the folder is locked");
    const std::string text = std::to_string(getpid()) + "\n" + socket.string() + "\n";
    if (write(FLock.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("lock file");
    FListener.Reset(Listen(socket));
    FThread = std::thread([this, acts = std::move(acts)] { Serve(acts); });
  }
  ~THolderOfTheFolder() {
    if (FThread.joinable()) FThread.join();
  }
  THolderOfTheFolder(const THolderOfTheFolder&) = delete;
  THolderOfTheFolder& operator=(const THolderOfTheFolder&) = delete;

private:
  static int Listen(const fs::path& path) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s, 5) != 0)
      throw std::runtime_error("listen");
    return s;
  }
  void Serve(const std::vector<TAct>& acts) {
    // A later start has connected (it waits in the queue until taken).
    pollfd p{FListener.Get(), POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) return;
    TFileDescriptor connection;
    for (const TAct& act : acts) {
      switch (act.Step) {
        case TStep::Read: {
          connection.Reset(accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
          char buffer[4096];
          while (read(connection.Get(), buffer, sizeof buffer) > 0) {
          }
          break;
        }
        case TStep::Say: (void)send(connection.Get(), &act.Said, 1, MSG_NOSIGNAL); break;
        case TStep::Close: connection.Reset(); break;
        case TStep::Reset:
          // Ended before it took the connection: the later start's is reset.
          FListener.Reset();
          break;
        case TStep::LetGo:
          FLock.Reset();
          FFolder.Reset();
          break;
        case TStep::Pause: poll(nullptr, 0, 300); break;
      }
    }
  }

  TFileDescriptor FFolder, FLock, FListener;
  std::thread FThread;
};

// A later start hears from the holder of the data folder what became of its command line. One
// that heard it was taken, or whose connection ended while the holder keeps the folder (an
// earlier version reads the command line and closes without answering), is handed over; one
// whose connection ends without an answer while the folder comes free (the holder died,
// before or after it read the command line, or ended after it said it received it) starts
// itself.
TEST_F(AppInstanceProcessTest, AConnectionThatEndsWithoutAnAnswerIsNoHandOver) {
  using S = THolderOfTheFolder::TStep;
  const struct {
    const char* Name;
    std::vector<THolderOfTheFolder::TAct> Acts;
    const char* Expected;
  } cases[] = {
      {"an earlier version: it reads and closes", {{S::Read}, {S::Close}}, "second"},
      {"the previous version: it answers taken", {{S::Read}, {S::Say, kAnswerTaken}, {S::Close}}, "second"},
      {"it reads, the connection ends, then the folder comes free",
       {{S::Read}, {S::Close}, {S::Pause}, {S::LetGo}},
       "first"},
      {"it ends before it takes the connection", {{S::Reset}, {S::LetGo}}, "first"},
      {"it says received, ends and answers not taken",
       {{S::Read}, {S::Say, kAnswerReceived}, {S::Pause}, {S::LetGo}, {S::Say, kAnswerNotTaken}, {S::Close}},
       "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(DataFolder());
    const fs::path socket = FRuntimeDir.Path() / "holder.sock";
    fs::remove(socket);
    std::optional<THolderOfTheFolder> holder;
    holder.emplace(DataFolder(), socket, c.Acts);
    TProbe start({"from the user"});
    std::optional<std::string> verdict;
    while ((verdict = start.ReadLine(20000)) && !verdict->starts_with("second") && !verdict->starts_with("first") &&
           !verdict->starts_with("refused")) {
    }
    holder.reset();
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->substr(0, verdict->find(' ')), c.Expected) << *verdict;
    if (verdict->starts_with("first")) start.Quit();
    EXPECT_EQ(start.Exit(5000), 0);
  }
}

// Each log line of a probe: "<pid> <event>".
std::map<pid_t, std::vector<std::string>> ReadProbeLog(const fs::path& log) {
  std::map<pid_t, std::vector<std::string>> byPid;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    byPid[std::stoi(line.substr(0, space))].push_back(line.substr(space + 1));
  }
  return byPid;
}

// The arguments of a "self" block in a probe's log lines.
Args SelfArguments(const std::vector<std::string>& lines) {
  Args args;
  auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("self ", 0) == 0; });
  for (++it; it != lines.end() && it->rfind("arg ", 0) == 0; ++it) args.push_back(FromHex(it->substr(4)));
  return args;
}

TEST_F(AppInstanceProcessTest, RestartStartsOneNewProcessWithRestartOnce) {
  // The restarted process leaves our family (a session of its own); as a subreaper we
  // still collect it when its parent has gone.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    Args In;
    Args Expected;  // after the executable's path
  } cases[] = {
      {{"-x", "two words"}, {"-restart", "-x", "two words"}},
      {{"-x", "-restart"}, {"-restart", "-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.In));
    TTempDir logDir;
    const fs::path log = logDir.Path() / "log";
    TScopedEnv logEnv("ORV_PROBE_LOG", log.c_str());

    TProbe old(c.In);
    ASSERT_TRUE(old.WaitFor("owner"));
    const pid_t oldPid = old.Pid();
    old.Send("restart");
    EXPECT_EQ(old.Exit(5000), 0);

    // The new process ends by itself once it holds the socket (its input is empty).
    std::map<pid_t, std::vector<std::string>> byPid;
    const auto deadline = TClock::now() + std::chrono::seconds(10);
    auto newOnes = [&] {
      std::vector<pid_t> pids;
      for (const auto& [pid, lines] : byPid)
        if (pid != oldPid) pids.push_back(pid);
      return pids;
    };
    for (;;) {
      byPid = ReadProbeLog(log);
      const std::vector<pid_t> pids = newOnes();
      if (!pids.empty() && byPid[pids[0]].back() == "exit") break;
      ASSERT_LT(TClock::now(), deadline) << "no restarted process finished";
      poll(nullptr, 0, 20);
    }
    const std::vector<pid_t> pids = newOnes();
    ASSERT_EQ(pids.size(), 1u);
    const std::vector<std::string>& lines = byPid[pids[0]];
    if (!WaitExit(pids[0], 5000)) kill(pids[0], SIGKILL);

    Args expected{RealPath(orv::build::TargetFile("orvanta_appinstance_probe"))};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(SelfArguments(lines), expected);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "owner"), lines.end()) << "it took the socket over";
    EXPECT_TRUE(Files().empty());
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace orv
