// What the program shows in its message boxes, read as a screen reader reads it: a D-Bus
// session bus of the test's own with the accessibility bus (AT-SPI) started on it, and the
// program started with accessibility on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

// While it lives, the test's environment names the bus (and so do the shell steps the test
// runs); the program needs Environment() in its own.
class TAccessibleSession {
public:
  TAccessibleSession() {
    const std::string address = (Dir.Path() / "address").string(), pid = (Dir.Path() / "pid").string();
    // Its services (the accessibility bus) keep their sockets in a runtime folder of the test's.
    (void)RunCommand("XDG_RUNTIME_DIR='" + Dir.Path().string() + "' HOME='" + Dir.Path().string() +
                     "' dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 3>'" + address +
                     "' 4>'" + pid + "' </dev/null >/dev/null 2>&1");
    Address = Trim(ReadFile(address));
    Pid = static_cast<pid_t>(std::stoi(ReadFile(pid)));
    Bus.emplace("DBUS_SESSION_BUS_ADDRESS", Address.c_str());
    // A program looks for the accessibility bus once, at its start: it is there before.
    (void)RunCommand(
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null");
  }
  ~TAccessibleSession() {
    Bus.reset();
    ::kill(Pid, SIGTERM);
  }
  TAccessibleSession(const TAccessibleSession&) = delete;
  TAccessibleSession& operator=(const TAccessibleSession&) = delete;

  // Words for the program's environment (as WithProgramOnX takes them).
  [[nodiscard]] std::string Environment() const {
    const std::vector<std::string> words = EnvironmentWords();
    return words[0] + " " + words[1];
  }
  // The same, one a word (as Spawn takes them).
  [[nodiscard]] std::vector<std::string> EnvironmentWords() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + Address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
  }
  // A shell command that prints the text of each message box the process whose id the shell
  // word pid gives shows, one line each.
  static std::string MessageBoxesCommand(const std::string& pid) {
    return kPython + " '" + build::SourcePath("tests/support/message_box_text.py") + "' " + pid;
  }
  // What the message boxes of the process say, one line each; empty when it shows none within
  // 60 s.
  static std::string MessageBoxesOf(pid_t pid) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      try {
        const std::string said = RunCommand(MessageBoxesCommand(std::to_string(pid)));
        if (!said.empty()) return said;
      } catch (const std::exception&) {
        // Not on the accessibility bus yet.
      }
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }
  // A shell command that prints the name of each accessible of that role ("combo box": the item
  // it shows) in the windows of the process whose id the shell word pid gives, one line each.
  static std::string NamesOfRoleCommand(const std::string& pid, const std::string& role) {
    return MessageBoxesCommand(pid) + " '" + role + "'";
  }

  TTempDir Dir;
  std::string Address;
  pid_t Pid = -1;
  std::optional<TScopedEnv> Bus;

private:
  static std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
};

}  // namespace orv::test
