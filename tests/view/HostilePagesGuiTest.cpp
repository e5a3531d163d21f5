// Hostile and very large pages and pictures where a user meets them: the tess-render and
// svg2png tools run as their own processes (CPU time and peak memory counted by the system),
// and the HTML view driven by the pointer and the caret timer. Each must end cleanly, within
// ten times the CPU time a plain page of the same size takes, and below 512 MB (or twice what
// a plain page of its size needs).
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.HtmlView.Base.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/html/HostilePages.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TwinRuns.h"
#include "tests/view/ToolProcess.h"
#include "tools/tess/TessBoxes.h"
#include "tools/tess/TessPage.h"

namespace orv::tesselo {
namespace {

class HostilePagesGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    orv::test::EnsureQApplicationWithTestFonts();
  }
};

using TRun = orv::test::TToolRun;
using orv::test::PaintPicture;
using orv::test::RenderPage;
using orv::test::RunTool;

// tess-render ends Page cleanly within Factor times the CPU time it takes for Reference (a
// page of about the same size that it lays out in linear time), and within twice its memory.
void ExpectRendersLike(const std::string& Page, const std::string& Reference, double Factor) {
  orv::test::TTempDir dir;
  const auto runs = orv::test::RunAgainstTwin([&] { return RenderPage(dir.Path(), "reference", Reference); },
                                              [&] { return RenderPage(dir.Path(), "page", Page); }, {Factor, 0.2});
  const TRun& reference = runs.Twin;
  const TRun& run = runs.Subject;
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(runs.Within());
  EXPECT_LT(run.PeakKb, 2 * reference.PeakKb) << "reference: " << reference.PeakKb << " KB";
}

TEST_F(HostilePagesGuiTest, TessRenderPaintsAnInlineAroundManyBlocksLikeTheBlocksAlone) {
  // The inline is split into a part between every two blocks, each painting its own
  // background, border and underline.
  ExpectRendersLike(test::TesseloInlineAroundBlocksPage(40'000, true), test::TesseloInlineAroundBlocksPage(40'000, false),
                    5);
}

TEST_F(HostilePagesGuiTest, TessRenderPlacesManyFloatsLikeInlineBlocks) {
  // Every float asks where the floats before it leave room.
  ExpectRendersLike(test::TesseloManyFloatsPage(80'000, true), test::TesseloManyFloatsPage(80'000, false), 4);
}

TEST_F(HostilePagesGuiTest, TessRenderHoldsElementsMatchedByManyRulesLikeElementsMatchedByNone) {
  // 6,000 elements each matched by 3,000 rules, against the same sheet matching none of them:
  // what an element keeps of its matched rules until its style is computed must not grow
  // with elements times rules.
  const std::string matched = test::TesseloManyRulesPage(6'000, 3'000);
  std::string unmatched = matched;
  for (size_t at = unmatched.find("div{"); at != std::string::npos; at = unmatched.find("div{", at))
    unmatched.replace(at, 3, "dl");
  ExpectRendersLike(matched, unmatched, 10);
}

TEST_F(HostilePagesGuiTest, Svg2PngPaintsCostlyShapesWithinTheTimeOfPlainElements) {
  // Shapes that cost the rasteriser far more than their elements end within a few times
  // what a picture of 10,000 small rectangles takes (a picture that spends the whole budget
  // may take ten times that by design).
  orv::test::TTempDir dir;
  const std::string plainPicture = test::TesseloSvgSmallRectsPicture(10'000);
  for (const test::THostilePage& picture : test::TesseloCostlySvgPictures()) {
    SCOPED_TRACE(picture.Name);
    const auto runs =
        orv::test::RunAgainstTwin([&] { return PaintPicture(dir.Path(), "plain", plainPicture); },
                                  [&] { return PaintPicture(dir.Path(), picture.Name, picture.Html); }, {10, 0.25});
    const TRun& plain = runs.Twin;
    const TRun& run = runs.Subject;
    ASSERT_EQ(plain.ExitCode, 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(runs.Within());
    EXPECT_LT(run.PeakKb, std::max(256L * 1024, 2 * plain.PeakKb)) << "plain picture: " << plain.PeakKb << " KB";
  }
}

TEST_F(HostilePagesGuiTest, Svg2PngLetsNothingThroughAClipPathTooLongToBuild) {
  // A red rectangle clipped to a square whose outline has more segments than a path may
  // hold, then a green one: the clip is dropped as a whole and lets nothing through (not
  // everything), and what follows is painted.
  orv::test::TTempDir dir;
  std::string outline = "M10,10";
  for (int i = 1; i <= 100'000; ++i) outline += " L" + std::to_string(10 + i % 2) + ",10";
  outline += " L90,10 L90,90 L10,90 Z";
  // Far more segments than a path may hold.
  std::string d;
  for (int i = 0; i < 3; ++i) d += outline;
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><clipPath id='c'><path d='" +
                          d + "'/></clipPath><rect width='100' height='100' fill='red' clip-path='url(#c)'/>"
                          "<rect x='40' y='40' width='20' height='20' fill='lime'/></svg>";
  ASSERT_EQ(PaintPicture(dir.Path(), "clip", svg).ExitCode, 0);
  const QImage image(QString::fromStdString((dir.Path() / "clip.png").string()));
  ASSERT_EQ(image.size(), QSize(100, 100));
  EXPECT_EQ(image.pixel(50, 50), qRgb(0, 255, 0));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_FALSE(qRed(image.pixel(x, y)) > 128 && qGreen(image.pixel(x, y)) < 128) << x << ", " << y;
}

TEST_F(HostilePagesGuiTest, PageToolsReportFiniteBoxesForHugeLengths) {
  // Laid out as tess-dump lays pages out (the view's container over the Qt canvas), every
  // box of every element is finite and far below what would overflow.
  orv::test::TTempDir dir;
  const std::filesystem::path page = dir.Path() / "huge.html";
  std::ofstream(page, std::ios::binary) << test::TesseloHugeLengthsPage();
  TTesseloQtCanvas canvas;
  const TTessPage laid = TessLayOutPage(canvas, page.string(), 800, 600);
  const auto boxes = TessElementBoxes(*laid.Doc);
  EXPECT_GT(boxes.size(), 100u);
  const auto sane = [](float V) { return std::isfinite(V) && std::fabs(V) < 1e15f; };
  for (const auto& [id, box] : boxes)
    EXPECT_TRUE(sane(box.X) && sane(box.Y) && sane(box.Width) && sane(box.Height))
        << id << ": " << box.X << ", " << box.Y << ", " << box.Width << ", " << box.Height;
  // And painted as tess-render paints it.
  EXPECT_EQ(RenderPage(dir.Path(), "huge", test::TesseloHugeLengthsPage()).ExitCode, 0);
}

// A core on its own canvas, with a host of a fixed size.
struct TCoreHost {
  TTesseloQtCanvas Canvas;
  TTesseloHtmlViewCore Core{&Canvas};
  float Width = 600, Height = 400;
  TCoreHost() {
    Core.HostGetViewWidth = [this] { return Width; };
    Core.HostGetViewHeight = [this] { return Height; };
    Core.HostGetScaleFactor = [] { return 1.0f; };
    Core.HostInvalidate = [] {};
    Core.HostGetTickCount = [] { return uint64_t(1000); };
  }
  void Paint() {
    QImage image(int(Width), int(Height), QImage::Format_ARGB32_Premultiplied);
    Core.HandlePaint(TesseloQtDeviceContext(image));
  }
  // CPU seconds for Times caret blinks, each with its repaint.
  double Blinks(int Times) {
    return orv::test::CpuSecondsTaken([&] {
      for (int i = 0; i < Times; ++i) {
        Core.HandleCaretTimer();
        Paint();
      }
    });
  }
};

TEST_F(HostilePagesGuiTest, PointerOverReplacedGeneratedContentInTheView) {
  TCoreHost h;
  h.Core.LoadFromString(test::TesseloHoverGeneratedPage(200), "");
  h.Paint();
  // Over paragraphs and list items and off the page again, painting after each move.
  for (int y = 2; y < 400; y += 9) {
    h.Core.HandleMouseMove(20, y);
    h.Paint();
  }
  h.Core.HandleMouseLeave();
  h.Paint();
  ASSERT_NE(h.Core.Document, nullptr);
  EXPECT_FALSE(h.Core.Document->IsRenderTreeStale());
}

TEST_F(HostilePagesGuiTest, PointerOverManyZIndexesInTheView) {
  // Moving the pointer and repainting costs what the same boxes in one layer cost.
  const auto moves = [](const std::string& Html) {
    TCoreHost h;
    h.Core.LoadFromString(Html, "");
    h.Paint();
    return orv::test::CpuSecondsTaken([&] {
      for (int y = 3; y < 400; y += 40) {
        h.Core.HandleMouseMove(float(y), float(y));
        h.Paint();
      }
    });
  };
  const std::string oneLayer = test::TesseloZIndexPage(5000, false), layers = test::TesseloZIndexPage(5000, true);
  EXPECT_TRUE(
      orv::test::RunAgainstTwin([&] { return moves(oneLayer); }, [&] { return moves(layers); }, {10, 0.2}).Within());
}

TEST_F(HostilePagesGuiTest, CaretBlinksInALongTextAreaRepaintOnlyWhatIsShown) {
  TCoreHost shortArea, longArea;
  shortArea.Core.LoadFromString(test::TesseloLongTextAreaPage(20), "");
  longArea.Core.LoadFromString(test::TesseloLongTextAreaPage(8000), "");
  for (TCoreHost* h : {&shortArea, &longArea}) {
    h->Paint();
    h->Core.HandleMouseDown(true, false, 30, 30);
    h->Core.HandleMouseUp(true, 30, 30);
    ASSERT_NE(dynamic_cast<TTesseloElTextArea*>(h->Core.Document->Focused), nullptr);
  }
  // 20 blinks with 8,000 lines against 20 blinks with 20.
  EXPECT_TRUE(
      orv::test::RunAgainstTwin([&] { return shortArea.Blinks(20); }, [&] { return longArea.Blinks(20); }, {10, 0.05})
          .Within());
}

}  // namespace
}  // namespace orv::tesselo
