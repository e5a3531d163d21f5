// The SVG renderer on the engine's canvas. Every canvas paint consumes the current path, yet
// one element may need its geometry twice (a gradient fill followed by a stroke, or a stroke
// painted before the fill), so the renderer records the segments it forwards and can replay
// them; it also keeps the box of every forwarded coordinate for bounding-box units.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "html/layout/Tesselo.Canvas.h"
#include "html/svg/Tesselo.SvgRenderer.h"

namespace orv::tesselo {

enum class TPathOp : uint8_t { poMoveTo, poLineTo, poCurveTo, poClosePath };

class TTesseloSvgCanvasRenderer : public TTesseloSvgRendererBase {
 public:
  struct TPathEntry {
    TPathOp Op = TPathOp::poMoveTo;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
  };

  // Canvas is referenced, never owned.
  explicit TTesseloSvgCanvasRenderer(TTesseloCanvas* Canvas);
  ~TTesseloSvgCanvasRenderer() override;

  // Draws the document fitted into the rectangle; nothing without a parsed document.
  void RenderToRect(float X, float Y, float Width, float Height);
  void ClearDocument() override;

  void UpdateBBox(float X, float Y);
  void ResetBBox();
  void ReplayPath();
  void RebuildAndFill(const TTesseloSvgState& State);
  void RebuildAndStroke(const TTesseloSvgState& State);
  void RebuildAndStrokeGradient(const TTesseloSvgState& State);
  // The first stop's colour of a gradient after its references; transparent black when the
  // gradient is unknown or has no stop.
  [[nodiscard]] TTesseloWebColor ResolveGradientFirstColor(const std::string& Id);
  void PopulateStops(TTesseloGradientBase& Layer, const TTesseloSvgGradient& Gradient, const TTesseloSvgState& State,
                     float Opacity);
  void EnsureFont(const TTesseloSvgState& State);
  void FreeImageCache();

  TTesseloCanvas* Canvas;
  // Folder that image file references are read from; empty means no file is read. A file
  // reference must name a file inside it (relative, no way out through ".." or links).
  std::string ImageBaseDirectory;
  // A font made on the canvas and what it was made for.
  struct TSvgFont {
    uint64_t Font = 0;
    TTesseloFontMetrics Metrics;
    std::string Family;
    float Size = 0;
    int32_t Weight = 0;
    bool Italic = false;
  };
  TSvgFont CachedFont;  // the one text is drawn in
  // Loaded images by their whole href, so two different images never share an entry.
  std::unique_ptr<std::unordered_map<std::string, uint64_t>> ImageCache;
  float BBoxMinX = 0, BBoxMinY = 0, BBoxMaxX = 0, BBoxMaxY = 0;
  bool BBoxValid = false;
  int32_t PatternDepth = 0;
  std::vector<TPathEntry> Path;

 protected:
  void DoMoveTo(float X, float Y) override;
  void DoLineTo(float X, float Y) override;
  void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void DoClosePath() override;
  void DoSaveState() override;
  void DoRestoreState() override;
  void DoSetTransform(const TTesseloSvgMatrix& M) override;
  void DoFillAndStroke(const TTesseloSvgState& State) override;
  void DoBeginOpacity(float Opacity) override;
  void DoEndOpacity() override;
  void DoClipPath() override;
  void DoBeginMask(const std::string& Href, float X, float Y, float Width, float Height) override;
  void DoEndMask() override;
  float DoMeasureTextRun(const std::string& Text, const TTesseloSvgState& State) override;
  void DoDrawText(const std::string& Text, const TTesseloSvgState& State, float X, float Y) override;
  void DoDrawImage(const std::string& Href, float X, float Y, float Width, float Height) override;
  void DoClearImages() override;
  // A document is charged to the canvas's budget of decoded pictures.
  [[nodiscard]] bool DoChargeDocument(int64_t Bytes) override;
  void DoReleaseDocument(int64_t Bytes) override;

  // --- paint servers; each consumes the canvas's current path.
  void FillWithPattern(const TTesseloSvgState& State, TTesseloFillRule Rule);
  void RenderPatternChildren(const TDOMElement* Node);
  void FillWithGradient(const TTesseloSvgState& State, TTesseloFillRule Rule);
  void StrokeWithGradient(const TTesseloSvgState& State);
  // The image handle of an href (base64 data: URIs, files inside ImageBaseDirectory); 0
  // when it does not load.
  [[nodiscard]] virtual uint64_t LoadImageFromHref(const std::string& Href);
  // The canvas's budget while it is in a paint pass.
  [[nodiscard]] int64_t* SharedPaintBudget() override { return Canvas ? Canvas->SharedSvgPaintWork() : nullptr; }

 private:
  [[nodiscard]] TTesseloWebColor PreparePaint(const TTesseloSvgState& State, bool Fill) const;
  void EndPath();
  // Paints a gradient over the current path; Stroke selects the stroke's url and width.
  void PaintGradient(const TTesseloSvgState& State, TTesseloFillRule Rule, bool Stroke);
  [[nodiscard]] std::string ResolveImageFile(const std::string& Href) const;

  // The canvas state through this renderer, which keeps the transform from user space to the
  // canvas (the placement of RenderToRect and every transform since) to price what it paints.
  void SaveCanvas();
  void RestoreCanvas();
  void ConcatCanvas(const TTesseloSvgMatrix& M);
  // Whether one more segment may join the path: each kSvgSegmentsPerWorkUnit count as work,
  // and a path stops taking segments (and is not painted) past kSvgMaxPathSegments.
  bool TakeSegment();
  // The work of painting the recorded path filled, stroked (StrokeWidth in user space, with a
  // dash pattern when Dashed) or both, in units of the paint budget.
  [[nodiscard]] int64_t PathPaintWork(bool Fill, bool Stroke, float StrokeWidth, bool Dashed) const;
  // The work of drawing the glyphs of Text (Width long, FontSize high, baseline from (X, Y) in
  // user space) in Passes passes (a fill one, a stroke two), for the glyphs that can show in
  // what this paint covers.
  [[nodiscard]] int64_t TextPaintWork(const std::string& Text, float X, float Y, float Width, float FontSize,
                                      int Passes) const;
  // The work of painting an image into the rectangle (user space).
  [[nodiscard]] int64_t ImagePaintWork(float X, float Y, float Width, float Height) const;

  TTesseloSvgMatrix FMatrix;
  std::vector<TTesseloSvgMatrix> FSavedMatrices;
  TTesseloPosition FPaintRect;  // what RenderToRect paints, on the canvas
  bool FPathTruncated = false;
  // One entry per DoBeginMask: whether it pushed a mask, so DoEndMask pops only its own.
  std::vector<bool> MaskPushed;
  // Fonts made before the current one, the most recently used last: text that switches
  // between a few fonts takes them from here instead of making them again each time.
  std::vector<TSvgFont> FKeptFonts;
};

}  // namespace orv::tesselo
