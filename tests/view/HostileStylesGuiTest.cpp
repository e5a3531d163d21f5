// Hostile style sheets, selectors and generated content where a user meets them: tess-render
// as its own process (CPU time and peak memory counted by the system), each page against a
// page of the same shape whose hostile part is made harmless. Each must end cleanly within a
// few times the harmless page's CPU time and below 512 MB (or twice the harmless page's
// peak). The sizes are those where the old code took many times longer or far more memory;
// the exact figures are in bench/StyleHostileBench.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/html/HostileStylePages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TwinRuns.h"
#include "tests/view/ToolProcess.h"

namespace orv::tesselo {
namespace {

// Renders the pairs whose names start with Class: each page must end within its factor
// times its harmless twin's CPU time (at least a third of a second) in one of up to three
// rounds, and within 512 MB or twice the twin's peak.
void ExpectRendersLikeHarmless(const std::string& Class) {
  for (const test::THostileStylePair& pair : test::TesseloHostileStylePairs()) {
    if (std::string(pair.Name).rfind(Class, 0) != 0) continue;
    SCOPED_TRACE(pair.Name);
    orv::test::TTempDir dir;
    const auto runs = orv::test::RunAgainstTwin(
        [&] { return orv::test::RenderPage(dir.Path(), "harmless", pair.Harmless); },
        [&] { return orv::test::RenderPage(dir.Path(), "page", pair.Page); }, {pair.Factor, 0.33});
    const orv::test::TToolRun& harmless = runs.Twin;
    const orv::test::TToolRun& run = runs.Subject;
    ASSERT_EQ(harmless.ExitCode, 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    EXPECT_LT(run.PeakKb, std::max(512L * 1024, 2 * harmless.PeakKb)) << "harmless page: " << harmless.PeakKb << " KB";
  }
}

TEST(HostileStylesGuiTest, GeneratedContentIsChargedByItsBytes) { ExpectRendersLikeHarmless("generated-"); }

TEST(HostileStylesGuiTest, GradientsAreParsedOnceAndBounded) { ExpectRendersLikeHarmless("gradient-"); }

TEST(HostileStylesGuiTest, BackgroundLayersAreBounded) { ExpectRendersLikeHarmless("layers-"); }

TEST(HostileStylesGuiTest, SheetsCalcAndNestedMediaAreParsedOnce) { ExpectRendersLikeHarmless("sheet-"); }

TEST(HostileStylesGuiTest, ManyFontFamiliesCostAsMuchAsManyColours) { ExpectRendersLikeHarmless("font-"); }

TEST(HostileStylesGuiTest, AttributeSelectorsReadLongValuesLinearly) { ExpectRendersLikeHarmless("attribute-"); }

TEST(HostileStylesGuiTest, ElementsMatchedByManyRulesCostTheRulesOnce) { ExpectRendersLikeHarmless("rules-"); }

}  // namespace
}  // namespace orv::tesselo
