// Building a whole document (parse, elements, sheets, cascade, computed style, render
// items) from a page with a 10,000-row table and 500 style rules, against Chromium's parse
// and style recalculation of the same page timed inside a headless page in the same run
// (bench/css-reference/style-recalc.mjs, through the browser oracle: run
// scripts/oracle/install once). Then the rebuild of the built page after a class change on
// its root element (restyle of every element and new render items) against Chromium's style
// recalculation after the same change (bench/css-reference/root-class-recalc.mjs). The
// x_chromium counters say how many times faster ours is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/CssBenchSupport.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "tests/html/RecordingContainer.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;

constexpr int kRows = 10000;
constexpr int kRules = 500;

const std::string& Css() {
  static const std::string css = [] {
    std::string s;
    const char* const colors[] = {"red", "green", "blue", "#123456", "rgb(1, 2, 3)"};
    for (int i = 0; i < kRules; ++i) {
      switch (i % 5) {
        case 0: s += ".c" + std::to_string(i) + " td { color: " + colors[i % 5] + "; padding: 1px 2px }\n"; break;
        case 1: s += "#r" + std::to_string(i * 17) + " { background-color: " + colors[i % 5] + " }\n"; break;
        case 2: s += "tr:nth-child(" + std::to_string(i % 7 + 2) + "n+1) > td.k" + std::to_string(i % 10) +
                     " { font-weight: bold; border: 1px solid }\n"; break;
        case 3: s += "table tbody tr td span.s" + std::to_string(i) + " { margin-left: 1em }\n"; break;
        default: s += "td[data-x=\"" + std::to_string(i) + "\"] { width: 10% }\n"; break;
      }
    }
    return s;
  }();
  return css;
}

const std::string& Body() {
  static const std::string body = [] {
    std::string s = "<table><tbody>";
    for (int r = 0; r < kRows; ++r) {
      s += "<tr id=r" + std::to_string(r) + " class=c" + std::to_string(r % kRules) + "><td class=k" +
           std::to_string(r % 10) + ">" + std::to_string(r) + "</td><td data-x=" + std::to_string(r % kRules) +
           "><span class=s" + std::to_string(r % kRules) + ">cell</span></td></tr>";
    }
    return s + "</tbody></table>";
  }();
  return body;
}

const std::string& Page() {
  static const std::string page = "<!DOCTYPE html><html><head><style>" + Css() + "</style></head><body>" + Body() +
                                  "</body></html>";
  return page;
}

std::string WriteTemp(const std::string& Text, const char* Name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("orv-bench-" + std::to_string(getpid()) + "-" + Name);
  std::ofstream(path, std::ios::binary) << Text;
  return path.string();
}

// The class toggled on the root element: ".c0 td" is one of the page's rules.
constexpr const char* kRootClass = "c0";

// Seconds per run of a browser reference Script over the page's sheet and body (followed by
// Extra arguments and a 3-second budget), measured once per program; negative with Error set
// when the reference cannot run.
double ChromiumSeconds(const char* Script, const std::string& Extra, double& Cached, std::string& Error) {
  if (Cached > 0) return Cached;
  const std::string css = WriteTemp(Css(), "page.css");
  const std::string body = WriteTemp(Body(), "page.html");
  const double seconds = orv::bench::RunBrowserReference(orv::build::SourceDir(), Script,
                                                         "'" + css + "' '" + body + "' " + Extra + " 3", Error);
  std::filesystem::remove(css);
  std::filesystem::remove(body);
  if (seconds > 0) Cached = seconds;
  return seconds;
}

double ChromiumBuildSeconds(std::string& Error) {
  static double cached = 0;
  return ChromiumSeconds("style-recalc.mjs", "", cached, Error);
}

double ChromiumRecalcSeconds(std::string& Error) {
  static double cached = 0;
  return ChromiumSeconds("root-class-recalc.mjs", kRootClass, cached, Error);
}

// A manually timed benchmark that reports the reference's time per run.
void ReportReference(benchmark::State& state, double (*Seconds)(std::string&)) {
  std::string error;
  const double seconds = Seconds(error);
  if (seconds < 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().size()));
}

void BM_TesseloCreateFromString(benchmark::State& state) {
  const std::string& page = Page();
  std::string error;
  const double chromium = ChromiumBuildSeconds(error);
  orv::tesselo::test::TRecordingContainer container;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto doc = TTesseloDocument::CreateFromString(page, &container, {}, {});
    benchmark::DoNotOptimize(doc->Root);
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void BM_ChromiumParseAndStyle(benchmark::State& state) { ReportReference(state, &ChromiumBuildSeconds); }

void BM_TesseloRebuildAfterRootClassChange(benchmark::State& state) {
  std::string error;
  const double chromium = ChromiumRecalcSeconds(error);
  orv::tesselo::test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString(Page(), &container, {}, {});
  TTesseloElement* root = doc->Root;
  bool on = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    on = !on;
    root->SetAttr("class", on ? kRootClass : "");
    doc->Rebuild();
    benchmark::DoNotOptimize(doc->RootRender());
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Page().size()));
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void BM_ChromiumRecalcAfterRootClassChange(benchmark::State& state) {
  ReportReference(state, &ChromiumRecalcSeconds);
}

BENCHMARK(BM_TesseloCreateFromString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseloRebuildAfterRootClassChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumRecalcAfterRootClassChange)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumParseAndStyle)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
