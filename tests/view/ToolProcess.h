// Runs a page or picture tool of the build (tess-render, svg2png) as a process of its own,
// so that the system counts its CPU time and largest resident set.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/CpuTime.h"

extern char** environ;

namespace orv::test {

struct TToolRun {
  int ExitCode = -1;      // 128 + the signal when a signal ended it
  double CpuSeconds = 0;  // user and system, every thread of the tool
  long PeakKb = 0;        // the process's largest resident set
};

// Limits the system holds a tool to; 0 sets none. A tool past its CPU time gets SIGXCPU, one
// past its address space fails to allocate.
struct TToolLimits {
  long CpuSeconds = 0;
  long AddressSpaceMb = 0;
};

// Runs Program (a path) with Args under Limits and waits for it.
inline TToolRun RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                           const TToolLimits& Limits = {}) {
  std::vector<char*> argv = {const_cast<char*>(Program.c_str())};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // A process of its own memory (fork, not posix_spawn's vfork): a child that shares this
  // process's memory until it runs the tool inherits its largest resident set, which would
  // count as the tool's.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + Program);
  if (pid == 0) {
    const auto limit = [](int Resource, rlim_t Value) {
      const rlimit both{Value, Value};
      if (setrlimit(Resource, &both) != 0) _exit(126);
    };
    if (Limits.CpuSeconds > 0) limit(RLIMIT_CPU, rlim_t(Limits.CpuSeconds));
    if (Limits.AddressSpaceMb > 0) limit(RLIMIT_AS, rlim_t(Limits.AddressSpaceMb) << 20);
    execve(Program.c_str(), argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + Program);
  TToolRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.CpuSeconds = CpuSecondsOf(usage);
  run.PeakKb = usage.ru_maxrss;
  return run;
}

// Runs the tool (a target's name) with Args under Limits.
inline TToolRun RunTool(const std::string& Tool, const std::vector<std::string>& Args, const TToolLimits& Limits = {}) {
  return RunProgram(orv::build::TargetFile(Tool), Args, Limits);
}

// Runs tess-render on Html (written to a file in Dir) at 800 pixels; the image is Dir/Name.png.
inline TToolRun RenderPage(const std::filesystem::path& Dir, const std::string& Name, const std::string& Html) {
  const std::filesystem::path page = Dir / (Name + ".html");
  std::ofstream(page, std::ios::binary) << Html;
  return RunTool("tess-render", {page.string(), "800", (Dir / (Name + ".png")).string()});
}

// Runs svg2png on Svg (written to a file in Dir); the image is Dir/Name.png.
inline TToolRun PaintPicture(const std::filesystem::path& Dir, const std::string& Name, const std::string& Svg) {
  const std::filesystem::path picture = Dir / (Name + ".svg");
  std::ofstream(picture, std::ios::binary) << Svg;
  return RunTool("svg2png", {picture.string(), (Dir / (Name + ".png")).string()});
}

}  // namespace orv::test
