/*
 * Shifts an inline box vertically together with its stored line fragments.
 */
#include "html/layout/Tesselo.RenderInline.h"

namespace orv::tesselo {

void TTesseloRenderInline::YShift(float Delta) {
  TTesseloRenderText::YShift(Delta);
  for (TTesseloPosition& box : FInlineBoxes) box.Y += Delta;
}

}  // namespace orv::tesselo
