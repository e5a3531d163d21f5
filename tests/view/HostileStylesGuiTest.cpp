// Hostile style sheets, selectors and generated content where a user meets them: tess-render
// as its own process (time and peak memory measured by the system), each page against a page
// of the same shape whose hostile part is made harmless. Each must end cleanly within a few
// times the harmless page's time and below 512 MB (or twice the harmless page's peak). The
// sizes are those where the old code took many times longer or far more memory; the exact
// figures are in bench/StyleHostileBench.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/html/HostileStylePages.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using TClock = std::chrono::steady_clock;

struct TRun {
  int ExitCode = -1;
  double Seconds = 0;
  long PeakKb = 0;  // the process's largest resident set
};

// tess-render on Dir/Name.html at 800 pixels in a process of its own, killed after a minute
// and held to 4 GB of address space (so that a runaway page fails instead of taking the
// machine).
TRun Render(const std::filesystem::path& Dir, const std::string& Name) {
  const std::string tool = orv::build::TargetFile("tess-render");
  const std::string page = (Dir / (Name + ".html")).string();
  const std::string png = (Dir / (Name + ".png")).string();
  const auto start = TClock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const rlimit memory{rlim_t(4) << 30, rlim_t(4) << 30};
    setrlimit(RLIMIT_AS, &memory);
    execl(tool.c_str(), tool.c_str(), page.c_str(), "800", png.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("lost tess-render");
    if (TClock::now() - start > std::chrono::seconds(60)) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TRun run;
  run.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.PeakKb = usage.ru_maxrss;
  return run;
}

void Write(const std::filesystem::path& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

// Renders the pairs whose names start with Class: each page must end within its factor
// times its harmless twin's time (at least a third of a second) and within 512 MB or twice
// the twin's peak.
void ExpectRendersLikeHarmless(const std::string& Class) {
  for (const test::THostileStylePair& pair : test::TesseloHostileStylePairs()) {
    if (std::string(pair.Name).rfind(Class, 0) != 0) continue;
    SCOPED_TRACE(pair.Name);
    orv::test::TTempDir dir;
    Write(dir.Path() / "page.html", pair.Page);
    Write(dir.Path() / "harmless.html", pair.Harmless);
    const TRun harmless = Render(dir.Path(), "harmless");
    ASSERT_EQ(harmless.ExitCode, 0);
    const TRun run = Render(dir.Path(), "page");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.Seconds, pair.Factor * std::max(harmless.Seconds, 0.33))
        << "harmless page: " << harmless.Seconds << " s";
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
