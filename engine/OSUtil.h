// TOSUtil: the operating-system services the application needs behind one object (data
// folder, system appearance, status-icon size, restart), plus general services it offers.
// GOSUtil() creates the platform object (TPlatformOSUtil, unit OSUtil.Linux) on first use.
// Also here: the executable's own path and the creation of private folders, which the
// single-instance guard, the login item and the database share.
//
// Linux stand-ins: the data folder is $XDG_DATA_HOME (default ~/.local/share) instead of
// ~/Library/Preferences; see OSUtil.Linux.h for the others. The home folder (~) is $HOME, or
// the user's own from the password database when HOME is not set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.Color.h"
#include "base/Base.DateTime.h"

namespace orv {

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

class TOSUtil {
public:
  TOSUtil() = default;
  TOSUtil(const TOSUtil&) = delete;
  TOSUtil& operator=(const TOSUtil&) = delete;
  virtual ~TOSUtil() = default;

  // The desktop prefers a dark appearance.
  [[nodiscard]] virtual bool IsSystemDarkMode() const = 0;
  // The window background colour (from OnGetWindowColor) is dark: relative luminance
  // (0.2126 R + 0.7152 G + 0.0722 B) / 255 below 0.5. False while no colour source is set.
  [[nodiscard]] virtual bool IsAppDarkMode() const;
  [[nodiscard]] virtual bool IsUserAdmin() const = 0;
  [[nodiscard]] virtual std::string GetUserName() const = 0;
  [[nodiscard]] virtual std::string GetCompName() const = 0;
  // The per-user data folder, without a trailing slash.
  [[nodiscard]] virtual std::string GetDataPath() const = 0;
  [[nodiscard]] virtual std::string GetCommonPath() const = 0;
  [[nodiscard]] virtual TSize GetSmallIconSize() const = 0;
  // First day of the week of the user's locale, 1 = Sunday .. 7 = Saturday.
  [[nodiscard]] virtual int32_t GetDefaultWeekStart() const = 0;
  // Bytes free to the user and total bytes of the file system holding Path.
  virtual bool GetDiskSpace(const std::string& path, int64_t& free, int64_t& total) const = 0;
  // A temporary file can be created in Path. Throws EOSError when the file was created
  // but cannot be closed or removed again.
  [[nodiscard]] virtual bool IsPathWritable(const std::string& path) const = 0;
  // Replaces "$NAME" by the variable's value for every variable of the environment.
  [[nodiscard]] virtual std::string ExpandEnvironment(std::string_view text) const = 0;
  // Creation (0 when the file system does not record it) and modification time as local
  // date-times, and size in bytes.
  virtual bool GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified,
                           int64_t& size) const = 0;
  virtual bool GetMemoryInfo(int64_t& available, int64_t& total) const = 0;
  virtual bool OpenURL(const std::string& url) const = 0;
  virtual bool PlaySound(const std::string& fileName) const = 0;
  // Starts a fresh copy of the application with "-restart", which waits a while
  // (kRestartWaitMs) for this process to end and then takes its place: the caller ends this
  // process right after, by its usual end. Throws EOSError when the new process cannot be
  // started.
  virtual void RestartApplication() = 0;

  // The data folder followed by "/Vendor" and "/Product" (each only when not empty).
  [[nodiscard]] std::string GetDataPath(std::string_view vendor, std::string_view product) const;

  // Supplies the window background colour for IsAppDarkMode; the user interface sets it.
  std::function<TColor()> OnGetWindowColor;
};

// The platform object, created on first call and kept until FreeOSUtil.
[[nodiscard]] TOSUtil& GOSUtil();
// Unit shut-down: frees the object (nothing when it was never created).
void FreeOSUtil();

// The relative luminance rule of IsAppDarkMode.
[[nodiscard]] bool IsDarkColor(TColor color);

// The user's home folder, without a trailing slash: $HOME when it is set and not empty, else
// the home of the user's entry in the password database (as the shell and the desktop's own
// tools take it then); empty when neither tells.
[[nodiscard]] std::string HomeFolder();

// A base folder of the XDG rules: $Variable when it is an absolute path (a relative one is
// invalid and ignored), without trailing slashes; else UnderHome inside the home folder; empty
// when neither tells.
[[nodiscard]] std::string XdgBaseFolder(const char* variable, std::string_view underHome);
// The base folders a colon-separated $Variable names, the most important first: its absolute
// ones, without trailing slashes (a relative one is invalid and ignored); Fallback alone when
// it names none.
[[nodiscard]] std::vector<std::string> XdgBaseFolders(const char* variable, std::string_view fallback);

// The folder of the program's data (its database and what guards it): the data folder
// followed by "/Tarvessa/Orvanta".
[[nodiscard]] std::string AppDataFolder();

// Why the system would not open path (error an errno): for a file of another user that
// refuses this one, that it belongs to another user and whom; else the system's words.
[[nodiscard]] std::string WhyNotOpened(const std::string& path, int error);

// The folder that keeps this user from the folder path: the first on the way to it (path
// itself included, returned as given) that this user may not enter, or, where path is
// missing from some folder on, the last folder there is when this user may not make folders
// in it. Error then holds why (an errno value). Empty when nothing on the way is in the way.
[[nodiscard]] std::string FolderInTheWay(const std::string& path, int& error);

// The real path (symbolic links resolved) of the program file this process was started from,
// taken once, at the first call: the program makes it at its start, before anything can replace
// that file, so that the path stays the program's own when an update replaces or removes the
// file while the program runs. Empty when the system does not tell.
[[nodiscard]] std::string ExecutablePath();

// The path the program was started by, links kept: argument 0 made absolute against the folder
// the start was made in as the shell names it (PWD, where it names the same folder as the
// system's, links on the way kept), or, for a name without a slash, the file the PATH search
// found, as the shell found it (StartedPath). A link that an update re-points (alternatives, stow, a version
// manager) then leads a restart and the next login to the new program, as the user expects. Taken
// once, at the first call (the program makes it at its start, before anything can replace its
// file or change its working folder). Where that path did not lead to the file this process runs
// (argument 0 was set to something else, the folder is gone), the real path (ExecutablePath).
[[nodiscard]] std::string StartedProgramPath();

// The path argument0 names, made absolute: against folder when it holds a slash, else the first
// executable regular file of that name in the folders of pathVariable (a colon-separated list in
// which an empty entry is the folder itself). Empty parts and "." are left out, and ".." takes
// the part before it away where that part is a real folder (no link, whose ".." may lead
// elsewhere). Empty when the name is found nowhere.
[[nodiscard]] std::string StartedPath(const std::string& argument0, const std::string& folder,
                                      const std::string& pathVariable);

// The path of the program file the process pid runs, as the system links it
// (/proc/<pid>/exe): where that file has been replaced or removed since the process started,
// the path it had (the system's " (deleted)" mark left off). Empty when the system does not
// tell (a process of another user, one that has ended).
[[nodiscard]] std::string ProgramPathOf(int pid);

// Creates Path and every missing parent folder with mode 0700 (folders that exist are left
// as they are). True when Path is a folder afterwards; else false with errno saying why
// (ENOTDIR where a file of another kind has the name of a folder on the way).
[[nodiscard]] bool ForcePrivateDirectories(const std::string& path);

// The arguments of the restarted process: "-restart" followed by Arguments[1..] without any
// "-restart" (compared ignoring case).
[[nodiscard]] std::vector<std::string> RestartArguments(const std::vector<std::string>& arguments);

}  // namespace orv
