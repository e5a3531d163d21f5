// The computed style of one element: every property layout and painting read, inherited,
// defaulted and, where the unit allows it, converted to pixels (percentages and calc()
// lengths stay for layout). Compute fills it from the element's declared values after the
// cascade; a parent is always computed before its children. Nothing here raises: a missing
// document or container falls back to 16 px text, 96 pixels per inch and "serif".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

class TTesseloContainer;
class TTesseloDocument;
class TTesseloElement;
class TTesseloHtmlTag;

// What lengths of one element are converted with.
struct TTesseloUnitContext {
  TTesseloContainer* Container = nullptr;
  float RootFontSize = 16;
  TTesseloMediaFeatures MediaFeatures;
};

void InitUnitContext(const TTesseloElement& Element, TTesseloUnitContext& Context);
[[nodiscard]] float LengthToPixels(const TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics,
                                   const TTesseloUnitContext& Context);
// Absolute, font- and viewport-relative lengths become px; keywords, numbers, percentages,
// px, fr and calc() stay.
void ResolveLength(TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics, const TTesseloUnitContext& Context);

class TTesseloCssProperties {
 public:
  uint8_t Position = 0, Display = kInitialDisplay, Visibility = 0, TextAlign = 0, Overflow = 0, WhiteSpace = 0,
          Appearance = 0, BoxSizing = 0, VerticalAlign = 0, Float = 0, Clear = 0, TextTransform = 0,
          OverflowWrap = 0, BorderCollapse = 1, CaptionSide = 0, ListStyleType = 0, ListStylePosition = 1;
  uint8_t FontStyle = 0, FontVariant = 0;
  uint8_t FlexDirection = 0, FlexWrap = 0, JustifyContent = 1, AlignItems = 2, AlignSelf = 0, AlignContent = 7,
          JustifyItems = 1, JustifySelf = 0;
  TTesseloCssLength Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight;
  TTesseloCssLength TextIndent, BorderSpacingX, BorderSpacingY;
  TTesseloCssLength FontSize;    // pixels as a bare number
  TTesseloCssLength FontWeight;  // the numeric weight as a bare number
  TTesseloCssLength TextDecorationThickness;
  TTesseloCssLength ZIndex;
  TTesseloCssLength FlexBasis, RowGap, ColumnGap;
  std::unique_ptr<std::vector<TTesseloCssLength>> GridTemplateColumns, GridTemplateRows;
  TTesseloCssLength GridColumnStart, GridColumnEnd, GridRowStart, GridRowEnd;
  TTesseloCssLength MarginLeft, MarginRight, MarginTop, MarginBottom;
  TTesseloCssLength PaddingLeft, PaddingRight, PaddingTop, PaddingBottom;
  TTesseloCssBorders Borders;
  TTesseloCssBorderRadius BorderRadius;
  TTesseloCssLength OffsetLeft, OffsetTop, OffsetRight, OffsetBottom;
  TTesseloWebColor Color = TTesseloWebColor::Transparent();
  TTesseloWebColor TextDecorationColor = TTesseloWebColor::Transparent();
  TTesseloWebColor TextEmphasisColor = TTesseloWebColor::Transparent();
  float Opacity = 1.0f;
  float FlexGrow = 0, FlexShrink = 1.0f;
  uint32_t TextDecorationLine = 0;
  int32_t Order = 0;
  uint64_t FontHandle = 0;
  std::string FontFamily;
  TTesseloFontMetrics FontMetrics;
  uint8_t TextDecorationStyle = 0;
  std::string TextEmphasisStyle;
  uint32_t TextEmphasisPosition = 0;
  std::unique_ptr<TTesseloBackground> Background = std::make_unique<TTesseloBackground>();
  std::string ListStyleImage, ListStyleImageBaseUrl, Content, Cursor;
  TTesseloCssLength LineHeight;
  float LineHeightPx = 0;
  // The unit context of the running Compute; null outside it.
  const TTesseloUnitContext* UnitContext = nullptr;

  static constexpr uint8_t kInitialDisplay = 2;  // inline

  // Element is the element whose declarations are computed; Document may be null.
  void Compute(TTesseloHtmlTag& Element, TTesseloDocument* Document);
  void ComputeFont(TTesseloHtmlTag& Element, TTesseloDocument* Document);
  void ComputeBackground(TTesseloHtmlTag& Element, TTesseloDocument* Document);
  void ComputeFlex(TTesseloHtmlTag& Element, TTesseloDocument* Document);
  void ComputeGrid(TTesseloHtmlTag& Element, TTesseloDocument* Document);

  [[nodiscard]] int32_t GetZIndex() const;
  [[nodiscard]] float GetFontSize() const { return FontSize.Val(); }
  void SetFontSize(float Px) { FontSize = TTesseloCssLength::Create(Px, TTesseloCssUnits::cssUnitsNone); }
  void SnapBorderWidth(TTesseloCssLength& Width, const TTesseloElement& Element);

 private:
  // The running unit context, or Fallback filled for Element when none runs.
  const TTesseloUnitContext& Context(const TTesseloElement& Element, TTesseloUnitContext& Fallback) const;
  // A keyword and a length of the flex and grid steps (not inherited; length default zero).
  uint8_t Kw(const TTesseloHtmlTag& El, int32_t Id, int32_t Default, int32_t (*Field)(const TTesseloCssProperties&)) const;
  TTesseloCssLength Len(const TTesseloHtmlTag& El, int32_t Id,
                        TTesseloCssLength (*Field)(const TTesseloCssProperties&)) const;
};

}  // namespace orv::tesselo
