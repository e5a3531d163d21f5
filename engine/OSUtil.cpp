#include "engine/OSUtil.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/OSUtil.Linux.h"

namespace orv {

namespace {
// The accessor may be reached from the worker and the user-interface thread alike.
std::mutex GOSUtilLock;
std::unique_ptr<TOSUtil> GOSUtilObject;
}  // namespace

bool IsDarkColor(TColor color) {
  const double luminance =
      (0.2126 * ColorRed(color) + 0.7152 * ColorGreen(color) + 0.0722 * ColorBlue(color)) / 255.0;
  return luminance < 0.5;
}

bool TOSUtil::IsAppDarkMode() const {
  if (!OnGetWindowColor) return false;
  return IsDarkColor(OnGetWindowColor());
}

std::string TOSUtil::GetDataPath(std::string_view vendor, std::string_view product) const {
  std::string path = GetDataPath();
  if (!vendor.empty()) path.append("/").append(vendor);
  if (!product.empty()) path.append("/").append(product);
  return path;
}

std::string HomeFolder() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    // Without HOME, "~" would become the root folder: the password database knows the home
    // of the user who started the program.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
      buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr) home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string XdgBaseFolder(const char* variable, std::string_view underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') {
    std::string folder = value;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  return (home == "/" ? std::string() : home) + "/" + std::string(underHome);
}

std::vector<std::string> XdgBaseFolders(const char* variable, std::string_view fallback) {
  std::vector<std::string> folders;
  const char* value = std::getenv(variable);
  for (std::string folder : SplitString(value != nullptr ? value : "", ':')) {
    if (folder.empty() || folder[0] != '/') continue;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folders.push_back(std::move(folder));
  }
  if (folders.empty()) folders.emplace_back(fallback);
  return folders;
}

std::string AppDataFolder() { return GOSUtil().GetDataPath("Tarvessa", "Orvanta"); }

TOSUtil& GOSUtil() {
  std::lock_guard<std::mutex> guard(GOSUtilLock);
  if (!GOSUtilObject) GOSUtilObject = std::make_unique<TPlatformOSUtil>();
  return *GOSUtilObject;
}

void FreeOSUtil() {
  std::lock_guard<std::mutex> guard(GOSUtilLock);
  GOSUtilObject.reset();
}

std::string WhyNotOpened(const std::string& path, int error) {
  // The system's words alone ("Permission denied") send the user to the file's mode; a file
  // of another user (one made by a program run as root) is that user's to give back.
  struct stat st {};
  if ((error != EACCES && error != EPERM) || stat(path.c_str(), &st) != 0 || st.st_uid == geteuid())
    return std::strerror(error);
  std::string owner = std::to_string(st.st_uid);
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    owner = found->pw_name;
  return LangFormat("it belongs to another user, %s", {owner});
}

std::string FolderInTheWay(const std::string& path, int& error) {
  if (path.empty() || path[0] != '/') return {};
  std::string folder = "/";
  for (size_t at = 1;;) {
    while (at < path.size() && path[at] == '/') ++at;
    // The rights of this process as the system checks them on a lookup (its effective ids).
    if (faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
      error = errno;
      return at >= path.size() ? path : folder;
    }
    if (at >= path.size()) return {};
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string next = (folder == "/" ? folder : folder + "/") + path.substr(at, end - at);
    struct stat st {};
    if (stat(next.c_str(), &st) != 0) {
      // Another fault (a name that is no folder, a loop of links) is for the caller to name.
      if (errno != ENOENT) return {};
      if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
      error = errno;
      return folder;
    }
    if (!S_ISDIR(st.st_mode)) return {};
    folder = next;
    at = end;
  }
}

std::string ProgramPathOf(int pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  // The system's link names the file that was executed, whatever argument 0 says, with its
  // links resolved.
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return {};
  std::string path(buffer, static_cast<size_t>(n));
  // Once that name was removed or given to another file (an update renamed a new version over
  // it), the system marks the link " (deleted)"; a file whose name really ends so is the very
  // file the process runs.
  constexpr std::string_view kDeleted = " (deleted)";
  if (!path.ends_with(kDeleted)) return path;
  struct stat running {};
  struct stat named {};
  if (stat(link.c_str(), &running) == 0 && stat(path.c_str(), &named) == 0 && running.st_dev == named.st_dev &&
      running.st_ino == named.st_ino)
    return path;
  path.resize(path.size() - kDeleted.size());
  return path;
}

std::string ExecutablePath() {
  // Taken once: an update that replaces the file later leaves the path as it was.
  static const std::string path = ProgramPathOf(getpid());
  return path;
}

namespace {

// Path without empty parts and "."; a ".." goes with the part before it where that part is a
// folder of its own (not a link), as the system would take it too.
std::string WithoutDots(const std::string& path) {
  std::string result;
  for (const std::string& part : SplitString(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !result.empty() && !result.ends_with("/..")) {
      struct stat st {};
      if (::lstat(result.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        result.resize(result.find_last_of('/'));
        continue;
      }
    }
    result += "/" + part;
  }
  return result.empty() ? "/" : result;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The working folder as the shell that started the program names it: PWD, where that is an
// absolute path to the same folder as the system's (a link on the way kept, so that a restart
// and the next login go where the user went, also once that link is re-pointed); else the
// system's, without links.
std::string ShellFolder(const std::string& system) {
  const char* pwd = std::getenv("PWD");
  struct stat shell {};
  struct stat real {};
  if (pwd != nullptr && pwd[0] == '/' && ::stat(pwd, &shell) == 0 && ::stat(system.c_str(), &real) == 0 &&
      shell.st_dev == real.st_dev && shell.st_ino == real.st_ino)
    return pwd;
  return system;
}

}  // namespace

std::string StartedPath(const std::string& argument0, const std::string& folder, const std::string& pathVariable) {
  if (argument0.empty()) return {};
  const auto absolute = [&](const std::string& path) {
    return WithoutDots(path.starts_with('/') ? path : folder + "/" + path);
  };
  if (argument0.find('/') != std::string::npos) return absolute(argument0);
  // As execvp searches: the entries in order, an empty one meaning the current folder.
  for (const std::string& entry : SplitString(pathVariable, ':')) {
    const std::string candidate = absolute((entry.empty() ? std::string(".") : entry) + "/" + argument0);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::string StartedProgramPath() {
  static const std::string path = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argument0;
    std::getline(in, argument0, '\0');
    char folder[PATH_MAX];
    const char* pathVariable = std::getenv("PATH");
    std::string searched;
    if (pathVariable == nullptr) {
      // Without PATH the search goes through the system's default folders.
      searched.resize(::confstr(_CS_PATH, nullptr, 0));
      if (!searched.empty()) searched.resize(::confstr(_CS_PATH, searched.data(), searched.size()) - 1);
    }
    const std::string started =
        ::getcwd(folder, sizeof folder) != nullptr
            ? StartedPath(argument0, ShellFolder(folder), pathVariable ? pathVariable : searched)
            : std::string();
    struct stat named {};
    struct stat running {};
    if (!started.empty() && ::stat(started.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
        named.st_dev == running.st_dev && named.st_ino == running.st_ino)
      return started;
    return ExecutablePath();
  }();
  return path;
}

bool ForcePrivateDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // The caller says why from errno: something else has the folder's name.
    if (!S_ISDIR(st.st_mode)) errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !ForcePrivateDirectories(path.substr(0, slash)))
    return false;
  if (mkdir(path.c_str(), 0700) == 0) return true;
  // Another process may have created it in the meantime.
  if (errno != EEXIST) return false;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> result{"-restart"};
  for (size_t i = 1; i < arguments.size(); ++i)
    if (!SameText(arguments[i], "-restart")) result.push_back(arguments[i]);
  return result;
}

}  // namespace orv
