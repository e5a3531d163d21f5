// The computed style of one element: every property layout and painting read, inherited,
// defaulted and, where the unit allows it, converted to pixels (percentages and calc()
// lengths stay for layout). Compute fills it from the element's declared values after the
// cascade; a parent is always computed before its children. Nothing here raises: a missing
// document or container falls back to 16 px text, 96 pixels per inch and "serif".
//
// A page's elements hold their computed styles through a style table: elements (and text
// pieces) whose computed values are equal share one style, which is not changed while it is
// shared. Most elements of a page share a few dozen styles, and every word of text is an
// element. The background and the grid track lists are shared the same way: a style copied
// refers to the same ones, and every element without background declarations to one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.Borders.h"
#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Style.h"
#include "html/css/Tesselo.Types.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

class TTesseloCssProperties;
struct TTesseloFontDescription;

// The field of a parent's computed style that holds the same property.
using TIntField = int32_t (*)(const TTesseloCssProperties&);
using TLengthField = TTesseloCssLength (*)(const TTesseloCssProperties&);
using TColorField = TTesseloWebColor (*)(const TTesseloCssProperties&);
using TStringField = std::string (*)(const TTesseloCssProperties&);
using TFloatField = float (*)(const TTesseloCssProperties&);

// What computing a style needs of the page's host: its default font, the size of a point,
// the media features and the loading of list-marker and background pictures. The document
// container is one.
class TTesseloStyleHost {
 public:
  virtual ~TTesseloStyleHost() = default;
  virtual float PtToPx(float Pt) = 0;
  virtual float GetDefaultFontSize() = 0;
  virtual std::string GetDefaultFontName() = 0;
  virtual void LoadImage(const std::string& Src, const std::string& BaseUrl, bool RedrawOnReady) = 0;
  virtual void GetMediaFeatures(TTesseloMediaFeatures& Media) = 0;
};

// The fonts of a page: a handle (0 for none) and metrics for a description. The document is one.
class TTesseloFontSource {
 public:
  virtual ~TTesseloFontSource() = default;
  virtual uint64_t GetFont(const TTesseloFontDescription& Descr, TTesseloFontMetrics& Metrics) = 0;
};

// The element whose style is computed, as the computation sees it: its cascaded values, the
// computed styles of its parent and of the root, and the host of its page. The HTML tag
// element is one.
class TTesseloStyledElement : public TTesseloCustomPropertySource {
 public:
  // The cascaded value of PropId, else the parent's (ParentField) when Inherited, else Default.
  [[nodiscard]] virtual int32_t GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                                               TIntField ParentField) const = 0;
  [[nodiscard]] virtual TTesseloCssLength GetPropertyLength(int32_t PropId, bool Inherited,
                                                            const TTesseloCssLength& Default,
                                                            TLengthField ParentField) const = 0;
  [[nodiscard]] virtual TTesseloWebColor GetPropertyColor(int32_t PropId, bool Inherited, TTesseloWebColor Default,
                                                          TColorField ParentField) const = 0;
  [[nodiscard]] virtual std::string GetPropertyString(int32_t PropId, bool Inherited, const std::string& Default,
                                                      TStringField ParentField) const = 0;
  [[nodiscard]] virtual float GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                                               TFloatField ParentField) const = 0;
  [[nodiscard]] virtual const std::vector<TTesseloCssLength>* GetPropertyLengthVector(int32_t PropId) const = 0;
  [[nodiscard]] virtual TTesseloDeclaredStyle& GetDeclaredStyle() = 0;
  // Null for the root element.
  [[nodiscard]] virtual const TTesseloCssProperties* GetParentStyle() const = 0;
  // The topmost ancestor's; null for the root element itself.
  [[nodiscard]] virtual const TTesseloCssProperties* GetRootStyle() const = 0;
  [[nodiscard]] virtual bool IsReplacedBox() const = 0;
  // Null without a document or container.
  [[nodiscard]] virtual TTesseloStyleHost* GetStyleHost() const = 0;
};

// What lengths of one element are converted with.
struct TTesseloUnitContext {
  TTesseloStyleHost* Container = nullptr;
  float RootFontSize = 16;
  TTesseloMediaFeatures MediaFeatures;
};

void InitUnitContext(const TTesseloStyledElement& Element, TTesseloUnitContext& Context);
[[nodiscard]] float LengthToPixels(const TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics,
                                   const TTesseloUnitContext& Context);
// Absolute, font- and viewport-relative lengths become px; keywords, numbers, percentages,
// px, fr and calc() stay.
void ResolveLength(TTesseloCssLength& Length, const TTesseloFontMetrics& Metrics, const TTesseloUnitContext& Context);

// The background of an element without background declarations: transparent, one layer
// description of initial values and no images.
[[nodiscard]] const std::shared_ptr<const TTesseloBackground>& TesseloInitialBackground();

class TTesseloCssProperties {
 public:
  uint8_t Position = 0, Display = kInitialDisplay, Visibility = 0, TextAlign = 0, Overflow = 0, WhiteSpace = 0,
          Appearance = 0, BoxSizing = 0, VerticalAlign = 0, Float = 0, Clear = 0, TextTransform = 0,
          OverflowWrap = 0, BorderCollapse = 1, CaptionSide = 0, ListStyleType = 0, ListStylePosition = 1;
  uint8_t FontStyle = 0, FontVariant = 0;
  uint8_t FlexDirection = 0, FlexWrap = 0, JustifyContent = 1, AlignContent = 7, JustifyItems = 1, JustifySelf = 0;
  // The keyword index of align-items and align-self in the low byte, with 256 added for
  // "first baseline", 512 for "last baseline", 1024 for "unsafe" and 2048 for "safe".
  int32_t AlignItems = 2, AlignSelf = 0;
  TTesseloCssLength Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight;
  TTesseloCssLength TextIndent, BorderSpacingX, BorderSpacingY;
  TTesseloCssLength FontSize;    // pixels as a bare number
  TTesseloCssLength FontWeight;  // the numeric weight as a bare number
  TTesseloCssLength TextDecorationThickness;
  TTesseloCssLength ZIndex;
  TTesseloCssLength FlexBasis, RowGap, ColumnGap;
  std::shared_ptr<const std::vector<TTesseloCssLength>> GridTemplateColumns, GridTemplateRows;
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
  // Never null: without background declarations, the one shared background of initial values.
  std::shared_ptr<const TTesseloBackground> Background = TesseloInitialBackground();
  std::string ListStyleImage, ListStyleImageBaseUrl, Content, Cursor;
  TTesseloCssLength LineHeight;
  float LineHeightPx = 0;
  // The unit context of the running Compute; null outside it.
  const TTesseloUnitContext* UnitContext = nullptr;

  static constexpr uint8_t kInitialDisplay = 2;  // inline

  // Element is the element whose declarations are computed; Document (its fonts) may be null.
  void Compute(TTesseloStyledElement& Element, TTesseloFontSource* Document);
  void ComputeFont(TTesseloStyledElement& Element, TTesseloFontSource* Document);
  void ComputeBackground(TTesseloStyledElement& Element, TTesseloFontSource* Document);
  void ComputeFlex(TTesseloStyledElement& Element, TTesseloFontSource* Document);
  void ComputeGrid(TTesseloStyledElement& Element, TTesseloFontSource* Document);

  [[nodiscard]] int32_t GetZIndex() const;
  [[nodiscard]] float GetFontSize() const { return FontSize.Val(); }
  void SetFontSize(float Px) { FontSize = TTesseloCssLength::Create(Px, TTesseloCssUnits::cssUnitsNone); }
  void SnapBorderWidth(TTesseloCssLength& Width, const TTesseloStyledElement& Element);

  // Every field equal (colours with their currentColor flag, numbers bit for bit; a
  // background or track list holding images or tracks only when it is the same one), and a
  // hash of the fields that tell styles apart most often.
  [[nodiscard]] bool SameValues(const TTesseloCssProperties& Other) const;
  [[nodiscard]] size_t ValueHash() const;

 private:
  // The running unit context, or Fallback filled for Element when none runs.
  const TTesseloUnitContext& Context(const TTesseloStyledElement& Element, TTesseloUnitContext& Fallback) const;
  // A keyword and a length of the flex and grid steps (not inherited; length default zero).
  uint8_t Kw(const TTesseloStyledElement& El, int32_t Id, int32_t Default, TIntField Field) const;
  TTesseloCssLength Len(const TTesseloStyledElement& El, int32_t Id, TLengthField Field) const;
};

// The computed styles of one page, each distinct value kept once. Share hands back the kept
// style equal to Style, or keeps Style; a style no element holds any more is let go the next
// time the table grows by half. A copy of a shared style is made before it is changed.
class TTesseloStyleTable {
 public:
  [[nodiscard]] std::shared_ptr<const TTesseloCssProperties> Share(TTesseloCssProperties&& Style);
  [[nodiscard]] size_t Size() const { return FStyles.size(); }
  // Make(*Parent) shared: the style of the text pieces of an element whose style is Parent,
  // made once for the pieces of one element after another.
  [[nodiscard]] std::shared_ptr<const TTesseloCssProperties> TextStyleFor(
      const std::shared_ptr<const TTesseloCssProperties>& Parent,
      TTesseloCssProperties (*Make)(const TTesseloCssProperties&));

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(const TTesseloCssProperties& S) const { return S.ValueHash(); }
    size_t operator()(const std::shared_ptr<const TTesseloCssProperties>& S) const { return S->ValueHash(); }
  };
  struct TEqual {
    using is_transparent = void;
    static const TTesseloCssProperties& Of(const TTesseloCssProperties& S) { return S; }
    static const TTesseloCssProperties& Of(const std::shared_ptr<const TTesseloCssProperties>& S) { return *S; }
    template <class A, class B>
    bool operator()(const A& X, const B& Y) const {
      return Of(X).SameValues(Of(Y));
    }
  };
  std::unordered_set<std::shared_ptr<const TTesseloCssProperties>, THash, TEqual> FStyles;
  size_t FSweepAt = 1024;
  std::shared_ptr<const TTesseloCssProperties> FTextParent, FTextStyle;
};

}  // namespace orv::tesselo
