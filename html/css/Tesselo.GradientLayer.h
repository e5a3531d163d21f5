// Resolved gradients as painting receives them: concrete points or radii in pixels and a list
// of colour points with offsets from 0 (start) to 1 (end). A layer is made per paint, handed
// to the container or the canvas by reference and freed by whoever made it.
#pragma once

#include <cstdint>
#include <vector>

#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

struct TTesseloColorPoint {
  float Offset = 0;  // may lie outside 0..1
  TTesseloWebColor Color;
  float Hint = 0;  // interpolation midpoint towards the next point, as an offset
  bool HasHint = false;

  [[nodiscard]] static TTesseloColorPoint Create(float Offset, const TTesseloWebColor& Color) {
    return {Offset, Color, 0, false};
  }
};

// The affine matrix x' = A·x + C·y + E, y' = B·x + D·y + F.
struct TTesseloGradientBoxMatrix {
  float A = 1;
  float B = 0;
  float C = 0;
  float D = 1;
  float E = 0;
  float F = 0;
};

class TTesseloGradientBase {
 public:
  virtual ~TTesseloGradientBase() = default;

  std::vector<TTesseloColorPoint> ColorPoints;  // in stop order
  uint8_t ColorSpace = 0;
  uint8_t HueInterpolation = 0;
  // When set, the layer's coordinates are in units of an object's bounding box and path
  // fills apply BoxMatrix before drawing.
  bool BoxUnits = false;
  TTesseloGradientBoxMatrix BoxMatrix;

  // Gives each colour point with alpha 0 the hue of its neighbours, splitting one between two
  // others in two points at the same offset, so interpolation does not pass through black.
  void ColorPointsTransparentFix();
};

// Colours run from Start (offset 0) to End (offset 1).
class TTesseloLinearGradientLayer : public TTesseloGradientBase {
 public:
  TTesseloPointF Start;
  TTesseloPointF End;
};

// Offset 0 at Center, offset 1 on the ellipse with the radii RadiusX, RadiusY.
class TTesseloRadialGradientLayer : public TTesseloGradientBase {
 public:
  TTesseloPointF Center;
  float RadiusX = 0;
  float RadiusY = 0;
};

// Angle: the start angle in degrees, 0 pointing up, growing clockwise.
class TTesseloConicGradientLayer : public TTesseloGradientBase {
 public:
  TTesseloPointF Center;
  float Angle = 0;
  float Radius = 0;
};

}  // namespace orv::tesselo
