// Check boxes, radio buttons and push buttons painted on the Qt canvas through the native
// container: pixel probes of their glyphs and default look at device pixel ratio 1 and 2,
// and a click that toggles what is drawn.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElInput.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/view/CanvasPageSupport.h"

namespace orv::tesselo {
namespace {

class FormControlDrawGuiTest : public test::TCanvasPageTest<TTesseloQtCanvas> {
 public:
};

TEST_F(FormControlDrawGuiTest, GlyphsAndButtonsAtDevicePixelRatioOneAndTwo) {
  Load("<input type=checkbox id=off style='width:48px;height:48px'>"
       "<input type=checkbox id=on checked style='width:48px;height:48px'>"
       "<input type=radio id=r1 style='width:48px;height:48px'>"
       "<input type=radio id=r2 checked style='width:48px;height:48px'>"
       "<input type=checkbox id=dis disabled style='width:48px;height:48px'><br>"
       "<button id=b style='padding:4px 8px'>OK</button>");
  struct TProbe {
    const char* Id;
    float X, Y;  // in the 24-unit design square of a 48-pixel box
    QColor Color;
  };
  const TProbe probes[] = {
      {"off", 3, 12, QColor(160, 160, 160)},   // border ring
      {"off", 12, 5, QColor(192, 192, 192)},   // fill
      {"off", 1, 12, QColor(255, 255, 255)},   // outside the glyph
      {"on", 12, 5, QColor(0, 112, 201)},      // checked fill
      {"on", 10, 14.5f, QColor(255, 255, 255)},  // on the check mark
      {"r1", 12, 3, QColor(160, 160, 160)},    // the ring at radius 9
      {"r1", 12, 12, QColor(192, 192, 192)},
      {"r2", 12, 12, QColor(255, 255, 255)},   // the dot
      {"r2", 12, 6, QColor(0, 112, 201)},
      {"dis", 12, 5, QColor(160, 160, 160)},   // disabled fill
  };
  for (const float scale : {1.0f, 2.0f}) {
    const QImage image = Paint(scale);
    for (const TProbe& p : probes) {
      SCOPED_TRACE(std::string(p.Id) + " " + std::to_string(p.X) + "," + std::to_string(p.Y) + " at " +
                   std::to_string(scale));
      const TTesseloPosition b = Box(*Doc->GetElementById(p.Id));
      ASSERT_FLOAT_EQ(b.Width, 48);
      const float s = b.Width / 24;  // design units to pixels
      const QColor c = image.pixelColor(int((b.X + p.X * s) * scale), int((b.Y + p.Y * s) * scale));
      EXPECT_EQ(c, p.Color) << c.name().toStdString();
    }
    // The button's default look: a 185 grey frame around a 239 grey face in its padding box.
    const TTesseloElement& button = *Doc->GetElementById("b");
    const TTesseloPosition b = Box(button);
    const float left = b.X - button.GetRenderItem()->Padding().Left;
    const float midY = b.Y + b.Height / 2;
    EXPECT_EQ(image.pixelColor(int((left + 0.5f) * scale), int(midY * scale)), QColor(185, 185, 185));
    EXPECT_EQ(image.pixelColor(int((left + 2.5f) * scale), int(midY * scale)), QColor(239, 239, 239));
  }
}

TEST_F(FormControlDrawGuiTest, AClickTogglesWhatIsDrawn) {
  Load("<label id=l><input type=checkbox id=c style='width:48px;height:48px'> remember</label>");
  const TTesseloPosition b = Box(*Doc->GetElementById("c"));
  std::vector<TTesseloPosition> redraw;
  const auto fill = [&] { return Paint(1).pixelColor(int(b.X + 24), int(b.Y + 10)); };
  EXPECT_EQ(fill(), QColor(192, 192, 192));
  Doc->OnLButtonDown(b.X + 12, b.Y + 12, b.X + 12, b.Y + 12, redraw);
  Doc->OnLButtonUp(b.X + 12, b.Y + 12, b.X + 12, b.Y + 12, redraw);
  EXPECT_TRUE(static_cast<TTesseloElCheckbox*>(Doc->GetElementById("c"))->Checked);
  EXPECT_EQ(fill(), QColor(0, 112, 201));
}

}  // namespace
}  // namespace orv::tesselo
