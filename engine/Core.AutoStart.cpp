#include "engine/Core.AutoStart.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Files.h"
#include "base/Base.Strings.h"
#include "engine/General.KeptFile.h"
#include "engine/OSUtil.h"

namespace orv {

std::unique_ptr<TAutoStart> AutoStart;

void InitAutoStart() { AutoStart = std::make_unique<TAutoStart>(); }
void DoneAutoStart() { AutoStart.reset(); }

namespace {

constexpr const char* kEntryName = "orvanta.desktop";
constexpr const char* kCannotAccess = "Cannot access login items list";
constexpr const char* kCannotAdd = "Cannot add application to login items";
constexpr const char* kCannotRemove = "Cannot remove application from login items";
// Desktop entries are small; anything larger is not one of ours.
constexpr int64_t kMaxEntrySize = 64 * 1024;

std::string AutoStartFolder() {
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/autostart";
  std::string home = HomeFolder();
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home + ".config/autostart";
}

// An entry's text; false for anything but a regular file of at most kMaxEntrySize (a FIFO
// of that name would hold the window in its open for ever).
bool ReadSmallFile(const std::string& path, std::string& text) {
  try {
    text = ReadRegularFile(path, kMaxEntrySize);
    return true;
  } catch (const EFileRefused&) {
    return false;
  }
}

// The value of Key in the [Desktop Entry] group, still escaped; false when absent.
bool DesktopEntryValue(std::string_view text, std::string_view key, std::string& value) {
  bool inMainGroup = false;
  for (const std::string& rawLine : SplitString(text, '\n')) {
    std::string_view line = rawLine;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || TrimRight(line.substr(0, eq)) != key) continue;
    value = std::string(TrimLeft(line.substr(eq + 1)));
    return true;
  }
  return false;
}

// Undoes the escapes of a string value: \s \n \t \r \\.
std::string UnescapeValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += v[i];
    }
  }
  return out;
}

bool IsQuotedEscape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::string RealPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The file names of the autostart folder's entries that start Executable, sorted.
std::vector<std::string> OwnEntries(const std::string& folder, const std::string& executable) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    std::string text, exec, hidden;
    if (!ReadSmallFile(folder + "/" + name, text)) continue;
    if (DesktopEntryValue(text, "Hidden", hidden) && hidden == "true") continue;
    if (!DesktopEntryValue(text, "Exec", exec)) continue;
    const std::string program = ExecProgram(exec);
    if (program.empty()) continue;
    if (program == executable || RealPathOf(program) == executable) found.push_back(name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::string AutoStartEntryText(const std::string& executable) {
  if (executable.empty() || !IsValidUtf8(executable)) return {};
  // The path is always quoted; inside quotes " ` $ \ take a backslash, and every backslash
  // of the line is doubled once more because string values escape it too. A "%" would
  // start a field code.
  std::string exec = "\"";
  for (char c : executable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    if (c == '\\')
      exec += "\\\\\\\\";
    else if (IsQuotedEscape(c))
      exec.append("\\\\").append(1, c);
    else if (c == '%')
      exec += "%%";
    else
      exec += c;
  }
  exec += '"';
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvanta\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n";
}

std::string ExecProgram(const std::string& execValue) {
  const std::string line = UnescapeValue(execValue);
  std::string program;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && IsQuotedEscape(line[i + 1])) ++i;
      program += line[i];
    }
    if (i == line.size()) return {};  // unterminated quote
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) program += line[i];
  }
  // "%%" is a literal percent sign; a field code cannot be part of the program.
  std::string result;
  for (size_t k = 0; k < program.size(); ++k) {
    result += program[k];
    if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
  }
  return result;
}

TAutoStart::TAutoStart() : TAutoStart(ExecutablePath()) {}

TAutoStart::TAutoStart(std::string executable) : FExecutable(std::move(executable)) {}

std::string TAutoStart::EntryPath() const {
  const std::string folder = AutoStartFolder();
  return folder.empty() ? folder : folder + "/" + kEntryName;
}

bool TAutoStart::GetEnabled() const {
  const std::string folder = AutoStartFolder();
  if (folder.empty() || FExecutable.empty()) return false;
  return !OwnEntries(folder, FExecutable).empty();
}

void TAutoStart::SetEnabled(bool value) {
  if (value == GetEnabled()) return;
  const std::string folder = AutoStartFolder();
  struct stat st {};
  if (folder.empty() || (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)))
    throw EOSError(kCannotAccess);
  if (value) {
    const std::string text = AutoStartEntryText(FExecutable);
    if (text.empty()) throw EOSError(kCannotAdd);
    if (!ForcePrivateDirectories(folder)) throw EOSError(kCannotAdd, errno);
    // Written whole or not at all, as every file the user keeps; an entry that is a link (a
    // dotfile manager's) stays one, and the file it names is written.
    try {
      WriteKeptFile(EntryPath(), text);
    } catch (const EKeptFile& e) {
      throw EOSError(kCannotAdd, e.Reason);
    }
    return;
  }
  for (const std::string& name : OwnEntries(folder, FExecutable)) {
    if (unlink((folder + "/" + name).c_str()) != 0 && errno != ENOENT)
      throw EOSError(kCannotRemove, errno);
  }
}

}  // namespace orv
