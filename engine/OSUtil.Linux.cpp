#include "engine/OSUtil.Linux.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.FileDescriptor.h"
#include "base/Base.Strings.h"

extern char** environ;

namespace orv {

namespace {

// ---- descriptors and child processes ----

using TClock = std::chrono::steady_clock;

// Milliseconds left until Deadline for poll(): -1 (no limit) when there is no deadline.
int RemainingMs(bool limited, TClock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::vector<char*> MakeArgv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A child starts with default signal handling and mask, whatever this process changed.
class TSpawnAttr {
public:
  explicit TSpawnAttr(bool newSession) {
    posix_spawnattr_init(&FAttr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&FAttr, &none);
    posix_spawnattr_setsigdefault(&FAttr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&FAttr, flags);
  }
  ~TSpawnAttr() { posix_spawnattr_destroy(&FAttr); }
  const posix_spawnattr_t* Get() const { return &FAttr; }

private:
  posix_spawnattr_t FAttr;
};

// Standard input and error on /dev/null, standard output on OutFd (/dev/null when -1),
// every other descriptor closed.
class TSpawnFiles {
public:
  explicit TSpawnFiles(int outFd) {
    posix_spawn_file_actions_init(&FActions);
    posix_spawn_file_actions_addopen(&FActions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
      posix_spawn_file_actions_adddup2(&FActions, outFd, 1);
    else
      posix_spawn_file_actions_addopen(&FActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&FActions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&FActions, 3);
  }
  ~TSpawnFiles() { posix_spawn_file_actions_destroy(&FActions); }
  const posix_spawn_file_actions_t* Get() const { return &FActions; }

private:
  posix_spawn_file_actions_t FActions;
};

struct TProcessResult {
  bool Started = false;
  bool TimedOut = false;
  int ExitCode = -1;
  std::string Output;
};

// Waits for the child to end, at most until the deadline; a child still running then is
// killed. Returns its exit code, -1 when it did not exit normally.
int WaitChild(pid_t pid, bool limited, TClock::time_point deadline, bool& timedOut) {
  TFileDescriptor pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidFd.Get() >= 0) {
    pollfd p{pidFd.Get(), POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, RemainingMs(limited, deadline))) < 0 && errno == EINTR) {
    }
    if (r == 0) {
      timedOut = true;
      kill(pid, SIGKILL);
    }
  } else if (limited) {
    timedOut = TClock::now() >= deadline;
    if (timedOut) kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs Program (looked up in PATH) and collects its standard output. TimeoutMs bounds the
// whole run (negative: no limit).
TProcessResult RunProcess(std::vector<std::string> args, int timeoutMs) {
  TProcessResult result;
  const bool limited = timeoutMs >= 0;
  const auto deadline = TClock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  TFileDescriptor readEnd(fds[0]), writeEnd(fds[1]);
  pid_t pid = -1;
  {
    TSpawnAttr attr(false);
    TSpawnFiles files(writeEnd.Get());
    std::vector<char*> argv = MakeArgv(args);
    if (posix_spawnp(&pid, argv[0], files.Get(), attr.Get(), argv.data(), environ) != 0)
      return result;
  }
  result.Started = true;
  writeEnd.Reset();
  char buffer[4096];
  for (;;) {
    pollfd p{readEnd.Get(), POLLIN, 0};
    const int r = poll(&p, 1, RemainingMs(limited, deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.Output.append(buffer, static_cast<size_t>(n));
  }
  result.ExitCode = WaitChild(pid, limited, deadline, result.TimedOut);
  return result;
}

// ---- small readers ----

TDateTime LocalDateTime(const statx_timestamp& t) {
  return UTCToLocal(UnixToDateTime(t.tv_sec) + t.tv_nsec / 1e9 / kSecsPerDay);
}

// The first Count characters of a UTF-8 text (bytes when it is not valid UTF-8).
std::string FirstCharacters(const std::string& s, size_t count) {
  if (!IsValidUtf8(s)) return s.substr(0, count);
  size_t end = 0;
  for (size_t chars = 0; end < s.size() && chars < count; ++chars) {
    ++end;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  }
  return s.substr(0, end);
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

}  // namespace

bool PortalReplyPrefersDark(std::string_view reply) {
  const size_t at = reply.find("uint32 ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = reply.substr(at + 7);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  return rest.substr(0, digits) == "1";
}

namespace {

bool AskPortalForDarkMode() {
  // Newer portals answer ReadOne with the plain value; older ones only know Read.
  for (const char* method :
       {"org.freedesktop.portal.Settings.ReadOne", "org.freedesktop.portal.Settings.Read"}) {
    TProcessResult r = RunProcess({"gdbus", "call", "--session", "--dest",
                                   "org.freedesktop.portal.Desktop", "--object-path",
                                   "/org/freedesktop/portal/desktop", "--method", method,
                                   "org.freedesktop.appearance", "color-scheme"},
                                  2000);
    if (!r.Started || r.TimedOut) return false;
    if (r.ExitCode == 0) return PortalReplyPrefersDark(r.Output);
  }
  return false;
}

}  // namespace

bool TPlatformOSUtil::IsSystemDarkMode() const {
  std::lock_guard<std::mutex> lock(FDarkModeLock);
  const auto now = std::chrono::steady_clock::now();
  if (!FDarkModeAskedAt || now - *FDarkModeAskedAt >= kDarkModeReuse) {
    FDarkMode = AskPortalForDarkMode();
    FDarkModeAskedAt = now;
  }
  return FDarkMode;
}

bool TPlatformOSUtil::IsUserAdmin() const { return geteuid() == 0; }

std::string TPlatformOSUtil::GetUserName() const {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return found->pw_name;
}

std::string TPlatformOSUtil::GetCompName() const {
  utsname u{};
  if (uname(&u) != 0) return {};
  return u.nodename;
}

std::string TPlatformOSUtil::GetDataPath() const {
  // Without a home a folder under the root folder, which the start then names as the folder it
  // cannot use.
  const std::string folder = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
  return folder.empty() ? "/.local/share" : folder;
}

std::string TPlatformOSUtil::GetCommonPath() const { return XdgBaseFolders("XDG_DATA_DIRS", "/usr/local/share").front(); }

TSize TPlatformOSUtil::GetSmallIconSize() const {
  constexpr int32_t kPanelThickness = 22;
  return {kPanelThickness - 4, kPanelThickness - 4};
}

int32_t TPlatformOSUtil::GetDefaultWeekStart() const {
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  if (!loc) return 1;
  // The locale names the date of a week's first day (19971130 is a Sunday) and the
  // first weekday counted from it, 1-based.
  const auto weekBase =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc)));
  const int first = static_cast<unsigned char>(nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc)[0]);
  freelocale(loc);
  const int baseOffset = weekBase == 19971201 ? 1 : 0;  // 1997-12-01 is a Monday
  if (first < 1 || first > 7) return 1 + baseOffset;
  return (baseOffset + first - 1) % 7 + 1;
}

bool TPlatformOSUtil::GetDiskSpace(const std::string& path, int64_t& free, int64_t& total) const {
  struct statvfs s {};
  if (statvfs(path.c_str(), &s) != 0) return false;
  total = static_cast<int64_t>(s.f_frsize) * static_cast<int64_t>(s.f_blocks);
  free = static_cast<int64_t>(s.f_frsize) * static_cast<int64_t>(s.f_bavail);
  return true;
}

bool TPlatformOSUtil::IsPathWritable(const std::string& path) const {
  const std::string exe = ExecutablePath();
  const std::string name = exe.substr(exe.find_last_of('/') + 1);
  std::string pattern = path + "/" + FirstCharacters(name, 3) + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (close(fd) != 0 || unlink(pattern.c_str()) != 0) {
    const int err = errno;
    throw EOSError(strerror(err), err);
  }
  return true;
}

std::string TPlatformOSUtil::ExpandEnvironment(std::string_view text) const {
  std::string result(text);
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string_view::npos) continue;
    const std::string key = "$" + std::string(entry.substr(0, eq));
    const std::string_view value = entry.substr(eq + 1);
    // Left to right, the inserted values are not searched again.
    for (size_t at = result.find(key); at != std::string::npos; at = result.find(key, at)) {
      result.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return result;
}

bool TPlatformOSUtil::GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified,
                                  int64_t& size) const {
  struct statx s {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &s) != 0) return false;
  created = (s.stx_mask & STATX_BTIME) ? LocalDateTime(s.stx_btime) : 0;
  modified = LocalDateTime(s.stx_mtime);
  size = static_cast<int64_t>(s.stx_size);
  return true;
}

bool TPlatformOSUtil::GetMemoryInfo(int64_t& available, int64_t& total) const {
  available = 0;
  total = 0;
  std::ifstream in("/proc/meminfo");
  int64_t memTotal = -1, memAvailable = -1;
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, colon);
    const std::string_view rest = Trim(std::string_view(line).substr(colon + 1));
    const int64_t kib = StrToInt64Def(rest.substr(0, rest.find(' ')), -1);
    if (key == "MemTotal") memTotal = kib;
    if (key == "MemAvailable") memAvailable = kib;
  }
  if (memTotal < 0 || memAvailable < 0) return false;
  total = memTotal * 1024;
  available = memAvailable * 1024;
  return true;
}

bool TPlatformOSUtil::OpenURL(const std::string& url) const {
  // A leading "-" would be taken for an option of xdg-open.
  if (url.empty() || url[0] == '-') return false;
  const TProcessResult r = RunProcess({"xdg-open", url}, -1);
  return r.Started && r.ExitCode == 0;
}

bool TPlatformOSUtil::PlaySound(const std::string&) const { return false; }

void TPlatformOSUtil::RestartApplication() {
  std::vector<std::string> args = RestartArguments(ProcessArguments());
  const std::string exe = StartedProgramPath();
  // Argument 0 is the program's path, as a start from the menu or a shell gives it: the window
  // class and what lists the program by name read its last part.
  args.insert(args.begin(), exe.empty() ? "/proc/self/exe" : exe);
  std::vector<char*> argv = MakeArgv(args);
  TSpawnAttr attr(true);
  TSpawnFiles files(-1);
  pid_t pid = -1;
  // The file now at the path the program was started by: after an update replaced it (or
  // re-pointed the link it is) while this process ran, that is the new version, and the process
  // is named after the path. Only where nothing can be started there any more (the program was
  // removed) does the file this process runs start again, through the system's link to it.
  int err = exe.empty() ? ENOENT : posix_spawn(&pid, exe.c_str(), files.Get(), attr.Get(), argv.data(), environ);
  if (err != 0) err = posix_spawn(&pid, "/proc/self/exe", files.Get(), attr.Get(), argv.data(), environ);
  if (err != 0) throw EOSError(strerror(err), err);
}

}  // namespace orv
