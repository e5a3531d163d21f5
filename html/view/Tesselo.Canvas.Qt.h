// The canvas back end over Qt: QPainter (antialiasing on) on a QImage in
// ARGB32_Premultiplied, scaled once by the canvas Scale so that a CSS pixel covers Scale
// device pixels. Fonts are QFonts at fractional point sizes on a 96-dpi device, families come
// from fontconfig, and images are decoded by QImageReader (PNG, JPEG, GIF, BMP) straight into
// premultiplied 32-bit pictures, WebP through the run-time loaded libwebp, each charged to the
// canvas's budget of decoded pictures from its header before it is decoded (a JPEG of more
// than kTesseloMaxJpegScans scans is not decoded). SVG images keep their parsed document,
// which the SVG renderer draws on this canvas each time the image is drawn.
//
// What QPainter lacks is built over it: opacity groups and masks are transparency layers (an
// offscreen QImage with its own painter per level, as large as the clip lets the group draw,
// composited when the group ends); a mask scales its layer by the mask image's red channel.
// One paint allocates at most kTesseloMaxLayerPixelsPerPaint layer pixels; further groups
// draw straight onto their parent. Glyphs larger than kTesseloMaxGlyphPixelSize are filled as
// outlines. Hue, saturation, color and luminosity
// blending are composited by our own code over such a layer. The state stack grows as needed.
//
// Device context of BeginPaint: TesseloQtDeviceContext(image), an image the caller keeps alive
// and does not touch until EndPaint; its dots per inch are set to 96.
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainterPath>
#include <QRawFont>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/layout/Tesselo.Canvas.h"

class QIODevice;
class QPainter;

namespace orv::tesselo {

[[nodiscard]] inline uint64_t TesseloQtDeviceContext(QImage& Image) { return reinterpret_cast<uintptr_t>(&Image); }

// Whether fontconfig has a font of this family; the generic names (sans-serif, serif,
// monospace, cursive, fantasy, system-ui) are available when fontconfig maps them to a font.
[[nodiscard]] bool TesseloQtFontFamilyAvailable(const std::string& Family);
// The installed family fontconfig picks for a family or generic name; Family itself when
// fontconfig gives none.
[[nodiscard]] std::string TesseloQtMatchFontFamily(const std::string& Family);

// One text as a font draws it, shaped once: its runs in order, each ready to draw, and the
// width of the whole.
struct TTesseloQtShapedText {
  struct TRun {
    bool Small = false;     // a small-caps run, in the smaller font
    bool Fallback = false;  // characters the face lacks: Qt shapes them with a fallback font
    QString Text;           // the run's characters as drawn (upper-cased for small caps)
    // The glyphs at their pen positions, the baseline at 0: in the face for the face's runs,
    // as Qt shaped them in its fallback fonts for the others.
    QList<QGlyphRun> Glyphs;
    double Width = 0;
  };
  std::vector<TRun> Runs;
  double Width = 0;
};

// What a font handle refers to.
class TTesseloQtFont {
 public:
  QFont Font;
  std::optional<QFont> SmallCapsFont;  // Font at 0.8 × the size, for small caps only
  // The same faces at the exact (fractional) pixel sizes; text is measured and drawn with
  // these, from the font's design metrics.
  QRawFont Raw;
  QRawFont SmallCapsRaw;
  // The face at one pixel per font unit: its advances are the font's design units exactly,
  // which FreeType's fixed point would round at other sizes.
  QRawFont Design;
  TTesseloFontMetrics Metrics;
  bool SmallCaps = false;
  float Size = 0;         // the text's pixel size
  double FaceScale = 1;   // Size over the size the faces above were opened at (1 up to
                          // kTesseloMaxFontFacePixelSize)

 private:
  friend class TTesseloQtCanvas;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };
  std::string FKey;     // what the canvas finds the font by
  int32_t FUses = 0;    // handles given out and not yet deleted
  // The texts measured or drawn in this font, shaped once (the canvas bounds them).
  std::unordered_map<std::string, TTesseloQtShapedText, TextHash, std::equal_to<>> FShaped;
  // Pictographs shaped one by one in their fallback face, of which runs of them are made.
  std::unordered_map<char32_t, TTesseloQtShapedText::TRun> FPictographs;
};

class TTesseloSvgCanvasRenderer;

// What an image handle refers to: a bitmap, or an SVG document that its renderer draws
// (on the canvas that loaded it) whenever the image is drawn.
class TTesseloQtImage {
 public:
  TTesseloQtImage();
  ~TTesseloQtImage();
  QImage Image;  // ARGB32_Premultiplied; null for an SVG image
  std::unique_ptr<TTesseloSvgCanvasRenderer> SvgRenderer;
  // Intrinsic size in pixels; an SVG document's size rounded to whole pixels, ties to even.
  int32_t Width = 0;
  int32_t Height = 0;
  int64_t Charged = 0;  // what the canvas's budget of decoded pictures holds for Image
};

class TTesseloQtCanvas : public TTesseloCanvas {
 public:
  TTesseloQtCanvas();
  ~TTesseloQtCanvas() override;

  void BeginPaint(uint64_t DeviceContext) override;
  void EndPaint() override;
  void SaveState() override;
  void RestoreState() override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void PushMask(uint64_t MaskImage, float X, float Y, float W, float H) override;
  void PopMask() override;
  [[nodiscard]] bool SetBlendMode(TTesseloBlendMode Mode) override;
  void ResetBlendMode() override;
  void SetClipRect(const TTesseloPosition& Box, const TTesseloBorderRadiuses& Radii) override;

  void FillRect(float X, float Y, float W, float H, const TTesseloWebColor& Color) override;
  void FillRoundedRect(const TTesseloBorderRadiuses& Radii, const TTesseloWebColor& Color, float X, float Y, float W,
                       float H) override;
  void FillLinearGradient(const TTesseloBorderRadiuses& Radii, const TTesseloLinearGradientLayer& Layer, float X,
                          float Y, float W, float H) override;
  void FillRadialGradient(const TTesseloBorderRadiuses& Radii, const TTesseloRadialGradientLayer& Layer, float X,
                          float Y, float W, float H) override;
  void FillConicGradient(const TTesseloBorderRadiuses& Radii, const TTesseloConicGradientLayer& Layer, float X,
                         float Y, float W, float H) override;
  void DrawBorders(const TTesseloBorders& Borders, const TTesseloPosition& Box, bool Root) override;

  [[nodiscard]] uint64_t CreateFont(const TTesseloFontDescription& Description, TTesseloFontMetrics& Metrics) override;
  void DrawText(std::string_view Text, uint64_t Font, const TTesseloWebColor& Color, float X, float Y, float W,
                float H) override;
  void StrokeTextAtBaseline(std::string_view Text, uint64_t Font, const TTesseloFontMetrics& Metrics,
                            const TTesseloWebColor& Color, float StrokeWidth, float X, float Y) override;
  // Truncated toward zero: 10.5 pt gives 14 px.
  [[nodiscard]] float PtToPx(float Points) override;

  // A file whose extension is ".svg" (any case) is an SVG image, read through LoadSvgFile.
  [[nodiscard]] uint64_t LoadImage(const std::string& FileName) override;
  [[nodiscard]] uint64_t LoadImageFromPixels(int32_t Width, int32_t Height, const void* Pixels,
                                             int32_t Stride) override;
  // PNG, JPEG, GIF or BMP data, recognised by content; 0 for anything else.
  [[nodiscard]] uint64_t LoadImageFromStream(std::span<const uint8_t> Data) override;
  void FreeImage(uint64_t Image) override;
  void GetImageSize(uint64_t Image, float& Width, float& Height) override;
  void DrawImage(uint64_t Image, float X, float Y, float W, float H) override;
  void FillTiledImage(uint64_t Image, float X, float Y, float TW, float TH, float AX, float AY, float AW,
                      float AH) override;
  // Decoded by the run-time loaded libwebp straight into the picture.
  [[nodiscard]] uint64_t LoadWebPFromData(std::span<const uint8_t> Data) override;
  // An SVG image of the document in Data; 0 when it does not parse. An image of size 0 × 0
  // loads but draws nothing.
  [[nodiscard]] uint64_t LoadSvgFromData(const void* Data, int32_t Length) override;
  // An SVG image of a regular file (at most kTesseloMaxLocalFileBytes); 0 when it cannot be
  // read or parsed. Its document may name image files in its own folder only.
  [[nodiscard]] uint64_t LoadSvgFile(const std::string& FileName);

  void FillEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color) override;
  void DrawEllipse(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) override;
  void DrawRect(float X, float Y, float W, float H, const TTesseloWebColor& Color, float LineWidth) override;
  void DrawLine(const TTesseloWebColor& Color, uint8_t Style, float X1, float Y1, float X2, float Y2,
                float Width) override;
  void StrokePolyline(std::span<const float> Points, const TTesseloWebColor& Color, float Width) override;

  void BeginPath() override;
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void FillPath(const TTesseloWebColor& Color, TTesseloFillRule Rule) override;
  void StrokePath(const TTesseloWebColor& Color, float Width) override;
  void FillAndStrokePath(const TTesseloWebColor& FillColor, const TTesseloWebColor& StrokeColor,
                         TTesseloFillRule Rule, float Width) override;
  void DiscardPath() override;
  void ClipPath(TTesseloFillRule Rule) override;
  void StrokePathLinearGradient(const TTesseloLinearGradientLayer& Layer, float Width) override;
  void StrokePathRadialGradient(const TTesseloRadialGradientLayer& Layer, float Width) override;
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override;
  void SetViewSize(int32_t Width, int32_t Height, float Scale) override;

 protected:
  [[nodiscard]] float DoMeasureText(std::string_view Text, uint64_t Font) override;
  void DoDeleteFont(uint64_t Font) override;

 private:
  enum class TLayerKind : uint8_t { Base, Opacity, Mask, Blend };
  // A layer covers only what its group may draw on: the part of its parent inside the clip.
  // A flat layer has no pixels of its own (the layer budget was spent): it draws on its
  // parent's painter, an opacity group by multiplying the painter's opacity.
  struct TLayer {
    TLayerKind Kind = TLayerKind::Base;
    QImage* Image = nullptr;       // the target for the base layer, else OwnImage (a flat
                                   // layer: its parent's image)
    QPoint Origin;                 // where Image's top-left pixel lies on the target
    std::unique_ptr<QImage> OwnImage;
    std::unique_ptr<QPainter> OwnPainter;
    QPainter* Painter = nullptr;   // OwnPainter, or the parent's for a flat layer
    bool Flat = false;
    qreal SavedOpacity = 1;        // Flat: the painter's opacity before the group
    float Opacity = 1;
    QImage Grey;                   // Mask: the mask's red channel in device pixels
    TTesseloBlendMode Mode = TTesseloBlendMode::bmNormal;  // Blend
    size_t Depth = 0;              // Blend: the state depth at which it began
    int LooseClips = 0;            // clip saves no level counts; undone when the layer ends
  };
  struct TSavedLevel {
    QPainter* Painter = nullptr;  // the painter the level was saved on
    int Clips = 0;                // clip saves made on that painter at this level
  };

  [[nodiscard]] QPainter* P() const;
  // The part of the current layer that the clip leaves, in target pixels.
  [[nodiscard]] QRect ClippedExtent() const;
  // What the current layer shows of the painter's user space: its pixels within the clip,
  // mapped back through the transform (the bounding box of that where the transform turns).
  [[nodiscard]] QRectF VisibleUserRect() const;
  // The span [Left, Right] of user x within which the glyphs of Text in Font, on a line at
  // Baseline, can reach what is visible (Extra more for a stroke); false when none can.
  // Short texts not drawn as outlines are drawn whole (an infinite span).
  [[nodiscard]] bool TextReach(std::string_view Text, const TTesseloQtFont& Font, double Baseline, double Extra,
                               bool Outlines, double& Left, double& Right) const;
  // Pushes Layer over Extent, or flat when the paint's layer budget cannot hold it; false
  // when it is flat.
  bool PushLayer(TLayer Layer, const QRect& Extent);
  void PopLayer();
  void EndBlendLayer();
  // The current path (device coordinates), taken, in user coordinates.
  [[nodiscard]] QPainterPath TakeUserPath();
  // Counts the pixels a fill of Box (user space; DeviceBox: device pixels) covers in what is
  // visible, Weight times, against the paint's budget of filled pixels; false, and the budget
  // is spent, when they do not fit (the fill is then left out).
  bool ChargeFill(const QRectF& Box, int64_t Weight);
  bool ChargeDeviceFill(const QRectF& DeviceBox, int64_t Weight);
  // A device path in user coordinates; empty where the transform cannot be inverted.
  [[nodiscard]] QPainterPath UserPath(const QPainterPath& Device) const;
  // The part of the current layer's pixels that the clip leaves, in device pixels.
  [[nodiscard]] QRectF VisibleDeviceRect() const;
  // Device, as a stroke of Width draws it: without the segments too far outside what is
  // visible to leave a pixel in it (a path running far beyond the view is otherwise stroked
  // and filled whole). A dashed stroke keeps the whole path.
  [[nodiscard]] QPainterPath StrokedDevicePath(const QPainterPath& Device, float Width) const;
  // The PNG, JPEG, GIF or BMP picture on Device, charged to the budget of decoded pictures
  // before it is decoded; 0 when it is of another kind, broken, too large or over the budget.
  [[nodiscard]] uint64_t ReadBitmap(QIODevice& Device);
  void DrawBorderSide(const TTesseloBorder& Border, float X1, float Y1, float X2, float Y2);
  // The family Qt opens for a description's family list (resolved once per list).
  [[nodiscard]] const std::string& OpenedFamily(const std::string& FamilyList);
  // Text (valid UTF-8) shaped in Font, from the font's store or shaped now.
  [[nodiscard]] const TTesseloQtShapedText& Shaped(TTesseloQtFont& Font, std::string_view Text);

  QImage* Target = nullptr;
  std::vector<TLayer> Layers;
  std::vector<TSavedLevel> Levels;
  QPainterPath Path;  // device coordinates: a point is placed with the transform of its time
  int64_t LayerPixels = 0;  // layer pixels allocated since BeginPaint
  int64_t FFillPixels = 0;  // pixels filled since BeginPaint, weighted by their cost
  float ViewScale = 1;
  int32_t ViewWidth = 800;
  int32_t ViewHeight = 600;

  // Fonts are made once per face, size and style: a page load asks for the same few fonts
  // as the last one, and finding a family through fontconfig and opening its face costs far
  // more than the page's text. A font no handle refers to any more stays for the next page
  // among the most recently released ones.
  std::unordered_map<std::string, std::string> FFamilies;
  std::unordered_map<std::string, std::unique_ptr<TTesseloQtFont>> FFonts;
  std::deque<TTesseloQtFont*> FIdleFonts;  // released longest ago first
  // What the fonts' shaped texts hold, all fonts together.
  size_t FShapedTexts = 0;
  size_t FShapedBytes = 0;
};

}  // namespace orv::tesselo
