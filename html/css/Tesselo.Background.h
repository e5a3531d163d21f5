// The computed background of one element: its image layers, colour and the per-layer lists
// of position, size, attachment, repeat, clip and origin (layer i takes entry i modulo the
// list's length). Filled when the element's style is computed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Gradient.h"
#include "html/css/Tesselo.GradientLayer.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// The geometry of one background layer, in the coordinates of the drawing.
struct TTesseloBackgroundLayer {
  TTesseloPosition BorderBox;
  TTesseloBorderRadiuses Radii;  // resolved against the border box
  TTesseloPosition ClipBox;      // the painting area
  TTesseloPosition OriginBox;    // the placed tile; zero for the colour layer
  uint8_t Attachment = 0;        // 0 scroll, 1 fixed
  uint8_t Repeat = 0;            // 0 repeat, 1 repeat-x, 2 repeat-y, 3 no-repeat
  bool IsRoot = false;

  void Init() { *this = TTesseloBackgroundLayer{}; }
};

// The gradient line of an angle (degrees, 0 up, clockwise) in a box of Size at (0, 0).
void EndPointsFromAngle(float Angle, const TTesseloSize& Size, TTesseloPointF& Start, TTesseloPointF& End);
[[nodiscard]] float TesseloBgDistance(const TTesseloPointF& A, const TTesseloPointF& B);
// The radii of the ellipse with width-to-height Ratio through Offset; (0, 0) for a ratio
// that is 0, infinite or not a number.
[[nodiscard]] TTesseloPointF TesseloBgCalcEllipseRadius(const TTesseloPointF& Offset, float Ratio);
// The offset from Center to the nearest (or farthest) corner of Box.
[[nodiscard]] TTesseloPointF TesseloBgFindCorner(const TTesseloPointF& Center, const TTesseloPosition& Box,
                                                 bool Farthest);

// What backgrounds need of the page's host: the natural size of pictures and the drawing of
// each kind of layer. The document container is one.
class TTesseloBackgroundHost {
 public:
  virtual ~TTesseloBackgroundHost() = default;
  virtual void GetImageSize(const std::string& Src, const std::string& BaseUrl, TTesseloSize& Size) = 0;
  virtual void DrawImage(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, const std::string& Url,
                         const std::string& BaseUrl) = 0;
  virtual void DrawSolidFill(uint64_t Hdc, const TTesseloBackgroundLayer& Layer, TTesseloWebColor Color) = 0;
  virtual void DrawLinearGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                                  const TTesseloLinearGradientLayer& Gradient) = 0;
  virtual void DrawRadialGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                                  const TTesseloRadialGradientLayer& Gradient) = 0;
  virtual void DrawConicGradient(uint64_t Hdc, const TTesseloBackgroundLayer& Layer,
                                 const TTesseloConicGradientLayer& Gradient) = 0;
};

// The box a background is laid out in, in drawing coordinates: the content box with the
// padding and border widths around it, the element's corner radii, whether it is the root
// element, and the host that knows picture sizes (null: pictures have no size).
struct TTesseloBackgroundBox {
  TTesseloPosition ContentBox;
  TTesseloMargins Padding;
  TTesseloMargins Borders;
  TTesseloCssBorderRadius Radius;
  bool IsRoot = false;
  TTesseloBackgroundHost* Host = nullptr;
};

enum class TTesseloBackgroundLayerType : uint8_t { bgltNone, bgltColor, bgltImage, bgltLinear, bgltRadial, bgltConic };

// What one draw of an image layer or of the colour layer hands to the container; made per
// draw and freed by whoever asked for it.
class TTesseloBackgroundImage {
 public:
  std::string Url;
  std::string BaseUrl;
};

class TTesseloBackgroundColor {
 public:
  TTesseloWebColor Color;
};

class TTesseloBackground {
 public:
  // The first image is the top layer. Parsed images are immutable and shared by the
  // backgrounds of every element whose declarations hold the same value.
  std::vector<std::shared_ptr<const TTesseloImage>> Images;
  std::string BaseUrl;
  TTesseloWebColor Color = TTesseloWebColor::Transparent();
  std::vector<int32_t> Attachment;
  std::vector<TTesseloCssLength> PositionX;
  std::vector<TTesseloCssLength> PositionY;
  std::vector<TTesseloCssSize> Size;
  std::vector<int32_t> Repeat;
  std::vector<int32_t> Clip;
  std::vector<int32_t> Origin;

  // Layers 0..N-1 are the images (0 on top), layer N the colour, present unless transparent.
  [[nodiscard]] bool IsEmpty() const;
  [[nodiscard]] int32_t GetLayersNumber() const;
  [[nodiscard]] TTesseloBackgroundLayerType GetLayerType(int32_t Index) const;
  // The picture of layer Index when it is an url image; null otherwise.
  [[nodiscard]] std::unique_ptr<TTesseloBackgroundImage> GetImageLayer(int32_t Index) const;
  // The colour when Index is the colour layer's index (the number of images); null otherwise.
  [[nodiscard]] std::unique_ptr<TTesseloBackgroundColor> GetColorLayer(int32_t Index) const;
  // The geometry of layer Index in Box. False for a layer that does not exist.
  bool GetLayer(int32_t Index, const TTesseloBackgroundBox& Box, TTesseloBackgroundLayer& Layer) const;
  // Paints layer Index through the host; image and gradient tiles of zero size paint nothing.
  void DrawLayer(uint64_t Hdc, int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloBackgroundHost& Host,
                 TTesseloWebColor CurrentColor) const;

  // The gradient layers of image Index resolved against Layer's tile; null when that image is
  // no gradient of the kind or has no colour stops. Offsets come out sorted and within 0..1.
  [[nodiscard]] std::unique_ptr<TTesseloLinearGradientLayer> GetLinearGradientLayer(
      int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const;
  [[nodiscard]] std::unique_ptr<TTesseloRadialGradientLayer> GetRadialGradientLayer(
      int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const;
  [[nodiscard]] std::unique_ptr<TTesseloConicGradientLayer> GetConicGradientLayer(
      int32_t Index, const TTesseloBackgroundLayer& Layer, TTesseloWebColor CurrentColor) const;

 private:
  [[nodiscard]] const TTesseloGradient* GradientOf(int32_t Index) const;
};

// Builds the colour points of Gradient along a line of Length pixels (0 for a conic one).
// False when it has no colour stops.
bool TesseloBuildColorPoints(const TTesseloGradient& Gradient, float Length, TTesseloWebColor CurrentColor,
                             TTesseloGradientBase& Layer);

}  // namespace orv::tesselo
