// Borders and corner radii in two stages: as computed (lengths, as the computed style keeps
// them) and as used (pixels, as painting hands them to the container and the canvas).
// Radii are scaled so that a corner never needs more than half of the box.
#pragma once

#include <cstdint>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// Style: the index in none, hidden, dotted, dashed, solid, double, groove, ridge, inset,
// outset.
struct TTesseloCssBorder {
  TTesseloCssLength Width;  // already whole pixels after computing
  uint8_t Style = 0;
  TTesseloWebColor Color;
};

struct TTesseloCssBorders {
  TTesseloCssBorder Left;
  TTesseloCssBorder Top;
  TTesseloCssBorder Right;
  TTesseloCssBorder Bottom;

  // Any width not 0; the style is not consulted.
  [[nodiscard]] bool IsVisible() const;
};

struct TTesseloBorder {
  float Width = 0;
  uint8_t Style = 0;
  TTesseloWebColor Color;

  // Width from the length's number (0 for a keyword); style and colour copied.
  void InitFromCss(const TTesseloCssBorder& B);
};

// Used radii in pixels.
struct TTesseloBorderRadiuses {
  float TopLeftX = 0;
  float TopLeftY = 0;
  float TopRightX = 0;
  float TopRightY = 0;
  float BottomRightX = 0;
  float BottomRightY = 0;
  float BottomLeftX = 0;
  float BottomLeftY = 0;

  void Init() { *this = TTesseloBorderRadiuses{}; }
  // R for both radii of every corner.
  [[nodiscard]] static constexpr TTesseloBorderRadiuses Uniform(float R) { return {R, R, R, R, R, R, R, R}; }
  [[nodiscard]] bool HasRadius() const;
  // Every negative radius becomes 0.
  void FixValues();
  // FixValues, then each corner whose x radius exceeds half the width or whose y radius
  // exceeds half the height is scaled, both radii alike, until it fits. A negative box size
  // counts as 0, so no radius comes out negative.
  void FixValues(float Width, float Height);
  // The radii of the box inside M (the padding or content edge), none below 0.
  void SubMargins(const TTesseloMargins& M);
};

struct TTesseloBorders {
  TTesseloBorder Left;
  TTesseloBorder Top;
  TTesseloBorder Right;
  TTesseloBorder Bottom;
  TTesseloBorderRadiuses Radius;  // the corners, resolved against the border box

  // Widths, styles and colours; Radius is left as it is.
  void InitFromCss(const TTesseloCssBorders& B);
  [[nodiscard]] bool IsVisible() const;
};

// Computed radii.
struct TTesseloCssBorderRadius {
  TTesseloCssLength TopLeftX;
  TTesseloCssLength TopLeftY;
  TTesseloCssLength TopRightX;
  TTesseloCssLength TopRightY;
  TTesseloCssLength BottomRightX;
  TTesseloCssLength BottomRightY;
  TTesseloCssLength BottomLeftX;
  TTesseloCssLength BottomLeftY;

  // x radii resolved against Width, y radii against Height (keywords give 0), then fitted
  // into the box.
  [[nodiscard]] TTesseloBorderRadiuses CalcPercents(float Width, float Height) const;
};

}  // namespace orv::tesselo
