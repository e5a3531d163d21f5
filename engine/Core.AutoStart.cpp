#include "engine/Core.AutoStart.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// GLib looks for an Exec line's program by its first argument as written, before it undoes
// "%%", so it finds no program whose path holds a percent sign and refuses the whole entry;
// there the line starts the program through env, whose path GLib finds. (env takes a first
// argument holding "=" for a variable: such a path keeps the plain line, which the standard's
// other readers take.)
constexpr const char* kEnv = "/usr/bin/env";
bool StartsThroughEnv(std::string_view executable) {
  return executable.find('%') != std::string_view::npos && executable.find('=') == std::string_view::npos;
}

// One argument of an Exec line, always quoted: inside the quotes " ` $ \ take a backslash, and
// a "%" is written "%%", as a lone one would start a field code.
std::string QuotedArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (IsQuotedEscape(c))
      quoted.append(1, '\\').append(1, c);
    else if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  return quoted + '"';
}

// A string value's escapes: a backslash doubled (the other escapes stand for control characters,
// which no entry of ours holds).
std::string EscapedValue(std::string_view value) {
  std::string escaped;
  for (char c : value) escaped.append(c == '\\' ? 2 : 1, c);
  return escaped;
}

// The entry for Executable, as this version writes it (current) or as earlier versions did,
// without TryExec and env.
std::string EntryText(const std::string& executable, bool current) {
  std::string exec = QuotedArgument(executable);
  if (current && StartsThroughEnv(executable)) exec = std::string(kEnv) + " " + exec;
  std::string text = "[Desktop Entry]\nType=Application\nName=Orvanta\n";
  if (current) text += "TryExec=" + EscapedValue(executable) + "\n";
  return text + "Exec=" + EscapedValue(exec) + "\nTerminal=false\n";
}

// The entry's bytes are what some copy of the program writes, this version or an earlier one,
// for the program its Exec line names.
bool WrittenByProgram(const std::string& text) {
  std::string exec;
  if (!DesktopEntryValue(text, "Exec", exec)) return false;
  const std::vector<std::string> args = ExecArguments(exec);
  if (args.empty()) return false;
  const std::string& program = args.size() == 2 && args[0] == kEnv ? args[1] : args[0];
  return text == AutoStartEntryText(program) || text == EntryText(program, false);
}

// The words a shell sees in an argument (the script of `sh -c`): split at blanks, quotes and
// the shell's operators.
std::vector<std::string> ShellWords(std::string_view text) {
  std::vector<std::string> words(1);
  for (char c : text) {
    if (std::string_view(" \t\n;&|()<>'\"`").find(c) == std::string_view::npos)
      words.back() += c;
    else if (!words.back().empty())
      words.emplace_back();
  }
  return words;
}

// Whether an Exec line starts the executable: an argument (or a word of a shell script in one)
// that is its path or a path through links to its file, or its file name at the place of the
// command (first, or after env's variables and options), found through PATH as a launcher finds
// it.
class TProgramMatch {
public:
  explicit TProgramMatch(std::string executable) : FExecutable(std::move(executable)), FReal(RealPathOf(FExecutable)) {}

  bool StartedBy(const std::vector<std::string>& args) const {
    for (size_t i = 0; i < args.size(); ++i) {
      if (NamesPath(args[i]) || (IsCommandPlace(args, i) && NamesCommand(args[i]))) return true;
      for (const std::string& word : ShellWords(args[i]))
        if (NamesPath(word)) return true;
    }
    return false;
  }

private:
  static bool IsCommandPlace(const std::vector<std::string>& args, size_t i) {
    if (i == 0) return true;
    if (FileNameOf(args[0]) != "env") return false;
    for (size_t k = 1; k < i; ++k)
      if (args[k].find('=') == std::string::npos && !args[k].starts_with('-')) return false;
    return true;
  }
  bool NamesPath(const std::string& word) const {
    if (!word.starts_with('/')) return false;
    return word == FExecutable || (!FReal.empty() && RealPathOf(word) == FReal);
  }
  bool NamesCommand(const std::string& word) const {
    if (FReal.empty() || word.find('/') != std::string::npos) return false;
    if (word != FileNameOf(FExecutable) && word != FileNameOf(FReal)) return false;
    const char* path = std::getenv("PATH");
    const std::string found = StartedPath(word, HomeFolder(), path != nullptr ? path : "");
    return !found.empty() && RealPathOf(found) == FReal;
  }

  std::string FExecutable;
  std::string FReal;
};

// A boolean of the [Desktop Entry] group holds value ("true" and "false" are the standard's only
// two).
bool FlagIs(std::string_view text, std::string_view key, std::string_view value) {
  std::string held;
  return DesktopEntryValue(text, key, held) && held == value;
}

TAutoStartEntry ReadEntry(const std::string& path, const TProgramMatch& match) {
  TAutoStartEntry entry;
  entry.Path = path;
  std::string text, exec;
  if (!ReadSmallFile(path, text)) return entry;
  entry.Readable = true;
  // Turned off as the desktops' own settings turn an entry off: the standard's Hidden, and the
  // key GNOME's settings write, by which its session passes an entry over.
  entry.TurnedOff = FlagIs(text, "Hidden", "true") || FlagIs(text, "X-GNOME-Autostart-enabled", "false");
  entry.Written = WrittenByProgram(text);
  if (!DesktopEntryValue(text, "Exec", exec)) return entry;
  const std::vector<std::string> args = ExecArguments(exec);
  entry.Command = AutoStartCommand(args);
  entry.StartsProgram = match.StartedBy(args);
  return entry;
}

// The entries of the autostart folder that name the executable, turned off or not, and the
// one at the program's own entry name whatever it starts, sorted by path.
std::vector<TAutoStartEntry> FolderEntries(const std::string& folder, const std::string& executable) {
  std::vector<TAutoStartEntry> found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  const TProgramMatch match(executable);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    TAutoStartEntry entry = ReadEntry(folder + "/" + name, match);
    if (entry.StartsProgram || (name == kEntryName && entry.Readable)) found.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const TAutoStartEntry& a, const TAutoStartEntry& b) { return a.Path < b.Path; });
  return found;
}

bool AnyStarts(const std::vector<TAutoStartEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const TAutoStartEntry& e) { return e.Starts(); });
}

// An entry file of someone else's at path (through a link too): a regular file whose bytes no
// copy of the program wrote. Nothing there, or something that is no file (which the write
// refuses with its reason), is none.
bool IsForeignFile(const std::string& path) {
  // One of the program's own files there (a link to the database) is not asked about: the
  // write refuses it, whatever the user would agree to, and says why.
  if (!OwnFileRefusal(path).empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string text;
  return !ReadSmallFile(path, text) || !WrittenByProgram(text);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string AutoStartEntryText(const std::string& executable) {
  if (executable.empty() || !IsValidUtf8(executable)) return {};
  for (char c : executable)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  return EntryText(executable, true);
}

std::vector<std::string> ExecArguments(const std::string& execValue) {
  const std::string line = UnescapeValue(execValue);
  std::vector<std::string> args;
  for (size_t i = 0;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    const bool quoted = line[i] == '"';
    if (quoted) {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && IsQuotedEscape(line[i + 1])) ++i;
        arg += line[i];
      }
      if (i == line.size()) return {};  // unterminated quote
      ++i;
    } else {
      for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) arg += line[i];
    }
    // A field code stands alone; the launcher puts files or addresses there, or nothing.
    if (!quoted && arg.size() == 2 && arg[0] == '%' && arg[1] != '%') continue;
    std::string literal;
    for (size_t k = 0; k < arg.size(); ++k) {
      literal += arg[k];
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    args.push_back(std::move(literal));
  }
}

std::string ExecProgram(const std::string& execValue) {
  const std::vector<std::string> args = ExecArguments(execValue);
  return args.empty() ? std::string() : args.front();
}

std::string AutoStartCommand(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    const bool plain = !argument.empty() && std::none_of(argument.begin(), argument.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || std::strchr("\"'\\$`;&|<>()*?[]{}#~!", c) != nullptr;
    });
    if (!plain) line += '"';
    for (char c : argument) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
      if (!plain && (c == '"' || c == '\\' || c == '$' || c == '`')) line += '\\';
      line += c;
    }
    if (!plain) line += '"';
  }
  // A message names what an entry starts; a page of script would bury the question.
  constexpr size_t kMaxCommandBytes = 240;
  return Utf8Prefix(line, kMaxCommandBytes);
}

std::string AutoStartQueryAnswer(const TAutoStart& autoStart) {
  std::string answer;
  for (const TAutoStartEntry& e : autoStart.Entries()) {
    const char* kind = e.Starts() ? (e.Written ? "own" : "starts") : e.StartsProgram ? "off" : "other";
    for (const std::string& field : {std::string(kind), e.Path, e.Command}) answer.append(field).append(1, '\0');
  }
  return answer;
}

TAutoStart::TAutoStart() : TAutoStart(StartedProgramPath()) {}

TAutoStart::TAutoStart(std::string executable) : FExecutable(std::move(executable)) {}

std::string TAutoStart::EntryPath() const {
  const std::string folder = AutoStartFolder();
  return folder.empty() ? folder : folder + "/" + kEntryName;
}

std::vector<TAutoStartEntry> TAutoStart::Entries() const {
  const std::string folder = AutoStartFolder();
  if (folder.empty() || FExecutable.empty()) return {};
  return FolderEntries(folder, FExecutable);
}

TAutoStartEntry TAutoStart::Entry(const std::string& path) const { return ReadEntry(path, TProgramMatch(FExecutable)); }

bool TAutoStart::GetEnabled() const { return AnyStarts(Entries()); }

std::vector<std::string> TAutoStart::ForeignEntries(bool value) const {
  std::vector<std::string> foreign;
  if (FExecutable.empty()) return foreign;
  const std::vector<TAutoStartEntry> entries = Entries();
  if (value && !AnyStarts(entries) && !EntryPath().empty() && IsForeignFile(EntryPath()))
    foreign.push_back(EntryPath());
  if (!value)
    for (const TAutoStartEntry& e : entries)
      if (e.Starts() && !e.Written) foreign.push_back(e.Path);
  return foreign;
}

void TAutoStart::SetEnabled(bool value, const std::vector<std::string>& agreed) {
  if (value == GetEnabled()) return;
  const std::string folder = AutoStartFolder();
  if (folder.empty()) throw EAutoStart(kCannotAccess, {}, {});
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw EAutoStart(kCannotAccess, folder, std::strerror(ENOTDIR), ENOTDIR);
  if (value) {
    const std::string entry = EntryPath();
    const std::string text = AutoStartEntryText(FExecutable);
    if (text.empty()) throw EAutoStart(kCannotAdd, {}, {});
    if (!ForcePrivateDirectories(folder)) {
      const int error = errno;
      throw EAutoStart(kCannotAdd, entry, std::strerror(error), error);
    }
    // The user's own entry (or another program's) goes only when the user said so.
    if (IsForeignFile(entry) && !Contains(agreed, entry))
      throw EAutoStart(kCannotAdd, entry, std::strerror(EEXIST), EEXIST);
    // Written whole or not at all, as every file the user keeps; an entry that is a link (a
    // dotfile manager's) stays one, and the file it names is written.
    try {
      WriteKeptFile(entry, text);
    } catch (const EKeptFile& e) {
      throw EAutoStart(kCannotAdd, entry, e.Message, e.Reason);
    }
    return;
  }
  for (const TAutoStartEntry& e : FolderEntries(folder, FExecutable)) {
    if (!e.Starts() || (!e.Written && !Contains(agreed, e.Path))) continue;
    if (unlink(e.Path.c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      throw EAutoStart(kCannotRemove, e.Path, std::strerror(error), error);
    }
  }
}

}  // namespace orv
