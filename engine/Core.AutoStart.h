// TAutoStart: starts the application when the user logs in.
//
// Linux stand-in for the session login items: the XDG autostart folders. The user's,
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), is the one the program writes:
// enabling writes "orvanta.desktop" there, a Desktop Entry whose Exec line runs this executable
// and whose TryExec names it (a removed install then starts nothing), as every file the user
// keeps is written (WriteKeptFile): one that is a link stays a link to the file written. The
// system's, $XDG_CONFIG_DIRS/autostart (default /etc/xdg/autostart), are read as the desktop
// reads them: an entry there starts at every user's login unless the user's folder holds one of
// the same file name, which then stands in its place. The program never changes a system
// folder: to stop what a system entry starts, it writes the user's own entry of that name with
// Hidden=true (AutoStartHiddenEntryText).
//
// An entry counts as ours when its Exec line runs this executable: by its path or through a link
// to it, also through a wrapper (`env VAR=1 <path>`, `sh -c "... <path>"`) or by its name found
// on PATH, since such an entry starts the program at login all the same. It is read as GLib (the
// desktop's own reader) reads a key file: the last value of a key counts, and a boolean is
// "true" or "1", "false" or "0", blanks after it passed over. One that is turned off (Hidden
// true, or GNOME's X-GNOME-Autostart-enabled not true, which GNOME's settings write and its
// session honours) starts nothing. The desktops an entry is meant for (OnlyShowIn, NotShowIn)
// do not matter: the user may log in to any of them, and "Start with system" off must stop the
// program at every login. Entries for other or deleted programs are ignored. The program acts on
// its own entries only: an entry whose bytes are not what some copy of the program writes (the
// user's own, a wrapper's, another program's orvanta.desktop, a system entry an administrator
// wrote) is replaced, removed or turned off only when the caller hands it back as agreed, after
// asking the user (ForeignEntries), and only while it is the very file that was asked about,
// holding what it held then.
// Only regular files are read (without waiting on a FIFO or device of an entry's name), each up
// to kMaxAutoStartEntryBytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "engine/General.KeptFile.h"

namespace orv {

// A change of the login item that failed. Message is one of the three texts SetEnabled names,
// in English as the system's errors are (the caller translates it for the user); Path is the
// entry or folder at fault and Why the reason, in the interface's language where the program
// has words for it ("it is not a regular file"), else in the system's; both empty where there
// is nothing more to tell. Changed names the entries that were changed before the failure
// (removed, or turned off by the user's entry of their name), by path, in the order they were
// changed; empty when none was, the others being as they were.
class EAutoStart : public EOSError {
public:
  EAutoStart(std::string message, std::string path, std::string why, int errorCode = 0)
      : EOSError(std::move(message), errorCode), Path(std::move(path)), Why(std::move(why)) {}
  std::string Path;
  std::string Why;
  std::vector<std::string> Changed;
};

// The largest entry the program reads. The desktop reads an entry of any size; one larger than
// this is judged as one that cannot be read (what it starts is not known).
inline constexpr int64_t kMaxAutoStartEntryBytes = kMaxLookedFileBytes;

// An entry of an autostart folder as the desktop reads it at login, judged for one executable;
// what stood at its name and the file read there (LookAtKeptFile: Path, the file a write to it
// replaces as Target, empty for a link that cannot be followed; Regular and Content), by which
// a change acts on the entry only while it is what was read (and, for one the user agreed to,
// what the user was asked about). Its bytes are read when Content.Read, of at most
// kMaxAutoStartEntryBytes.
struct TAutoStartEntry : TKeptFileLook {
  // What its Exec line runs, its arguments as a shell would read them back (AutoStartCommand);
  // empty when it runs nothing a launcher can read (no Exec line, an unterminated quote).
  std::string Command;
  bool System = false;         // in a system folder: it starts at every user's login
  bool StartsProgram = false;  // its Exec line runs the executable, were it turned on
  bool TurnedOff = false;      // Hidden true, or X-GNOME-Autostart-enabled not true
  bool Written = false;        // its bytes are what some copy of the program writes
  // For an entry of the user's that starts the executable: the system entry of its file name
  // that would start it in its turn were this one gone, which SetEnabled(false) then keeps from
  // starting by the user's entry of that name with Hidden=true; empty where there is none.
  std::string Covers;
  // The desktop starts the executable from it at login.
  [[nodiscard]] bool Starts() const { return StartsProgram && !TurnedOff; }
};

class TAutoStart {
public:
  // Executable: the program the entry starts; by default the path this process was started by
  // (StartedProgramPath), links kept, also after an update replaced that file.
  TAutoStart();
  explicit TAutoStart(std::string executable);

  // Some entry the desktop reads at login starts this executable.
  [[nodiscard]] bool GetEnabled() const;
  // The entries the desktop reads at login (the user's, and the system's that none of the user's
  // stands in place of) that name this executable in their Exec line, turned on or off, and the
  // user's entry at EntryPath whatever it starts, sorted by path.
  [[nodiscard]] std::vector<TAutoStartEntry> Entries() const;
  // The entries that SetEnabled(value) would replace, remove or turn off although no copy of
  // the program wrote them, sorted by path: for true, an orvanta.desktop of the user's or of
  // another program, one turned off included (one that cannot be written at all, a folder or a
  // FIFO, is refused instead, without asking); for false, every entry that starts the program
  // at login that the program did not write, the system's included. Empty when value is the
  // state already.
  [[nodiscard]] std::vector<TAutoStartEntry> ForeignEntries(bool value) const;
  // Adds the entry, or makes the desktop start the program from none: the user's entries that
  // start it are removed, and a system entry that starts it gets the user's entry of its name
  // with Hidden=true (also in place of a removed entry of the user's that stood in place of
  // one: Covers). Nothing when the state is already Value. Of ForeignEntries only those in
  // agreed are changed: the others stay as they are (enabling over one then fails, EEXIST).
  // Every entry is replaced or removed only while it is what was read, and one agreed to only
  // while it is what agreed holds, the same name, file and content (EnsureKeptFileStill): the
  // last look is taken in the folder the change is made in, just before the file takes the name
  // or the name goes. One that changed stays as it is and the change fails, Why saying so
  // (kKeptFileChanged), Path naming the file that changed (for a link whose file changed, that
  // file). Turning off looks at every entry it changes before it changes any: one that changed
  // leaves them all as they were; a failure after some were changed names those (Changed).
  // Throws EAutoStart "Cannot access login items list", "Cannot add application to login items"
  // or "Cannot remove application from login items".
  void SetEnabled(bool value, const std::vector<TAutoStartEntry>& agreed = {});

  // The entry Enabled writes; empty when neither XDG_CONFIG_HOME nor the home folder
  // (HomeFolder) tells where the configuration folder is.
  [[nodiscard]] std::string EntryPath() const;
  // The user's entry that SetEnabled(false) writes with Hidden=true in place of a system entry:
  // the user's folder and that entry's file name; empty as EntryPath.
  [[nodiscard]] std::string HiddenEntryPath(const TAutoStartEntry& entry) const;

private:
  friend std::string AutoStartQueryAnswer(const TAutoStart& autoStart);
  std::string FExecutable;
};

// The Desktop Entry text that starts Executable at login; empty when the path cannot be
// written into an Exec line (control characters or invalid UTF-8).
[[nodiscard]] std::string AutoStartEntryText(const std::string& executable);
// The user's entry that keeps the desktop from starting a system entry of its file name: the
// entry for Executable turned off with Hidden=true, and without TryExec, so that the desktop
// reads it (and starts nothing from it) also once the program is gone. Empty as above.
[[nodiscard]] std::string AutoStartHiddenEntryText(const std::string& executable);

// The arguments of an Exec value as a launcher passes them: string escapes undone, quoted
// arguments unquoted, "%%" a percent sign and an argument that is a field code ("%U") left out.
// Empty for a line that cannot be read (an unterminated quote).
[[nodiscard]] std::vector<std::string> ExecArguments(const std::string& execValue);
// The program an Exec line starts (its first argument); empty when there is none.
[[nodiscard]] std::string ExecProgram(const std::string& execValue);
// Arguments as one line a user reads (and a shell would read back): each as it is when it holds
// no blank, quote or shell character, else in double quotes; a control character shows as a
// blank, and a line longer than 240 bytes is cut before the character there and ends in "…".
[[nodiscard]] std::string AutoStartCommand(const std::vector<std::string>& arguments);

// The answer to the command-line query kAutoStartQuery, by which scripts/uninstall judges the
// autostart entries by this rule before it removes the program: one record for each of Entries()
// in the user's folder, then one for each system entry that will start the program at the user's
// login once the removal has taken the user's "own" entries; three fields each ended by a NUL
// byte: what the entry is to the program ("own": it starts the program and a copy of the program
// wrote it; "starts": it starts the program but someone else wrote it; "off": it names the
// program but is turned off; "other": the entry at EntryPath, starting another program or none;
// "system": a system entry that starts it, which is no user's to remove), its path and its
// Command. Only "own" entries are the removal's to take; a reader that knows no kind (an earlier
// removal meeting "system") must leave the entry as it is.
[[nodiscard]] std::string AutoStartQueryAnswer(const TAutoStart& autoStart);
inline constexpr const char* kAutoStartQuery = "--autostart-entries";

// The one login-item object, created and freed by the program's start-up and shut-down.
extern std::unique_ptr<TAutoStart> AutoStart;
void InitAutoStart();
void DoneAutoStart();

}  // namespace orv
