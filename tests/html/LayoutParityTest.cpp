// Layout parity with Chromium: every page of oracle/layout-pages is laid out 800 px wide and
// the border box of each element with an id (as tess-dump reports it) is compared, within
// 1 px, with the box Chromium reported when the golden was made (scripts/oracle/layout-boxes.mjs). Where the engine's
// rules prescribe a different result, the box is checked against the rule's own numbers
// instead (kPrescribed, with the reason).
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/html/DocumentSupport.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo::test {
namespace {

using TJson = orv::test::TJson;

struct TBox {
  float X, Y, Width, Height;
};

// Boxes the engine's rules place differently from the browser, with the rules' numbers.
const std::map<std::string, TBox> kPrescribed = {
    // An auto-width table with a percentage column fills its block (798 px inside its 1 px
    // borders); the auto column, without any spread of its own, takes all that the 50 %
    // column leaves.
    {"table-widths.html#t3", {0, 24, 800, 12}},
    {"table-widths.html#e", {1, 25, 399, 10}},
    {"table-widths.html#f", {400, 25, 399, 10}},
};

TEST(LayoutParityTest, BorderBoxesMatchChromium) {
  const TJson golden = orv::test::LoadGolden("tests/html/oracle/layout-boxes.golden.json");
  for (const TJson& page : golden["results"].Arr()) {
    const std::string file = page["page"].Str();
    SCOPED_TRACE(file);
    const std::string html = orv::test::ReadFile(orv::test::SourceDir() / "tests/html/oracle/layout-pages" / file);
    const auto built = Build(html);
    built.Doc->Render(800);
    const auto boxes = TessElementBoxes(*built.Doc);
    for (const TJson& box : page["boxes"].Arr()) {
      const std::string id = box["id"].Str();
      SCOPED_TRACE(id);
      const auto found = boxes.find(id);
      ASSERT_NE(found, boxes.end());
      const TTesseloPosition& b = found->second;
      const TBox got{b.X, b.Y, b.Width, b.Height};
      TBox want{float(box["x"].Num()), float(box["y"].Num()), float(box["width"].Num()), float(box["height"].Num())};
      if (const auto it = kPrescribed.find(file + "#" + id); it != kPrescribed.end()) want = it->second;
      EXPECT_NEAR(got.X, want.X, 1.0);
      EXPECT_NEAR(got.Y, want.Y, 1.0);
      EXPECT_NEAR(got.Width, want.Width, 1.0);
      EXPECT_NEAR(got.Height, want.Height, 1.0);
    }
  }
}

}  // namespace
}  // namespace orv::tesselo::test
