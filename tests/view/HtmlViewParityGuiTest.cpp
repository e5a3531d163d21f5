// The HTML view end to end against Chromium: each page of tests/html/oracle/view-pages is
// loaded into the widget with the user style sheet the golden names (the box test font,
// forced with !important), painted at 600 x 400 and compared with the browser's screenshot
// of the first screen (at most 1% of the pixels may differ by more than 24 in a channel) and
// with the border boxes of its elements with an id (within 1 px). Then Page Down scrolls one
// screen without laying the page out again.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/support/Golden.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

class HtmlViewParityGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }
};

TEST_F(HtmlViewParityGuiTest, PagesShowAsInChromium) {
  const test::TJson golden = test::LoadGolden("tests/html/oracle/html-view.golden.json");
  const auto width = int(golden["viewport"]["width"].Num());
  const auto height = int(golden["viewport"]["height"].Num());
  const std::filesystem::path dir = test::SourceDir() / "tests/html/oracle";
  for (const test::TJson& row : golden["results"].Arr()) {
    const std::string& name = row["page"].Str();
    SCOPED_TRACE(name);
    TTesseloHtmlView view;
    view.resize(width, height);
    view.SetUserCss(golden["userCss"].Str());
    view.LoadFromString(test::ReadFile(dir / "view-pages" / name), "");
    const QImage ours = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(view.LastPaintError.empty()) << view.LastPaintError;
    const QImage theirs =
        QImage(QString::fromStdString((dir / row["image"].Str()).string())).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(theirs.size(), ours.size());
    int64_t differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
            std::abs(qBlue(a) - qBlue(b)) > 24)
          ++differing;
      }
    EXPECT_LE(double(differing) / double(int64_t(width) * height), 0.01) << differing << " pixels differ";

    const TTesseloDocument* doc = view.GetDocument();
    ASSERT_NE(doc, nullptr);
    const auto boxes = TessElementBoxes(*doc);
    size_t compared = 0;
    for (const test::TJson& b : row["boxes"].Arr()) {
      const std::string& id = b.Arr()[0].Str();
      const auto it = boxes.find(id);
      ASSERT_NE(it, boxes.end()) << "#" << id;
      const TTesseloPosition& o = it->second;
      const double want[] = {b.Arr()[1].Num(), b.Arr()[2].Num(), b.Arr()[3].Num(), b.Arr()[4].Num()};
      const double got[] = {o.X, o.Y, o.Width, o.Height};
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1.0) << "#" << id << " value " << i;
      ++compared;
    }
    EXPECT_GT(compared, 100u);
    EXPECT_EQ(view.Core->DocumentHeight, doc->GetHeight());

    // One screen down with Page Down: the page moves, nothing is laid out again.
    view.setFocus();
    view.Core->HandleKeyDown(kTesseloKeyPageDown, 0, false);
    EXPECT_EQ(view.Core->ScrollY, float(height));
    EXPECT_FALSE(view.Core->NeedsLayout);
    const QImage scrolled = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(scrolled, ours);
  }
}

}  // namespace
}  // namespace orv::tesselo
