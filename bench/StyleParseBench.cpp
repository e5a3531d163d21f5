// Parsing a real style sheet (Debian's libjs-bootstrap5 bootstrap.css) into declaration
// blocks, every value parsed and every shorthand expanded, against Chromium's
// CSSStyleSheet.replaceSync of the same text timed inside a headless page in the same run
// (bench/css-reference/replace-sync.mjs, through the browser oracle: run
// scripts/oracle/install once). The x_chromium counter says how many times faster ours is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/CssBenchSupport.h"
#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.Style.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;

using orv::bench::kBootstrapCss;

const std::string& Sheet() { return orv::bench::BootstrapCss(); }

// Declaration blocks of every style rule, those inside at-rule blocks included.
size_t FillBlocks(const TTesseloCssRawRuleList& Rules) {
  size_t properties = 0;
  for (const auto& rule : Rules) {
    if (!rule->Block) continue;
    if (rule->RuleType == TTesseloCssRuleType::crtAtRule) {
      properties += FillBlocks(TesseloCssParseStylesheet(rule->Block->Children, false));
      continue;
    }
    TTesseloStyle style;
    style.Add(TTesseloCssTokenSpan(rule->Block->Children), "");
    properties += style.Properties.size();
  }
  return properties;
}

size_t ParseSheet(const std::string& Css) {
  const TTesseloCssTokenList tokens = TesseloCssTokenize(Css);
  return FillBlocks(TesseloCssParseStylesheet(tokens, true));
}

// Seconds per replaceSync of the sheet in Chromium; negative with Error set when the
// browser cannot run.
double ChromiumSeconds(std::string& Error) {
  static double cached = 0;
  if (cached > 0) return cached;
  const double seconds = orv::bench::RunBrowserReference(orv::build::SourceDir(), "replace-sync.mjs",
                                                        "'" + std::string(kBootstrapCss) + "' 3", Error);
  if (seconds > 0) cached = seconds;
  return seconds;
}

void BM_TesseloDeclarationBlocks(benchmark::State& state) {
  const std::string& css = Sheet();
  if (css.empty()) {
    state.SkipWithError("bootstrap.css not found: install libjs-bootstrap5");
    return;
  }
  std::string error;
  const double chromium = ChromiumSeconds(error);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ParseSheet(css));
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
  if (chromium > 0) state.counters["x_chromium"] = chromium / ours;
}

void BM_ChromiumReplaceSync(benchmark::State& state) {
  const std::string& css = Sheet();
  std::string error;
  const double seconds = ChromiumSeconds(error);
  if (css.empty() || seconds < 0) {
    state.SkipWithError(css.empty() ? "bootstrap.css not found: install libjs-bootstrap5" : error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}

BENCHMARK(BM_TesseloDeclarationBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumReplaceSync)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
