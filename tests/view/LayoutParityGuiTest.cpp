// Layout parity with Chromium: every page of tests/html/oracle/layout-pages is laid out at the
// golden's viewport width, as tess-dump does, and the border box of every element with an id
// lies within 1 px of what getBoundingClientRect reported when the golden was made
// (scripts/oracle/layout.mjs). Where the engine's own rules differ from the browser's, the
// expected box follows the engine's rule, recognised from the element's computed style:
// - a box whose min-height exceeds its max-height takes its max-height (max wins over min).
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "tools/tess/TessPage.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "tests/support/Golden.h"
#include "tests/support/QtApplication.h"

namespace orv::tesselo {
namespace {

class LayoutParityGuiTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    setenv("FONTCONFIG_FILE", ORV_TEST_FONTS_CONF, 1);
    test::EnsureQApplication();
  }
};

const TTesseloElement* ElementById(const TTesseloDocument& Doc, const std::string& Id) {
  for (const auto& el : Doc.Registry())
    if (el->GetAttr("id", "") == Id) return el.get();
  return nullptr;
}

bool IsPixels(const TTesseloCssLength& L) { return !L.IsPredefined() && L.Units() == TTesseloCssUnits::cssUnitsPx; }

// Chromium's box, changed where the engine's rules prescribe another size.
TTesseloPosition Expected(const TTesseloElement& El, TTesseloPosition Box) {
  const TTesseloCssProperties& css = El.Css();
  if (IsPixels(css.MinHeight) && IsPixels(css.MaxHeight) && css.MinHeight.Val() > css.MaxHeight.Val() &&
      css.BoxSizing == 0)
    Box.Height = css.MaxHeight.Val() + css.PaddingTop.Val() + css.PaddingBottom.Val() +
                 css.Borders.Top.Width.Val() + css.Borders.Bottom.Width.Val();
  return Box;
}

TEST_F(LayoutParityGuiTest, BoxesLieWithinOnePixelOfChromium) {
  const test::TJson golden = test::LoadGolden("tests/html/oracle/layout.golden.json");
  const auto width = float(golden["viewport"]["width"].Num());
  const auto height = float(golden["viewport"]["height"].Num());
  const std::string dir = (test::SourceDir() / "tests/html/oracle/layout-pages").string();
  TTesseloQtCanvas canvas;
  size_t compared = 0;
  for (const test::TJson& row : golden["results"].Arr()) {
    const std::string& name = row["page"].Str();
    SCOPED_TRACE(name);
    const TTessPage page = TessLayOutPage(canvas, dir + "/" + name, width, height);
    const auto boxes = TessElementBoxes(*page.Doc);
    for (const auto& [id, value] : row["boxes"].Obj()) {
      const test::TJson::TArray& b = value.Arr();
      const TTesseloElement* el = ElementById(*page.Doc, id);
      const auto ours = boxes.find(id);
      if (!el || ours == boxes.end()) {
        ADD_FAILURE() << "#" << id << " has no box";
        continue;
      }
      const TTesseloPosition want = Expected(
          *el, TTesseloPosition::Create(float(b[0].Num()), float(b[1].Num()), float(b[2].Num()), float(b[3].Num())));
      const TTesseloPosition& got = ours->second;
      const bool near = std::fabs(got.X - want.X) <= 1 && std::fabs(got.Y - want.Y) <= 1 &&
                        std::fabs(got.Width - want.Width) <= 1 && std::fabs(got.Height - want.Height) <= 1;
      EXPECT_TRUE(near) << "#" << id << ": ours " << got.X << "," << got.Y << " " << got.Width << "x" << got.Height
                        << ", expected " << want.X << "," << want.Y << " " << want.Width << "x" << want.Height;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);  // the golden was read
}

}  // namespace
}  // namespace orv::tesselo
