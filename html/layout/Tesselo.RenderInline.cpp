#include "html/layout/Tesselo.RenderInline.h"

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

float TTesseloRenderInline::GetFirstBaseline() {
  const TTesseloFontMetrics& m = GetElement()->Css().FontMetrics;
  return m.Height - m.Descent;
}

void TTesseloRenderInline::YShift(float Delta) {
  if (GetElement()->Css().Display == kDisplayInlineText) Pos.Y += Delta;
  for (TTesseloPosition& box : FInlineBoxes) box.Y += Delta;
}

}  // namespace orv::tesselo
