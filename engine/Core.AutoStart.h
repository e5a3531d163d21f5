// TAutoStart: starts the application when the user logs in.
//
// Linux stand-in for the session login items: the XDG autostart folder,
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). Enabling writes
// "orvanta.desktop" there, a Desktop Entry whose Exec line runs this executable, as every file
// the user keeps is written (WriteKeptFile): an entry of that name that starts another copy of
// the program is replaced (one copy starts at login), and one that is a link stays a link to
// the file written. An entry of that folder counts as ours when its Exec line runs this
// executable (by path or through a link to it) and it is not hidden; entries for other or
// deleted programs are ignored, and disabling removes every entry of ours, whatever its file
// name. Only regular files of the folder are read (without waiting on a FIFO or device of an
// entry's name).
#pragma once

#include <memory>
#include <string>

namespace orv {

class TAutoStart {
public:
  // Executable: the program the entry starts; by default this process's own executable, by
  // the path it was started from (ExecutablePath), also after an update replaced that file.
  TAutoStart();
  explicit TAutoStart(std::string executable);

  // Some entry of the autostart folder starts this executable.
  [[nodiscard]] bool GetEnabled() const;
  // Adds or removes the entry; nothing when the state is already Value. Throws EOSError
  // "Cannot access login items list", "Cannot add application to login items" or
  // "Cannot remove application from login items".
  void SetEnabled(bool value);

  // The entry Enabled writes; empty when neither XDG_CONFIG_HOME nor the home folder
  // (HomeFolder) tells where the configuration folder is.
  [[nodiscard]] std::string EntryPath() const;

private:
  std::string FExecutable;
};

// The Desktop Entry text that starts Executable at login; empty when the path cannot be
// written into an Exec line (control characters or invalid UTF-8).
[[nodiscard]] std::string AutoStartEntryText(const std::string& executable);

// The program an Exec line starts (its first argument, unquoted and unescaped).
[[nodiscard]] std::string ExecProgram(const std::string& execValue);

// The one login-item object, created and freed by the program's start-up and shut-down.
extern std::unique_ptr<TAutoStart> AutoStart;
void InitAutoStart();
void DoneAutoStart();

}  // namespace orv
