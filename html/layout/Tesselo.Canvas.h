// The engine's drawing surface: every pixel the engine puts on screen passes through an
// implementation of TTesseloCanvas (the Qt one lives in html/view). The base class owns the
// per-font cache of measured text widths, the stroke style of path strokes and the device
// scale, and implements the few operations that need no back end.
//
// Handles are 64-bit values issued by the back end for fonts and images; 0 means none. The
// canvas owns what a handle refers to until DeleteFont or FreeImage. Texts are UTF-8, lengths
// CSS pixels, and a colour whose A is 0 draws nothing.
//
// Calling order of a paint pass: SetScale and SetViewSize (any time), BeginPaint, drawing,
// EndPaint. Fonts, images, MeasureText and PtToPx need no paint pass. SaveState/RestoreState,
// PushOpacity/PopOpacity and PushMask/PopMask come in properly nested pairs; a path built
// with BeginPath..ClosePath is consumed by exactly one fill, stroke, clip or DiscardPath.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.FontDescription.h"
#include "html/css/Tesselo.GradientLayer.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// Ordinals are stored by callers and mapped by the back end: never reorder.
enum class TTesseloBlendMode : uint8_t {
  bmNormal,
  bmMultiply,
  bmScreen,
  bmOverlay,
  bmDarken,
  bmLighten,
  bmColorDodge,
  bmColorBurn,
  bmHardLight,
  bmSoftLight,
  bmDifference,
  bmExclusion,
  bmHue,
  bmSaturation,
  bmColor,
  bmLuminosity,
};
enum class TTesseloLineCap : uint8_t { lcButt, lcRound, lcSquare };
enum class TTesseloLineJoin : uint8_t { ljMiter, ljRound, ljBevel };
enum class TTesseloFillRule : uint8_t { frNonZero, frEvenOdd };

// Styles of DrawLine (text decorations).
inline constexpr uint8_t kTesseloLineSolid = 0;
inline constexpr uint8_t kTesseloLineDouble = 1;
inline constexpr uint8_t kTesseloLineDotted = 2;
inline constexpr uint8_t kTesseloLineDashed = 3;
inline constexpr uint8_t kTesseloLineWavy = 4;

class TTesseloCanvas {
 public:
  TTesseloCanvas();
  // Clears the width cache. Fonts and images still held by callers are not released here:
  // their owners release them first.
  virtual ~TTesseloCanvas();
  TTesseloCanvas(const TTesseloCanvas&) = delete;
  TTesseloCanvas& operator=(const TTesseloCanvas&) = delete;

  // Width of Text in Font, answered from the cache for a (font, text) pair seen before. The
  // key is the exact byte string. Handle 0 is measured by the back end like any other.
  [[nodiscard]] float MeasureText(std::string_view Text, uint64_t Font);
  // Drops the font's cached widths, then releases it through DoDeleteFont.
  void DeleteFont(uint64_t Font);
  void ClearTextWidthCache();

  // --- paint pass and state
  virtual void BeginPaint(uint64_t DeviceContext) = 0;
  virtual void EndPaint() = 0;
  // Pushes the graphics state (clip, transform, colours).
  virtual void SaveState() = 0;
  // Pops it, together with every clip set since the matching SaveState.
  virtual void RestoreState() = 0;
  // A group composited with the given opacity (0..1) at its PopOpacity.
  virtual void PushOpacity(float /*Opacity*/) {}
  virtual void PopOpacity() {}
  // Masks what follows by an image placed at (X, Y, W, H), until PopMask.
  virtual void PushMask(uint64_t /*MaskImage*/, float /*X*/, float /*Y*/, float /*W*/, float /*H*/) {}
  virtual void PopMask() {}
  // False when the mode cannot be applied; the caller draws without it.
  [[nodiscard]] virtual bool SetBlendMode(TTesseloBlendMode /*Mode*/) { return false; }
  virtual void ResetBlendMode() {}
  virtual void SetPathStrokeStyle(TTesseloLineCap Cap, TTesseloLineJoin Join);
  // Stores a copy of the dash lengths and the phase; an empty array means solid.
  virtual void SetPathDashStyle(std::span<const float> Dashes, float Offset);
  virtual void ClearPathDashStyle();
  // Intersects the clip with Box, with rounded corners when Radii has any radius.
  virtual void SetClipRect(const TTesseloPosition& Box, const TTesseloBorderRadiuses& Radii) = 0;

  // --- fills
  virtual void FillRect(float X, float Y, float W, float H, const TTesseloWebColor& Color) = 0;
  virtual void FillRoundedRect(const TTesseloBorderRadiuses& Radii, const TTesseloWebColor& Color, float X, float Y,
                               float W, float H) = 0;
  virtual void FillLinearGradient(const TTesseloBorderRadiuses& Radii, const TTesseloLinearGradientLayer& Layer,
                                  float X, float Y, float W, float H) = 0;
  virtual void FillRadialGradient(const TTesseloBorderRadiuses& Radii, const TTesseloRadialGradientLayer& Layer,
                                  float X, float Y, float W, float H) = 0;
  virtual void FillConicGradient(const TTesseloBorderRadiuses& Radii, const TTesseloConicGradientLayer& Layer,
                                 float X, float Y, float W, float H) = 0;
  // The four borders of Box; Root marks the root element's box.
  virtual void DrawBorders(const TTesseloBorders& Borders, const TTesseloPosition& Box, bool Root) = 0;

  // --- fonts and text
  // A font for Description, 0 when none can be made; Metrics is filled in every case.
  [[nodiscard]] virtual uint64_t CreateFont(const TTesseloFontDescription& Description,
                                            TTesseloFontMetrics& Metrics) = 0;
  // One run of text whose line box starts at (X, Y); W and H do not limit the drawing.
  virtual void DrawText(std::string_view Text, uint64_t Font, const TTesseloWebColor& Color, float X, float Y, float W,
                        float H) = 0;
  // A run with its baseline at Y: DrawText from one ascent above, as high as the line.
  virtual void DrawTextAtBaseline(std::string_view Text, uint64_t Font, const TTesseloFontMetrics& Metrics,
                                  const TTesseloWebColor& Color, float X, float Y);
  // Strokes the outlines of a run whose baseline is at Y.
  virtual void StrokeTextAtBaseline(std::string_view /*Text*/, uint64_t /*Font*/,
                                    const TTesseloFontMetrics& /*Metrics*/, const TTesseloWebColor& /*Color*/,
                                    float /*StrokeWidth*/, float /*X*/, float /*Y*/) {}
  [[nodiscard]] virtual float PtToPx(float Points) = 0;

  // --- images
  // 0 when the file does not exist or cannot be decoded.
  [[nodiscard]] virtual uint64_t LoadImage(const std::string& FileName) = 0;
  // An image from premultiplied B, G, R, A bytes, Stride bytes per row, top row first; the
  // pixels are copied. 0 for an empty size, no pixels or a buffer too large to hold.
  [[nodiscard]] virtual uint64_t LoadImageFromPixels(int32_t Width, int32_t Height, const void* Pixels,
                                                     int32_t Stride) = 0;
  virtual void FreeImage(uint64_t Image) = 0;
  // 0 × 0 for no image.
  virtual void GetImageSize(uint64_t Image, float& Width, float& Height) = 0;
  virtual void DrawImage(uint64_t Image, float X, float Y, float W, float H) = 0;
  // Repeats the image on a grid of TW × TH tiles anchored at (X, Y) over the area; the
  // generic version draws whole tiles (no clip) and gives up beyond kTesseloMaxTiles.
  virtual void FillTiledImage(uint64_t Image, float X, float Y, float TW, float TH, float AX, float AY, float AW,
                              float AH);
  // An encoded image; 0 = this canvas cannot decode it.
  [[nodiscard]] virtual uint64_t LoadImageFromStream(std::span<const uint8_t> /*Data*/) { return 0; }
  // A WebP file through the run-time loaded decoder; 0 when it is not WebP or WebP support is
  // absent. Throws EOSError when the file cannot be opened.
  [[nodiscard]] virtual uint64_t LoadWebPFile(const std::string& FileName);
  // A WebP image held in Data, as LoadWebPFile reads it from its file.
  [[nodiscard]] virtual uint64_t LoadWebPFromData(std::span<const uint8_t> Data);
  // An image from SVG text; 0 = this canvas cannot.
  [[nodiscard]] virtual uint64_t LoadSvgFromData(const void* /*Data*/, int32_t /*Length*/) { return 0; }

  // --- shapes
  virtual void FillEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color) = 0;
  virtual void DrawEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) = 0;
  virtual void DrawRect(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) = 0;
  // A straight line in a decoration style (kTesseloLineSolid .. kTesseloLineWavy).
  virtual void DrawLine(const TTesseloWebColor& Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                        float Width) = 0;
  // An open polyline through x, y pairs.
  virtual void StrokePolyline(std::span<const float> Points, const TTesseloWebColor& Color, float Width) = 0;

  // --- paths
  virtual void BeginPath() {}
  virtual void MoveTo(float /*X*/, float /*Y*/) {}
  virtual void LineTo(float /*X*/, float /*Y*/) {}
  virtual void CurveTo(float /*X1*/, float /*Y1*/, float /*X2*/, float /*Y2*/, float /*X3*/, float /*Y3*/) {}
  virtual void ClosePath() {}
  virtual void FillPath(const TTesseloWebColor& /*Color*/, TTesseloFillRule /*Rule*/) {}
  // Strokes with the stored cap, join and dashes.
  virtual void StrokePath(const TTesseloWebColor& /*Color*/, float /*Width*/) {}
  virtual void FillAndStrokePath(const TTesseloWebColor& /*FillColor*/, const TTesseloWebColor& /*StrokeColor*/,
                                 TTesseloFillRule /*Rule*/, float /*Width*/) {}
  virtual void DiscardPath();
  virtual void ClipPath(TTesseloFillRule /*Rule*/) {}
  virtual void FillPathLinearGradient(const TTesseloLinearGradientLayer& Layer, TTesseloFillRule Rule);
  virtual void FillPathRadialGradient(const TTesseloRadialGradientLayer& Layer, TTesseloFillRule Rule);
  // The base cannot stroke with a gradient: it discards the path.
  virtual void StrokePathLinearGradient(const TTesseloLinearGradientLayer& Layer, float Width);
  virtual void StrokePathRadialGradient(const TTesseloRadialGradientLayer& Layer, float Width);
  // Multiplies the transform by x' = A·x + C·y + E, y' = B·x + D·y + F.
  virtual void ConcatMatrix(float /*A*/, float /*B*/, float /*C*/, float /*D*/, float /*E*/, float /*F*/) {}
  virtual void SetViewSize(int32_t /*Width*/, int32_t /*Height*/, float /*Scale*/) {}
  virtual void SetScale(float NewScale);

  // The budget of decoded pictures: what the pictures this canvas made hold at once, in
  // bytes (their pixels at four bytes each, what an SVG picture's parsed document takes, and
  // while a picture decodes what its decoder holds beside it). A picture is charged before it
  // is decoded and is not made when it does not fit in what is left (false); its charge is
  // given back when it is freed. At most kTesseloMaxDecodedBytes: a page or picture of many
  // large pictures shows those that fit, the pictures inside an SVG picture included.
  [[nodiscard]] bool ChargeDecodedBytes(int64_t Bytes);
  void ReleaseDecodedBytes(int64_t Bytes);
  [[nodiscard]] int64_t DecodedBytesLeft() const { return kTesseloMaxDecodedBytes - FDecodedBytes; }
  // How many charges the budget has refused so far.
  [[nodiscard]] int64_t DecodedRefusals() const { return FDecodedRefusals; }

  // The work budget that SVG pictures drawn during the current paint pass share (in units of
  // kSvgMaxElementsPerPaint), so that repeating a picture (the tiles of an SVG background,
  // one icon used many times) does not restart it; null outside a pass, when every picture's
  // paint has a budget of its own.
  [[nodiscard]] int64_t* SharedSvgPaintWork() { return SvgPaintShared ? &SvgPaintWork : nullptr; }

  [[nodiscard]] float GetScale() const { return Scale; }
  [[nodiscard]] TTesseloLineCap GetLineCap() const { return LineCap; }
  [[nodiscard]] TTesseloLineJoin GetLineJoin() const { return LineJoin; }
  [[nodiscard]] const std::vector<float>& GetDashPattern() const { return DashPattern; }
  [[nodiscard]] float GetDashOffset() const { return DashOffset; }

 protected:
  // Width of Text in Font, uncached; called only by MeasureText.
  [[nodiscard]] virtual float DoMeasureText(std::string_view Text, uint64_t Font) = 0;
  // Releases the font; called only by DeleteFont.
  virtual void DoDeleteFont(uint64_t Font) = 0;

  // A back end calls these from BeginPaint and EndPaint.
  void BeginPaintBudgets() {
    SvgPaintWork = 0;
    SvgPaintShared = true;
  }
  void EndPaintBudgets() { SvgPaintShared = false; }

  float Scale = 1.0f;
  TTesseloLineCap LineCap = TTesseloLineCap::lcButt;
  TTesseloLineJoin LineJoin = TTesseloLineJoin::ljMiter;
  std::vector<float> DashPattern;
  float DashOffset = 0;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };
  using TWidthMap = std::unordered_map<std::string, float, TextHash, std::equal_to<>>;
  // One inner map per font handle, made at the font's first measurement.
  std::unordered_map<uint64_t, TWidthMap> TextWidthCache;
  int64_t SvgPaintWork = 0;
  bool SvgPaintShared = false;
  int64_t FDecodedBytes = 0;  // charged by the pictures held now
  int64_t FDecodedRefusals = 0;

  template <typename TLayer, typename TFill>
  void FillPathWithGradient(const TLayer& Layer, TTesseloFillRule Rule, TFill Fill);
};

}  // namespace orv::tesselo
