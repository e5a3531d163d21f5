#include "html/svg/Tesselo.SvgRenderer.Canvas.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/layout/Tesselo.DataUri.h"

namespace orv::tesselo {

TTesseloSvgCanvasRenderer::TTesseloSvgCanvasRenderer(TTesseloCanvas* ACanvas) : Canvas(ACanvas) {}

TTesseloSvgCanvasRenderer::~TTesseloSvgCanvasRenderer() {
  if (CachedFont.Font != 0 && Canvas != nullptr) Canvas->DeleteFont(CachedFont.Font);
  if (Canvas != nullptr)
    for (const TSvgFont& k : FKeptFonts) Canvas->DeleteFont(k.Font);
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
  FMatrix = TTesseloSvgMatrix::Identity();
  FSavedMatrices.clear();
  FPaintRect = TTesseloPosition::Create(X, Y, Width, Height);
  SaveCanvas();
  struct TRestore {
    TTesseloSvgCanvasRenderer* R;
    ~TRestore() { R->RestoreCanvas(); }
  } restore{this};
  ConcatCanvas(TTesseloSvgMatrix::CreateTranslate(X, Y));
  if (ViewBoxWidth > 0.01f && ViewBoxHeight > 0.01f) {
    const float s = std::min(Width / ViewBoxWidth, Height / ViewBoxHeight);
    const float ox = (Width - s * ViewBoxWidth) * 0.5f;
    const float oy = (Height - s * ViewBoxHeight) * 0.5f;
    if (std::fabs(ox) > 0.01f || std::fabs(oy) > 0.01f) ConcatCanvas(TTesseloSvgMatrix::CreateTranslate(ox, oy));
    ConcatCanvas(TTesseloSvgMatrix::CreateScale(s, s));
    if (!RootOverflowVisible) {
      Canvas->SetClipRect(TTesseloPosition::Create(0, 0, ViewBoxWidth, ViewBoxHeight), TTesseloBorderRadiuses{});
    }
  }
  if (std::fabs(ViewBoxX) > 0.01f || std::fabs(ViewBoxY) > 0.01f)
    ConcatCanvas(TTesseloSvgMatrix::CreateTranslate(-ViewBoxX, -ViewBoxY));
  MaskPushed.clear();
  RenderDocument();
}

void TTesseloSvgCanvasRenderer::SaveCanvas() {
  Canvas->SaveState();
  FSavedMatrices.push_back(FMatrix);
}

void TTesseloSvgCanvasRenderer::RestoreCanvas() {
  Canvas->RestoreState();
  if (FSavedMatrices.empty()) return;
  FMatrix = FSavedMatrices.back();
  FSavedMatrices.pop_back();
}

void TTesseloSvgCanvasRenderer::ConcatCanvas(const TTesseloSvgMatrix& M) {
  Canvas->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
  FMatrix = FMatrix.Multiply(M);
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
  FPathTruncated = false;
}

bool TTesseloSvgCanvasRenderer::TakeSegment() {
  if (FPathTruncated) return false;
  if (Path.size() >= size_t(kSvgMaxPathSegments) ||
      ((Path.size() + 1) % size_t(kSvgSegmentsPerWorkUnit) == 0 && !ChargePaintWork(1)) || PaintBudgetExhausted()) {
    FPathTruncated = true;
    return false;
  }
  return true;
}

void TTesseloSvgCanvasRenderer::DoMoveTo(float X, float Y) {
  if (!TakeSegment()) return;
  Canvas->MoveTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({TPathOp::poMoveTo, X, Y});
}

void TTesseloSvgCanvasRenderer::DoLineTo(float X, float Y) {
  if (!TakeSegment()) return;
  Canvas->LineTo(X, Y);
  UpdateBBox(X, Y);
  Path.push_back({TPathOp::poLineTo, X, Y});
}

void TTesseloSvgCanvasRenderer::DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {
  if (!TakeSegment()) return;
  Canvas->CurveTo(X1, Y1, X2, Y2, X3, Y3);
  UpdateBBox(X1, Y1);
  UpdateBBox(X2, Y2);
  UpdateBBox(X3, Y3);
  Path.push_back({TPathOp::poCurveTo, X1, Y1, X2, Y2, X3, Y3});
}

void TTesseloSvgCanvasRenderer::DoClosePath() {
  if (FPathTruncated) return;
  Canvas->ClosePath();
  Path.push_back({TPathOp::poClosePath});
}

void TTesseloSvgCanvasRenderer::DoSaveState() { SaveCanvas(); }
void TTesseloSvgCanvasRenderer::DoRestoreState() { RestoreCanvas(); }

void TTesseloSvgCanvasRenderer::DoSetTransform(const TTesseloSvgMatrix& M) { ConcatCanvas(M); }

namespace {

// The squares of the edge pixels on each row of the painted rectangle, summed, and the
// pixels the edges run through: what the rasteriser does for a path's edges. Rows are grouped
// into at most kRows bands (a band of H rows counts its pixels' square divided by H, as H rows
// sharing them evenly would).
class TEdgeWork {
 public:
  TEdgeWork(float Top, float Height) : FTop(Top), FHeight(std::max(double(Height), 0.0)) {
    FBands = std::clamp<size_t>(size_t(std::ceil(std::min(FHeight, double(kRows)))), 1, kRows);
    FBandHeight = std::max(FHeight / double(FBands), 1e-6);
    FDiff.assign(FBands + 1, 0);
  }
  void Edge(float X0, float Y0, float X1, float Y1) {
    const double dx = std::fabs(double(X1) - X0);
    const double dy = std::fabs(double(Y1) - Y0);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    const double length = dx + dy;
    Cells += length;
    const double a = std::max(double(std::min(Y0, Y1)) - FTop, 0.0);
    const double b = std::min(double(std::max(Y0, Y1)) - FTop, double(FHeight));
    if (b < a || a >= FHeight) return;
    const size_t r0 = std::min(size_t(a / FBandHeight), FBands - 1);
    const size_t r1 = std::min(size_t(b / FBandHeight), FBands - 1);
    // Spread evenly over the rows it crosses, at least a pixel a row.
    const double perBand = dy < FBandHeight ? length + 1 : (length * FBandHeight / dy) + FBandHeight;
    FDiff[r0] += perBand;
    FDiff[r1 + 1] -= perBand;
  }
  [[nodiscard]] double RowSquares() const {
    double sum = 0, run = 0;
    for (size_t r = 0; r < FBands; ++r) {
      run += FDiff[r];
      sum += run * run / FBandHeight;
    }
    return sum;
  }
  double Cells = 0;

 private:
  static constexpr size_t kRows = 1024;
  double FTop, FHeight;
  size_t FBands = 1;
  double FBandHeight = 1;
  std::vector<double> FDiff;
};

// Whole units of Work (the parts below one unit cost nothing: a small shape is paid for by its
// element).
int64_t WholeUnits(double Work) {
  const double u = std::floor(Work);
  return u >= 1e15 || !std::isfinite(u) ? int64_t(1e15) : int64_t(u);
}

}  // namespace

int64_t TTesseloSvgCanvasRenderer::PathPaintWork(bool Fill, bool Stroke, float StrokeWidth, bool Dashed) const {
  if (Path.empty() || (!Fill && !Stroke)) return 0;
  const TTesseloSvgMatrix& m = FMatrix;
  TEdgeWork edges(FPaintRect.Y, FPaintRect.Height);
  double area = 0;   // of the filled subpaths, on the canvas
  double length = 0; // of the stroked edges, on the canvas
  float sx = 0, sy = 0, cx = 0, cy = 0;  // the subpath's start and the current point
  double subpathArea = 0;
  const auto edge = [&](float X, float Y) {
    edges.Edge(cx, cy, X, Y);
    length += std::hypot(double(X) - cx, double(Y) - cy);
    subpathArea += double(cx) * Y - double(X) * cy;
    cx = X;
    cy = Y;
  };
  const auto closeSubpath = [&] {
    if (Fill && (cx != sx || cy != sy)) {
      edges.Edge(cx, cy, sx, sy);
      subpathArea += double(cx) * sy - double(sx) * cy;
    }
    area += std::fabs(subpathArea) / 2;
    subpathArea = 0;
  };
  const auto map = [&](float X, float Y, float& OX, float& OY) {
    OX = m.A * X + m.C * Y + m.E;
    OY = m.B * X + m.D * Y + m.F;
  };
  // The curves a stroke outlines: those that can reach the painted rectangle (the canvas
  // strokes no other), every one of a dashed stroke.
  const double scale = std::sqrt(std::fabs(double(m.A) * m.D - double(m.B) * m.C));
  const double reach = (5 * std::fabs(double(StrokeWidth)) + 1) * scale + 2;
  const double reachLeft = FPaintRect.X - reach, reachRight = double(FPaintRect.Right()) + reach;
  const double reachTop = FPaintRect.Y - reach, reachBottom = double(FPaintRect.Bottom()) + reach;
  double strokedCurves = 0;
  bool open = false;
  for (const TPathEntry& e : Path) {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    switch (e.Op) {
      case TPathOp::poMoveTo:
        if (open) closeSubpath();
        map(e.X1, e.Y1, x1, y1);
        sx = cx = x1;
        sy = cy = y1;
        open = true;
        break;
      case TPathOp::poLineTo:
        map(e.X1, e.Y1, x1, y1);
        edge(x1, y1);
        break;
      case TPathOp::poCurveTo: {
        // The control polygon bounds the curve.
        map(e.X1, e.Y1, x1, y1);
        map(e.X2, e.Y2, x2, y2);
        map(e.X3, e.Y3, x3, y3);
        const double left = std::min({double(cx), double(x1), double(x2), double(x3)});
        const double right = std::max({double(cx), double(x1), double(x2), double(x3)});
        const double top = std::min({double(cy), double(y1), double(y2), double(y3)});
        const double bottom = std::max({double(cy), double(y1), double(y2), double(y3)});
        if (Dashed || (right >= reachLeft && left <= reachRight && bottom >= reachTop && top <= reachBottom))
          ++strokedCurves;
        edge(x1, y1);
        edge(x2, y2);
        edge(x3, y3);
        break;
      }
      case TPathOp::poClosePath:
        if (cx != sx || cy != sy) edge(sx, sy);
        break;
    }
  }
  if (open) closeSubpath();
  // A dashed stroke is cut along the whole path, inside the picture or not, and every curve
  // flattened finely first.
  double dashing = 0;
  if (Stroke && Dashed) {
    for (const TPathEntry& e : Path) {
      if (e.Op == TPathOp::poCurveTo) dashing += double(kSvgDashedCurveWork);
      if (e.Op == TPathOp::poLineTo || e.Op == TPathOp::poClosePath)
        dashing += 1.0 / double(kSvgDashedLinesPerWorkUnit);
    }
  }
  // Wider strokes outline each small curve with longer edges and joins.
  if (Stroke)
    dashing += strokedCurves * double(kSvgStrokedCurveWork) *
               std::max(1.0, std::fabs(double(StrokeWidth)) * scale / double(kSvgStrokedCurveWidth));
  const double rect = std::max(0.0, double(FPaintRect.Width)) * std::max(0.0, double(FPaintRect.Height));
  double pixels = 0;
  if (Fill) pixels += std::min(area, rect);
  if (Stroke) pixels += std::min(length * std::fabs(double(StrokeWidth)) * scale, rect);
  // A stroke's outline has an edge on each side of the line.
  const double squares = edges.RowSquares() * ((Fill ? 1 : 0) + (Stroke ? 4 : 0));
  const double cells = edges.Cells * ((Fill ? 1 : 0) + (Stroke ? 2 : 0));
  // The segments were paid for as the path was built.
  return WholeUnits(cells / double(kSvgCellsPerWorkUnit) + squares / double(kSvgRowCellSquaresPerWorkUnit) +
                    pixels / double(kSvgPixelsPerWorkUnit) + dashing);
}

int64_t TTesseloSvgCanvasRenderer::TextPaintWork(const std::string& Text, float X, float Y, float Width, float FontSize,
                                                 int Passes) const {
  const TTesseloSvgMatrix& m = FMatrix;
  const double em = std::fabs(double(FontSize)) * std::sqrt(std::fabs(double(m.A) * m.D - double(m.B) * m.C));
  if (!std::isfinite(em)) return int64_t(1e15);
  // The share of the baseline, on the canvas, within a glyph's reach of the painted rectangle
  // (the canvas draws no glyph farther out).
  const double x0 = double(m.A) * X + double(m.C) * Y + m.E;
  const double y0 = double(m.B) * X + double(m.D) * Y + m.F;
  const double dx = double(m.A) * Width;
  const double dy = double(m.B) * Width;
  double t0 = 0, t1 = 1;
  const auto clip = [&](double P, double Q) {  // keeps the part where P * t <= Q
    if (P == 0) return Q >= 0;
    const double t = Q / P;
    if (P < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    return t0 <= t1;
  };
  const double left = FPaintRect.X - em, right = FPaintRect.Right() + em;
  const double top = FPaintRect.Y - em, bottom = FPaintRect.Bottom() + em;
  if (!(clip(-dx, x0 - left) && clip(dx, right - x0) && clip(-dy, y0 - top) && clip(dy, bottom - y0))) return 0;
  int64_t glyphs = 0;
  for (const char c : Text) glyphs += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  const double shown = std::ceil(double(glyphs) * (t1 - t0));
  // A glyph's pixels (no more than the painted rectangle holds), and drawing it: small
  // glyphs come from the glyph cache, large ones are filled as outlines.
  const double pixels =
      std::min(em * em, std::max(0.0, double(FPaintRect.Width)) * std::max(0.0, double(FPaintRect.Height)));
  const double each =
      pixels / double(kSvgPixelsPerWorkUnit) +
      (em <= kSvgCachedGlyphPixels ? 1.0 / double(kSvgGlyphsPerWorkUnit) : double(kSvgOutlinedGlyphWork));
  return WholeUnits(shown * Passes * each);
}

int64_t TTesseloSvgCanvasRenderer::ImagePaintWork(float X, float Y, float Width, float Height) const {
  const TTesseloSvgMatrix& m = FMatrix;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int k = 0; k < 4; ++k) {
    const float px = k & 1 ? X + Width : X;
    const float py = k & 2 ? Y + Height : Y;
    const double qx = double(m.A) * px + double(m.C) * py + m.E;
    const double qy = double(m.B) * px + double(m.D) * py + m.F;
    minX = k == 0 ? qx : std::min(minX, qx);
    minY = k == 0 ? qy : std::min(minY, qy);
    maxX = k == 0 ? qx : std::max(maxX, qx);
    maxY = k == 0 ? qy : std::max(maxY, qy);
  }
  const double w = std::min(maxX, double(FPaintRect.Right())) - std::max(minX, double(FPaintRect.X));
  const double h = std::min(maxY, double(FPaintRect.Bottom())) - std::max(minY, double(FPaintRect.Y));
  return w > 0 && h > 0 ? WholeUnits(w * h / double(kSvgPixelsPerWorkUnit)) : 0;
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

void TTesseloSvgCanvasRenderer::DoFillAndStroke(const TTesseloSvgState& State) {
  const bool fills = State.HasFill || !State.FillUrl.empty();
  const bool strokes = State.HasStroke || !State.StrokeUrl.empty();
  if (FPathTruncated ||
      !ChargeWholePaintWork(PathPaintWork(fills, strokes, State.StrokeWidth, !State.DashArray.empty()))) {
    Canvas->DiscardPath();
    EndPath();
    return;
  }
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
  // A clip that is cut short or cannot be paid for lets nothing through: the empty path left
  // once the recorded one is dropped clips everything away.
  if (FPathTruncated || !ChargeWholePaintWork(PathPaintWork(true, false, 0, false))) Canvas->DiscardPath();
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

// --------------------------------------------------------------------------- gradients

TTesseloWebColor TTesseloSvgCanvasRenderer::ResolveGradientFirstColor(const std::string& Id) {
  const TTesseloSvgGradient* g = ResolveGradientStops(Id);
  if (g == nullptr || g->Stops.empty()) return TTesseloWebColor::Create(0, 0, 0, 0);
  return g->Stops.front().Color;
}

void TTesseloSvgCanvasRenderer::PopulateStops(TTesseloGradientBase& Layer, const TTesseloSvgGradient& Gradient,
                                              const TTesseloSvgState& State, float Opacity) {
  for (const TTesseloSvgGradientStop& stop : Gradient.Stops) {
    TTesseloWebColor c = stop.Color;
    if (State.HasColorMatrix) c = TransformColor(c, State.ColorMatrix);
    c.A = uint8_t(SvgRoundClamped(float(c.A) * Opacity, 0, 255, 0));
    Layer.ColorPoints.push_back(TTesseloColorPoint::Create(stop.Offset, c));
  }
}

void TTesseloSvgCanvasRenderer::PaintGradient(const TTesseloSvgState& State, TTesseloFillRule Rule, bool Stroke) {
  const std::string& url = Stroke ? State.StrokeUrl : State.FillUrl;
  const TTesseloSvgGradient* g = url.empty() ? nullptr : ResolveGradientStops(url);
  const float x0 = BBoxMinX, y0 = BBoxMinY, w = BBoxMaxX - BBoxMinX, h = BBoxMaxY - BBoxMinY;
  if (g == nullptr || g->Stops.size() < 2 || !BBoxValid || !(w >= 0.001f) || !(h >= 0.001f)) {
    Canvas->DiscardPath();
    return;
  }
  const bool hasT = !g->GradientTransform.empty();
  const TTesseloSvgMatrix t = hasT ? ParseTransform(g->GradientTransform) : TTesseloSvgMatrix::Identity();
  const auto map = [&](float& X, float& Y) {
    if (hasT) {
      const float x = t.A * X + t.C * Y + t.E;
      Y = t.B * X + t.D * Y + t.F;
      X = x;
    }
    // Strokes carry no box mapping in the layer: bounding-box units are mapped here.
    if (Stroke && !g->UserSpaceOnUse) {
      X = x0 + w * X;
      Y = y0 + h * Y;
    }
  };
  const auto setBox = [&](TTesseloGradientBase& Layer) {
    if (Stroke || g->UserSpaceOnUse) return;
    Layer.BoxUnits = true;
    Layer.BoxMatrix = TTesseloGradientBoxMatrix{w, 0, 0, h, x0, y0};
  };
  const float opacity = Stroke ? State.StrokeOpacity : State.FillOpacity;
  if (!g->IsRadial) {
    TTesseloLinearGradientLayer layer;
    float ax = g->X1, ay = g->Y1, bx = g->X2, by = g->Y2;
    map(ax, ay);
    map(bx, by);
    layer.Start = TTesseloPointF{ax, ay};
    layer.End = TTesseloPointF{bx, by};
    setBox(layer);
    PopulateStops(layer, *g, State, opacity);
    if (Stroke) {
      Canvas->StrokePathLinearGradient(layer, State.StrokeWidth);
    } else {
      Canvas->FillPathLinearGradient(layer, Rule);
    }
  } else {
    TTesseloRadialGradientLayer layer;
    float cx = g->CX, cy = g->CY;
    float rx = g->R, ry = g->R;
    if (hasT) {
      rx = g->R * std::sqrt(t.A * t.A + t.B * t.B);
      ry = g->R * std::sqrt(t.C * t.C + t.D * t.D);
    }
    map(cx, cy);
    if (Stroke && !g->UserSpaceOnUse) {
      rx *= w;
      ry *= h;
    }
    layer.Center = TTesseloPointF{cx, cy};
    layer.RadiusX = rx;
    layer.RadiusY = ry;
    setBox(layer);
    PopulateStops(layer, *g, State, opacity);
    if (Stroke) {
      Canvas->StrokePathRadialGradient(layer, State.StrokeWidth);
    } else {
      Canvas->FillPathRadialGradient(layer, Rule);
    }
  }
}

void TTesseloSvgCanvasRenderer::FillWithGradient(const TTesseloSvgState& State, TTesseloFillRule Rule) {
  PaintGradient(State, Rule, false);
}

void TTesseloSvgCanvasRenderer::StrokeWithGradient(const TTesseloSvgState& State) {
  PaintGradient(State, TTesseloFillRule::frNonZero, true);
}

// --------------------------------------------------------------------------- patterns

void TTesseloSvgCanvasRenderer::RenderPatternChildren(const TDOMElement* Node) {
  // Pattern content inherits from the document root, not from the filled element.
  ForEachSvgChildElement(Node, [&](const TDOMElement* c) { RenderElement(c, InheritState(c, RootState)); });
}

void TTesseloSvgCanvasRenderer::FillWithPattern(const TTesseloSvgState& State, TTesseloFillRule Rule) {
  TTesseloSvgPatternInfo info;
  if (!GetPatternInfo(State.FillUrl, info) || !BBoxValid) {
    Canvas->DiscardPath();
    return;
  }
  const bool children = info.ContentNode != nullptr && info.HasContent && PatternDepth < kSvgMaxPatternDepth;
  uint64_t image = 0;
  if (!children && !info.ImageHref.empty()) image = LoadImageFromHref(info.ImageHref);
  const float bx = BBoxMinX, by = BBoxMinY, bw = BBoxMaxX - BBoxMinX, bh = BBoxMaxY - BBoxMinY;
  if ((!children && image == 0) || !(bw > 0) || !(bh > 0)) {
    Canvas->DiscardPath();
    return;
  }
  float tx = info.X, ty = info.Y, tw = info.Width, th = info.Height;
  if (!info.UserSpaceUnits) {
    tx = bx + bw * info.X;
    ty = by + bh * info.Y;
    tw = bw * info.Width;
    th = bh * info.Height;
  }
  SaveCanvas();
  struct TRestore {
    TTesseloSvgCanvasRenderer* R;
    bool Pushed = false;
    ~TRestore() {
      if (Pushed) R->Canvas->PopOpacity();
      R->RestoreCanvas();
    }
  } restore{this};
  Canvas->ClipPath(Rule);
  if (State.FillOpacity < 1) {
    Canvas->PushOpacity(State.FillOpacity);
    restore.Pushed = true;
  }
  float ax = bx, ay = by, aw = bw, ah = bh;
  if (info.HasTransform) {
    const TTesseloSvgMatrix& m = info.Transform;
    ConcatCanvas(m);
    const float det = m.A * m.D - m.B * m.C;
    if (std::fabs(det) >= 1e-10f) {
      // The shape's box in pattern space: the corners mapped through the inverse.
      const float ia = m.D / det, ib = -m.B / det, ic = -m.C / det, id = m.A / det;
      const float ie = -(ia * m.E + ic * m.F), iff = -(ib * m.E + id * m.F);
      float minX = 0, minY = 0, maxX = 0, maxY = 0;
      const float xs[2] = {bx, bx + bw};
      const float ys[2] = {by, by + bh};
      for (int k = 0; k < 4; ++k) {
        const float px = xs[k & 1], py = ys[k >> 1];
        const float qx = ia * px + ic * py + ie, qy = ib * px + id * py + iff;
        if (k == 0 || qx < minX) minX = qx;
        if (k == 0 || qy < minY) minY = qy;
        if (k == 0 || qx > maxX) maxX = qx;
        if (k == 0 || qy > maxY) maxY = qy;
      }
      ax = minX;
      ay = minY;
      aw = maxX - minX;
      ah = maxY - minY;
    }
  }
  // The tile range in double precision; a range that is not finite or too large draws nothing.
  const double i0 = std::floor((double(ax) - tx) / tw);
  const double i1 = std::ceil((double(ax) + aw - tx) / tw) - 1;
  const double j0 = std::floor((double(ay) - ty) / th);
  const double j1 = std::ceil((double(ay) + ah - ty) / th) - 1;
  const bool rangeOk = std::isfinite(i0) && std::isfinite(i1) && std::isfinite(j0) && std::isfinite(j1) &&
                       i1 >= i0 && j1 >= j0 && (i1 - i0 + 1) * (j1 - j0 + 1) <= double(kSvgMaxPatternTiles);
  if (children) {
    if (!rangeOk) return;
    ++PatternDepth;
    std::vector<TPathEntry> outerPath;
    outerPath.swap(Path);
    const bool outerValid = BBoxValid;
    const float outer[4] = {BBoxMinX, BBoxMinY, BBoxMaxX, BBoxMaxY};
    ResetBBox();
    struct TPutBack {
      TTesseloSvgCanvasRenderer& R;
      std::vector<TPathEntry>& Outer;
      bool Valid;
      const float* Box;
      ~TPutBack() {
        R.Path.swap(Outer);
        R.BBoxValid = Valid;
        R.BBoxMinX = Box[0];
        R.BBoxMinY = Box[1];
        R.BBoxMaxX = Box[2];
        R.BBoxMaxY = Box[3];
        --R.PatternDepth;
      }
    } putBack{*this, outerPath, outerValid, outer};
    for (double j = j0; j <= j1 && !PaintBudgetExhausted(); ++j) {
      for (double i = i0; i <= i1 && ChargePaintWork(1); ++i) {
        SaveCanvas();
        ConcatCanvas(TTesseloSvgMatrix::CreateTranslate(float(tx + i * tw), float(ty + j * th)));
        Canvas->BeginPath();
        Canvas->MoveTo(0, 0);
        Canvas->LineTo(tw, 0);
        Canvas->LineTo(tw, th);
        Canvas->LineTo(0, th);
        Canvas->ClosePath();
        Canvas->ClipPath(TTesseloFillRule::frNonZero);
        if (info.HasViewBox) {
          const float sx = tw / info.ViewBoxWidth, sy = th / info.ViewBoxHeight;
          ConcatCanvas({sx, 0, 0, sy, -info.ViewBoxX * sx, -info.ViewBoxY * sy});
        } else if (info.ContentBoxUnits) {
          ConcatCanvas(TTesseloSvgMatrix::CreateScale(aw, ah));
        }
        RenderPatternChildren(info.ContentNode);
        RestoreCanvas();
      }
    }
    return;
  }
  float ix = info.ImageX, iy = info.ImageY, iw = info.ImageWidth, ih = info.ImageHeight;
  if (info.HasViewBox) {
    const float sx = tw / info.ViewBoxWidth, sy = th / info.ViewBoxHeight;
    ix = (info.ImageX - info.ViewBoxX) * sx;
    iy = (info.ImageY - info.ViewBoxY) * sy;
    iw = info.ImageWidth * sx;
    ih = info.ImageHeight * sy;
  } else if (info.ContentBoxUnits) {
    if (info.ImageWidth <= 1.01f && info.ImageHeight <= 1.01f) {
      ix = tw * info.ImageX;
      iy = th * info.ImageY;
      iw = tw * info.ImageWidth;
      ih = th * info.ImageHeight;
    } else {
      ix = iy = iw = ih = 0;
    }
  }
  if (!(iw > 0) || !(ih > 0)) {
    ix = iy = 0;
    iw = tw;
    ih = th;
  }
  if (std::fabs(ix) < 0.001f && std::fabs(iy) < 0.001f && std::fabs(iw - tw) < 0.001f && std::fabs(ih - th) < 0.001f) {
    if (ChargePaintWork(1)) Canvas->FillTiledImage(image, tx, ty, tw, th, ax, ay, aw, ah);
    return;
  }
  if (!rangeOk) return;
  // Each tile counts as work: tiles of patterns nested in pattern tiles multiply.
  for (double j = j0; j <= j1; ++j)
    for (double i = i0; i <= i1 && ChargePaintWork(1); ++i)
      Canvas->DrawImage(image, float(tx + i * tw + ix), float(ty + j * th + iy), iw, ih);
}

// --------------------------------------------------------------------------- text

void TTesseloSvgCanvasRenderer::EnsureFont(const TTesseloSvgState& State) {
  const auto madeFor = [&](const TSvgFont& F) {
    return F.Font != 0 && F.Family == State.FontFamily && std::fabs(F.Size - State.FontSize) <= 0.01f &&
           F.Weight == State.FontWeight && F.Italic == State.FontItalic;
  };
  if (madeFor(CachedFont)) return;
  // The current font is kept for later; the oldest kept one goes when there are enough.
  constexpr size_t kKeptFonts = 8;
  TSvgFont current = std::move(CachedFont);
  const auto kept = std::find_if(FKeptFonts.begin(), FKeptFonts.end(), madeFor);
  if (kept != FKeptFonts.end()) {
    CachedFont = std::move(*kept);
    FKeptFonts.erase(kept);
  } else {
    TTesseloFontDescription d;
    d.Init();
    d.Family = State.FontFamily;
    d.Size = State.FontSize;
    d.Weight = State.FontWeight;
    d.Style = State.FontItalic ? 1 : 0;
    CachedFont = TSvgFont{0, {}, State.FontFamily, State.FontSize, State.FontWeight, State.FontItalic};
    CachedFont.Font = Canvas->CreateFont(d, CachedFont.Metrics);
  }
  if (current.Font == 0) return;
  FKeptFonts.push_back(std::move(current));
  if (FKeptFonts.size() > kKeptFonts) {
    Canvas->DeleteFont(FKeptFonts.front().Font);
    FKeptFonts.erase(FKeptFonts.begin());
  }
}

namespace {

// The UTF-8 characters of S, each as its own string.
std::vector<std::string> SplitCharacters(const std::string& S) {
  std::vector<std::string> out;
  int32_t pos = 1;
  while (true) {
    const int32_t start = pos;
    if (ReadUtf8Char(S, pos) == 0) break;
    out.push_back(S.substr(size_t(start - 1), size_t(pos - start)));
  }
  return out;
}

}  // namespace

float TTesseloSvgCanvasRenderer::DoMeasureTextRun(const std::string& Text, const TTesseloSvgState& State) {
  EnsureFont(State);
  if (CachedFont.Font == 0) return 0;
  float w = Canvas->MeasureText(Text, CachedFont.Font);
  if (State.LetterSpacing != 0) {
    const size_t n = SplitCharacters(Text).size();
    if (n >= 2) w += float(n - 1) * State.LetterSpacing;
  }
  return w;
}

void TTesseloSvgCanvasRenderer::DoDrawText(const std::string& Text, const TTesseloSvgState& State, float X, float Y) {
  EnsureFont(State);
  if (CachedFont.Font == 0) return;
  const bool fill = State.HasFill;
  const bool stroke = State.HasStroke && State.StrokeWidth > 0;
  if (!fill && !stroke) return;
  TTesseloWebColor fc = State.FillColor;
  if (!State.FillUrl.empty()) {
    const TTesseloWebColor first = ResolveGradientFirstColor(State.FillUrl);
    if (first.A != 0) fc = first;
  }
  if (State.HasColorMatrix) fc = TransformColor(fc, State.ColorMatrix);
  fc.A = uint8_t(SvgRoundClamped(float(fc.A) * State.FillOpacity, 0, 255, 0));
  fc.IsCurrentColor = false;
  TTesseloWebColor sc = State.StrokeColor;
  if (State.HasColorMatrix) sc = TransformColor(sc, State.ColorMatrix);
  sc.A = uint8_t(SvgRoundClamped(float(sc.A) * State.StrokeOpacity, 0, 255, 0));
  sc.IsCurrentColor = false;
  const auto drawRun = [&](const std::string& R, float x) {
    const auto fillRun = [&] { Canvas->DrawTextAtBaseline(R, CachedFont.Font, CachedFont.Metrics, fc, x, Y); };
    const auto strokeRun = [&] {
      Canvas->StrokeTextAtBaseline(R, CachedFont.Font, CachedFont.Metrics, sc, State.StrokeWidth, x, Y);
    };
    if (fill && stroke && State.PaintOrderStrokeFirst) {
      strokeRun();
      fillRun();
    } else {
      if (fill) fillRun();
      if (stroke) strokeRun();
    }
  };
  // What drawing the glyphs costs is charged first: a run that does not fit is not drawn.
  const int passes = (fill ? 1 : 0) + (stroke ? 2 : 0);
  if (!ChargeWholePaintWork(TextPaintWork(Text, X, Y, DoMeasureTextRun(Text, State), State.FontSize, passes))) return;
  float width = 0;
  if (State.LetterSpacing == 0) {
    drawRun(Text, X);
    width = Canvas->MeasureText(Text, CachedFont.Font);
  } else {
    float offset = 0;
    for (const std::string& ch : SplitCharacters(Text)) {
      drawRun(ch, X + offset);
      offset += Canvas->MeasureText(ch, CachedFont.Font) + State.LetterSpacing;
    }
    width = offset > 0 ? offset - State.LetterSpacing : 0;
  }
  if (State.TextDecoration == 0) return;
  const TTesseloWebColor colour = fill ? fc : sc;
  const float thickness = SvgDecorationThickness * State.FontSize;
  const auto line = [&](float L) { Canvas->DrawLine(colour, kTesseloLineSolid, X, L, X + width, L, thickness); };
  if (State.TextDecoration & kSvgDecorationUnderline) line(Y + SvgDecorationUnderlineOffset * State.FontSize);
  if (State.TextDecoration & kSvgDecorationOverline) line(Y - CachedFont.Metrics.Ascent);
  if (State.TextDecoration & kSvgDecorationLineThrough) line(Y - CachedFont.Metrics.XHeight * 0.5f);
}

// --------------------------------------------------------------------------- images

std::string TTesseloSvgCanvasRenderer::ResolveImageFile(const std::string& Href) const {
  // Only plain relative paths inside the document's folder: no scheme (so nothing is
  // fetched from the network), no absolute path and no way out of the folder.
  if (ImageBaseDirectory.empty() || Href.empty() || Href[0] == '/') return {};
  const size_t colon = Href.find(':');
  if (colon != std::string::npos && Href.find('/') > colon) return {};
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::weakly_canonical(ImageBaseDirectory, ec);
  if (ec) return {};
  const std::filesystem::path file = std::filesystem::weakly_canonical(base / Href, ec);
  if (ec) return {};
  const auto rel = file.lexically_relative(base);
  if (rel.empty() || *rel.begin() == "..") return {};
  return file.string();
}

uint64_t TTesseloSvgCanvasRenderer::LoadImageFromHref(const std::string& Href) {
  if (Canvas == nullptr) return 0;
  if (ImageCache) {
    const auto it = ImageCache->find(Href);
    if (it != ImageCache->end()) return it->second;
  }
  // A picture that fails to load is remembered too (as 0), so pattern tiles naming it do not
  // decode it again for every tile.
  uint64_t result = 0;
  if (Href.compare(0, 5, "data:") != 0) {
    const std::string file = ResolveImageFile(Href);
    if (!file.empty()) {
      try {
        result = Canvas->LoadImage(file);
      } catch (const std::exception&) {
        result = 0;
      }
    }
  } else {
    std::vector<uint8_t> stream;
    if (DecodeDataUri(Href, stream)) {
      try {
        result = Canvas->LoadImageFromStream(stream);
      } catch (const std::exception&) {
        result = 0;
      }
    }
  }
  if (!ImageCache) ImageCache = std::make_unique<std::unordered_map<std::string, uint64_t>>();
  (*ImageCache)[Href] = result;
  return result;
}

void TTesseloSvgCanvasRenderer::DoDrawImage(const std::string& Href, float X, float Y, float Width, float Height) {
  const uint64_t h = LoadImageFromHref(Href);
  if (h != 0 && ChargeWholePaintWork(ImagePaintWork(X, Y, Width, Height))) Canvas->DrawImage(h, X, Y, Width, Height);
}

void TTesseloSvgCanvasRenderer::DoClearImages() { FreeImageCache(); }

bool TTesseloSvgCanvasRenderer::DoChargeDocument(int64_t Bytes) {
  return Canvas == nullptr || Canvas->ChargeDecodedBytes(Bytes);
}

void TTesseloSvgCanvasRenderer::DoReleaseDocument(int64_t Bytes) {
  if (Canvas != nullptr) Canvas->ReleaseDecodedBytes(Bytes);
}

void TTesseloSvgCanvasRenderer::FreeImageCache() {
  if (ImageCache && Canvas != nullptr) {
    for (const auto& [key, handle] : *ImageCache) {
      if (handle != 0) Canvas->FreeImage(handle);
    }
  }
  ImageCache.reset();
}

}  // namespace orv::tesselo
