// The back-end-neutral SVG renderer: value readers, the per-element state and its small
// style cascade, document loading (ParseSvg) and the paint-time walk that turns elements into
// calls of the abstract drawing slots. TTesseloSvgCanvasRenderer implements the slots on the
// engine's canvas.
//
// Nothing here raises for bad content: unparsable numbers read as 0, unknown elements and
// unresolved references draw nothing, and only ParseSvg reports failure. Hostile documents
// are bounded (html/css/Tesselo.Limits.h): the reader's nesting depth, the elements a document
// holds, the use depth, the element nesting of one paint and the work one paint does
// (elements drawn, pattern tiles, clip path children, layers, style text scanned) are all
// limited.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/css/Tesselo.Limits.h"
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

// A path's command letter exactly as written and every number that followed it.
struct TTesseloSvgPathCmd {
  char Command = 0;
  TTesseloSingleArray Values;
};
using TTesseloSvgPathCmds = std::vector<TTesseloSvgPathCmd>;

// Where a path starts and ends and the points it leaves its start toward and arrives at its
// end from, for the orientation of markers.
struct TTesseloSvgPathStats {
  float StartX = 0, StartY = 0, EndX = 0, EndY = 0;
  float StartDirX = 0, StartDirY = 0, EndDirX = 0, EndDirY = 0;
  bool HasSegment = false;
};

struct TTesseloSvgGradientStop {
  float Offset = 0;
  TTesseloWebColor Color;  // stop-opacity already multiplied into the alpha
};

// One linearGradient or radialGradient element, completed from the gradients it references
// the first time it is resolved.
class TTesseloSvgGradient {
 public:
  std::string Id;
  bool IsRadial = false;
  float X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
  float CX = 0.5f, CY = 0.5f, R = 0.5f;
  float FX = -1, FY = -1;  // kept and inherited, never painted
  std::vector<TTesseloSvgGradientStop> Stops;
  bool UserSpaceOnUse = false;
  std::string Href;
  std::string GradientTransform;
  bool HasUnits = false;
  bool HasCoords = false;
  bool HasTransform = false;
};

struct TTesseloSvgPatternInfo {
  std::string ImageHref;
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool HasViewBox = false;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  float ImageX = 0, ImageY = 0, ImageWidth = 0, ImageHeight = 0;
  bool UserSpaceUnits = false;
  bool ContentBoxUnits = false;
  const TDOMElement* ContentNode = nullptr;
  bool HasContent = false;
  bool HasTransform = false;
  TTesseloSvgMatrix Transform;

  // Everything but Transform back to empty.
  void Init();
};

// Control-point distance of a quarter-circle cubic, as a fraction of the radius.
inline constexpr float kSvgCircleK = 0.5522847498f;
// Text decorations, in units of the font size.
inline constexpr float SvgDecorationThickness = 0.05f;
inline constexpr float SvgDecorationUnderlineOffset = 0.15f;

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
[[nodiscard]] float SRGBToLinear(float X);
[[nodiscard]] float LinearToSRGB(float X);

// --- path data
// Tokenises path data: one entry per command letter with all its numbers.
[[nodiscard]] TTesseloSvgPathCmds ParsePathData(std::string_view D);
void ComputePathStats(const TTesseloSvgPathCmds& Cmds, TTesseloSvgPathStats& Stats);

// --- text
// The character data below Node in document order, without desc, title and metadata.
[[nodiscard]] std::string CollectAllText(const TDOMNode* Node);
[[nodiscard]] std::string NormalizeTextNode(std::string_view S, bool Preserve);

// --- element helpers
[[nodiscard]] std::string SvgElementName(const TDOMElement* Node);
template <typename F>
void ForEachSvgChildElement(const TDOMElement* Node, F&& Fn) {
  for (const TDOMNode* c = Node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == 1) Fn(static_cast<const TDOMElement*>(c));
  }
}

class TTesseloSvgRendererBase {
 public:
  TTesseloSvgRendererBase();
  virtual ~TTesseloSvgRendererBase();
  TTesseloSvgRendererBase(const TTesseloSvgRendererBase&) = delete;
  TTesseloSvgRendererBase& operator=(const TTesseloSvgRendererBase&) = delete;

  // Loads Len bytes of UTF-8 text; on true Width and Height hold the intrinsic size in
  // pixels. On false the renderer holds no document. Loaded while another document is being
  // painted on this thread (an SVG image met by that paint), the new document's elements are
  // charged to that paint's element budget, and nothing loads once the budget is spent. What
  // the document will hold (by its elements, text nodes, attributes and bytes) is charged
  // through DoChargeDocument before it is read, and a document refused there does not load.
  [[nodiscard]] bool ParseSvg(const void* Data, int32_t Len, float& Width, float& Height);
  virtual void ClearDocument();
  // Paints the document. A paint that starts inside another document's paint on this thread
  // (an SVG image drawn by SVG) continues that paint's element budget and is skipped beyond
  // kSvgMaxImageNesting documents.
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
  std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<TTesseloSvgGradient>>> Gradients;
  std::unique_ptr<std::unordered_map<std::string, TTesseloSvgPatternInfo>> PatternInfos;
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
  // Charges what a document about to be parsed will hold (Bytes) to whatever bounds the
  // pictures held at once; false refuses the document. The charge is handed back through
  // DoReleaseDocument when the document is cleared.
  [[nodiscard]] virtual bool DoChargeDocument(int64_t /*Bytes*/) { return true; }
  virtual void DoReleaseDocument(int64_t /*Bytes*/) {}
  virtual void RenderText(const TDOMElement* Node, const TTesseloSvgState& State);

  // --- shapes
  // Renders rect, circle, ellipse, line, path, polyline and polygon by the element's name.
  virtual void RenderShape(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderRect(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderCircle(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderEllipse(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderEllipseShape(const TDOMElement* Node, const TTesseloSvgState& State, float RX, float RY);
  void RenderLine(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderPolyline(const TDOMElement* Node, const TTesseloSvgState& State, bool Closed);
  void RenderPath(const TDOMElement* Node, const TTesseloSvgState& State);
  void EmitBezierEllipse(float CX, float CY, float RX, float RY);
  void EmitPathCommands(const TTesseloSvgPathCmds& Cmds);
  void ArcToBezier(bool LargeArc, bool Sweep, float X1, float Y1, float RX, float RY, float Angle, float X2, float Y2);
  virtual void RenderImage(const TDOMElement* Node, const TTesseloSvgState& State);
  // Appends the outline of one clip-path child, transformed by M, to the current path.
  virtual void EmitShapeGeometry(const TDOMElement* Node, const TTesseloSvgMatrix& M);

  // --- paint servers and filters
  virtual void ParseGradient(const TDOMElement* Node, bool Radial);
  // The gradient completed from its references; null when unknown or without stops.
  [[nodiscard]] TTesseloSvgGradient* ResolveGradientStops(const std::string& Id);
  virtual void ParseFilter(const TDOMElement* Node);
  [[nodiscard]] bool IsPatternFill(const std::string& Id) const;
  [[nodiscard]] bool GetPatternInfo(const std::string& Id, TTesseloSvgPatternInfo& Info);
  // The first image element below Node, following use references; each element visited
  // counts against the paint's budget, and null once it is spent.
  [[nodiscard]] const TDOMElement* FindImageElement(const TDOMElement* Node, int32_t Depth);

  // --- markers
  void RenderMarkers(const TTesseloSvgState& State, float StartX, float StartY, float EndX, float EndY,
                     float StartAngle, float EndAngle);
  void RenderMarkerAt(const std::string& Id, const TTesseloSvgState& State, bool IsStart, float X, float Y,
                      float Angle, float StrokeWidth);

  // --- text
  void RenderTextChunk(const TDOMElement* Node, const TTesseloSvgState& State, float& X, float& Y);
  void RenderTextChunkContents(const TDOMElement* Node, const TTesseloSvgState& State, float& X, float& Y);
  [[nodiscard]] float MeasureTextChunkWidth(const TDOMElement* Node, const TTesseloSvgState& State);
  void RenderTextPositioned(const TDOMElement* Node, const TTesseloSvgState& State, const TTesseloSingleArray& XList,
                            const TTesseloSingleArray& YList, float& EndX, float OffsetX, float OffsetY, float& Y);

  // --- the per-element frame
  void ApplyNodeTransform(const TDOMElement* Node);
  void ApplyOpacity(const TTesseloSvgState& State, bool& Pushed);
  void ApplyClipPath(const TDOMElement* Node);
  void ApplyMask(const TDOMElement* Node, bool& Applied);
  // Returns the number of elements below and including Root.
  int64_t BuildIdMap(TDOMElement* Root);
  void CollectDefs(const TDOMElement* Node);
  // The frame of use, switch and nested svg: save, the element's transform, its clip path
  // and its opacity group; true when an opacity group began. EndFrame closes both.
  [[nodiscard]] bool BeginFrame(const TDOMElement* Node, const TTesseloSvgState& State);
  void EndFrame(bool OpacityPushed);
  // The frame of groups and images, which also apply a mask: Masked tells EndMaskedFrame.
  [[nodiscard]] bool BeginMaskedFrame(const TDOMElement* Node, const TTesseloSvgState& State, bool& Masked);
  void EndMaskedFrame(bool OpacityPushed, bool Masked);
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
    MarkerDepth = 0;
  }
  // True once this paint has done as much work as it may; loops that render elements
  // repeatedly (pattern tiles) stop then.
  [[nodiscard]] bool PaintBudgetExhausted() const { return PaintElements >= kSvgMaxElementsPerPaint; }
  // Counts Units of work against the paint's budget; false when the budget was already spent,
  // and the work is then left undone.
  bool ChargePaintWork(int64_t Units) const {
    if (PaintBudgetExhausted()) return false;
    PaintElements += Units;
    return true;
  }
  // Counts Units of work that must fit in what is left of the budget: false when they do not,
  // and the budget is then spent (nothing more is painted).
  bool ChargeWholePaintWork(int64_t Units) const {
    if (PaintBudgetExhausted() || Units > kSvgMaxElementsPerPaint - PaintElements) {
      PaintElements = std::max(PaintElements, kSvgMaxElementsPerPaint);
      return false;
    }
    PaintElements += Units;
    return true;
  }
  // The budget shared by every paint onto the same surface in one pass (the tiles of an SVG
  // background, many SVG images on a page), or null when each paint has its own. It is read
  // when a paint that is not nested in another begins and written back when it ends.
  [[nodiscard]] virtual int64_t* SharedPaintBudget() { return nullptr; }

 private:
  void ApplyViewBox(const TDOMElement* Node, float W, float H);

  // Emits a rectangle outline with the rounded-corner rules; false when it is rejected.
  bool EmitRect(const TDOMElement* Node);
  void EmitClipChild(const TDOMElement* Node, int32_t UseDepth);
  // Geometry goes out through these: clip geometry maps every point through EmitMatrix.
  void EmMove(float X, float Y);
  void EmLine(float X, float Y);
  void EmCurve(float X1, float Y1, float X2, float Y2, float X3, float Y3);

  const TTesseloSvgMatrix* EmitMatrix = nullptr;
  int64_t FDocumentCharge = 0;  // what DoChargeDocument took for the document held now

  // Work done by this paint; counted from const lookups too (style text scanned).
  mutable int64_t PaintElements = 0;
  int32_t RenderDepth = 0;
  int32_t MarkerDepth = 0;
};

}  // namespace orv::tesselo
