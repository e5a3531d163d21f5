// Pictures, text and painting that used to cost without bound, where a user meets them: the
// page tools run as processes of their own (CPU time and peak memory counted by the system).
// Each input is scaled until the engine without its bound was clearly slow or took more than
// 512 MB; the bounds asserted are generous, exact figures are in bench/.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "html/css/Tesselo.Limits.h"
#include "tests/html/HostilePages.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TwinRuns.h"
#include "tests/view/HostileInputs.h"
#include "tests/view/ToolProcess.h"

namespace orv::tesselo {
namespace {

using orv::test::PaintPicture;
using orv::test::RenderPage;
using orv::test::TToolRun;

constexpr long kMaxPeakKb = 512L * 1024;

class HostileDrawing : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    // Qt writes the test pictures here (its image plugins need an application); the page
    // tools know the box test font, and so does this process.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("FONTCONFIG_FILE", orv::build::SourcePath("tests/fonts/fonts.conf").c_str(), 1);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) new QGuiApplication(argc, argv);
  }

protected:
  std::filesystem::path Path(const std::string& Name) const { return Dir.Path() / Name; }
  QImage Output(const std::string& Name) const { return QImage(QString::fromStdString(Path(Name + ".png").string())); }
  orv::test::TTempDir Dir;
};

TEST_F(HostileDrawing, ManyLargePicturesShowWhatTheBudgetHolds) {
  // Ten distinct addresses of one 4096 x 4096 picture: those that fit are shown, the first
  // among them.
  for (const bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "picture" : "page");
    const std::string input = orv::test::ManyLargePictures(10, picture);
    const TToolRun run = picture ? PaintPicture(Dir.Path(), "many", input) : RenderPage(Dir.Path(), "many", input);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.PeakKb, kMaxPeakKb);
    EXPECT_EQ(Output("many").pixel(40, 40), qRgb(30, 120, 200));
  }
}

TEST_F(HostileDrawing, SvgPicturesOfManyElementsShareTheBudget) {
  const TToolRun run = RenderPage(Dir.Path(), "entities", orv::test::ManyElementSvgImagesPage(4));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_LT(run.PeakKb, kMaxPeakKb);
  EXPECT_EQ(Output("entities").pixel(25, 25), qRgb(0, 255, 0));
}

TEST_F(HostileDrawing, APictureOfTheLargestSizeIsHeldOnce) {
  // 8192 x 8192 pictures (256 MB of pixels): a GIF of 35 bytes, a WebP of 38 and a PNG, shown;
  // a progressive JPEG of that size needs its decoder's coefficients beside the pixels and is
  // not shown.
  std::ofstream(Path("large.gif"), std::ios::binary) << orv::test::TinyLargeGif(8192);
  std::filesystem::copy_file(orv::build::SourcePath("tests/html/webp/largest.webp"), Path("large.webp"));
  ASSERT_TRUE(orv::test::WriteOneColourPng(Path("large.png").string(), 8192));
  {
    QImage colour(8192, 8192, QImage::Format_RGB32);
    colour.fill(QColor(30, 120, 200));
    std::ofstream(Path("large.jpg"), std::ios::binary) << orv::test::EncodePicture(colour, "jpeg", true).toStdString();
  }
  for (const char* file : {"large.gif", "large.webp", "large.png", "large.jpg"}) {
    SCOPED_TRACE(file);
    const TToolRun run = RenderPage(
        Dir.Path(), "page", std::string("<body style='margin:0'><img src='") + file + "' width=100 height=100>");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.PeakKb, kMaxPeakKb);
    if (std::string(file) == "large.webp" || std::string(file) == "large.png") {
      EXPECT_EQ(Output("page").pixel(50, 50), qRgb(30, 120, 200));
    }
  }
}

TEST_F(HostileDrawing, AJpegOfTooManyScansIsNotDecoded) {
  // 2,000 scans over 8192 x 8192 pixels against the same picture in its writer's six scans.
  QImage grey(8192, 8192, QImage::Format_Grayscale8);
  grey.fill(128);
  std::ofstream(Path("plain.jpg"), std::ios::binary) << orv::test::EncodePicture(grey, "jpeg", true).toStdString();
  std::ofstream(Path("scans.jpg"), std::ios::binary) << orv::test::JpegOfScans(grey, 2000);
  const auto runs = orv::test::RunAgainstTwin(
      [&] { return RenderPage(Dir.Path(), "plain", "<img src='plain.jpg' width=100 height=100>"); },
      [&] { return RenderPage(Dir.Path(), "scans", "<img src='scans.jpg' width=100 height=100>"); }, {1, 0, 2});
  EXPECT_EQ(runs.Twin.ExitCode, 0);
  EXPECT_EQ(runs.Subject.ExitCode, 0);
  EXPECT_TRUE(runs.Within());

  // The limit itself: a picture of that many scans is shown, one of a scan more is not.
  QImage small(64, 64, QImage::Format_Grayscale8);
  small.fill(100);
  for (const int count : {int(kTesseloMaxJpegScans), int(kTesseloMaxJpegScans) + 1}) {
    SCOPED_TRACE(count);
    std::ofstream(Path("limit.jpg"), std::ios::binary) << orv::test::JpegOfScans(small, count);
    ASSERT_EQ(RenderPage(Dir.Path(), "limit", "<body style='margin:0'><img src='limit.jpg'>").ExitCode, 0);
    const QRgb shown = Output("limit").pixel(32, 32);
    if (count <= kTesseloMaxJpegScans) {
      EXPECT_NEAR(qGreen(shown), 100, 8);
    } else {
      EXPECT_EQ(shown, qRgb(255, 255, 255));
    }
  }
}

// Whether Image has a pixel near Colour (each channel within 60) in the rectangle.
bool HasPixelNear(const QImage& Image, const QRect& Area, QRgb Colour) {
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) {
      const QRgb p = Image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(Colour)) < 60 && std::abs(qGreen(p) - qGreen(Colour)) < 60 &&
          std::abs(qBlue(p) - qBlue(Colour)) < 60)
        return true;
    }
  return false;
}

TEST_F(HostileDrawing, LongTextIsOutlinedOnlyWhereItShows) {
  // A word of 100,000 letters at 300 px in a page and in a picture (filled, then stroked):
  // what shows is drawn, at the left edge and at the right.
  for (const bool picture : {false, true}) {
    SCOPED_TRACE(picture ? "picture" : "page");
    const auto draw = [&](const std::string& Name, size_t Letters) {
      return picture ? PaintPicture(Dir.Path(), Name, orv::test::LongWordPicture(Letters))
                     : RenderPage(Dir.Path(), Name, orv::test::LongWordPage(Letters));
    };
    const auto runs =
        orv::test::RunAgainstTwin([&] { return draw("plain", 3); }, [&] { return draw("long", 100'000); }, {4, 0.5});
    EXPECT_EQ(runs.Subject.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    EXPECT_LT(runs.Subject.PeakKb, kMaxPeakKb);
    const QImage drawn = Output("long");
    for (const int x : {0, 600}) {
      EXPECT_TRUE(HasPixelNear(drawn, QRect(x, 0, 200, 300), qRgb(0, 0, 0))) << x;
      // The picture strokes the word again below, in red.
      if (picture) {
        EXPECT_TRUE(HasPixelNear(drawn, QRect(x, 300, 200, 300), qRgb(255, 0, 0))) << x;
      }
    }
  }
}

TEST_F(HostileDrawing, LongGeneratedWordsAreDrawnOnlyWhereTheyShow) {
  const auto runs = orv::test::RunAgainstTwin(
      [&] { return RenderPage(Dir.Path(), "plain", orv::test::LongGeneratedWordsPage(50)); },
      [&] { return RenderPage(Dir.Path(), "long", orv::test::LongGeneratedWordsPage(50'000)); }, {4, 0.5});
  EXPECT_EQ(runs.Subject.ExitCode, 0);
  EXPECT_TRUE(runs.Within());
}

TEST_F(HostileDrawing, BoxesTheSizeOfTheViewFillWithinTheBudget) {
  // 80,000 boxes the size of the view with an opacity against as many boxes of which only the
  // first 2,000 are that large, the rest a pixel: the same style and layout, and either asks
  // to fill more than one paint may (1,100 such boxes), so that both fill the same. Against
  // boxes all of a pixel, which fill next to nothing, the fills' share of the time grew with
  // the threads that painted them (0.9 to 1.75 times the twin's time). Filling every box took
  // 6 (on one core) to 17 times the twin's time.
  const auto runs = orv::test::RunAgainstTwin(
      [&] { return RenderPage(Dir.Path(), "small", test::TesseloOpacityBoxesPage(80'000, "1px", 2'000)); },
      [&] { return RenderPage(Dir.Path(), "large", test::TesseloOpacityBoxesPage(80'000, "100%")); }, {2.5});
  EXPECT_EQ(runs.Subject.ExitCode, 0);
  EXPECT_TRUE(runs.Within());
  // The boxes that fit in the budget are painted, and many lie over each other.
  const QRgb middle = Output("large").pixel(400, 300);
  EXPECT_TRUE(qRed(middle) > 245 && qGreen(middle) < 10 && qBlue(middle) < 10) << std::hex << middle;
}

TEST_F(HostileDrawing, StrokesReachingFarOutsideKeepWhatShows) {
  // Only what can reach the picture is stroked: a straight line across it, and the corner
  // where a closed path much larger than the picture starts and ends (a square miter join,
  // not two flat ends), are drawn as they would be whole.
  struct TCase {
    const char* Path;
    int X, Y;
  };
  const TCase cases[] = {
      {"M-3000,300 L3000,300", 400, 300},
      {"M400,300 L3000,300 L3000,3000 L400,3000 Z", 392, 292},
      {"M400,300 C3000,300 3000,300 3000,3000 L400,3000 Z", 392, 292},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'><path d='") +
                            c.Path + "' fill='none' stroke='black' stroke-width='20'/></svg>";
    ASSERT_EQ(PaintPicture(Dir.Path(), "stroke", svg).ExitCode, 0);
    EXPECT_EQ(Output("stroke").pixel(c.X, c.Y), qRgb(0, 0, 0));
  }
}

TEST_F(HostileDrawing, PathsOfManySmallArcsStrokeWithinBounds) {
  // Against a plain picture of the largest size: arcs zigzagging down a tall picture, within
  // what one paint may do and then beyond it (not drawn at all), and a path of 200,000 arcs
  // running from the middle of an 800 x 600 picture far beyond it.
  const auto plain = [&] {
    return PaintPicture(Dir.Path(), "plain", "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='16000'/>");
  };
  enum class TShown : uint8_t { Zigzag, Nothing, Start };
  struct TCase {
    const char* Name;
    std::string Svg;
    TShown Shown;
  };
  const TCase cases[] = {
      {"zigzag", orv::test::ZigzagArcsPicture(8000, 1, 800, 8000), TShown::Zigzag},
      {"over the budget", orv::test::ZigzagArcsPicture(64000, 0.5, 800, 16000), TShown::Nothing},
      {"far", test::TesseloSvgFarStrokedArcsPicture(200'000, false), TShown::Start},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto runs =
        orv::test::RunAgainstTwin(plain, [&] { return PaintPicture(Dir.Path(), "arcs", c.Svg); }, {3, 0, 2});
    EXPECT_EQ(runs.Subject.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    EXPECT_LT(runs.Subject.PeakKb, kMaxPeakKb);
    const QImage drawn = Output("arcs");
    switch (c.Shown) {
      case TShown::Nothing:
        EXPECT_EQ(drawn.pixel(400, 100), qRgba(0, 0, 0, 0));
        break;
      case TShown::Start:
        EXPECT_EQ(drawn.pixel(420, 320), qRgb(255, 0, 0));
        break;
      case TShown::Zigzag:
        // A large outline is filled in bands of rows. The zigzag repeats every two rows:
        // the rows at the edges of bands are drawn as those far from them.
        for (const int y : {64, 127, 128, 129, 255, 256}) {
          SCOPED_TRACE(y);
          EXPECT_EQ(drawn.pixel(400, y), qRgb(255, 0, 0));
          for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != drawn.pixel(x, y + 4000)) ADD_FAILURE() << "differs at " << x;
        }
        break;
    }
  }
}

TEST_F(HostileDrawing, GroupsUnderClipPathsInATallPicture) {
  // Uses and symbols drawing circles with opacities under clip paths that clip each other, in
  // an 800 x 16,000 picture and as such an image on a page: each opacity group took the clip
  // of its parent, built row by row over the whole picture (10 s).
  std::ifstream in(orv::build::SourcePath("fuzz/corpus/TesseloSvg/hostile-clip-layers-tall.svg"), std::ios::binary);
  const std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(svg.empty());
  const auto plain = [&] {
    return PaintPicture(Dir.Path(), "plain", "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='16000'/>");
  };
  std::ofstream(Path("clip.svg"), std::ios::binary) << svg;
  const std::function<TToolRun()> shown[] = {
      [&] { return PaintPicture(Dir.Path(), "clip", svg); },
      [&] {
        return RenderPage(Dir.Path(), "page", "<body style='margin:0'><img src='clip.svg' width=800 height=16000>");
      },
  };
  for (const auto& show : shown) {
    const auto runs = orv::test::RunAgainstTwin(plain, show, {3, 0, 2});
    EXPECT_EQ(runs.Subject.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    EXPECT_LT(runs.Subject.PeakKb, kMaxPeakKb);
  }
}

}  // namespace
}  // namespace orv::tesselo
