#include "html/layout/Tesselo.RenderText.h"

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

float TTesseloRenderText::GetFirstBaseline() {
  const TTesseloFontMetrics& m = GetElement()->Css().FontMetrics;
  return m.Height - m.Descent;
}

void TTesseloRenderText::YShift(float Delta) {
  // A restyle may have given the element another display since its box was made.
  if (GetElement()->Css().Display == kDisplayInlineText) Pos.Y += Delta;
}

}  // namespace orv::tesselo
