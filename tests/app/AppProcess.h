// The program as a user starts it: a real process with an environment of the test's own,
// and an X server (with X clients such as a window manager) for what needs a screen.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

struct TProcess {
  pid_t Pid = -1;
  TProcess() = default;
  // One owner per process: a copy would end it twice.
  TProcess(TProcess&& other) noexcept : Pid(std::exchange(other.Pid, -1)) {}
  TProcess& operator=(TProcess&&) = delete;
  TProcess(const TProcess&) = delete;
  ~TProcess() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
  // The exit code, or -1 when the process did not end within the time.
  int WaitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

// The session bus of a program that is to meet none: an address nothing can listen on. Unset,
// the bus library would start a bus itself: it forks to run dbus-launch, which, where it is
// installed, leaves a bus running after the test. What the tests that start the program meet
// is the program on a desktop without a bus, not that start.
inline constexpr const char* kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-bus";

// Starts the program with the environment env (and kNoSessionBus, unless env names a bus) and
// the arguments given; its standard error goes to errors when given. With a launcher (its
// absolute path first, then its arguments), the launcher starts it, as setpriv does for
// another user.
inline TProcess Spawn(std::vector<std::string> env, const std::filesystem::path& errors = {},
                      std::vector<std::string> launcher = {}, const std::vector<std::string>& arguments = {}) {
  TProcess p;
  if (std::none_of(env.begin(), env.end(),
                   [](const std::string& e) { return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; }))
    env.push_back(kNoSessionBus);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  launcher.push_back(orv::build::TargetFile("orvanta"));
  launcher.insert(launcher.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : launcher) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string& app = launcher.front();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty()) {
    // Nor does the program hold the test's own output open, should it outlive a failed test.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  EXPECT_EQ(posix_spawn(&p.Pid, app.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

// An X server of the test's own (Xvfb on a free display), ended with the object.
class TXvfb {
public:
  TXvfb(int width, int height) {
    const std::filesystem::path file = Dir.Path() / "display";
    Pid = std::stoi(test::RunCommand("Xvfb -displayfd 3 -screen 0 " + std::to_string(width) + "x" +
                                     std::to_string(height) + "x24 -nolisten tcp 3>'" + file.string() +
                                     "' >/dev/null 2>&1 & echo $!"));
    for (int i = 0; i < 1200 && Display.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (std::filesystem::exists(file)) {
        const std::string text = test::ReadFile(file);
        if (!text.empty() && text.back() == '\n') Display = ":" + text.substr(0, text.size() - 1);
      }
    }
    if (Display.empty()) throw std::runtime_error("Xvfb did not start within 60 s");
  }
  ~TXvfb() {
    ::kill(Pid, SIGTERM);
  }
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  // Runs a shell command with the X tools on this display (and xsearch on the path); its
  // output.
  std::string X(const std::string& command) const {
    return test::RunCommand("export DISPLAY=" + Display + " PATH='" + XToolsDir() + "':\"$PATH\"; " + command);
  }
  // The id of the first window that xsearch finds within seconds for the search given
  // (xdotool search's arguments); empty when none.
  std::string FirstWindow(int seconds, const std::string& search) const {
    std::string id = X("xsearch " + std::to_string(seconds) + " " + search + " | head -n 1; true");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // The folder of the tests' own X tools (xsearch: xdotool's search that outlives windows
  // going away while it reads them).
  static std::string XToolsDir() { return orv::build::SourcePath("tests/support/xtools"); }

  test::TTempDir Dir;
  pid_t Pid = -1;
  std::string Display;
};

// A background X client (window manager, tray host), ended with the object; what it prints
// goes to output.
struct TXClient {
  TXClient(const TXvfb& x, const std::string& command, const std::string& output = "/dev/null")
      : Pid(Start(x, command, output)) {}
  ~TXClient() { ::kill(Pid, SIGTERM); }
  static pid_t Start(const TXvfb& x, const std::string& command, const std::string& output) {
    return std::stoi(x.X(command + " >>'" + output + "' 2>&1 & echo $!"));
  }
  pid_t Pid;
};

// openbox on the display, ready before the object is made: it has announced itself on the
// root window (_NET_SUPPORTING_WM_CHECK), so it redirects every map request from then on. A
// window the program maps while the manager is still starting can be left unmapped and never
// shown. On a loaded machine it can take many seconds to come; one that ended without
// announcing itself is started again.
struct TWindowManager : TXClient {
  explicit TWindowManager(const TXvfb& x) : TXClient(x, "openbox", Log(x)) {
    for (int i = 0; i < 1200; ++i) {
      if (x.X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos) return;
      if (::kill(Pid, 0) != 0) Pid = Start(x, "openbox", Log(x));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not start within 60 s: " + test::ReadFile(Log(x)));
  }
  static std::string Log(const TXvfb& x) { return (x.Dir.Path() / "openbox.log").string(); }
};

// Waits for the program's message box (a window titled "Orvanta" that appears on its own, as
// a refused start shows one) and answers it with Return. With pid, only a window of that
// process counts (another program's main window has the same title). False when none came.
inline bool AnswerMessageBox(const TXvfb& x, pid_t pid = 0) {
  const std::string of = pid > 0 ? " --pid " + std::to_string(pid) : std::string();
  const std::string id = x.FirstWindow(60, "--all --onlyvisible" + of + " --name '^Orvanta$'");
  if (id.empty()) {
    ADD_FAILURE() << "no window titled Orvanta; the windows on the screen:\n" << x.X("xwininfo -root -tree");
    return false;
  }
  x.X("timeout 10 xdotool windowactivate --sync " + id + " key Return");
  return true;
}

}  // namespace orv::test
