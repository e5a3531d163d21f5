// The value of one background-image layer: none, an address, or one of the six gradient
// functions (linear, radial and conic, plain and repeating) with its colour stops and hints,
// direction, shape, size, position and colour-interpolation method. Parsers return null or
// false for anything that is not one of these forms; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.CssTokenizer.h"
#include "html/css/Tesselo.GradientLayer.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// One entry of a gradient's stop list: a colour stop, or a hint (an interpolation midpoint).
class TTesseloGradientColorStop {
 public:
  bool IsHint = false;
  TTesseloWebColor Color;  // may be currentColor, resolved when drawing
  TTesseloCssLength Length;  // position of a linear or radial stop or hint
  bool HasLength = false;
  float Angle = 0;  // position of a conic stop or hint, degrees
  bool HasAngle = false;

  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> Create();
  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> CreateWithColor(const TTesseloWebColor& Color);
  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> CreateWithColorLength(const TTesseloWebColor& Color,
                                                                                        const TTesseloCssLength& Length);
  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> CreateWithColorAngle(const TTesseloWebColor& Color,
                                                                                       float Angle);
  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> CreateHintLength(const TTesseloCssLength& Length);
  [[nodiscard]] static std::unique_ptr<TTesseloGradientColorStop> CreateHintAngle(float Angle);
};

// Flags: the corner of a linear "to" direction, or the position of a radial or conic one.
inline constexpr uint32_t kGradientLeft = 1;
inline constexpr uint32_t kGradientRight = 2;
inline constexpr uint32_t kGradientTop = 4;
inline constexpr uint32_t kGradientBottom = 8;
inline constexpr uint32_t kGradientCenterX = 16;
inline constexpr uint32_t kGradientCenterY = 32;
inline constexpr uint32_t kGradientPositionX = 64;  // PositionX holds the horizontal position
inline constexpr uint32_t kGradientPositionY = 128; // PositionY holds the vertical position

class TTesseloGradient {
 public:
  explicit TTesseloGradient(int32_t Type);

  int32_t Type;  // tsid_linear_gradient .. tsid_repeating_conic_gradient
  uint32_t Flags = 0;
  float Angle = 180;  // degrees, 0 = to top, clockwise
  std::vector<std::unique_ptr<TTesseloGradientColorStop>> ColorStops;
  TTesseloCssLength PositionX = TTesseloCssLength::PredefValue(0);
  TTesseloCssLength PositionY = TTesseloCssLength::PredefValue(0);
  uint8_t Shape = 2;  // 1 circle, 2 ellipse
  uint8_t Size = 3;   // 0 explicit radii, 1 closest-corner, 2 closest-side, 3 farthest-corner, 4 farthest-side
  TTesseloCssLength RadiusX = TTesseloCssLength::PredefValue(0);
  TTesseloCssLength RadiusY = TTesseloCssLength::PredefValue(0);
  float FromAngle = 0;
  // 1-based in "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;
  // xyz-d50;xyz-d65;hsl;hwb;lch;oklch"; oklab by default.
  uint8_t ColorSpace = 8;
  uint8_t HueInterpolation = 1;  // 1-based in "shorter;longer;increasing;decreasing"

  // The colour points last built from the stops for a line length and current colour: a
  // gradient shared by many elements, or painted again, builds them once for each.
  struct TBuiltPoints {
    bool Valid = false;
    float Length = 0;
    TTesseloWebColor CurrentColor;
    std::vector<TTesseloColorPoint> Points;
  };
  mutable TBuiltPoints Built;

  [[nodiscard]] bool IsEmpty() const { return Type == 0 || ColorStops.empty(); }
  [[nodiscard]] bool IsLinear() const;
  [[nodiscard]] bool IsRadial() const;
  [[nodiscard]] bool IsConic() const;
};

class TTesseloImage {
 public:
  uint8_t Type = 0;  // 0 none, 1 url, 2 gradient
  std::string Url;
  std::unique_ptr<TTesseloGradient> Gradient;

  [[nodiscard]] bool IsEmpty() const;
};

// none, an address, or a gradient; null for null and for anything else.
[[nodiscard]] std::unique_ptr<TTesseloImage> TesseloParseBgImage(const TTesseloCssToken* Token);
// Gradient is null unless the result is true.
[[nodiscard]] bool TesseloParseGradient(const TTesseloCssToken* Token, std::unique_ptr<TTesseloGradient>& Gradient);

}  // namespace orv::tesselo
