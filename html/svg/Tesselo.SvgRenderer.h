// The back-end-neutral SVG renderer: value readers, the per-element state and its small
// style cascade, document loading (ParseSvg) and the paint-time walk that turns elements into
// calls of the abstract drawing slots. TTesseloSvgCanvasRenderer implements the slots on the
// engine's canvas.
//
// Nothing here raises for bad content: unparsable numbers read as 0, unknown elements and
// unresolved references draw nothing, and only ParseSvg reports failure. Hostile documents
// are bounded: the reader's nesting depth, the use depth, the element nesting of one paint
// and the number of elements drawn per paint are all limited.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/css/Tesselo.WebColor.h"
#include "html/svg/Tesselo.SimpleXml.h"

namespace orv::tesselo {

using TTesseloSingleArray = std::vector<float>;

struct TTesseloSvgMatrix {
  float A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  [[nodiscard]] static TTesseloSvgMatrix Identity() { return {}; }
  // The matrix that applies M first and this one second.
  [[nodiscard]] TTesseloSvgMatrix Multiply(const TTesseloSvgMatrix& M) const;
  [[nodiscard]] static TTesseloSvgMatrix CreateTranslate(float TX, float TY);
  [[nodiscard]] static TTesseloSvgMatrix CreateScale(float SX, float SY);
  // Angles in degrees.
  [[nodiscard]] static TTesseloSvgMatrix CreateRotate(float Angle);
  [[nodiscard]] static TTesseloSvgMatrix CreateRotateAt(float Angle, float CX, float CY);
};

// Four rows (new red, green, blue, alpha) of five columns (old red, green, blue, alpha, a
// constant), row-major.
struct TTesseloSvgColorMatrix {
  std::array<float, 20> M{};
};

// Bits of TTesseloSvgState::TextDecoration.
inline constexpr uint8_t kSvgDecorationUnderline = 1;
inline constexpr uint8_t kSvgDecorationOverline = 2;
inline constexpr uint8_t kSvgDecorationLineThrough = 4;

struct TTesseloSvgState {
  TTesseloWebColor FillColor;
  TTesseloWebColor StrokeColor;
  TTesseloWebColor CurrentColor;
  float StrokeWidth = 0;
  uint8_t LineCap = 0;   // 0 butt, 1 round, 2 square
  uint8_t LineJoin = 0;  // 0 miter, 1 round, 2 bevel
  TTesseloSingleArray DashArray;
  float DashOffset = 0;
  float Opacity = 0;
  float FillOpacity = 0;
  float StrokeOpacity = 0;
  bool HasFill = false;
  bool HasStroke = false;
  bool FillEvenOdd = false;
  std::string FontFamily;
  float FontSize = 0;
  int32_t FontWeight = 0;
  bool FontItalic = false;
  float LetterSpacing = 0;
  uint8_t TextAnchor = 0;  // 0 start, 1 end, 2 middle
  uint8_t TextDecoration = 0;
  std::string FillUrl;
  std::string StrokeUrl;
  uint8_t BlendMode = 0;
  bool PreserveSpace = false;
  bool HasColorMatrix = false;
  TTesseloSvgColorMatrix ColorMatrix;
  bool PaintOrderStrokeFirst = false;
  float BaselineShift = 0;
  std::string MarkerStart;
  std::string MarkerMid;
  std::string MarkerEnd;
};

// At most this many use elements render inside each other.
inline constexpr int32_t kSvgMaxUseDepth = 10;
// At most this many elements are rendered in one paint; use fan-out multiplies elements, so
// the use depth alone does not bound the work.
inline constexpr int64_t kSvgMaxElementsPerPaint = 200000;
// Elements nested deeper than this (counting those reached through use) are not rendered.
inline constexpr int32_t kSvgMaxRenderDepth = 512;

// --- value readers
[[nodiscard]] float SvgStrToFloat(std::string_view S);
[[nodiscard]] float ParseSvgFloat(std::string_view S);
[[nodiscard]] bool TryParseSvgFloat(std::string_view S, float& Value);
[[nodiscard]] bool IsFontRelativeLength(std::string_view S);
[[nodiscard]] float ParseSvgLengthEm(std::string_view S, float FontSize);
void ParseViewBox(std::string_view S, float& X, float& Y, float& Width, float& Height);
[[nodiscard]] TTesseloSingleArray ParseSvgFloatList(std::string_view S);
[[nodiscard]] TTesseloSingleArray ParseDashArray(std::string_view S);
[[nodiscard]] bool ParseSvgColor(std::string_view S, TTesseloWebColor& Color);
[[nodiscard]] TTesseloSvgMatrix ParseTransform(std::string_view S);
// V rounded half to even and clamped to [Lo, Hi]; NaN gives Fallback. Every float that
// becomes an integer passes through here, so Inf and NaN never reach a conversion.
[[nodiscard]] int32_t SvgRoundClamped(double V, int32_t Lo, int32_t Hi, int32_t Fallback);

// --- references
// The id of a url(#id) value: the text after the first "#" up to ")", trimmed, single quotes
// removed; '' when there is no "#".
[[nodiscard]] std::string ExtractUrlId(std::string_view S);
[[nodiscard]] TTesseloWebColor TransformColor(const TTesseloWebColor& Color, const TTesseloSvgColorMatrix& Matrix);

class TTesseloSvgRendererBase {
 public:
  TTesseloSvgRendererBase();
  virtual ~TTesseloSvgRendererBase();
  TTesseloSvgRendererBase(const TTesseloSvgRendererBase&) = delete;
  TTesseloSvgRendererBase& operator=(const TTesseloSvgRendererBase&) = delete;

  // Loads Len bytes of UTF-8 text; on true Width and Height hold the intrinsic size in
  // pixels. On false the renderer holds no document.
  [[nodiscard]] bool ParseSvg(const void* Data, int32_t Len, float& Width, float& Height);
  virtual void ClearDocument();
  void RenderDocument();

  // --- attribute readers and styling
  [[nodiscard]] static std::string GetAttr(const TDOMElement* Node, std::string_view Name, std::string_view Default);
  [[nodiscard]] static std::string GetHref(const TDOMElement* Node);
  void ParseStyleElement(std::string_view Css);
  [[nodiscard]] std::string ResolveNodeStyle(const TDOMElement* Node) const;
  [[nodiscard]] static std::string ParseStyleAttribute(std::string_view Style, std::string_view Name);
  [[nodiscard]] TTesseloSvgState InheritState(const TDOMElement* Node, const TTesseloSvgState& Parent) const;
  static void ParseFontShorthand(std::string_view Value, TTesseloSvgState& State);
  [[nodiscard]] static std::string NormalizeFontFamily(std::string_view S);

  std::unique_ptr<TXMLDocument> Document;
  TDOMElement* Root = nullptr;
  TTesseloSvgState RootState;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  bool RootOverflowVisible = true;
  std::unique_ptr<std::unordered_map<std::string, TTesseloSvgColorMatrix>> ColorMatrices;
  std::unique_ptr<std::unordered_map<std::string, TDOMElement*>> IdMap;
  std::unique_ptr<std::unordered_map<std::string, std::string>> StyleRules;
  int32_t UseDepth = 0;
  std::string Language = "en";
  TTesseloWebColor ContextFill;
  TTesseloWebColor ContextStroke;
  bool HasContextFill = false;
  bool HasContextStroke = false;

 protected:
  // --- drawing slots
  virtual void DoMoveTo(float X, float Y) = 0;
  virtual void DoLineTo(float X, float Y) = 0;
  virtual void DoCurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) = 0;
  virtual void DoClosePath() = 0;
  virtual void DoSaveState() = 0;
  virtual void DoRestoreState() = 0;
  virtual void DoSetTransform(const TTesseloSvgMatrix& M) = 0;
  virtual void DoFillAndStroke(const TTesseloSvgState& State) = 0;
  virtual void DoBeginOpacity(float Opacity) = 0;
  virtual void DoEndOpacity() = 0;
  virtual void DoClipPath() = 0;
  virtual void DoBeginMask(const std::string& Href, float X, float Y, float Width, float Height) = 0;
  virtual void DoEndMask() = 0;
  virtual void DoDrawText(const std::string& /*Text*/, const TTesseloSvgState& /*State*/, float /*X*/, float /*Y*/) {}
  virtual void DoRenderTextRun(const std::string& Text, const TTesseloSvgState& State, float X, float Y) {
    DoDrawText(Text, State, X, Y);
  }
  virtual float DoMeasureTextRun(const std::string& Text, const TTesseloSvgState& State) = 0;
  virtual void DoDrawImage(const std::string& /*Href*/, float /*X*/, float /*Y*/, float /*Width*/, float /*Height*/) {}
  virtual void DoClearImages() {}
  virtual void RenderText(const TDOMElement* /*Node*/, const TTesseloSvgState& /*State*/) {}

  // --- hooks of the element kinds drawn elsewhere (shapes, images, gradients, filters)
  // Renders rect, circle, ellipse, line, path, polyline and polygon; nothing here.
  virtual void RenderShape(const TDOMElement* /*Node*/, const TTesseloSvgState& /*State*/) {}
  virtual void RenderImage(const TDOMElement* /*Node*/, const TTesseloSvgState& /*State*/) {}
  // Appends the outline of one clip-path child, transformed by M, to the current path.
  virtual void EmitShapeGeometry(const TDOMElement* /*Node*/, const TTesseloSvgMatrix& /*M*/) {}
  virtual void ParseGradient(const TDOMElement* /*Node*/, bool /*Radial*/) {}
  virtual void ParseFilter(const TDOMElement* /*Node*/) {}

  // --- the per-element frame
  void ApplyNodeTransform(const TDOMElement* Node);
  void ApplyOpacity(const TTesseloSvgState& State, bool& Pushed);
  void ApplyClipPath(const TDOMElement* Node);
  void ApplyMask(const TDOMElement* Node, bool& Applied);
  void BuildIdMap(TDOMElement* Root);
  void CollectDefs(const TDOMElement* Node);
  // The frame of use, switch and nested svg: save, the element's transform, its clip path
  // and its opacity group; true when an opacity group began. EndFrame closes both.
  [[nodiscard]] bool BeginFrame(const TDOMElement* Node, const TTesseloSvgState& State);
  void EndFrame(bool OpacityPushed);
  void RenderElement(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderGroup(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderUse(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderSwitch(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderNestedSvg(const TDOMElement* Node, const TTesseloSvgState& State);
  [[nodiscard]] bool LanguageMatches(std::string_view Value) const;
  // Starts the element budget of one paint.
  void BeginPaintBudget() {
    PaintElements = 0;
    RenderDepth = 0;
  }

 private:
  void ApplyViewBox(const TDOMElement* Node, float W, float H);

  int64_t PaintElements = 0;
  int32_t RenderDepth = 0;
};

}  // namespace orv::tesselo
