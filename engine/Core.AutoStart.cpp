#include "engine/Core.AutoStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.FileDescriptor.h"
#include "base/Base.Files.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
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

// The user's autostart folder, the one the program writes; empty without a home.
std::string UserFolder() {
  const std::string config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  return config.empty() ? std::string() : config + "/autostart";
}

// The system's autostart folders, the most important first.
std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders = XdgBaseFolders("XDG_CONFIG_DIRS", "/etc/xdg");
  for (std::string& folder : folders) folder = (folder == "/" ? std::string() : folder) + "/autostart";
  return folders;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The names of a folder's desktop entries (".desktop" after at least one character), whatever
// stands there; none for a folder that cannot be read.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > 8 && name.ends_with(".desktop")) names.push_back(name);
  }
  closedir(dir);
  return names;
}

// The keys of the [Desktop Entry] group the judgement needs, still escaped, as GLib's key-file
// reader keeps them: lines read after their leading blanks, blanks around "=" passed over, and
// of a key given twice (in one group, or in that group given twice) the last.
struct TEntryKeys {
  std::optional<std::string_view> Exec;
  std::optional<std::string_view> Hidden;
  std::optional<std::string_view> GnomeEnabled;
};

TEntryKeys ReadKeys(std::string_view text) {
  TEntryKeys keys;
  bool inMainGroup = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimLeft(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMainGroup = TrimRight(line) == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inMainGroup || eq == std::string_view::npos) continue;
    const std::string_view key = TrimRight(line.substr(0, eq));
    const std::string_view value = TrimLeft(line.substr(eq + 1));
    if (key == "Exec")
      keys.Exec = value;
    else if (key == "Hidden")
      keys.Hidden = value;
    else if (key == "X-GNOME-Autostart-enabled")
      keys.GnomeEnabled = value;
  }
  return keys;
}

// The longest command line the system starts a program with (its arguments as ExecArgumentsWithin
// counts them): an Exec line whose arguments take more starts nothing.
size_t CommandLimit() {
  const long limit = ::sysconf(_SC_ARG_MAX);
  return limit > 0 ? std::min<size_t>(static_cast<size_t>(limit), kMaxAutoStartEntryBytes) : size_t{128} << 10;
}

// A boolean value as GLib reads one: "true" or "1" is true, "false" or "0" false, the blanks
// GLib knows (space, tab, line feed, form feed, carriage return) after it passed over; any other
// text it cannot read, and its readers then take false.
bool IsTrue(std::string_view value) {
  while (!value.empty() && std::string_view(" \t\n\f\r").find(value.back()) != std::string_view::npos)
    value.remove_suffix(1);
  return value == "true" || value == "1";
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

// ExecArguments, given up (tooLong, no arguments) once the arguments take more than budget bytes
// as the system counts a command line: each argument's bytes, its ending NUL and its pointer.
std::vector<std::string> ExecArgumentsWithin(const std::string& execValue, size_t budget, bool& tooLong) {
  const std::string line = UnescapeValue(execValue);
  std::vector<std::string> args;
  size_t used = 0;
  // Given up while an argument is read, too: "%%" aside, it keeps every byte it is read with.
  const auto over = [&](size_t bytes) { return tooLong = used + bytes > budget; };
  tooLong = false;
  for (size_t i = 0;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    const bool quoted = line[i] == '"';
    if (quoted) {
      for (++i; i < line.size() && line[i] != '"' && !over(arg.size() / 2); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && IsQuotedEscape(line[i + 1])) ++i;
        arg += line[i];
      }
      if (tooLong || i == line.size()) return {};  // too long, or an unterminated quote
      ++i;
    } else {
      for (; i < line.size() && line[i] != ' ' && line[i] != '\t' && !over(arg.size() / 2); ++i) arg += line[i];
      if (tooLong) return {};
    }
    // A field code stands alone; the launcher puts files or addresses there, or nothing.
    if (!quoted && arg.size() == 2 && arg[0] == '%' && arg[1] != '%') continue;
    std::string literal;
    for (size_t k = 0; k < arg.size(); ++k) {
      literal += arg[k];
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    if (over(literal.size() + 1 + sizeof(char*))) return {};
    used += literal.size() + 1 + sizeof(char*);
    args.push_back(std::move(literal));
  }
}

// The forms of the entry for Executable that copies of the program write: this version's, an
// earlier version's (without TryExec and env), and the user's entry that hides a system entry.
enum class TEntryForm : uint8_t { Current, Earlier, Hidden };

std::string EntryText(const std::string& executable, TEntryForm form) {
  std::string exec = QuotedArgument(executable);
  if (form != TEntryForm::Earlier && StartsThroughEnv(executable)) exec = std::string(kEnv) + " " + exec;
  std::string text = "[Desktop Entry]\nType=Application\nName=Orvanta\n";
  if (form == TEntryForm::Current) text += "TryExec=" + EscapedValue(executable) + "\n";
  text += "Exec=" + EscapedValue(exec) + "\nTerminal=false\n";
  return form == TEntryForm::Hidden ? text + "Hidden=true\n" : text;
}

// Whether the entry's bytes are what some copy of the program writes, in any of its forms, for
// the program its Exec line names.
bool WrittenByProgram(std::string_view text, const TEntryKeys& keys) {
  // The program writes a path of at most PATH_MAX bytes, a few times and escaped: far less.
  constexpr size_t kMaxWrittenBytes = 64 * 1024;
  if (!keys.Exec || text.size() > kMaxWrittenBytes) return false;
  const std::vector<std::string> args = ExecArguments(std::string(*keys.Exec));
  if (args.empty()) return false;
  const std::string& program = args.size() == 2 && args[0] == kEnv ? args[1] : args[0];
  if (AutoStartEntryText(program).empty()) return false;
  for (const TEntryForm form : {TEntryForm::Current, TEntryForm::Earlier, TEntryForm::Hidden})
    if (text == EntryText(program, form)) return true;
  return false;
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
    // Each path once: a command line of many arguments costs one look-up for each that differs.
    std::set<std::string> looked;
    const auto namesPath = [&](const std::string& word) { return looked.insert(word).second && NamesPath(word); };
    for (size_t i = 0; i < args.size(); ++i) {
      if (namesPath(args[i]) || (IsCommandPlace(args, i) && NamesCommand(args[i]))) return true;
      for (const std::string& word : ShellWords(args[i]))
        if (namesPath(word)) return true;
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

// The entry at path as the desktop reads it, and what stands there.
TAutoStartEntry ReadEntry(const std::string& path, const TProgramMatch& match) {
  TAutoStartEntry entry;
  static_cast<TKeptFileLook&>(entry) = LookAtKeptFile(path);
  if (!entry.Content.Read) return entry;
  const std::string& text = entry.Content.Bytes;
  const TEntryKeys keys = ReadKeys(text);
  // Turned off as the desktops' own settings turn an entry off: the standard's Hidden, and the
  // key GNOME's settings write, by which its session passes over an entry unless it reads true.
  entry.TurnedOff = (keys.Hidden && IsTrue(*keys.Hidden)) || (keys.GnomeEnabled && !IsTrue(*keys.GnomeEnabled));
  entry.Written = WrittenByProgram(text, keys);
  if (!keys.Exec) return entry;
  // The system starts no program from a command line longer than it takes: such an entry starts
  // none, and is not read further.
  bool tooLong = false;
  const std::vector<std::string> args = ExecArgumentsWithin(std::string(*keys.Exec), CommandLimit(), tooLong);
  entry.Command = AutoStartCommand(args);
  entry.StartsProgram = match.StartedBy(args);
  return entry;
}

// The entries the desktop reads at login that name the executable, turned off or not, and the
// user's own at the program's entry name whatever it starts, sorted by path: each file name
// once, from the most important folder that holds it (the user's, then the system's in order).
std::vector<TAutoStartEntry> LoginEntries(const std::string& userFolder, const std::string& executable) {
  std::vector<TAutoStartEntry> found;
  const TProgramMatch match(executable);
  std::set<std::string> seen;
  std::vector<std::pair<std::string, bool>> folders;
  if (!userFolder.empty()) folders.emplace_back(userFolder, false);
  for (const std::string& folder : SystemFolders()) folders.emplace_back(folder, true);
  for (const auto& [folder, system] : folders) {
    for (const std::string& name : EntryNames(folder)) {
      if (!seen.insert(name).second) continue;
      TAutoStartEntry entry = ReadEntry(folder + "/" + name, match);
      entry.System = system;
      if (entry.StartsProgram || (!system && name == kEntryName && entry.Content.Read))
        found.push_back(std::move(entry));
    }
  }
  std::sort(found.begin(), found.end(),
            [](const TAutoStartEntry& a, const TAutoStartEntry& b) { return a.Path < b.Path; });
  return found;
}

// The system entry of that file name that, were the user's gone, would start the executable;
// empty where none would.
std::string CoveredSystemEntry(const std::string& name, const TProgramMatch& match) {
  for (const std::string& folder : SystemFolders()) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return ReadEntry(path, match).Starts() ? path : std::string();
  }
  return {};
}

bool AnyStarts(const std::vector<TAutoStartEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const TAutoStartEntry& e) { return e.Starts(); });
}

// An entry file of someone else's: a regular file (through a link too) whose bytes no copy of
// the program wrote. Nothing there, or something that is no file (which the write refuses with
// its reason), is none; nor is one of the program's own files there (a link to the database),
// which the write refuses whatever the user would agree to, saying why; nor a link that cannot
// be followed, which the write refuses too.
bool IsForeignFile(const TAutoStartEntry& entry) {
  return entry.Regular && !entry.Written && !entry.Target.empty() && OwnFileRefusal(entry.Path).empty();
}

// The entry of that path the user agreed to, whatever it is now; none where the user was not
// asked or said No.
const TAutoStartEntry* AgreedOf(const TAutoStartEntry& entry, const std::vector<TAutoStartEntry>& agreed) {
  const auto found = std::find_if(agreed.begin(), agreed.end(),
                                  [&](const TAutoStartEntry& a) { return a.Path == entry.Path; });
  return found == agreed.end() ? nullptr : &*found;
}

// A change that failed, as the login item says it: of what is not what was looked at, the file
// that changed (for a link whose file changed, that file) and why.
[[noreturn]] void FailChanged(const char* message, const EKeptFile& e, const std::string& entry) {
  throw EAutoStart(message, e.File.empty() ? entry : e.File, e.Message, e.Reason);
}

// Fails unless the entry read now stands in place of the same system entry as the one the user
// agreed to (Yes was said to write the turned-off entry in its place, or not). What stands at
// its name, and the file read there, are looked at where the change is made (StillAsRead).
void EnsureAskedPlace(const TAutoStartEntry& now, const TAutoStartEntry& asked, const char* message) {
  if (now.Covers != asked.Covers)
    throw EAutoStart(message, now.Covers.empty() ? asked.Covers : now.Covers, Lang().GetItemName(kKeptFileChanged));
}

// A folder held open, so that what is done in it is done there whatever its path leads to later.
TFileDescriptor OpenFolder(const std::string& folder) {
  return TFileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

[[noreturn]] void Fail(const char* message, const std::string& path, int error) {
  throw EAutoStart(message, path, std::strerror(error), error);
}

// Whether something stands at the name in the folder held (a link there as a link).
bool NameThere(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The last look at an entry in its folder held (EnsureKeptFileStill): whether something still
// stands at its name and the file read there is still there; fails where either changed.
bool StillAsRead(int folder, const TAutoStartEntry& entry, const char* message) {
  try {
    return EnsureKeptFileStill(entry, folder, FileNameOf(entry.Path));
  } catch (const EKeptFile& e) {
    FailChanged(message, e, entry.Path);
  }
}

// Removes the user's entry (of a link, the link), when what stands at its name is still what
// was judged, holding what it held; one gone meanwhile is left gone (false), and one that
// changed stays, the removal failing (kKeptFileChanged). What the last look cannot rule out is
// an edit saved in the instant between it and the removal.
bool RemoveEntry(const TAutoStartEntry& entry) {
  const TFileDescriptor folder = OpenFolder(FolderOf(entry.Path));
  if (!folder.Valid()) Fail(kCannotRemove, entry.Path, errno);
  const std::string name = FileNameOf(entry.Path);
  if (!NameThere(folder.Get(), name)) return false;
  (void)StillAsRead(folder.Get(), entry, kCannotRemove);
  if (::unlinkat(folder.Get(), name.c_str(), 0) == 0) return true;
  if (errno != ENOENT) Fail(kCannotRemove, entry.Path, errno);
  return false;
}

// Writes the user's entry of that file name that hides the system's. Only where nothing stands
// at that name (something that came since was never judged, and stays), whole or not at all.
void WriteHiddenEntry(const std::string& userFolder, const std::string& name, const std::string& executable) {
  const std::string path = userFolder + "/" + name;
  const std::string text = AutoStartHiddenEntryText(executable);
  if (text.empty()) throw EAutoStart(kCannotRemove, {}, {});
  if (!ForcePrivateDirectories(userFolder)) Fail(kCannotRemove, path, errno);
  const TFileDescriptor folder = OpenFolder(userFolder);
  if (!folder.Valid()) Fail(kCannotRemove, path, errno);
  const TFileDescriptor file(
      ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.Valid()) Fail(kCannotRemove, path, errno);
  if (!WriteWhole(file.Get(), text) || ::fsync(file.Get()) != 0) {
    const int error = errno;
    ::unlinkat(folder.Get(), name.c_str(), 0);
    Fail(kCannotRemove, path, error);
  }
  (void)::fsync(folder.Get());
}

}  // namespace

namespace {

bool FitsExecLine(const std::string& executable) {
  if (executable.empty() || !IsValidUtf8(executable)) return false;
  return std::none_of(executable.begin(), executable.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

std::string AutoStartEntryText(const std::string& executable) {
  return FitsExecLine(executable) ? EntryText(executable, TEntryForm::Current) : std::string();
}

std::string AutoStartHiddenEntryText(const std::string& executable) {
  return FitsExecLine(executable) ? EntryText(executable, TEntryForm::Hidden) : std::string();
}

std::vector<std::string> ExecArguments(const std::string& execValue) {
  bool tooLong = false;
  return ExecArgumentsWithin(execValue, SIZE_MAX, tooLong);
}

std::string ExecProgram(const std::string& execValue) {
  const std::vector<std::string> args = ExecArguments(execValue);
  return args.empty() ? std::string() : args.front();
}

std::string AutoStartCommand(const std::vector<std::string>& arguments) {
  // A message names what an entry starts; a page of script would bury the question.
  constexpr size_t kMaxCommandBytes = 240;
  std::string line;
  for (const std::string& argument : arguments) {
    if (line.size() > kMaxCommandBytes) break;
    if (!line.empty()) line += ' ';
    const bool plain = !argument.empty() && std::none_of(argument.begin(), argument.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || std::strchr("\"'\\$`;&|<>()*?[]{}#~!", c) != nullptr;
    });
    if (!plain) line += '"';
    for (char c : argument) {
      if (line.size() > kMaxCommandBytes) break;
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
      if (!plain && (c == '"' || c == '\\' || c == '$' || c == '`')) line += '\\';
      line += c;
    }
    if (!plain) line += '"';
  }
  return Utf8Prefix(line, kMaxCommandBytes);
}

std::string AutoStartQueryAnswer(const TAutoStart& autoStart) {
  std::string answer;
  const auto add = [&](const char* kind, const TAutoStartEntry& e) {
    for (const std::string& field : {std::string(kind), e.Path, e.Command}) answer.append(field).append(1, '\0');
  };
  // The file names at which an entry of the user's stays after the removal, standing in place of
  // a system entry of that name: every name there but those of the entries the removal takes.
  const std::string userFolder = UserFolder();
  std::set<std::string> staying;
  if (!userFolder.empty())
    for (const std::string& name : EntryNames(userFolder)) staying.insert(name);
  for (const TAutoStartEntry& e : autoStart.Entries()) {
    if (e.System) continue;
    const bool own = e.Starts() && e.Written;
    if (own) staying.erase(FileNameOf(e.Path));
    add(own ? "own" : e.Starts() ? "starts" : e.StartsProgram ? "off" : "other", e);
  }
  // A system entry goes on starting the removed program at every login, and no user may remove
  // it: named, never offered for removal. One behind an entry of the user's that the removal
  // takes starts from then on.
  if (autoStart.FExecutable.empty()) return answer;
  for (const TAutoStartEntry& e : LoginEntries({}, autoStart.FExecutable))
    if (e.Starts() && !staying.contains(FileNameOf(e.Path))) add("system", e);
  return answer;
}

TAutoStart::TAutoStart() : TAutoStart(StartedProgramPath()) {}

TAutoStart::TAutoStart(std::string executable) : FExecutable(std::move(executable)) {}

std::string TAutoStart::EntryPath() const {
  const std::string folder = UserFolder();
  return folder.empty() ? folder : folder + "/" + kEntryName;
}

std::string TAutoStart::HiddenEntryPath(const TAutoStartEntry& entry) const {
  const std::string folder = UserFolder();
  return folder.empty() ? folder : folder + "/" + FileNameOf(entry.Path);
}

std::vector<TAutoStartEntry> TAutoStart::Entries() const {
  if (FExecutable.empty()) return {};
  std::vector<TAutoStartEntry> entries = LoginEntries(UserFolder(), FExecutable);
  const TProgramMatch match(FExecutable);
  for (TAutoStartEntry& e : entries)
    if (!e.System && e.Starts()) e.Covers = CoveredSystemEntry(FileNameOf(e.Path), match);
  return entries;
}

bool TAutoStart::GetEnabled() const { return AnyStarts(Entries()); }

std::vector<TAutoStartEntry> TAutoStart::ForeignEntries(bool value) const {
  std::vector<TAutoStartEntry> foreign;
  if (FExecutable.empty()) return foreign;
  const std::vector<TAutoStartEntry> entries = Entries();
  if (value == AnyStarts(entries)) return foreign;
  if (value) {
    if (EntryPath().empty()) return foreign;
    TAutoStartEntry entry = ReadEntry(EntryPath(), TProgramMatch(FExecutable));
    if (IsForeignFile(entry)) foreign.push_back(std::move(entry));
    return foreign;
  }
  for (const TAutoStartEntry& e : entries)
    if (e.Starts() && !e.Written) foreign.push_back(e);
  return foreign;
}

void TAutoStart::SetEnabled(bool value, const std::vector<TAutoStartEntry>& agreed) {
  const std::vector<TAutoStartEntry> entries = Entries();
  if (value == AnyStarts(entries)) return;
  const std::string folder = UserFolder();
  if (folder.empty()) throw EAutoStart(kCannotAccess, {}, {});
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) Fail(kCannotAccess, folder, ENOTDIR);
  if (value) {
    const std::string entry = EntryPath();
    const std::string text = AutoStartEntryText(FExecutable);
    if (text.empty()) throw EAutoStart(kCannotAdd, {}, {});
    if (!ForcePrivateDirectories(folder)) Fail(kCannotAdd, entry, errno);
    // The user's own entry (or another program's) goes only when the user said so, and only
    // while it is the file the user was asked about, holding what it held then.
    const TAutoStartEntry now = ReadEntry(entry, TProgramMatch(FExecutable));
    const TAutoStartEntry* asked = nullptr;
    if (IsForeignFile(now)) {
      asked = AgreedOf(now, agreed);
      if (asked == nullptr) Fail(kCannotAdd, entry, EEXIST);
      EnsureAskedPlace(now, *asked, kCannotAdd);
    }
    const TAutoStartEntry& judged = asked != nullptr ? *asked : now;
    // Written whole or not at all, as every file the user keeps; an entry that is a link (a
    // dotfile manager's) stays one, and the file it names is written. The last look at what it
    // replaces is taken where the new file takes its name, in the folder held, once the new
    // file is whole: an edit saved after that look, in the instant before the rename, is all it
    // cannot rule out.
    try {
      WriteKeptFile(entry, text, &judged);
    } catch (const EKeptFile& e) {
      if (!e.File.empty()) FailChanged(kCannotAdd, e, entry);
      // What stands at the entry's name is refused as such (no regular file, one of the
      // program's own files); a failure of the write itself is one of the file it writes (of a
      // link, the file it names).
      const bool aboutTheName = e.Reason == 0 || !OwnFileRefusal(entry).empty() || judged.Target.empty();
      throw EAutoStart(kCannotAdd, aboutTheName ? entry : judged.Target, e.Message, e.Reason);
    }
    return;
  }
  // What turning off changes: each entry that starts the program that a copy of the program
  // wrote, or that the user agreed to, as it was read (and asked about).
  std::vector<const TAutoStartEntry*> judged;
  for (const TAutoStartEntry& e : entries) {
    if (!e.Starts()) continue;
    const TAutoStartEntry* asked = e.Written ? nullptr : AgreedOf(e, agreed);
    if (!e.Written && asked == nullptr) continue;
    if (asked != nullptr) EnsureAskedPlace(e, *asked, kCannotRemove);
    judged.push_back(asked != nullptr ? asked : &e);
  }
  // Each is looked at before any is changed: one edited while the user was asked leaves them
  // all as they are. Each is looked at once more just before it is changed; a failure after
  // some were changed names those.
  for (const TAutoStartEntry* e : judged) {
    const TFileDescriptor at = OpenFolder(FolderOf(e->Path));
    if (!at.Valid()) Fail(kCannotRemove, e->Path, errno);
    const std::string name = FileNameOf(e->Path);
    if (NameThere(at.Get(), name)) (void)StillAsRead(at.Get(), *e, kCannotRemove);
    // The user's entry that turns a system entry off is made only where none stands.
    const std::string hidden = folder + "/" + name;
    if (e->System && ::lstat(hidden.c_str(), &st) == 0) Fail(kCannotRemove, hidden, EEXIST);
  }
  std::vector<std::string> changed;
  try {
    for (const TAutoStartEntry* e : judged) {
      const std::string name = FileNameOf(e->Path);
      // A system folder is never changed: the user's entry of its name stands in its place, made
      // only while the system's is still what was read (one gone meanwhile starts nothing).
      if (e->System) {
        const TFileDescriptor systemFolder = OpenFolder(FolderOf(e->Path));
        if (!systemFolder.Valid()) Fail(kCannotRemove, e->Path, errno);
        if (!NameThere(systemFolder.Get(), name) || !StillAsRead(systemFolder.Get(), *e, kCannotRemove)) continue;
        WriteHiddenEntry(folder, name, FExecutable);
        changed.push_back(e->Path);
        continue;
      }
      const bool removed = RemoveEntry(*e);
      if (removed) changed.push_back(e->Path);
      // The system entry the user's stood in place of would start the program in its turn.
      if (e->Covers.empty()) continue;
      WriteHiddenEntry(folder, name, FExecutable);
      if (!removed) changed.push_back(e->Path);
    }
  } catch (EAutoStart& e) {
    e.Changed = std::move(changed);
    throw;
  }
}

}  // namespace orv
