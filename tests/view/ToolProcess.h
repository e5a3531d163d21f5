// Runs a page or picture tool of the build (tess-render, svg2png) as a process of its own,
// so that the system measures its time and largest resident set.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"

extern char** environ;

namespace orv::test {

struct TToolRun {
  int ExitCode = -1;
  double Seconds = 0;
  long PeakKb = 0;  // the process's largest resident set
};

// Runs Program (a path) with Args and waits for it.
inline TToolRun RunProgram(const std::string& Program, const std::vector<std::string>& Args) {
  std::vector<char*> argv = {const_cast<char*>(Program.c_str())};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  // A process of its own memory (fork, not posix_spawn's vfork): a child that shares this
  // process's memory until it runs the tool inherits its largest resident set, which would
  // count as the tool's.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + Program);
  if (pid == 0) {
    execve(Program.c_str(), argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + Program);
  TToolRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.PeakKb = usage.ru_maxrss;
  return run;
}

// Runs the tool (a target's name) with Args.
inline TToolRun RunTool(const std::string& Tool, const std::vector<std::string>& Args) {
  return RunProgram(orv::build::TargetFile(Tool), Args);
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

// A run of a subject beside a run of its twin (a harmless page or picture of the same shape).
struct TTwinRuns {
  TToolRun Twin;
  TToolRun Subject;
};

// Runs Twin, then Subject, until Subject takes less than Factor times Twin's time (counted as
// at least Floor seconds), at most Tries rounds; the round that passed, else the round whose
// subject ran fastest. Another process on the machine can slow a single run several times
// over; a fault in the subject's class slows every round.
inline TTwinRuns RunAgainstTwin(const std::function<TToolRun()>& Twin, const std::function<TToolRun()>& Subject,
                                double Factor, double Floor, int Tries = 3) {
  TTwinRuns best;
  for (int round = 0; round < Tries; ++round) {
    TTwinRuns runs{Twin(), Subject()};
    const bool within = runs.Subject.Seconds < Factor * std::max(runs.Twin.Seconds, Floor);
    if (round == 0 || within || runs.Subject.Seconds < best.Subject.Seconds) best = runs;
    if (within) break;
  }
  return best;
}

}  // namespace orv::test
