/*
 * Gives fully transparent colour points the red, green and blue of their neighbours, in place and
 * with alpha kept at 0.
 */
#include "html/css/Tesselo.GradientLayer.h"

#include <cstddef>
#include <vector>

namespace orv::tesselo {

void TTesseloGradientBase::ColorPointsTransparentFix() {
  for (size_t i = 0; i < ColorPoints.size(); ++i) {
    TTesseloColorPoint& pt = ColorPoints[i];
    if (pt.Color.A != 0) continue;
    const auto rgbOf = [](TTesseloColorPoint& To, const TTesseloWebColor& From) {
      To.Color = TTesseloWebColor::Create(From.R, From.G, From.B, 0);
    };
    if (i == 0) {
      if (ColorPoints.size() > 1) rgbOf(pt, ColorPoints[1].Color);
    } else if (i + 1 == ColorPoints.size()) {
      rgbOf(pt, ColorPoints[i - 1].Color);
    } else {
      // Red, clear, blue becomes red, clear red, clear blue, blue. pt is written before the
      // insert, which may move the storage it refers to.
      TTesseloColorPoint before = TTesseloColorPoint::Create(pt.Offset, pt.Color);
      rgbOf(before, ColorPoints[i - 1].Color);
      rgbOf(pt, ColorPoints[i + 1].Color);
      ColorPoints.insert(ColorPoints.begin() + static_cast<std::ptrdiff_t>(i), before);
      ++i;  // past the pair
    }
  }
}

}  // namespace orv::tesselo
