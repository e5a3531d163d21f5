// The hostile style sheet, selector and generated-content pages of the page tool tests, each
// painted by tess-render in a process of its own (the system measures its time and largest
// resident set), against its harmless twin in the same run: seconds and peak_MB are the
// hostile page's, x_harmless how many times the twin's time it takes.
//
// ORV_STYLEHOSTILE_TESS_RENDER names another tess-render (an older build) to measure the
// same pages with, in BM_StyleHostileOther, for before and after figures from one run; a run
// of it is stopped after ORV_STYLEHOSTILE_TIMEOUT seconds (120 by default) and then counts
// that long.
#include <benchmark/benchmark.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/html/HostileStylePages.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;
using TClock = std::chrono::steady_clock;

struct TRun {
  double Seconds = 0;
  double PeakMB = 0;
};

TRun Render(const std::string& Tool, const std::filesystem::path& Page) {
  const std::string page = Page.string();
  const std::string png = page + ".png";
  const char* limit = std::getenv("ORV_STYLEHOSTILE_TIMEOUT");
  const double timeout = limit ? std::atof(limit) : 120;
  const auto start = TClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(Tool.c_str(), Tool.c_str(), page.c_str(), "800", png.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (pid > 0 && wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::duration<double>(TClock::now() - start).count() > timeout) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {std::chrono::duration<double>(TClock::now() - start).count(), double(usage.ru_maxrss) / 1024.0};
}

// The pair's pages written once into a folder of this run.
std::filesystem::path PairFolder(int64_t Index) {
  const test::THostileStylePair pair = test::TesseloHostileStylePairs()[size_t(Index)];
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orv-stylehostile-" + std::to_string(getpid()) + "-" + pair.Name);
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.html", std::ios::binary) << pair.Page;
    std::ofstream(dir / "harmless.html", std::ios::binary) << pair.Harmless;
  }
  return dir;
}

void Measure(benchmark::State& State, const std::string& Tool) {
  const std::filesystem::path dir = PairFolder(State.range(0));
  State.SetLabel(test::TesseloHostileStylePairs()[size_t(State.range(0))].Name);
  double seconds = 0, harmless = 0, peak = 0;
  for (auto _ : State) {
    harmless += Render(Tool, dir / "harmless.html").Seconds;
    const TRun run = Render(Tool, dir / "page.html");
    seconds += run.Seconds;
    peak = std::max(peak, run.PeakMB);
    State.SetIterationTime(run.Seconds);
  }
  const double n = double(State.iterations());
  State.counters["seconds"] = seconds / n;
  State.counters["peak_MB"] = peak;
  State.counters["x_harmless"] = seconds / std::max(harmless, 1e-9);
  std::filesystem::remove_all(dir);
}

void BM_StyleHostile(benchmark::State& State) { Measure(State, orv::build::TargetFile("tess-render")); }
BENCHMARK(BM_StyleHostile)
    ->DenseRange(0, int64_t(test::TesseloHostileStylePairs().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_StyleHostileOther(benchmark::State& State) {
  const char* other = std::getenv("ORV_STYLEHOSTILE_TESS_RENDER");
  if (!other) {
    State.SkipWithError("ORV_STYLEHOSTILE_TESS_RENDER names no other tess-render");
    return;
  }
  Measure(State, other);
}
BENCHMARK(BM_StyleHostileOther)
    ->DenseRange(0, int64_t(test::TesseloHostileStylePairs().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
