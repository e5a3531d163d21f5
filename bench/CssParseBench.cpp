// Tokenizing and parsing a real style sheet (Debian's libjs-bootstrap5 bootstrap.css) with
// our tokenizer and parser, against @csstools/css-tokenizer and
// @csstools/css-parser-algorithms on the same text under Node, in the same run. Ours parses
// the sheet into rules and each rule's block into raw declarations (rules inside @media
// blocks too); the reference tokenizes and groups every top-level rule into component
// values (see bench/css-reference/parse.mjs). The reference needs `npm ci` in
// bench/css-reference once; the ratio counters say how many times faster ours is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/CssBenchSupport.h"
#include "html/css/Tesselo.CssParser.h"
#include "tests/support/BuildPaths.h"

namespace {

using namespace orv::tesselo;

using orv::bench::kBootstrapCss;

const std::string& Sheet() { return orv::bench::BootstrapCss(); }

size_t ParseRules(const TTesseloCssRawRuleList& Rules) {
  size_t declarations = 0;
  for (const auto& rule : Rules) {
    if (!rule->Block) continue;
    if (rule->RuleType == TTesseloCssRuleType::crtAtRule) {
      declarations += ParseRules(TesseloCssParseStylesheet(rule->Block->Children, false));
      continue;
    }
    TTesseloCssRawDeclarationList list;
    TTesseloCssRawRuleList nested;
    TesseloCssParseStyleBlockContents(rule->Block->Children, list, nested);
    declarations += list.size();
  }
  return declarations;
}

size_t ParseSheet(const std::string& Css) {
  const TTesseloCssTokenList tokens = TesseloCssTokenize(Css);
  return ParseRules(TesseloCssParseStylesheet(tokens, true));
}

// Seconds per run of the reference in Mode ("tokenize" or "parse"); negative with Error set
// when it cannot run.
double ReferenceSeconds(const std::string& Mode, std::string& Error) {
  static std::map<std::string, double> cache;
  if (const auto it = cache.find(Mode); it != cache.end()) return it->second;
  const std::filesystem::path dir = std::filesystem::path(orv::build::SourceDir()) / "bench" / "css-reference";
  if (!std::filesystem::is_directory(dir / "node_modules")) {
    Error = "the reference is not installed: run `npm ci` in " + dir.string();
    return -1;
  }
  const std::string command = "node '" + (dir / "parse.mjs").string() + "' '" + kBootstrapCss + "' " + Mode + " 3";
  const double seconds = orv::bench::RunTimingScript(command, Error);
  if (seconds < 0) return seconds;
  cache[Mode] = seconds;
  return seconds;
}

void Ours(benchmark::State& state, const std::string& Mode) {
  const std::string& css = Sheet();
  if (css.empty()) {
    state.SkipWithError("bootstrap.css not found: install libjs-bootstrap5");
    return;
  }
  std::string error;
  const double reference = ReferenceSeconds(Mode, error);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (Mode == "tokenize")
      benchmark::DoNotOptimize(TesseloCssTokenize(css).size());
    else
      benchmark::DoNotOptimize(ParseSheet(css));
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
  if (reference > 0) state.counters["x_csstools"] = reference / ours;
}

void Reference(benchmark::State& state, const std::string& Mode) {
  const std::string& css = Sheet();
  std::string error;
  const double seconds = ReferenceSeconds(Mode, error);
  if (css.empty() || seconds < 0) {
    state.SkipWithError(css.empty() ? "bootstrap.css not found: install libjs-bootstrap5" : error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(css.size()));
}

void BM_TesseloTokenize(benchmark::State& state) { Ours(state, "tokenize"); }
void BM_TesseloParse(benchmark::State& state) { Ours(state, "parse"); }
void BM_CsstoolsTokenize(benchmark::State& state) { Reference(state, "tokenize"); }
void BM_CsstoolsParse(benchmark::State& state) { Reference(state, "parse"); }

BENCHMARK(BM_TesseloTokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsstoolsTokenize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TesseloParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsstoolsParse)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
