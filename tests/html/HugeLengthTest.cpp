// Lengths near the largest float a style sheet can give, on every kind of box: layout adds
// them up into positions, and no position, size or hit test may become infinite or NaN.
// Boxes are read as the page tools report them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/html/DocumentSupport.h"
#include "tests/html/HostilePages.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo::test {
namespace {

// Far beyond any real page, far below anything that overflows.
constexpr float kBound = 1e12f;

bool Sane(float V) { return std::isfinite(V) && std::fabs(V) <= kBound; }

TEST(HugeLengthTest, EveryBoxStaysFiniteAndBounded) {
  for (const std::string& declaration : TesseloHugeLengthDeclarations()) {
    SCOPED_TRACE(declaration);
    TBuiltDocument built = Build("<body>" + TesseloHugeLengthBoxes(declaration));
    TTesseloDocument& doc = *built.Doc;
    const float height = doc.Render(800);
    EXPECT_TRUE(Sane(height)) << height;
    const auto boxes = TessElementBoxes(doc);
    ASSERT_FALSE(boxes.empty());
    for (const auto& [id, box] : boxes) {
      EXPECT_TRUE(Sane(box.X) && Sane(box.Y) && Sane(box.Width) && Sane(box.Height))
          << id << ": " << box.X << ", " << box.Y << ", " << box.Width << ", " << box.Height;
    }
    // Pointer moves hit-test the boxes, and the page is painted after them.
    std::vector<TTesseloPosition> redraw;
    for (float y = 5; y < 400; y += 40) (void)doc.OnMouseOver(20, y, 20, y, redraw);
    (void)doc.OnMouseLeave(redraw);
    built.Container->Log.clear();
    doc.Draw(0, 0, 0, nullptr);
    for (const std::string& call : built.Container->Log)
      EXPECT_TRUE(call.find("inf") == std::string::npos && call.find("nan") == std::string::npos) << call;
  }
}

}  // namespace
}  // namespace orv::tesselo::test
