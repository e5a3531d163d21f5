// A canvas that writes every drawing call as a short line of text, and an SVG renderer on
// it whose shapes, clip geometry and mask images are simple stand-ins, so that traces show
// the frame's calls around them.
#pragma once

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "html/layout/Tesselo.Canvas.h"
#include "html/svg/Tesselo.SvgRenderer.Canvas.h"

namespace orv::tesselo::test {

// Formats with %g, so six significant digits survive: 0.5 gives "0.5" and 1234567 gives
// "1.23457e+06". Values that differ only beyond the sixth digit look the same in a trace.
// Infinities and NaN print as words, and 32 bytes hold the longest result.
inline std::string Num(float V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(V));
  return buf;
}

// Channels print in the order R, G, B, A, two hex digits each, so opaque red is "FF0000FF".
inline std::string Colour(const TTesseloWebColor& C) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", C.R, C.G, C.B, C.A);
  return buf;
}

class TSvgRecordingCanvas : public TTesseloCanvas {
 public:
  // The oldest lines are the ones kept: once MaxCalls is reached, later calls are counted but not
  // stored.
  std::vector<std::string> Calls;
  // The answer SetBlendMode gives its caller; while false, the logged line also ends in "
  // refused".
  bool AcceptBlend = false;
  // Open brackets, which every paint must close again.
  int SaveDepth = 0;
  // Goes negative when a pop comes without its push, so a test for zero after painting catches
  // errors in both directions.
  int OpacityDepth = 0;
  int MaskDepth = 0;
  size_t MaxCalls = 0;  // 0: keep every call
  // Counts logged calls whether or not their text is kept. The overrides with empty bodies below
  // never reach Log and are not included.
  int64_t CallCount = 0;

  void Log(std::string S) {
    ++CallCount;
    if (MaxCalls == 0 || Calls.size() < MaxCalls) Calls.push_back(std::move(S));
  }
  // Formats the call only while it is kept: a fuzzed picture makes millions of calls.
  template <typename F>
  requires std::is_invocable_r_v<std::string, F>
  void Log(F&& Text) {
    // The same condition as in the string overload, so text that gets formatted is also stored.
    // That overload does the counting on this branch; counting here as well would count the call
    // twice.
    if (MaxCalls == 0 || Calls.size() < MaxCalls) {
      Log(Text());
    } else {
      ++CallCount;
    }
  }

  void BeginPaint(uint64_t) override {}
  void EndPaint() override {}
  void SaveState() override {
    // Depth is tracked apart from the log, so the balance stays exact after MaxCalls is reached.
    ++SaveDepth;
    // A literal is not callable, so the requires clause leaves only the string overload. Without
    // it the template would match the literal better and fail to compile at Text().
    Log("Save");
  }
  void RestoreState() override {
    --SaveDepth;
    Log("Restore");
  }
  void PushOpacity(float O) override {
    ++OpacityDepth;
    // Capturing by reference is fine because Log runs the lambda before it returns and stores only
    // the resulting string.
    Log([&] { return "PushOpacity " + Num(O); });
  }
  void PopOpacity() override {
    --OpacityDepth;
    Log("PopOpacity");
  }
  void PushMask(uint64_t I, float X, float Y, float W, float H) override {
    ++MaskDepth;
    Log([&] { return "PushMask " + std::to_string(I) + " " + Num(X) + " " + Num(Y) + " " + Num(W) + " " + Num(H); });
  }
  void PopMask() override {
    --MaskDepth;
    Log("PopMask");
  }
  bool SetBlendMode(TTesseloBlendMode M) override {
    Log([&] { return "SetBlend " + std::to_string(int(M)) + (AcceptBlend ? "" : " refused"); });
    return AcceptBlend;
  }
  void ResetBlendMode() override { Log("ResetBlend"); }
  void SetPathStrokeStyle(TTesseloLineCap Cap, TTesseloLineJoin Join) override {
    // The base class is still told, since this override replaces its version.
    TTesseloCanvas::SetPathStrokeStyle(Cap, Join);
    Log([&] { return "StrokeStyle " + std::to_string(int(Cap)) + " " + std::to_string(int(Join)); });
  }
  void SetPathDashStyle(std::span<const float> D, float Offset) override {
    TTesseloCanvas::SetPathDashStyle(D, Offset);
    // Lengths come first and the offset follows the @, as in "Dash 4 2 @1".
    std::string s = "Dash";
    for (const float f : D) s += " " + Num(f);
    Log([&] { return s + " @" + Num(Offset); });
  }
  void ClearPathDashStyle() override {
    TTesseloCanvas::ClearPathDashStyle();
    Log("ClearDash");
  }
  void SetClipRect(const TTesseloPosition& B, const TTesseloBorderRadiuses&) override {
    // The corner radiuses are left out, so a rounded clip and a square one give the same line.
    Log([&] { return "ClipRect " + Num(B.X) + " " + Num(B.Y) + " " + Num(B.Width) + " " + Num(B.Height); });
  }
  // Direct drawing calls like this one leave no trace; shapes show up through the path calls
  // further down.
  void FillRect(float, float, float, float, const TTesseloWebColor&) override {}
  void FillRoundedRect(const TTesseloBorderRadiuses&, const TTesseloWebColor&, float, float, float, float) override {}
  void FillLinearGradient(const TTesseloBorderRadiuses&, const TTesseloLinearGradientLayer&, float, float, float,
                          float) override {}
  void FillRadialGradient(const TTesseloBorderRadiuses&, const TTesseloRadialGradientLayer&, float, float, float,
                          float) override {}
  void FillConicGradient(const TTesseloBorderRadiuses&, const TTesseloConicGradientLayer&, float, float, float,
                         float) override {}
  void DrawBorders(const TTesseloBorders&, const TTesseloPosition&, bool) override {}
  uint64_t CreateFont(const TTesseloFontDescription&, TTesseloFontMetrics&) override { return 0; }
  void DrawText(std::string_view, uint64_t, const TTesseloWebColor&, float, float, float, float) override {}
  // Points and pixels are the same here: 12 stays 12.
  float PtToPx(float P) override { return P; }
  uint64_t LoadImage(const std::string&) override { return 0; }
  uint64_t LoadImageFromPixels(int32_t, int32_t, const void*, int32_t) override { return 0; }
  void FreeImage(uint64_t) override {}
  void GetImageSize(uint64_t, float& W, float& H) override { W = H = 0; }
  // Neither logged nor counted, so a test that needs the number of images has to override it.
  void DrawImage(uint64_t, float, float, float, float) override {}
  void FillEllipse(float, float, float, float, const TTesseloWebColor&) override {}
  void DrawEllipse(float, float, float, float, const TTesseloWebColor&, float) override {}
  void DrawRect(float, float, float, float, const TTesseloWebColor&, float) override {}
  void DrawLine(const TTesseloWebColor&, uint8_t, float, float, float, float, float) override {}
  void StrokePolyline(std::span<const float>, const TTesseloWebColor&, float) override {}
  void MoveTo(float X, float Y) override {
    Log([&] { return "M " + Num(X) + " " + Num(Y); });
  }
  void LineTo(float X, float Y) override {
    Log([&] { return "L " + Num(X) + " " + Num(Y); });
  }
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override {
    Log([&] { return "C " + Num(X1) + " " + Num(Y1) + " " + Num(X2) + " " + Num(Y2) + " " + Num(X3) + " " + Num(Y3); });
  }
  void ClosePath() override { Log("Z"); }
  void FillPath(const TTesseloWebColor& C, TTesseloFillRule R) override {
    // Only the even-odd rule is marked; a line without the suffix means the other fill rule.
    Log([&] { return "Fill " + Colour(C) + (R == TTesseloFillRule::frEvenOdd ? " evenodd" : ""); });
  }
  void StrokePath(const TTesseloWebColor& C, float W) override {
    Log([&] { return "Stroke " + Colour(C) + " " + Num(W); });
  }
  void FillAndStrokePath(const TTesseloWebColor& F, const TTesseloWebColor& S, TTesseloFillRule R, float W) override {
    Log([&] {
      return "FillStroke " + Colour(F) + " " + Colour(S) + " " + Num(W) +
             (R == TTesseloFillRule::frEvenOdd ? " evenodd" : "");
    });
  }
  void DiscardPath() override { Log("Discard"); }
  void ClipPath(TTesseloFillRule R) override { Log(R == TTesseloFillRule::frEvenOdd ? "Clip evenodd" : "Clip"); }
  void ConcatMatrix(float A, float B, float C, float D, float E, float F) override {
    Log([&] { return "Concat " + Num(A) + " " + Num(B) + " " + Num(C) + " " + Num(D) + " " + Num(E) + " " + Num(F); });
  }

 protected:
  float DoMeasureText(std::string_view, uint64_t) override { return 0; }
  void DoDeleteFont(uint64_t) override {}
};

// Shapes draw as "M x y" with the element's x and y and a fill; clip children contribute
// "M x y" likewise; a mask image loads when its href is "ok".
class TSvgTraceRenderer : public TTesseloSvgCanvasRenderer {
 public:
  using TTesseloSvgCanvasRenderer::TTesseloSvgCanvasRenderer;
  using TTesseloSvgRendererBase::ApplyClipPath;
  using TTesseloSvgRendererBase::InheritState;

 protected:
  // Brackets open as save, mask, opacity and close in reverse, because they must nest. Transform
  // and clip have no closing call of their own; the final restore ends them.
  void RenderShape(const TDOMElement* Node, const TTesseloSvgState& State) override {
    DoSaveState();
    ApplyNodeTransform(Node);
    ApplyClipPath(Node);
    bool masked = false;
    ApplyMask(Node, masked);
    bool pushed = false;
    ApplyOpacity(State, pushed);
    DoMoveTo(ParseSvgFloat(Node->GetAttribute("x")), ParseSvgFloat(Node->GetAttribute("y")));
    DoFillAndStroke(State);
    // The flags start false and are handed to the Apply calls, so an element without opacity or
    // mask does not pop a bracket it never pushed.
    if (pushed) DoEndOpacity();
    if (masked) DoEndMask();
    DoRestoreState();
  }
  void EmitShapeGeometry(const TDOMElement* Node, const TTesseloSvgMatrix& M) override {
    const float x = ParseSvgFloat(Node->GetAttribute("x"));
    const float y = ParseSvgFloat(Node->GetAttribute("y"));
    // The matrix is applied here, so the logged point is already transformed. With A = D = 2, E =
    // 5 and the rest 0, a rect at 1, 3 logs "M 7 6". Clip children other than rect emit nothing.
    if (Node->NodeName == "rect") DoMoveTo(M.A * x + M.C * y + M.E, M.B * x + M.D * y + M.F);
  }
  // Any other href yields 0, which lets a document exercise both a mask that loads and one that
  // does not, without image data.
  uint64_t LoadImageFromHref(const std::string& Href) override { return Href == "ok" ? 7 : 0; }
};

}  // namespace orv::tesselo::test
