// Hostile pages and pictures end cleanly where a user meets them: tess-render paints the
// page and svg2png the picture, each run as its own process under a limit of CPU time and of
// address space far above what a normal page of the same size needs. Each input is a class
// of fault scaled up until the engine without its limit took minutes, gigabytes or crashed;
// exact figures are in bench/PaintBench.cpp and bench/SvgRenderBench.cpp.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/view/HostileInputs.h"
#include "tests/view/ToolProcess.h"

namespace {

using namespace orv::test;

// Generous: a normal page of these sizes paints in well under a second of CPU time with a
// few hundred megabytes of address space (fonts, Qt's offscreen platform). A tool past the
// time is killed (SIGXCPU), one past the space cannot allocate.
constexpr TToolLimits kLimits{30, 2048};

class HostilePaint : public ::testing::Test {
 protected:
  std::string Write(const std::string& Name, const std::string& Text) {
    const std::filesystem::path path = Dir.Path() / Name;
    std::ofstream(path, std::ios::binary) << Text;
    return path.string();
  }
  // tess-render at 800 CSS pixels; the picture it writes must be a real PNG.
  void ExpectPageEnds(const std::string& Html) {
    const std::string page = Write("page.html", Html);
    const std::string out = (Dir.Path() / "page.png").string();
    std::filesystem::remove(out);
    const TToolRun run = RunTool("tess-render", {page, "800", out}, kLimits);
    EXPECT_EQ(run.ExitCode, 0) << "after " << run.CpuSeconds << " s of CPU time";
    EXPECT_FALSE(QImage(QString::fromStdString(out)).isNull());
  }
  // Exit code 1: svg2png refused the picture (it did not load), which also ends it cleanly.
  void ExpectPictureEnds(const std::string& Svg, int ExitCode = 0) {
    const std::string picture = Write("picture.svg", Svg);
    const std::string out = (Dir.Path() / "picture.png").string();
    std::filesystem::remove(out);
    const TToolRun run = RunTool("svg2png", {picture, out}, kLimits);
    EXPECT_EQ(run.ExitCode, ExitCode) << "after " << run.CpuSeconds << " s of CPU time";
    EXPECT_EQ(QImage(QString::fromStdString(out)).isNull(), ExitCode != 0);
  }

  orv::test::TTempDir Dir;
  // The box test font is found through the tests' fontconfig file.
  TScopedEnv FontConfig{"FONTCONFIG_FILE", orv::build::SourcePath("tests/fonts/fonts.conf").c_str()};
};

TEST_F(HostilePaint, RepeatingGradientsWithStopsBeyondTheFloatRange) {
  ExpectPageEnds(GradientsBeyondTheFloatRangePage());
}

TEST_F(HostilePaint, RepeatingGradientsWithManyStopsOnALongLine) { ExpectPageEnds(GradientManyStopsPage(40)); }

TEST_F(HostilePaint, NestedOpacityGroups) {
  // 1500 layers of 800 x 1500 pixels; 400 of 2000 x 2000.
  ExpectPageEnds(NestedOpacityPage(1500));
  ExpectPictureEnds(NestedOpacityPicture(400));
}

TEST_F(HostilePaint, HugeFontSizes) {
  ExpectPageEnds(HugeFontPage());
  ExpectPictureEnds(HugeFontPicture());
  // Drawn as outlines of a face opened smaller and scaled up, the box font's glyph (a square
  // 1 em wide from 0.8 em above the baseline to 0.2 em below) still lies where it should: at
  // 4000 px its right edge is 40 px into the picture, at 70,000 px it covers all of it.
  for (const char* size : {"4000", "70000"}) {
    SCOPED_TRACE(size);
    const bool huge = std::string(size) == "70000";
    ExpectPictureEnds(std::string("<svg width='80' height='60'><text font-family='Box Test' x='") +
                      (huge ? "-1000" : "-3960") + "' y='3000' font-size='" + size + "'>x</text></svg>");
    const QImage box(QString::fromStdString((Dir.Path() / "picture.png").string()));
    EXPECT_EQ(box.pixel(0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(box.pixel(38, 30), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(box.pixel(42, 30)), huge ? 255 : 0);
  }
}

TEST_F(HostilePaint, WebPDeclaringAHugePicture) {
  // 3 KB declaring 9000 x 9000 pixels (324 MB decoded), under eight names: each used to be
  // decoded and kept.
  std::string html;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "huge" + std::to_string(i) + ".webp";
    std::filesystem::copy_file(orv::build::SourcePath("tests/html/webp/huge.webp"), Dir.Path() / name);
    html += "<img src='" + name + "' width=20 height=20>";
  }
  ExpectPageEnds(html + "<div style=\"width:100px;height:100px;background:url('huge0.webp')\"></div>");
}

TEST_F(HostilePaint, SvgPatternImageTilesAtTheThirdLevel) { ExpectPictureEnds(PatternImageTilesPicture(PngDataUri())); }

TEST_F(HostilePaint, SvgPatternImageSearchThroughUseFanOut) { ExpectPictureEnds(PatternImageSearchPicture(60, 40)); }

TEST_F(HostilePaint, SvgClipPathsWithManyChildrenOnManyElements) { ExpectPictureEnds(ClipPathChildrenPicture(2000)); }

TEST_F(HostilePaint, SvgStyleRulesWithRepeatedSelectorsAndClasses) { ExpectPictureEnds(StyleRulesPicture(3000)); }

TEST_F(HostilePaint, TiledSvgBackgroundSharesOneBudget) { ExpectPageEnds(TiledSvgBackgroundPage()); }

TEST_F(HostilePaint, SvgEntityOfManyElementsUsedManyTimes) {
  // 2.2 million elements after expansion: the picture is refused before they are built.
  ExpectPictureEnds(EntityOfManyElementsPicture(1100), 1);
}

}  // namespace
