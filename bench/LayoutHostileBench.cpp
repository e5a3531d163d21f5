// The page classes that once crashed the engine or took it seconds to minutes (bench of the
// hostile-page tests), each through build, layout, hover, leave, layout and paint over the
// recording container, against a plain page of the same size through the same steps: the
// x_plain counter says how many plain pages' time a hostile page takes. The operations that
// were quadratic on large ordinary pages (removing a long table, rebuilding with ::before on
// every cell, one click in a long text field) are timed on their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "tests/html/HostilePages.h"
#include "tests/html/RecordingContainer.h"

namespace {

using namespace orv::tesselo;

void UsePage(const std::string& Html) {
  test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString(Html, &container, {}, {});
  doc->Render(800);
  std::vector<TTesseloPosition> redraw;
  for (float y = 5; y < std::min(doc->Height, 2000.0f); y += 97) (void)doc->OnMouseOver(20, y, 20, y, redraw);
  (void)doc->OnMouseLeave(redraw);
  doc->Render(800);
  doc->Draw(0, 0, 0, nullptr);
}

double Seconds(const std::string& Html) {
  const auto start = std::chrono::steady_clock::now();
  UsePage(Html);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times Page in each iteration and, untimed, Reference through the same steps; Counter says how
// many times the reference's time the page takes.
void TimeAgainst(benchmark::State& State, const std::string& Page, const std::string& Reference,
                 const char* Counter) {
  double referenceSeconds = 0, ownSeconds = 0;
  for (auto _ : State) {
    State.PauseTiming();
    referenceSeconds += Seconds(Reference);
    State.ResumeTiming();
    ownSeconds += Seconds(Page);
  }
  State.counters[Counter] = ownSeconds / std::max(referenceSeconds, 1e-9);
}

void BM_HostilePage(benchmark::State& State) {
  const test::THostilePage page = test::TesseloHostilePages()[size_t(State.range(0))];
  State.SetLabel(page.Name);
  TimeAgainst(State, page.Html, test::TesseloPlainPage(page.Html.size()), "x_plain");
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(page.Html.size()));
}
BENCHMARK(BM_HostilePage)
    ->DenseRange(0, int64_t(test::TesseloHostilePages().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A decorated inline around many blocks, built, laid out and painted, against the same blocks
// with the inline empty before them: x_blocks says how many times the blocks' time it takes.
void BM_InlineAroundBlocks(benchmark::State& State) {
  TimeAgainst(State, test::TesseloInlineAroundBlocksPage(size_t(State.range(0)), true),
              test::TesseloInlineAroundBlocksPage(size_t(State.range(0)), false), "x_blocks");
}
BENCHMARK(BM_InlineAroundBlocks)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Small floats, left and right in turn, against inline blocks of the same sizes through the
// same steps: x_inline_blocks.
void BM_ManyFloats(benchmark::State& State) {
  TimeAgainst(State, test::TesseloManyFloatsPage(size_t(State.range(0)), true),
              test::TesseloManyFloatsPage(size_t(State.range(0)), false), "x_inline_blocks");
}
BENCHMARK(BM_ManyFloats)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RemoveLongTable(benchmark::State& State) {
  const std::string html = test::TesseloLongTablePage(size_t(State.range(0)), false);
  for (auto _ : State) {
    State.PauseTiming();
    test::TRecordingContainer container;
    auto doc = TTesseloDocument::CreateFromString(html, &container, {}, {});
    TTesseloElement* table = doc->GetElementById("t");
    State.ResumeTiming();
    doc->RemoveElement(table);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * State.range(0));
}
BENCHMARK(BM_RemoveLongTable)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_RebuildWithBeforeOnEveryCell(benchmark::State& State) {
  const std::string html = test::TesseloLongTablePage(size_t(State.range(0)) / 3, State.range(1) != 0);
  test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString(html, &container, {}, {});
  for (auto _ : State) doc->Rebuild();
  State.SetItemsProcessed(int64_t(State.iterations()) * State.range(0));
  State.SetLabel(State.range(1) ? "with ::before" : "without");
}
BENCHMARK(BM_RebuildWithBeforeOnEveryCell)->Args({64000, 0})->Args({64000, 1})->Unit(benchmark::kMillisecond);

void BM_ClickInLongTextField(benchmark::State& State) {
  const std::string html = "<body style='margin:0'><input id=f style='width:700px' value='" +
                           std::string(size_t(State.range(0)), 'x') + "'>";
  test::TRecordingContainer container;
  auto doc = TTesseloDocument::CreateFromString(html, &container, {}, {});
  doc->Render(800);
  std::vector<TTesseloPosition> redraw;
  for (auto _ : State) {
    (void)doc->OnLButtonDown(400, 5, 400, 5, redraw);
    (void)doc->OnLButtonUp(400, 5, 400, 5, redraw);
  }
}
BENCHMARK(BM_ClickInLongTextField)->Arg(800)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
