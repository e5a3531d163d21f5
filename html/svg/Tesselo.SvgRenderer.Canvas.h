// The SVG renderer on the engine's canvas. Every canvas paint consumes the current path, yet
// one element may need its geometry twice (a gradient fill followed by a stroke, or a stroke
// painted before the fill), so the renderer records the segments it forwards and can replay
// them; it also keeps the box of every forwarded coordinate for bounding-box units.
#pragma once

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

  TTesseloCanvas* Canvas;
  uint64_t CachedFont = 0;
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
  float DoMeasureTextRun(const std::string& /*Text*/, const TTesseloSvgState& /*State*/) override { return 0; }

  // --- paint servers drawn elsewhere (gradients and patterns); each consumes the path.
  [[nodiscard]] virtual bool IsPatternFill(const std::string& /*Id*/) { return false; }
  virtual void FillWithPattern(const TTesseloSvgState& State, TTesseloFillRule Rule);
  virtual void FillWithGradient(const TTesseloSvgState& State, TTesseloFillRule Rule);
  virtual void StrokeWithGradient(const TTesseloSvgState& State);
  // The image handle of an href (data: URIs); 0 when it does not load.
  [[nodiscard]] virtual uint64_t LoadImageFromHref(const std::string& /*Href*/) { return 0; }

 private:
  [[nodiscard]] TTesseloWebColor PreparePaint(const TTesseloSvgState& State, bool Fill) const;
  void EndPath();

  // One entry per DoBeginMask: whether it pushed a mask, so DoEndMask pops only its own.
  std::vector<bool> MaskPushed;
};

}  // namespace orv::tesselo
