// TPlatformOSUtil: TOSUtil on Linux. This unit stands in for OSUtil.MacOS.
//
// Linux stand-ins:
// - data folder: $XDG_DATA_HOME (absolute), else the home folder (HomeFolder) + ".local/share";
//   common folder: the first entry of $XDG_DATA_DIRS (default /usr/local/share);
// - dark mode: the XDG desktop portal's "color-scheme" setting (asked through gdbus),
//   light when no portal answers;
// - small icon size: the usual panel thickness of 22 pixels minus 4;
// - memory: MemTotal and MemAvailable of /proc/meminfo;
// - OpenURL: xdg-open instead of /usr/bin/open;
// - PlaySound: no sound service is available to the engine, so it always fails;
// - restart: the path the program was started by (StartedProgramPath), the file now there,
//   started in a session of its own instead of /usr/bin/open.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/OSUtil.h"

namespace orv {

class TPlatformOSUtil : public TOSUtil {
public:
  using TOSUtil::GetDataPath;

  [[nodiscard]] bool IsSystemDarkMode() const override;
  [[nodiscard]] bool IsUserAdmin() const override;
  [[nodiscard]] std::string GetUserName() const override;
  [[nodiscard]] std::string GetCompName() const override;
  [[nodiscard]] std::string GetDataPath() const override;
  [[nodiscard]] std::string GetCommonPath() const override;
  [[nodiscard]] TSize GetSmallIconSize() const override;
  [[nodiscard]] int32_t GetDefaultWeekStart() const override;
  bool GetDiskSpace(const std::string& path, int64_t& free, int64_t& total) const override;
  [[nodiscard]] bool IsPathWritable(const std::string& path) const override;
  [[nodiscard]] std::string ExpandEnvironment(std::string_view text) const override;
  bool GetFileInfo(const std::string& path, TDateTime& created, TDateTime& modified,
                   int64_t& size) const override;
  bool GetMemoryInfo(int64_t& available, int64_t& total) const override;
  bool OpenURL(const std::string& url) const override;
  bool PlaySound(const std::string& fileName) const override;
  void RestartApplication() override;

private:
  // The desktop is asked through a child process; pages and the tray ask on every refresh,
  // so an answer is reused for a few seconds instead of starting gdbus each time.
  static constexpr std::chrono::seconds kDarkModeReuse{5};
  mutable std::mutex FDarkModeLock;
  mutable std::optional<std::chrono::steady_clock::time_point> FDarkModeAskedAt;
  mutable bool FDarkMode = false;
};

// The colour-scheme value in gdbus's printed reply to a portal settings read ("(<uint32 1>,)"
// or "(<<uint32 1>>,)"): 1 means the desktop prefers dark. False for anything else.
[[nodiscard]] bool PortalReplyPrefersDark(std::string_view reply);

}  // namespace orv
