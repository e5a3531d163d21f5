// A page of a million words, or of a <pre> of a million lines, through tess-render as its own
// process: every word, white-space piece and line break is an element with a render item,
// and every line a line box, so what each of them holds is what the page costs.
#include <gtest/gtest.h>

#include <string>

#include "tests/html/HostilePages.h"
#include "tests/support/TestSupport.h"
#include "tests/view/ToolProcess.h"

namespace orv::tesselo {
namespace {

TEST(TextPieceMemorySlowTest, TessRenderHoldsAMillionWordsOrLinesInBoundedMemory) {
  // A word and its space are two pieces, a line of the <pre> a word and a break. These pages
  // took 751 MB and 864 MB when a piece's element, render item and line item took 120, 136
  // and 40 bytes and every line box 128, and 561 MB and 600 MB while a piece's render item
  // kept its margins, padding and border widths (104 bytes) and a finished line box its
  // style and item list (72 bytes).
  struct TCase {
    const char* Name;
    std::string Html;
  };
  const TCase cases[] = {
      {"words", "<p>" + test::TesseloRepeat("word ", 1'000'000) + "</p>"},
      {"pre-lines", "<pre>" + test::TesseloRepeat("x\n", 1'000'000) + "</pre>"},
  };
  orv::test::TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const orv::test::TToolRun run = orv::test::RenderPage(dir.Path(), c.Name, c.Html);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.PeakKb, 512L * 1024);
    // Generous, in CPU time (which a loaded machine does not stretch); the time itself is
    // the benchmark's.
    EXPECT_LT(run.CpuSeconds, 60);
  }
}

}  // namespace
}  // namespace orv::tesselo
