// Layout of tables nested 1 to 6 deep, of flex containers nested 1 to 6 deep and of a table of
// 1000 rows of 6 cells, against Chromium's forced layout of the same pages, timed inside a
// headless page in the same run (bench/css-reference/block-layout.mjs, through the browser
// oracle: run scripts/oracle/install once). Every layout of ours is a full one (a document
// layout forgets what the containers remembered of the last one). x_chromium says how many
// times faster ours is; the curve over the depth shows how repeated shrink-to-fit layouts grow
// (deeper nesting of flex containers, to 48 levels, shows that it stays linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "tests/support/BuildPaths.h"
#include "bench/CssBenchSupport.h"
#include "html/dom/Tesselo.Document.h"
#include "tests/html/RecordingContainer.h"

namespace {

using namespace orv::tesselo;

constexpr const char* kStyle =
    "* { margin: 0 } body { font: 16px/20px \"Box Test\" } td { padding: 1px } .f { display: flex; gap: 4px }";

std::string NestedTables(int Depth) {
  std::string s;
  for (int i = 0; i < Depth; ++i) s += "<table><tr><td>host</td><td>";
  s += "certificate chain";
  for (int i = 0; i < Depth; ++i) s += "</td><td>days</td></tr><tr><td colspan=3>expires in</td></tr></table>";
  return s;
}

std::string NestedFlex(int Depth) {
  std::string s;
  for (int i = 0; i < Depth; ++i) s += "<div class=f><div>host</div><div style='flex-grow:1'>";
  s += "certificate chain";
  for (int i = 0; i < Depth; ++i) s += "</div><div>days</div></div>";
  return s;
}

std::string BigTable() {
  std::string s = "<table>";
  uint32_t seed = 12345;
  for (int r = 0; r < 1000; ++r) {
    s += "<tr>";
    for (int c = 0; c < 6; ++c) s += std::string("<td>") + orv::bench::NextWord(seed) + "</td>";
    s += "</tr>";
  }
  return s + "</table>";
}

double ChromiumSeconds(const std::string& Name, const std::string& Body, std::string& Error) {
  static std::map<std::string, double> cached;
  if (const auto it = cached.find(Name); it != cached.end()) return it->second;
  const auto dir = std::filesystem::temp_directory_path();
  const auto body = dir / ("orv-bench-" + std::to_string(getpid()) + "-" + Name + ".html");
  const auto style = dir / ("orv-bench-" + std::to_string(getpid()) + "-" + Name + ".css");
  std::ofstream(body, std::ios::binary) << Body;
  std::ofstream(style, std::ios::binary) << kStyle;
  const double seconds = orv::bench::RunBrowserReference(
      orv::build::SourceDir(), "block-layout.mjs", "'" + body.string() + "' 1 '" + style.string() + "'", Error);
  std::filesystem::remove(body);
  std::filesystem::remove(style);
  if (seconds > 0) cached[Name] = seconds;
  return seconds;
}

void Run(benchmark::State& State, const std::string& Name, const std::string& Body) {
  std::string error;
  const double chromium = ChromiumSeconds(Name, Body, error);
  test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString(
      std::string("<!DOCTYPE html><html><head><style>") + kStyle + "</style></head><body>" + Body + "</body></html>",
      &container, {}, {});
  doc->Render(800);  // warm: styles computed, words measured
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) benchmark::DoNotOptimize(doc->Render(800));
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(State.iterations());
  if (chromium > 0)
    State.counters["x_chromium"] = chromium / ours;
  else
    State.SetLabel(error);
}

void BM_NestedTables(benchmark::State& State) {
  const int depth = int(State.range(0));
  Run(State, "tables" + std::to_string(depth), NestedTables(depth));
}

void BM_NestedFlex(benchmark::State& State) {
  const int depth = int(State.range(0));
  Run(State, "flex" + std::to_string(depth), NestedFlex(depth));
}

void BM_Table1000x6(benchmark::State& State) { Run(State, "table1000x6", BigTable()); }

BENCHMARK(BM_NestedTables)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedFlex)->DenseRange(1, 6)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Table1000x6)->Unit(benchmark::kMillisecond);

}  // namespace
