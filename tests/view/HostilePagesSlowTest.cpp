// Every class of hostile page through tess-render as its own process (CPU time and peak
// memory counted by the system), each against a plain page of the same size: each must end
// cleanly within ten times the plain page's CPU time and below 512 MB (or twice what the plain
// page needs). The classes together take about a minute, several on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/html/HostilePages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TwinRuns.h"
#include "tests/view/ToolProcess.h"

namespace orv::tesselo {
namespace {

TEST(HostilePagesSlowTest, TessRenderEndsEveryClassWithinBounds) {
  orv::test::TTempDir dir;
  for (const test::THostilePage& page : test::TesseloHostilePages()) {
    SCOPED_TRACE(page.Name);
    const std::string twin = test::TesseloTwinOf(page);
    const auto runs = orv::test::RunAgainstTwin(
        [&] { return orv::test::RenderPage(dir.Path(), std::string(page.Name) + "-plain", twin); },
        [&] { return orv::test::RenderPage(dir.Path(), page.Name, page.Html); }, {page.Factor, 0.2});
    const orv::test::TToolRun& plain = runs.Twin;
    const orv::test::TToolRun& run = runs.Subject;
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    // Small hostile pages stay below 512 MB; a large ordinary page (the long tables) needs
    // what a plain page of its size needs, which is more.
    EXPECT_LT(run.PeakKb, std::max(512L * 1024, 2 * plain.PeakKb)) << "plain page: " << plain.PeakKb << " KB";
  }
}

}  // namespace
}  // namespace orv::tesselo
