// SVG in the HTML view and SVG images on the Qt canvas, offscreen: a standalone SVG text is
// fitted into the view (a malformed one leaves the background); SVG images from data URIs and
// files appear in pages, as img elements and as tiled backgrounds; SVG image files read their
// own images from their folder only; intrinsic sizes round to whole pixels, ties to even; an
// image that draws itself ends.
//
// Expected pixels follow from the pictures' geometry; points within 2 px of an edge, where
// antialiasing mixes colours, are not compared.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

class SvgViewGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }
};

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kMagenta = qRgb(255, 0, 255);
constexpr QRgb kBackground = qRgb(0, 128, 0);

// A W × H picture (viewBox of the same size): red, its left half blue.
std::string HalvesSvg(const std::string& W, const std::string& H) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + W + "' height='" + H + "' viewBox='0 0 " + W + " " + H +
         "'><rect width='" + W + "' height='" + H + "' fill='#ff0000'/><rect width='" + std::to_string(std::stod(W) / 2) +
         "' height='" + H + "' fill='#0000ff'/></svg>";
}

std::string SvgDataUri(const std::string& Svg) {
  return "data:image/svg+xml;base64," + QByteArray::fromStdString(Svg).toBase64().toStdString();
}

void WriteText(const std::filesystem::path& Path, const std::string& Text) {
  test::WriteBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

bool Near(QRgb A, QRgb B) {
  return std::abs(qRed(A) - qRed(B)) <= 8 && std::abs(qGreen(A) - qGreen(B)) <= 8 && std::abs(qBlue(A) - qBlue(B)) <= 8;
}

// Where a picture of halves lies in an image: its box; outside it, Outside.
struct THalves {
  QRectF Box;
  QRgb Outside;
  [[nodiscard]] bool NearEdge(double X, double Y) const {
    const auto near = [](double V, double Edge) { return std::fabs(V - Edge) < 2; };
    const bool inY = Y > Box.top() - 2 && Y < Box.bottom() + 2;
    const bool inX = X > Box.left() - 2 && X < Box.right() + 2;
    return (inY && (near(X, Box.left()) || near(X, Box.right()) || near(X, Box.center().x()))) ||
           (inX && (near(Y, Box.top()) || near(Y, Box.bottom())));
  }
  [[nodiscard]] QRgb At(double X, double Y) const {
    if (!Box.contains(X, Y)) return Outside;
    return X < Box.center().x() ? kBlue : kRed;
  }
};

// Pixels of Image on a grid that differ from the expected picture.
int Mismatches(const QImage& Image, const THalves& Expected) {
  int bad = 0;
  for (int y = 1; y < Image.height(); y += 3)
    for (int x = 1; x < Image.width(); x += 3) {
      const double cx = x + 0.5, cy = y + 0.5;
      if (Expected.NearEdge(cx, cy)) continue;
      bad += !Near(Image.pixel(x, y), Expected.At(cx, cy));
    }
  return bad;
}

TEST_F(SvgViewGuiTest, StandaloneSvgIsFittedIntoTheView) {
  const std::string halves = HalvesSvg("100", "50");
  struct TCase {
    const char* Name;
    std::string Text;
    int W, H;
    bool Parses;
    QRectF Box;  // where the picture lands
  };
  const TCase cases[] = {
      {"white space, declaration and comment first, fitted to the width",
       "  \n\t<?xml version='1.0' encoding='UTF-8'?>\n<!-- a picture -->\n" + halves, 400, 400, true,
       QRectF(0, 100, 400, 200)},
      {"fitted to the height", halves, 400, 100, true, QRectF(100, 0, 200, 100)},
      // The declaration swallows the rest: no root element.
      {"malformed", "<!ELEMENT svg <!-- never closed -->\n" + halves, 300, 200, false, QRectF()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTesseloHtmlView view;
    view.Color = QColor(kBackground);
    view.resize(c.W, c.H);
    // A page first: the picture replaces it.
    view.LoadFromString("<p>page</p>", "");
    ASSERT_NE(view.GetDocument(), nullptr);
    view.LoadFromString(c.Text, "");
    EXPECT_EQ(view.GetDocument(), nullptr);
    EXPECT_EQ(view.Core->SvgRenderer != nullptr, c.Parses);
    const QImage image = view.grab().toImage();
    image.save(QString::fromStdString(::testing::TempDir() + "svgview-" + std::to_string(&c - cases) + ".png"));
    EXPECT_EQ(Mismatches(image, THalves{c.Box, kBackground}), 0);
    EXPECT_TRUE(view.LastPaintError.empty());
    if (c.Parses) {
      EXPECT_EQ(view.Core->SvgWidth, 100);
      EXPECT_EQ(view.Core->SvgHeight, 50);
    }
  }

  // A page after a picture is a page again.
  TTesseloHtmlView view;
  view.LoadFromString(halves, "");
  view.LoadFromString("<p>page</p>", "");
  EXPECT_EQ(view.Core->SvgRenderer, nullptr);
  EXPECT_NE(view.GetDocument(), nullptr);
}

TEST_F(SvgViewGuiTest, SvgImagesAppearInPages) {
  test::TTempDir dir;
  const std::filesystem::path site = dir.Path() / "site";
  std::filesystem::create_directory(site);
  QImage dot(2, 2, QImage::Format_ARGB32);
  dot.fill(QColor(kMagenta));
  ASSERT_TRUE(dot.save(QString::fromStdString((site / "dot.png").string()), "PNG"));
  ASSERT_TRUE(dot.save(QString::fromStdString((dir.Path() / "outside.png").string()), "PNG"));
  // An image file of its own, with a picture from its folder and one from outside it.
  WriteText(site / "pic.SVG",
            "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40' fill='#00ff00'/>"
            "<image href='dot.png' x='10' y='10' width='20' height='20'/>"
            "<image href='../outside.png' x='0' y='0' width='10' height='10'/></svg>");

  const std::string wide = SvgDataUri(HalvesSvg("60", "30"));
  const std::string tile = SvgDataUri(HalvesSvg("20", "20"));
  const std::string page =
      "<html><body style='margin:0;background:#ffffff'>"
      "<div style='height:40px'><img id='intrinsic' src='" + wide + "'></div>"
      "<div style='height:30px'><img id='fitted' style='width:80px;height:20px' src='" + wide + "'></div>"
      "<div id='tiled' style=\"width:100px;height:20px;background-image:url('" + tile +
      "');background-size:20px 20px;background-repeat:repeat-x\"></div>"
      "<div style='height:30px'><img id='odd' src='" + SvgDataUri(HalvesSvg("10.5", "20.5")) + "'></div>"
      "<div><img id='file' src='pic.SVG'></div></body></html>";
  TTesseloHtmlView view;
  view.resize(200, 240);
  view.LoadFromString(page, site.string());
  const QImage image = view.grab().toImage();
  image.save(QString::fromStdString(::testing::TempDir() + "svgview-images.png"));
  ASSERT_NE(view.GetDocument(), nullptr);
  const auto boxes = TessElementBoxes(*view.GetDocument());
  const auto box = [&](const std::string& Id) {
    const TTesseloPosition& b = boxes.at(Id);
    return QRectF(b.X, b.Y, b.Width, b.Height);
  };

  // An image without a size has the picture's; one with a size gets the picture fitted in.
  EXPECT_EQ(box("intrinsic").size(), QSizeF(60, 30));
  EXPECT_EQ(box("odd").size(), QSizeF(10, 20));
  const QRectF fitted = box("fitted");
  EXPECT_EQ(fitted.size(), QSizeF(80, 20));
  struct TRegion {
    const char* Name;
    QRectF Area;
    THalves Expected;
  };
  const TRegion regions[] = {
      {"intrinsic", box("intrinsic"), {box("intrinsic"), kWhite}},
      {"fitted", fitted, {QRectF(fitted.x() + 20, fitted.y(), 40, 20), kWhite}},
  };
  for (const TRegion& r : regions) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Mismatches(image.copy(r.Area.toRect()),
                         THalves{r.Expected.Box.translated(-r.Area.topLeft()), r.Expected.Outside}),
              0);
  }
  // The background repeats the picture once per 20-pixel tile.
  const QRectF tiled = box("tiled");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Mismatches(image.copy(QRectF(tiled.x() + 20 * i, tiled.y(), 20, 20).toRect()),
                         THalves{QRectF(0, 0, 20, 20), kWhite}),
              0);
  }
  // The file's own picture shows; the one outside its folder does not.
  const QRectF file = box("file");
  EXPECT_EQ(file.size(), QSizeF(40, 40));
  EXPECT_TRUE(Near(image.pixel(QPointF(file.x() + 20, file.y() + 20).toPoint()), kMagenta));
  EXPECT_TRUE(Near(image.pixel(QPointF(file.x() + 5, file.y() + 5).toPoint()), kGreen));
  EXPECT_TRUE(Near(image.pixel(QPointF(file.x() + 35, file.y() + 35).toPoint()), kGreen));
}

TEST_F(SvgViewGuiTest, SvgImagesOnTheCanvas) {
  test::TTempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder.svg");
  struct TCase {
    const char* File;
    std::string Text;  // empty: the file is not written
    bool Loads;
    float W, H;
  };
  const TCase cases[] = {
      {"upper.SVG", HalvesSvg("10.5", "20.5"), true, 10, 20},  // ties to even
      {"ties.svg", HalvesSvg("11.5", "2.5"), true, 12, 2},
      {"tiny.svg", HalvesSvg("0.4", "0.4"), true, 0, 0},  // loads, draws nothing
      {"broken.svg", "<!ELEMENT svg <!-- never closed -->\n<svg width='5' height='5'/>", false, 0, 0},
      {"blank.svg", " \n\t", false, 0, 0},
      {"empty.svg", "", false, 0, 0},
      {"folder.svg", "", false, 0, 0},
      {"missing.svg", "", false, 0, 0},
  };
  TTesseloQtCanvas canvas;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::filesystem::path path = dir.Path() / c.File;
    if (std::string(c.File) == "empty.svg" || !c.Text.empty()) WriteText(path, c.Text);
    // The file, and the same text as data.
    std::vector<uint64_t> images{canvas.LoadImage(path.string())};
    if (!c.Text.empty()) images.push_back(canvas.LoadSvgFromData(c.Text.data(), int32_t(c.Text.size())));
    for (const uint64_t image : images) {
      EXPECT_EQ(image != 0, c.Loads);
      float w = -1, h = -1;
      canvas.GetImageSize(image, w, h);
      EXPECT_EQ(w, c.W);
      EXPECT_EQ(h, c.H);
      // Drawn into 40 × 20 pixels: the picture fitted in, or nothing for an empty size.
      QImage target(40, 20, QImage::Format_ARGB32_Premultiplied);
      target.fill(Qt::white);
      canvas.BeginPaint(TesseloQtDeviceContext(target));
      canvas.DrawImage(image, 0, 0, 40, 20);
      canvas.FillTiledImage(image, 0, 0, 0, 0, 0, 0, 40, 20);  // empty tiles draw nothing
      canvas.EndPaint();
      int changed = 0;
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) changed += target.pixel(x, y) != kWhite;
      EXPECT_EQ(changed > 0, c.W > 0 && c.H > 0);
      canvas.FreeImage(image);
    }
  }
  EXPECT_EQ(canvas.LoadSvgFromData(nullptr, 10), 0u);
  EXPECT_EQ(canvas.LoadSvgFromData("<svg/>", 0), 0u);
}

TEST_F(SvgViewGuiTest, AnImageThatDrawsItselfEnds) {
  test::TTempDir dir;
  // Blue top-left quarter on red, itself in the bottom-right quarter and (by another name)
  // in the bottom-left one.
  WriteText(dir.Path() / "self.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><rect width='64' height='64' fill='red'/>"
            "<rect width='32' height='32' fill='blue'/><image href='self.svg' x='32' y='32' width='32' height='32'/>"
            "<image href='./self.svg' x='0' y='32' width='32' height='32'/></svg>");
  TTesseloHtmlView view;
  view.resize(64, 64);
  view.LoadFromString("<html><body style='margin:0'><img src='self.svg'></body></html>", dir.Path().string());
  const QImage image = view.grab().toImage();
  image.save(QString::fromStdString(::testing::TempDir() + "svgview-self.png"));
  EXPECT_TRUE(view.LastPaintError.empty());
  // The picture, and itself inside itself twice more: the blue quarters of the nested levels.
  for (const QPoint p : {QPoint(8, 8), QPoint(40, 40), QPoint(8, 40), QPoint(52, 52)}) {
    SCOPED_TRACE(p.x() * 100 + p.y());
    EXPECT_TRUE(Near(image.pixel(p), kBlue));
  }
  EXPECT_TRUE(Near(image.pixel(56, 36), kRed));
}

}  // namespace
}  // namespace orv::tesselo
