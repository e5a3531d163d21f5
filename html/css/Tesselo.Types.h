// The small value records the engine passes around: boxes, edge widths, points, sizes, font
// metrics, the media environment, the containing block handed down the layout and a few
// records of the layout code. Plain values: copied on assignment, no ownership. Every length
// is a 32-bit float in CSS pixels. Also the binary-content test the view runs before
// parsing.
#pragma once

#include <cstdint>
#include <string_view>

namespace orv::tesselo {

// Computed display values (keyword indexes).
enum : uint8_t {
  kDisplayNone = 0, kDisplayBlock, kDisplayInline, kDisplayInlineBlock, kDisplayInlineTable, kDisplayListItem,
  kDisplayTable, kDisplayTableCaption, kDisplayTableCell, kDisplayTableColumn, kDisplayTableColumnGroup,
  kDisplayTableFooterGroup, kDisplayTableHeaderGroup, kDisplayTableRow, kDisplayTableRowGroup, kDisplayInlineText,
  kDisplayFlex, kDisplayInlineFlex, kDisplayGrid, kDisplayInlineGrid, kDisplayFlowRoot
};

enum class TTesseloElementFloat : uint8_t { efNone, efLeft, efRight };
enum class TTesseloElementClear : uint8_t { ecNone, ecLeft, ecRight, ecBoth };

// Units of a CSS length; the ordinal of a dimension unit is its position in the value
// parser's unit list "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr" plus 1. Stored as
// ordinals: never reorder.
enum class TTesseloCssUnits : uint8_t {
  cssUnitsNone,
  cssUnitsPercentage,
  cssUnitsIn,
  cssUnitsCm,
  cssUnitsMm,
  cssUnitsEm,
  cssUnitsEx,
  cssUnitsPt,
  cssUnitsPc,
  cssUnitsPx,
  cssUnitsVw,
  cssUnitsVh,
  cssUnitsVmin,
  cssUnitsVmax,
  cssUnitsRem,
  cssUnitsCh,
  cssUnitsFr,
  cssUnitsCalc,  // a calc() result with a pixel part and a percentage part
};

// Widths of thin, medium and thick borders, and the percentages of the background-position
// keywords left, right, top, bottom and center.
inline constexpr float BorderWidthValues[3] = {1, 3, 5};
inline constexpr float BorderWidthMediumValue = 3.0f;
inline constexpr float BackgroundPositionPercentages[5] = {0, 100, 0, 100, 50};

// Resolved margin, border or padding widths of a box.
struct TTesseloMargins {
  float Left = 0;
  float Right = 0;
  float Top = 0;
  float Bottom = 0;

  [[nodiscard]] float Width() const { return Left + Right; }
  [[nodiscard]] float Height() const { return Top + Bottom; }
  void Init() { *this = TTesseloMargins{}; }
};

struct TTesseloPointF {
  float X = 0;
  float Y = 0;
  [[nodiscard]] static TTesseloPointF Create(float X, float Y) { return {X, Y}; }
};

struct TTesseloSize {
  float Width = 0;
  float Height = 0;
  [[nodiscard]] static TTesseloSize Create(float Width, float Height) { return {Width, Height}; }
};

// A box in CSS pixels: layout boxes, clip rectangles, viewports, hit tests.
struct TTesseloPosition {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  [[nodiscard]] static TTesseloPosition Create(float X, float Y, float Width, float Height) {
    return {X, Y, Width, Height};
  }
  [[nodiscard]] float Right() const { return X + Width; }
  [[nodiscard]] float Bottom() const { return Y + Height; }
  // Touching edges intersect; so does an empty box inside another.
  [[nodiscard]] bool DoesIntersect(const TTesseloPosition& Other) const {
    return X <= Other.Right() && Other.X <= Right() && Y <= Other.Bottom() && Other.Y <= Bottom();
  }
  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  [[nodiscard]] bool IsPointInside(float PX, float PY) const {
    return X <= PX && PX < Right() && Y <= PY && PY < Bottom();
  }
  void MoveTo(float NewX, float NewY) {
    X = NewX;
    Y = NewY;
  }
  void Clear() { *this = TTesseloPosition{}; }
  // Rounds the edges (half to even) and derives the size from them, so boxes that share an
  // edge still share it afterwards.
  void DoRound();
  void AddMargins(const TTesseloMargins& M) {
    X -= M.Left;
    Y -= M.Top;
    Width += M.Left + M.Right;
    Height += M.Top + M.Bottom;
  }
  // Not clamped: the size can become negative.
  void SubMargins(const TTesseloMargins& M) {
    X += M.Left;
    Y += M.Top;
    Width -= M.Left + M.Right;
    Height -= M.Top + M.Bottom;
  }
};

struct TTesseloFontMetrics {
  float FontSize = 0;
  float Height = 0;  // ascent + descent + leading
  float Ascent = 0;
  float Descent = 0;
  float XHeight = 0;
  float ChWidth = 0;  // the width one ch stands for
  float SubShift = 0;
  float SuperShift = 0;
  uint8_t Filled = 0;  // 1 once the drawing back end has filled the record

  // The distance of the baseline above the bottom of the font's line box.
  [[nodiscard]] float Baseline() const { return Descent; }
  void CalcShifts() {
    SubShift = 0.25f * Ascent;
    SuperShift = 0.35f * Ascent;
  }
  // The metrics of a font that cannot be made at Size pixels: a line 1.2 em high with its
  // baseline 0.8 em down, x-height half an em, characters 0.6 em wide.
  [[nodiscard]] static TTesseloFontMetrics Fallback(float Size) {
    TTesseloFontMetrics m;
    m.FontSize = Size;
    m.Height = 1.2f * Size;
    m.Ascent = 0.8f * Size;
    m.Descent = m.Height - m.Ascent;
    m.XHeight = 0.5f * Size;
    m.ChWidth = 0.6f * Size;
    m.Filled = 1;
    m.CalcShifts();
    return m;
  }
};

// The environment media queries are checked against.
struct TTesseloMediaFeatures {
  uint8_t MediaType = 0;
  float Width = 0;
  float Height = 0;
  float DeviceWidth = 0;
  float DeviceHeight = 0;
  int32_t Color = 0;  // bits per colour component
  int32_t ColorIndex = 0;
  int32_t Monochrome = 0;
  float Resolution = 0;  // dots per CSS inch

  void Init() { *this = TTesseloMediaFeatures{}; }
};

// The kind of one containing-block dimension.
enum class TTesseloCbcValueType : uint8_t {
  cbcvAbsolute = 0,    // a pixel value
  cbcvPercentage = 1,  // depends on a percentage (or a calc() length with a percentage part)
  cbcvAuto = 2,        // not given
  cbcvNone = 3,        // no limit
};

struct TTesseloTypedPixel {
  float Value = 0;
  TTesseloCbcValueType Type = TTesseloCbcValueType::cbcvAbsolute;

  [[nodiscard]] static TTesseloTypedPixel Create(float Value, TTesseloCbcValueType Type) { return {Value, Type}; }
};

struct TTesseloContainingBlockContext {
  TTesseloTypedPixel Width;
  TTesseloTypedPixel RenderWidth;
  TTesseloTypedPixel MinWidth;
  TTesseloTypedPixel MaxWidth;
  TTesseloTypedPixel Height;
  TTesseloTypedPixel MinHeight;
  TTesseloTypedPixel MaxHeight;
  int32_t Depth = 0;     // a child context has its parent's depth + 1
  int32_t SizeMode = 0;  // passed down by the layout with a new width

  // Widths and height auto, the limits none, depth and size mode 0.
  void Init();
  // A copy with the new width; the difference between Width and RenderWidth is kept and the
  // value types are copied unchanged.
  [[nodiscard]] TTesseloContainingBlockContext NewWidth(float W, int32_t Mode) const;
  [[nodiscard]] TTesseloContainingBlockContext NewWidthHeight(float W, float H, int32_t Mode) const;
};

// A one-entry memo from one pixel value to another.
struct TTesseloPixelPixelCache {
  float Key = 0;
  float Value = 0;
  bool Valid = false;
  bool UserFlag = false;  // the owner's own bookkeeping; cleared with Valid

  void Init() { *this = TTesseloPixelPixelCache{}; }
  void Invalidate() {
    Valid = false;
    UserFlag = false;
  }
  void SetValue(float NewKey, float NewValue) {
    Key = NewKey;
    Value = NewValue;
    Valid = true;
  }
};

enum class TTesseloBaselineType : uint8_t {
  btNone = 0,
  btTop = 1,     // measured from the top of the box
  btBottom = 2,  // measured from the bottom of the box
};

// A box's baseline, used by flex-line layout.
struct TTesseloBaseline {
  float Value = 0;
  TTesseloBaselineType Type = TTesseloBaselineType::btNone;

  void Init() { *this = TTesseloBaseline{}; }
  void SetValues(float NewValue, TTesseloBaselineType NewType) {
    Value = NewValue;
    Type = NewType;
  }
  [[nodiscard]] float GetOffsetFromTop(float BoxHeight) const {
    return Type == TTesseloBaselineType::btTop ? Value : BoxHeight - Value;
  }
  void CalcFromPositions(float Top, float Bottom) {
    if (Type == TTesseloBaselineType::btTop)
      Value = -Top;
    else if (Type == TTesseloBaselineType::btBottom)
      Value = Bottom;
  }
};

// A value that remembers whether it was ever set (flex items' hypothetical, minimum and
// maximum sizes).
class TTesseloDefValue {
public:
  void Init(float Default) {
    FValue = Default;
    FIsDefault = true;
  }
  void SetValue(float V) {
    FValue = V;
    FIsDefault = false;
  }
  [[nodiscard]] bool IsDefault() const { return FIsDefault; }
  [[nodiscard]] float Value() const { return FValue; }

private:
  float FValue = 0;
  bool FIsDefault = true;
};

// True when one of the first 4096 bytes is a control character other than TAB, LF, VT, FF
// and CR (below 9, or 14 to 31): such text is refused as "Binary content".
[[nodiscard]] bool TesseloIsBinaryString(std::string_view Text);

}  // namespace orv::tesselo
