// Relayout of 500 paragraphs (about 30,000 words, some in bold and italic spans) at 800 px and
// again at 600 px, against Chromium's forced layout of the same page after the same width
// changes, timed inside a headless page in the same run (bench/css-reference/
// inline-relayout.mjs, through the browser oracle: run scripts/oracle/install once). The
// x_chromium counter says how many times faster ours is; measures_per_relayout counts the
// text measurements a warm relayout asks of the container.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/CssBenchSupport.h"
#include "html/dom/Tesselo.Document.h"
#include "tests/html/RecordingContainer.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;

constexpr int kParagraphs = 500;
constexpr int kWordsPerParagraph = 60;

const std::string& Body() {
  static const std::string body = [] {
    std::string s;
    uint32_t seed = 12345;
    for (int p = 0; p < kParagraphs; ++p) {
      s += "<p>";
      for (int w = 0; w < kWordsPerParagraph; ++w) {
        const char* word = orv::bench::NextWord(seed);
        if (w % 17 == 5)
          s += std::string("<b>") + word + "</b> ";
        else if (w % 23 == 7)
          s += std::string("<i>") + word + " " + word + "</i> ";
        else
          s += std::string(word) + " ";
      }
      s += "</p>";
    }
    return s;
  }();
  return body;
}

// Counts the text measurements the layout asks for.
class TCountingContainer : public orv::tesselo::test::TRecordingContainer {
 public:
  float TextWidth(const std::string& Text, uint64_t Font) override {
    ++Measures;
    return TRecordingContainer::TextWidth(Text, Font);
  }
  int64_t Measures = 0;
};

double ChromiumSeconds(std::string& Error) {
  static double cached = 0;
  if (cached > 0) return cached;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(getpid()) + "-paragraphs.html");
  std::ofstream(path, std::ios::binary) << Body();
  const double seconds =
      orv::bench::RunBrowserReference(orv::build::SourceDir(), "inline-relayout.mjs", "'" + path.string() + "' 3", Error);
  std::filesystem::remove(path);
  if (seconds > 0) cached = seconds;
  return seconds;
}

void BM_TesseloRelayout800And600(benchmark::State& state) {
  std::string error;
  const double chromium = ChromiumSeconds(error);
  TCountingContainer container;
  auto doc = TTesseloDocument::CreateFromString("<!DOCTYPE html><html><body>" + Body() + "</body></html>",
                                                &container, {}, {});
  doc->Render(700);  // warm: styles computed, words measured
  container.Measures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc->Render(800));
    benchmark::DoNotOptimize(doc->Render(600));
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.counters["measures_per_relayout"] = double(container.Measures) / double(2 * state.iterations());
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void BM_ChromiumRelayout800And600(benchmark::State& state) {
  std::string error;
  const double seconds = ChromiumSeconds(error);
  if (seconds < 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

BENCHMARK(BM_TesseloRelayout800And600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumRelayout800And600)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
