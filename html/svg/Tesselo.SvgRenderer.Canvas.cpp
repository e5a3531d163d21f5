#include "html/svg/Tesselo.SvgRenderer.Canvas.h"

#include <algorithm>
#include <cmath>

#include "html/css/Tesselo.Borders.h"

namespace orv::tesselo {

TTesseloSvgCanvasRenderer::TTesseloSvgCanvasRenderer(TTesseloCanvas* ACanvas) : Canvas(ACanvas) {}

TTesseloSvgCanvasRenderer::~TTesseloSvgCanvasRenderer() {
  if (CachedFont != 0 && Canvas != nullptr) Canvas->DeleteFont(CachedFont);
  // The base destructor can no longer reach this class's slots: clear here.
  ClearDocument();
}

void TTesseloSvgCanvasRenderer::ClearDocument() {
  TTesseloSvgRendererBase::ClearDocument();
  Path.clear();
  ResetBBox();
}

void TTesseloSvgCanvasRenderer::RenderToRect(float X, float Y, float Width, float Height) {
  if (Root == nullptr || Canvas == nullptr) return;
  Canvas->SaveState();
  struct TRestore {
    TTesseloCanvas* C;
    ~TRestore() { C->RestoreState(); }
  } restore{Canvas};
  Canvas->ConcatMatrix(1, 0, 0, 1, X, Y);
  if (ViewBoxWidth > 0.01f && ViewBoxHeight > 0.01f) {
    const float s = std::min(Width / ViewBoxWidth, Height / ViewBoxHeight);
    const float ox = (Width - s * ViewBoxWidth) * 0.5f;
    const float oy = (Height - s * ViewBoxHeight) * 0.5f;
    if (std::fabs(ox) > 0.01f || std::fabs(oy) > 0.01f) Canvas->ConcatMatrix(1, 0, 0, 1, ox, oy);
    Canvas->ConcatMatrix(s, 0, 0, s, 0, 0);
    if (!RootOverflowVisible) {
      Canvas->SetClipRect(TTesseloPosition::Create(0, 0, ViewBoxWidth, ViewBoxHeight), TTesseloBorderRadiuses{});
    }
  }
  if (std::fabs(ViewBoxX) > 0.01f || std::fabs(ViewBoxY) > 0.01f) Canvas->ConcatMatrix(1, 0, 0, 1, -ViewBoxX, -ViewBoxY);
  MaskPushed.clear();
  RenderDocument();
}

void TTesseloSvgCanvasRenderer::UpdateBBox(float X, float Y) {
  if (!BBoxValid) {
    BBoxMinX = BBoxMaxX = X;
    BBoxMinY = BBoxMaxY = Y;
    BBoxValid = true;
    return;
  }
  BBoxMinX = std::min(BBoxMinX, X);
  BBoxMinY = std::min(BBoxMinY, Y);
  BBoxMaxX = std::max(BBoxMaxX, X);
  BBoxMaxY = std::max(BBoxMaxY, Y);
}

void TTesseloSvgCanvasRenderer::ResetBBox() {
  BBoxValid = false;
  BBoxMinX = BBoxMinY = BBoxMaxX = BBoxMaxY = 0;
}

void TTesseloSvgCanvasRenderer::EndPath() {
  ResetBBox();
  Path.clear();
}

void TTesseloSvgCanvasRenderer::DoMoveTo(float X, float Y) {
  Canvas->MoveTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({TPathOp::poMoveTo, X, Y});
}

void TTesseloSvgCanvasRenderer::DoLineTo(float X, float Y) {
  Canvas->LineTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({TPathOp::poLineTo, X, Y});
}

void TTesseloSvgCanvasRenderer::DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  Canvas->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  UpdateBBox(X1, Y1);
  UpdateBBox(X2, Y2);
  UpdateBBox(X3, Y3);
  Path.push_back({TPathOp::poCurveTo, X1, Y1, X2, Y2, X3, Y3});
}

void TTesseloSvgCanvasRenderer::DoClosePath() {
  Canvas->ClosePath();
  Path.push_back({TPathOp::poClosePath});
}

void TTesseloSvgCanvasRenderer::DoSaveState() { Canvas->SaveState(); }
void TTesseloSvgCanvasRenderer::DoRestoreState() { Canvas->RestoreState(); }

void TTesseloSvgCanvasRenderer::DoSetTransform(const TTesseloSvgMatrix& M) {
  Canvas->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
}

void TTesseloSvgCanvasRenderer::ReplayPath() {
  for (const TPathEntry& e : Path) {
    switch (e.Op) {
      case TPathOp::poMoveTo:
        Canvas->MoveTo(e.X1, e.Y1);
        break;
      case TPathOp::poLineTo:
        Canvas->LineTo(e.X1, e.Y1);
        break;
      case TPathOp::poCurveTo:
        Canvas->CurveTo(e.X1, e.Y1, e.X2, e.Y2, e.X3, e.Y3);
        break;
      case TPathOp::poClosePath:
        Canvas->ClosePath();
        break;
    }
  }
}

TTesseloWebColor TTesseloSvgCanvasRenderer::PreparePaint(const TTesseloSvgState& State, bool Fill) const {
  TTesseloWebColor c = Fill ? State.FillColor : State.StrokeColor;
  if (State.HasColorMatrix) c = TransformColor(c, State.ColorMatrix);
  // Opacities are not clamped when read: an opacity above 1, below 0, infinite or NaN must
  // still give a byte.
  const float a = float(c.A) * (Fill ? State.FillOpacity : State.StrokeOpacity);
  c.A = uint8_t(SvgRoundClamped(a, 0, 255, 0));
  c.IsCurrentColor = false;
  return c;
}

void TTesseloSvgCanvasRenderer::RebuildAndFill(const TTesseloSvgState& State) {
  ReplayPath();
  Canvas->FillPath(PreparePaint(State, true),
                   State.FillEvenOdd ? TTesseloFillRule::frEvenOdd : TTesseloFillRule::frNonZero);
}

void TTesseloSvgCanvasRenderer::RebuildAndStroke(const TTesseloSvgState& State) {
  ReplayPath();
  Canvas->StrokePath(PreparePaint(State, false), State.StrokeWidth);
}

void TTesseloSvgCanvasRenderer::RebuildAndStrokeGradient(const TTesseloSvgState& State) {
  ReplayPath();
  StrokeWithGradient(State);
}

void TTesseloSvgCanvasRenderer::FillWithPattern(const TTesseloSvgState& /*State*/, TTesseloFillRule /*Rule*/) {
  Canvas->DiscardPath();
}
void TTesseloSvgCanvasRenderer::FillWithGradient(const TTesseloSvgState& /*State*/, TTesseloFillRule /*Rule*/) {
  Canvas->DiscardPath();
}
void TTesseloSvgCanvasRenderer::StrokeWithGradient(const TTesseloSvgState& /*State*/) { Canvas->DiscardPath(); }

void TTesseloSvgCanvasRenderer::DoFillAndStroke(const TTesseloSvgState& State) {
  if (State.HasStroke) {
    Canvas->SetPathStrokeStyle(TTesseloLineCap(std::min<uint8_t>(State.LineCap, 2)),
                               TTesseloLineJoin(std::min<uint8_t>(State.LineJoin, 2)));
    if (!State.DashArray.empty()) Canvas->SetPathDashStyle(State.DashArray, State.DashOffset);
  }
  bool blendSet = false;
  bool blendRefused = false;
  if (State.BlendMode != 0) {
    blendSet = Canvas->SetBlendMode(TTesseloBlendMode(std::min<uint8_t>(State.BlendMode, 15)));
    blendRefused = !blendSet;
  }
  const bool urlFill = !State.FillUrl.empty() && !blendRefused;
  const bool urlStroke = !State.StrokeUrl.empty() && State.HasStroke;
  const TTesseloFillRule rule = State.FillEvenOdd ? TTesseloFillRule::frEvenOdd : TTesseloFillRule::frNonZero;
  if (urlFill) {
    if (IsPatternFill(State.FillUrl)) {
      FillWithPattern(State, rule);
    } else {
      FillWithGradient(State, rule);
    }
    if (State.HasStroke) {
      if (urlStroke) {
        RebuildAndStrokeGradient(State);
      } else {
        RebuildAndStroke(State);
      }
    }
  } else if (!blendRefused && State.HasFill) {
    const TTesseloWebColor fill = PreparePaint(State, true);
    if (State.HasStroke && !urlStroke) {
      const TTesseloWebColor stroke = PreparePaint(State, false);
      if (State.PaintOrderStrokeFirst) {
        Canvas->StrokePath(stroke, State.StrokeWidth);
        RebuildAndFill(State);
      } else {
        Canvas->FillAndStrokePath(fill, stroke, rule, State.StrokeWidth);
      }
    } else {
      Canvas->FillPath(fill, rule);
      if (urlStroke) RebuildAndStrokeGradient(State);
    }
  } else if (urlStroke) {
    StrokeWithGradient(State);
  } else if (State.HasStroke) {
    Canvas->StrokePath(PreparePaint(State, false), State.StrokeWidth);
  } else {
    Canvas->DiscardPath();
  }
  if (blendSet) Canvas->ResetBlendMode();
  Canvas->SetPathStrokeStyle(TTesseloLineCap::lcButt, TTesseloLineJoin::ljMiter);
  Canvas->ClearPathDashStyle();
  EndPath();
}

void TTesseloSvgCanvasRenderer::DoClipPath() {
  Canvas->ClipPath(TTesseloFillRule::frNonZero);
  EndPath();
}

void TTesseloSvgCanvasRenderer::DoBeginOpacity(float Opacity) { Canvas->PushOpacity(Opacity); }
void TTesseloSvgCanvasRenderer::DoEndOpacity() { Canvas->PopOpacity(); }

void TTesseloSvgCanvasRenderer::DoBeginMask(const std::string& Href, float X, float Y, float Width, float Height) {
  const uint64_t image = LoadImageFromHref(Href);
  if (image != 0) Canvas->PushMask(image, X, Y, Width, Height);
  MaskPushed.push_back(image != 0);
}

void TTesseloSvgCanvasRenderer::DoEndMask() {
  // A begin that pushed nothing is matched by an end that pops nothing, so the pop never
  // undoes a state the element saved for itself.
  if (MaskPushed.empty()) return;
  const bool pushed = MaskPushed.back();
  MaskPushed.pop_back();
  if (pushed) Canvas->PopMask();
}

}  // namespace orv::tesselo
