// Layout parity with Chromium in a real font: every page of oracle/font-pages is laid out as
// tess-dump does (the native container over the Qt canvas, so text is measured in DejaVu Sans
// with its fractional advances) in the golden's viewport, and the border box of each element
// with an id is compared, within 1 px, with the box Chromium reported when the golden was made
// (scripts/oracle/font-layout.mjs). Widths that are not whole pixels show faults the box test
// font of the other parity tests never meets, such as a cell narrower than its text. Where the
// engine's rules place a box elsewhere, the rule's number is checked instead (Prescribed).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <string>

#include "html/view/Tesselo.Canvas.Qt.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Golden.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "tools/tess/TessPage.h"

namespace orv::tesselo {
namespace {

// The engine's number for a coordinate (0 x, 1 y, 2 width, 3 height) where its rules differ
// from the browser's, or the golden's value.
double Prescribed(const std::string& Page, const std::string& Id, int Coordinate, double Golden) {
  // An inline-table's baseline is the bottom of its border box (Chromium takes its first
  // row's): the text after the table, in DejaVu Sans 16px, has its baseline at the table's
  // bottom, 87 + 21.
  if (Page == "table-auto-cells.html" && Id == "tail" && Coordinate == 1) {
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    return 87 + 21 - QFontMetricsF(font).ascent();
  }
  return Golden;
}

class FontLayoutParityGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }
};

TEST_F(FontLayoutParityGuiTest, BorderBoxesMatchChromium) {
  const test::TJson golden = test::LoadGolden("tests/html/oracle/font-layout.golden.json");
  const auto width = float(golden["viewport"]["width"].Num());
  const auto height = float(golden["viewport"]["height"].Num());
  const std::filesystem::path dir = test::SourceDir() / "tests/html/oracle/font-pages";
  TTesseloQtCanvas canvas;
  for (const test::TJson& row : golden["results"].Arr()) {
    const std::string& name = row["page"].Str();
    SCOPED_TRACE(name);
    const TTessPage page = TessLayOutPage(canvas, (dir / name).string(), width, height);
    const auto boxes = TessElementBoxes(*page.Doc);
    for (const test::TJson& b : row["boxes"].Arr()) {
      const std::string& id = b.Arr()[0].Str();
      const auto it = boxes.find(id);
      ASSERT_NE(it, boxes.end()) << "#" << id;
      const TTesseloPosition& o = it->second;
      const double want[] = {b.Arr()[1].Num(), b.Arr()[2].Num(), b.Arr()[3].Num(), b.Arr()[4].Num()};
      const double got[] = {o.X, o.Y, o.Width, o.Height};
      static const char* const kNames[] = {"x", "y", "width", "height"};
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], Prescribed(name, id, i, want[i]), 1.0) << "#" << id << " " << kNames[i];
    }
  }
}

}  // namespace
}  // namespace orv::tesselo
