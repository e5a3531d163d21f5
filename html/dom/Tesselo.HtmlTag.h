// Every HTML element of a page and the base of the element classes: tag name and id as
// string ids, the class list, attributes, active pseudo-classes and the declared style the
// cascade fills; the DOM tree edits; selector matching and the cascade; generated
// ::before/::after elements, counters and presentational hints; and the property look-ups
// the computed style reads (own declared value, inheritance, default).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.Style.h"
#include "html/css/Tesselo.WebColor.h"
#include "html/dom/Tesselo.Container.h"
#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

class TTesseloCascadeShare;
struct TTesseloCascadeShareEntry;
// The rules a candidate list holds: those that look at siblings; the others indexed by type or
// by nothing; the others indexed by class or id.
enum class TTesseloCandidateGroup : uint8_t { Sibling, TypeOrAny, ClassOrId };

class TTesseloCssProperties;

// Which field of the parent's computed style holds the same property.

class TTesseloHtmlTag : public TTesseloElement, public TTesseloStyledElement {
 public:
  explicit TTesseloHtmlTag(TTesseloDocument* Document);
  // An anonymous box in Parent's document, styled by the declarations of Style; Parent
  // becomes its parent but does not list it as a child.
  static std::unique_ptr<TTesseloHtmlTag> CreateAnonymous(TTesseloElement* Parent, const std::string& Style);

  int32_t Tag = -1;
  int32_t Id = -1;
  std::vector<std::string> ClassNames;
  std::vector<int32_t> ClassIds;  // sorted ascending
  TTesseloDeclaredStyle DeclaredStyle;
  TTesseloAttributes Attributes;
  std::vector<int32_t> PseudoClasses;

  // ---- overrides
  void SelectAll(const TTesseloCssSelector& Selector, TTesseloElementList& Found) override;
  bool AppendChild(TTesseloElement* El) override;
  bool InsertBefore(TTesseloElement* El, TTesseloElement* Before) override;
  bool RemoveChild(TTesseloElement* El) override;
  void ClearRecursive() override;
  [[nodiscard]] int32_t GetId() const override { return Id; }
  [[nodiscard]] int32_t GetTag() const override { return Tag; }
  [[nodiscard]] std::string GetTagName() const override;
  void SetTagName(const std::string& Name) override;
  void SetAttr(const std::string& Name, const std::string& Value) override;
  [[nodiscard]] std::string GetAttr(const std::string& Name, const std::string& Default) const override;
  void ApplyStyleSheet(TTesseloStylesheet& Sheet) override;
  void RefreshStyles() override;
  void ComputeStyles(bool Recursive) override;
  int32_t Select(const TTesseloCssSelectorList& Selectors, bool ApplyPseudo) override;
  int32_t SelectSel(const TTesseloCssSelector& Selector, bool ApplyPseudo) override;
  int32_t SelectCompound(const TTesseloCompoundSelector& Compound, bool ApplyPseudo) override;
  TTesseloElement* FindAncestor(const TTesseloCssSelector& Selector, bool ApplyPseudo, bool* IsPseudo) override;
  TTesseloElement* FindAdjacentSibling(TTesseloElement* El, const TTesseloCssSelector& Selector, bool ApplyPseudo,
                                       bool* IsPseudo) override;
  TTesseloElement* FindSibling(TTesseloElement* El, const TTesseloCssSelector& Selector, bool ApplyPseudo,
                               bool* IsPseudo) override;
  bool SetPseudoClass(int32_t Cls, bool Add) override;
  void GetText(std::string& Text) const override;
  void SetTextContent(const std::string& Text) override;
  void ParseAttributes() override;
  void GetContentSize(TTesseloSize& Size, float AvailWidth) override;
  void AddStyle(const TTesseloStyle& Style) override;
  bool IsNthChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                  const TTesseloCssSelectorList* Selectors) override;
  bool IsNthLastChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                      const TTesseloCssSelectorList* Selectors) override;
  bool IsOnlyChild(TTesseloElement* El, bool OfType) override;
  // The element's own background (null when it is empty); without OwnOnly, the root takes
  // the body's when it has none, and a body whose background the root paints gives null.
  const TTesseloBackground* GetBackground(bool OwnOnly) override;
  // Background and borders, then a list item's marker (clipped to the content box when the
  // item's overflow is not visible). X, Y: the parent item's offset in view coordinates;
  // Clip, when given, the area being repainted.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  // Background layers and borders of the box; inline boxes and table rows paint them per
  // line fragment, with their text decoration.
  void DrawBackground(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                      TTesseloRenderItem* Render) override;
  // The marker of a list item whose content box is Pos: a bullet or image through the
  // container, or the item's number as text.
  void DrawListMarker(uint64_t Hdc, const TTesseloPosition& Pos, TTesseloRenderItem* Render);
  void ResetStyle() override { DeclaredStyle.Clear(); }
  [[nodiscard]] std::string DumpGetName() const override;
  // Pointer states of this element and its ancestors; true when one changed.
  bool OnMouseOver() override;
  bool OnMouseLeave() override;
  bool OnLButtonDown() override;
  bool OnLButtonUp(bool IsClick) override;
  // Offers the click to the container's element-click hook, then to the parent, never to the
  // root; a chain ends at an element that a handler removed meanwhile.
  void OnClick() override;

  // ---- matching helpers
  int32_t SelectPseudoClass(const TTesseloAttrSelector& Sel);
  int32_t SelectAttribute(const TTesseloAttrSelector& Sel) const;
  [[nodiscard]] bool MatchDocLang(const std::string& Lang) const;
  [[nodiscard]] uint8_t GetDocumentMode() const;
  [[nodiscard]] TTesseloContainer* GetDocContainer() const;

  // ---- generated content, counters, presentational hints
  TTesseloElement* GetElementBefore(bool Create);
  TTesseloElement* GetElementAfter(bool Create);
  // Applies the element's cascaded counter-reset (or, without one, counter-increment) once
  // per build.
  void HandleCounterProperties();
  [[nodiscard]] std::string GetListMarkerText(int32_t Index) const;
  static bool ParseNonNegativeInteger(const std::string& S, int32_t& V);
  static bool ParseDimensionValue(const std::string& S, float& V, bool& IsPercent);
  static bool ParseNonZeroDimensionValue(const std::string& S, float& V, bool& IsPercent);
  void MapToPixelLengthProperty(int32_t PropId, const std::string& Value);
  void MapToPixelLengthPropertyWithDefault(int32_t PropId, const std::string& Value, int32_t Default);
  void MapToDimensionProperty(int32_t PropId, const std::string& Value);
  void MapToDimensionPropertyIgnoreZero(int32_t PropId, const std::string& Value);
  void MapAlignToTextAlign(const std::string& Value);

  // ---- property look-ups of the computed style
  [[nodiscard]] int32_t GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                                       TIntField ParentField) const override;
  [[nodiscard]] TTesseloCssLength GetPropertyLength(int32_t PropId, bool Inherited, const TTesseloCssLength& Default,
                                                    TLengthField ParentField) const override;
  [[nodiscard]] TTesseloWebColor GetPropertyColor(int32_t PropId, bool Inherited, TTesseloWebColor Default,
                                                  TColorField ParentField) const override;
  [[nodiscard]] std::string GetPropertyString(int32_t PropId, bool Inherited, const std::string& Default,
                                              TStringField ParentField) const override;
  [[nodiscard]] float GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                                       TFloatField ParentField) const override;
  [[nodiscard]] const std::vector<TTesseloCssLength>* GetPropertyLengthVector(int32_t PropId) const override;
  [[nodiscard]] const TTesseloCssTokenList* GetCustomProperty(int32_t PropId) const override;
  [[nodiscard]] std::shared_ptr<const TTesseloCssTokenList> SharedCustomProperty(int32_t PropId) const override;
  [[nodiscard]] bool CanShare() const override { return true; }
  [[nodiscard]] TTesseloDeclaredStyle& GetDeclaredStyle() override { return DeclaredStyle; }
  [[nodiscard]] const TTesseloCssProperties* GetParentStyle() const override;
  [[nodiscard]] const TTesseloCssProperties* GetRootStyle() const override;
  [[nodiscard]] bool IsReplacedBox() const override { return IsReplaced(); }
  [[nodiscard]] TTesseloStyleHost* GetStyleHost() const override;

 protected:
  // Set while a re-cascade adds this element's presentational hints without its children's.
  bool FHintsOnly = false;

 private:
  // Positions of the children that positional pseudo-classes and sibling combinators use,
  // built on first use and dropped whenever the child list changes: without it every
  // :nth-child or "+" test walks all siblings, which is quadratic in long lists and tables.
  struct TChildPosition {
    int32_t Pos = 0;        // 1-based among the counted children
    int32_t PosOfType = 0;  // 1-based among the counted children with the same tag
  };
  struct TChildPositions {
    std::unordered_map<const TTesseloElement*, TChildPosition> Positions;
    // Every child's index in the child list, so sibling combinators start from it.
    std::unordered_map<const TTesseloElement*, size_t> Indexes;
    std::unordered_map<int32_t, int32_t> TypeCounts;
    int32_t Count = 0;
    // The child last asked for: the cascade asks for one child's position for each of its
    // positional rules in a row.
    const TTesseloElement* Last = nullptr;
    const TChildPosition* LastPosition = nullptr;
  };
  const TChildPositions& ChildPositions();
  // El's position among the counted children; null when it is not one of them.
  const TChildPosition* PositionOf(const TTesseloElement* El);
  // El's position among the children that match Selectors (from 1; 0 when it does not match
  // or is no child), and how many of them match.
  void PositionAmong(const TTesseloElement* El, const TTesseloCssSelectorList& Selectors, int32_t& Pos,
                     int32_t& Count);
  std::unique_ptr<TChildPositions> FChildPositions;

  // El's match of Part, a part of a selector left of a combinator, remembered in the
  // document's match memo when one is open.
  int32_t SelectPart(TTesseloElement* El, const TTesseloCssSelector& Part, bool ApplyPseudo);
  // Whether the parent's computed value is taken instead of Default.
  [[nodiscard]] bool TakesParent(const TTesseloPropertyValue& V, bool Inherited) const;
  // The rules of Sheet whose rightmost compound can match this element, in cascade order.
  [[nodiscard]] std::vector<TTesseloCssSelector*> Candidates(const TTesseloStylesheet& Sheet) const;
  // Those of them in Group, in cascade order.
  [[nodiscard]] std::vector<TTesseloCssSelector*> Candidates(const TTesseloStylesheet& Sheet,
                                                            TTesseloCandidateGroup Group) const;
  void ApplySelector(TTesseloCssSelector* S);
  // What ApplySelector does once S matched with result R.
  void ApplyMatched(TTesseloCssSelector* S, int32_t R);
  // The cascade of Sheet on this element through the pass's records of what the elements of
  // its match class and of its coarser class by type get (see TTesseloCascadeShare in the .cpp).
  void ApplyShared(TTesseloCascadeShare& Share, uint32_t MatchClass, uint32_t TypeClass);
  // The record for MatchClass of what Group's rules do to this element, made from this
  // element when there is none yet (in Scratch when the class's first element is this one);
  // null when none may be made.
  TTesseloCascadeShareEntry* RecordShared(TTesseloCascadeShare& Share, uint32_t MatchClass,
                                          TTesseloCandidateGroup Group, TTesseloCascadeShareEntry& Scratch);
  // Adds the styles of Sheet's rules that match this element (and its generated elements)
  // now, watching again those that depend on pseudo-classes.
  void RestyleFrom(const TTesseloStylesheet& Sheet);
  // Creates (when Create allows) and styles (when WithStyle) the ::before or ::after element a
  // rule for it matches.
  void ApplyToGenerated(int32_t R, const TTesseloCssSelector& S, bool Create, bool WithStyle);
  void StoreHint(int32_t PropId, std::unique_ptr<TTesseloCssToken> Token);
  // Whether a background layer of Type may cover Box (within Clip, when given) in the paint
  // under way, which it is then charged for; false once the paint's pixels are spent.
  bool MayCoverBackground(TTesseloBackgroundLayerType Type, const TTesseloPosition& Box, const TTesseloPosition* Clip);
  // The decoration lines of one line fragment whose content box is Content, broken where a
  // replaced box sits on the line.
  void DrawTextDecoration(uint64_t Hdc, float X, float Y, const TTesseloPosition& Content, TTesseloRenderItem& Render,
                          TTesseloContainer& Container);
  // Whether a child is neither replaced nor white space (what text decoration is drawn
  // for), found once per document layout: an inline split around many blocks paints one box
  // per part, and each would walk every child again.
  [[nodiscard]] bool HasDecoratedContent();
  struct TDecoratedContent {
    uint64_t Epoch = 0;
    bool Known = false;
    bool Value = false;
  } FDecoratedContent;
};

// The box the background of Element is laid out in: its render Box's padding and border
// widths around ContentBox (drawing coordinates), its corner radii, whether it is the root,
// and its document's container for picture sizes.
[[nodiscard]] TTesseloBackgroundBox TesseloBackgroundBoxOf(const TTesseloElement& Element, const TTesseloRenderItem& Box,
                                                           const TTesseloPosition& ContentBox);

}  // namespace orv::tesselo
