// Import of 2,000 hosts and removal of 2,005 selected hosts through the main window's
// commands (one database transaction and one refresh each), against the same work done host
// by host (a transaction each, as before), on a real database file in a temporary HOME, on
// the offscreen platform. The window's worker is stopped so only the commands write.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "base/Base.Exception.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.Main.h"

namespace {

using namespace orv;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("HostBatchBench"); }

// A fresh HOME (and so a fresh database) for each run, removed afterwards.
class TFreshHome {
public:
  TFreshHome() {
    char pattern[] = "/tmp/orv-batch-XXXXXX";
    FPath = ::mkdtemp(pattern);
    ::setenv("HOME", FPath.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~TFreshHome() {
    FreeHostManager();
    FreeSettings();
    FreeDB();
    std::filesystem::remove_all(FPath);
  }
  [[nodiscard]] const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// The window starts the worker: its checks fail at once instead of reaching the network.
void NoChecks() {
  HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
    throw Exception("no checks in this benchmark");
  });
}

std::string WriteHostList(const std::string& dir, int count) {
  const std::string file = dir + "/hosts.txt";
  std::ofstream out(file);
  for (int i = 0; i < count; ++i) out << "host" << i << ".example," << (1000 + i) << "\n";
  return file;
}

void BM_ImportHostsCommand(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TFreshHome home;
      const QString list = QString::fromStdString(WriteHostList(home.Path(), 2000));
      NoChecks();
      TfmMain window;
      HostManager().StopChecking();
      window.ChooseOpenFile = [&](const QString&, const QString&) { return list; };
      window.ShowMessage = [](const QString&, bool) {};
      state.ResumeTiming();
      window.ImportHostsCommand();
      state.PauseTiming();
      HostManager().StopChecking();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportHostsCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the same hosts added one by one.
void BM_AddHostsOneByOne(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TFreshHome home;
      (void)DB();
      state.ResumeTiming();
      for (int i = 0; i < 2000; ++i) HostManager().Add("host" + std::to_string(i) + ".example", 1000 + i, "");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddHostsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kRemoved = 2005;

void SeedHosts(int count) {
  std::vector<std::pair<std::string, int32_t>> hosts;
  for (int i = 0; i < count; ++i) hosts.emplace_back("host" + std::to_string(i) + ".example", 443);
  HostManager().AddHosts(hosts);
}

void BM_RemoveHostsCommand(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TFreshHome home;
      SeedHosts(kRemoved);
      NoChecks();
      TfmMain window;
      HostManager().StopChecking();
      window.ConfirmRemove = [](int) { return true; };
      TVetraStringTree& tree = *window.HostList();
      for (auto node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node)) tree.SetSelected(node, true);
      state.ResumeTiming();
      window.RemoveHostsCommand();
      state.PauseTiming();
      if (HostManager().Count() != 0) state.SkipWithError("hosts left");
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveHostsCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the same hosts removed one by one.
void BM_RemoveHostsOneByOne(benchmark::State& state) {
  EnsureApplication();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TFreshHome home;
      SeedHosts(kRemoved);
      std::vector<int32_t> ids;
      for (const THostSnapshot& s : HostManager().GetSnapshot()) ids.push_back(s.ID);
      state.ResumeTiming();
      for (const int32_t id : ids) HostManager().RemoveByID(id);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RemoveHostsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
