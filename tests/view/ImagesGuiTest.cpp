// Image files through the Qt canvas (WebP through libwebp, with and without it) and the
// conversion of decoded images to premultiplied bytes.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>

#include "base/Base.Exception.h"
#include "html/layout/Tesselo.WebP.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.ImageUtils.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

// The sample decodes to 4 × 1 pixels. Tests copy it under other names, because the name's
// extension takes part in choosing the decoder.
const std::string kTinyWebP = orv::build::SourcePath("tests/html/webp/tiny.webp");

class CanvasImages : public ::testing::Test {
 public:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_F(CanvasImages, LoadImageFiles) {
  TTesseloQtCanvas canvas;
  test::TTempDir dir;
  // The upper-case extension is deliberate: the file must load whatever the case of its suffix.
  // The save below names the format itself, so it does not depend on the suffix.
  const std::string png = (dir.Path() / "two.PNG").string();
  QImage source(3, 2, QImage::Format_ARGB32);
  source.fill(QColor(10, 20, 30, 255));
  ASSERT_TRUE(source.save(QString::fromStdString(png), "PNG"));
  const std::string webp = (dir.Path() / "tiny.webp").string();
  std::filesystem::copy_file(kTinyWebP, webp);
  const std::string webpNamedPng = (dir.Path() / "tiny.png").string();
  std::filesystem::copy_file(kTinyWebP, webpNamedPng);
  // The temporary stream creates the file and closes it at the end of the statement, leaving zero
  // bytes on disk.
  std::ofstream(dir.Path() / "empty.webp");

  struct Case {
    std::string File;
    float W, H;  // 0 × 0: no image
  };
  const Case cases[] = {
      {png, 3, 2},
      {webp, 4, 1},
      {webpNamedPng, 0, 0},  // only a ".webp" name falls back to the WebP decoder
      {(dir.Path() / "empty.webp").string(), 0, 0},
      {(dir.Path() / "missing.png").string(), 0, 0},
      {dir.Path().string(), 0, 0},  // a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const uint64_t image = canvas.LoadImage(c.File);
    // Starting at -1 shows that GetImageSize writes 0 × 0 itself when the handle is 0, rather than
    // leaving its outputs alone.
    float w = -1, h = -1;
    canvas.GetImageSize(image, w, h);
    EXPECT_EQ(w, c.W);
    EXPECT_EQ(h, c.H);
    EXPECT_EQ(image != 0, c.W > 0);
    // Also reached with handle 0 for the failing cases, so FreeImage has to accept it.
    canvas.FreeImage(image);
  }
  EXPECT_THROW((void)canvas.LoadWebPFile((dir.Path() / "missing.webp").string()), EOSError);

  // Without libwebp a WebP file loads nothing.
  TesseloWebPResetForTesting({"libwebp-not-installed.so.7"});
  // The same file loaded in the loop above, so 0 here also shows that no earlier decode is reused.
  EXPECT_EQ(canvas.LoadImage(webp), 0u);
  // The reset takes no canvas, so its effect outlasts this one; restore the real names before the
  // test ends.
  TesseloWebPResetForTesting({"libwebp.so.7", "libwebp.so.6"});
  const uint64_t again = canvas.LoadImage(webp);
  EXPECT_NE(again, 0u);
  canvas.FreeImage(again);
}

TEST_F(CanvasImages, ConvertToPremultipliedBGRA) {
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixelColor(0, 0, QColor(255, 255, 255, 128));  // half-transparent white
  image.setPixelColor(1, 0, QColor(255, 0, 0, 0));        // transparent red
  image.setPixelColor(2, 0, QColor(1, 2, 3, 255));
  image.setPixelColor(3, 0, QColor(200, 100, 50, 64));
  std::vector<uint8_t> pixels;
  int32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(ConvertFPImageToBGRA(image, pixels, w, h, stride));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(stride, 16);
  // Four bytes a pixel in the order blue, green, red, alpha, each colour multiplied by alpha / 255
  // and truncated: the last pixel's blue is 50 * 64 / 255 = 12, where rounding would give 13.
  const std::vector<uint8_t> expected = {128, 128, 128, 128, 0, 0, 0, 0, 3, 2, 1, 255,
                                         50 * 64 / 255, 100 * 64 / 255, 200 * 64 / 255, 64};
  EXPECT_EQ(pixels, expected);
  // The vector still holds 16 bytes from the call above, so a null image must both return false
  // and empty it.
  EXPECT_FALSE(ConvertFPImageToBGRA(QImage(), pixels, w, h, stride));
  EXPECT_TRUE(pixels.empty());
}

}  // namespace
}  // namespace orv::tesselo
