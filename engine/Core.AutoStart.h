// TAutoStart: starts the application when the user logs in.
//
// Linux stand-in for the session login items: the XDG autostart folder,
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). Enabling writes "orvanta.desktop"
// there, a Desktop Entry whose Exec line runs this executable and whose TryExec names it (a
// removed install then starts nothing), as every file the user keeps is written (WriteKeptFile):
// one that is a link stays a link to the file written.
//
// An entry of that folder counts as ours when it is not hidden and its Exec line runs this
// executable: by its path or through a link to it, also through a wrapper (`env VAR=1 <path>`,
// `sh -c "... <path>"`), since such an entry starts the program at login all the same. Entries
// for other or deleted programs are ignored. The program acts on its own entries only: an entry
// whose bytes are not what some copy of the program writes (the user's own, a wrapper's, another
// program's orvanta.desktop) is replaced or removed only when the caller names it as agreed,
// after asking the user (ForeignEntries). Only regular files of the folder are read (without
// waiting on a FIFO or device of an entry's name).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Base.Exception.h"

namespace orv {

// A change of the login item that failed. Message is one of the three texts SetEnabled names,
// in English as the system's errors are (the caller translates it for the user); Path is the
// entry or folder at fault and Why the reason, in the interface's language where the program
// has words for it ("it is not a regular file"), else in the system's; both empty where there
// is nothing more to tell.
class EAutoStart : public EOSError {
public:
  EAutoStart(std::string message, std::string path, std::string why, int errorCode = 0)
      : EOSError(std::move(message), errorCode), Path(std::move(path)), Why(std::move(why)) {}
  std::string Path;
  std::string Why;
};

class TAutoStart {
public:
  // Executable: the program the entry starts; by default the path this process was started by
  // (StartedProgramPath), links kept, also after an update replaced that file.
  TAutoStart();
  explicit TAutoStart(std::string executable);

  // Some entry of the autostart folder starts this executable.
  [[nodiscard]] bool GetEnabled() const;
  // The entries that SetEnabled(value) would replace or remove although no copy of the program
  // wrote them, sorted: for true, an orvanta.desktop of the user's or of another program (one
  // that cannot be written at all, a folder or a FIFO, is refused instead, without asking); for
  // false, every entry of ours the program did not write. Empty when value is the state already.
  [[nodiscard]] std::vector<std::string> ForeignEntries(bool value) const;
  // Adds or removes the entry; nothing when the state is already Value. Of ForeignEntries only
  // those in agreed are replaced or removed: the others stay as they are (enabling over one then
  // fails). Throws EAutoStart "Cannot access login items list", "Cannot add application to login
  // items" or "Cannot remove application from login items".
  void SetEnabled(bool value, const std::vector<std::string>& agreed = {});

  // The entry Enabled writes; empty when neither XDG_CONFIG_HOME nor the home folder
  // (HomeFolder) tells where the configuration folder is.
  [[nodiscard]] std::string EntryPath() const;

private:
  std::string FExecutable;
};

// The Desktop Entry text that starts Executable at login; empty when the path cannot be
// written into an Exec line (control characters or invalid UTF-8).
[[nodiscard]] std::string AutoStartEntryText(const std::string& executable);

// The arguments of an Exec value as a launcher passes them: string escapes undone, quoted
// arguments unquoted, "%%" a percent sign and an argument that is a field code ("%U") left out.
// Empty for a line that cannot be read (an unterminated quote).
[[nodiscard]] std::vector<std::string> ExecArguments(const std::string& execValue);
// The program an Exec line starts (its first argument); empty when there is none.
[[nodiscard]] std::string ExecProgram(const std::string& execValue);

// The one login-item object, created and freed by the program's start-up and shut-down.
extern std::unique_ptr<TAutoStart> AutoStart;
void InitAutoStart();
void DoneAutoStart();

}  // namespace orv
