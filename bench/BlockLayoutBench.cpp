// Layout of a page of 500 blocks of text with 200 floats beside them, in the box test font
// (tests/fonts), measured through the Qt canvas and the view's native container: the first
// layout of a freshly built page and a relayout at 800 px and again at 600 px, against
// Chromium's forced layout of the same page (bench/css-reference/block-layout.mjs and
// inline-relayout.mjs, timed inside a headless page in the same run; run
// scripts/oracle/install once). x_chromium says how many times faster ours is. The
// measures_ counters count the text measurements that reach the canvas's back end: words are
// measured while the document is built (measures_per_build), so layout itself, first or
// warm, should measure nothing (the canvas keeps the widths it measured).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/BenchApplication.h"
#include "bench/CssBenchSupport.h"
#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;

constexpr int kBlocks = 500;
constexpr int kFloats = 200;

const std::string& Body() {
  static const std::string body = [] {
    std::string s;
    uint32_t seed = 12345;
    const auto text = [&](int Words) {
      std::string t;
      for (int w = 0; w < Words; ++w) t += std::string(orv::bench::NextWord(seed)) + " ";
      return t;
    };
    for (int b = 0; b < kBlocks; ++b) {
      // Two floats every five blocks: 200 in all, alternately left and right.
      if (b % 5 == 0 || b % 5 == 2)
        s += std::string("<div class=") + (b % 5 == 0 ? "l" : "r") + ">" + text(6) + "</div>";
      s += "<p>" + text(24) + "</p>";
    }
    return s;
  }();
  return body;
}

constexpr const char* kStyle =
    "* { margin: 0; padding: 0 } body { font: 16px/20px \"Box Test\" } .l { float: left; width: 120px } "
    ".r { float: right; width: 90px } p { margin: 4px 0 }";

const std::string& Page() {
  static const std::string page = std::string("<!DOCTYPE html><html><head><style>") + kStyle +
                                  "</style></head><body><div id=host>" + Body() + "</div></body></html>";
  return page;
}

void EnsureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  setenv("FONTCONFIG_FILE", orv::build::SourcePath("tests/fonts/fonts.conf").c_str(), 1);
  orv::bench::EnsureOffscreenApplication<QGuiApplication>("BlockLayoutBench");
}

// Counts the measurements the width cache does not answer.
class TCountingCanvas : public TTesseloQtCanvas {
 public:
  int64_t Measures = 0;

 protected:
  float DoMeasureText(std::string_view Text, uint64_t Font) override {
    ++Measures;
    return TTesseloQtCanvas::DoMeasureText(Text, Font);
  }
};

struct TPage {
  std::unique_ptr<TCountingCanvas> Canvas = std::make_unique<TCountingCanvas>();
  std::unique_ptr<TTesseloNativeContainer> Container;
  std::unique_ptr<TTesseloDocument> Doc;
  TPage() {
    Container = std::make_unique<TTesseloNativeContainer>(Canvas.get());
    Container->ViewportWidth = 800;
    Container->ViewportHeight = 600;
    Doc = TTesseloDocument::CreateFromString(Page(), Container.get(), {}, {});
  }
};

// Seconds per run of Chromium's first layout (mode "first") or of its relayout at 800 and 600
// px (mode "relayout") of the same body and style sheet.
double ChromiumSeconds(const std::string& Mode, std::string& Error) {
  static std::map<std::string, double> cached;
  if (cached.count(Mode)) return cached[Mode];
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string stem = "orv-bench-" + std::to_string(getpid()) + "-blocks";
  const std::filesystem::path body = dir / (stem + ".html");
  const std::filesystem::path style = dir / (stem + ".css");
  std::ofstream(body, std::ios::binary) << Body();
  std::ofstream(style, std::ios::binary) << kStyle;
  const double seconds = orv::bench::RunBrowserReference(
      orv::build::SourceDir(), Mode == "first" ? "block-layout.mjs" : "inline-relayout.mjs",
      "'" + body.string() + "' 3 '" + style.string() + "'", Error);
  std::filesystem::remove(body);
  std::filesystem::remove(style);
  if (seconds > 0) cached[Mode] = seconds;
  return seconds;
}

void BM_TesseloFirstLayout(benchmark::State& state) {
  EnsureApplication();
  std::string error;
  const double chromium = ChromiumSeconds("first", error);
  double ours = 0;
  int64_t measures = 0;
  int64_t built = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = std::make_unique<TPage>();
    built += page->Canvas->Measures;
    page->Canvas->Measures = 0;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(page->Doc->Render(800));
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    measures += page->Canvas->Measures;
    page.reset();
    state.ResumeTiming();
  }
  ours /= double(state.iterations());
  state.counters["measures_per_build"] = double(built) / double(state.iterations());
  state.counters["measures_per_layout"] = double(measures) / double(state.iterations());
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void BM_TesseloRelayout800And600(benchmark::State& state) {
  EnsureApplication();
  std::string error;
  const double chromium = ChromiumSeconds("relayout", error);
  TPage page;
  page.Doc->Render(700);  // warm: words measured
  page.Canvas->Measures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(page.Doc->Render(800));
    benchmark::DoNotOptimize(page.Doc->Render(600));
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.counters["measures_per_relayout"] = double(page.Canvas->Measures) / double(2 * state.iterations());
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void Chromium(benchmark::State& state, const char* Mode) {
  std::string error;
  const double seconds = ChromiumSeconds(Mode, error);
  if (seconds < 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

BENCHMARK(BM_TesseloFirstLayout)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chromium, FirstLayout, "first")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseloRelayout800And600)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chromium, Relayout800And600, "relayout")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
