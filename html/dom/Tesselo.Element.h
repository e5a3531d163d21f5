// The abstract node of the document tree. Every node of a page is an element: HTML tags,
// text pieces, spaces, comments, CDATA, script and style elements and generated ::before
// and ::after content. The base owns the computed style, the record of the style-sheet
// selectors that matched the node and its CSS counters; it refers to the render items the
// layout made for it and to its children, which the document's registry owns.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssSelector.h"
#include "html/css/Tesselo.LazyVector.h"
#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloCssProperties;
class TTesseloDocument;
class TTesseloElement;
class TTesseloRenderItem;
class TTesseloStyle;
class TTesseloStylesheet;
class TTesseloBackground;

using TTesseloElementList = std::vector<TTesseloElement*>;

// The computed style every element starts with, shared by all until they are styled.
[[nodiscard]] const std::shared_ptr<const TTesseloCssProperties>& TesseloInitialStyle();

// The shift state handed to OnKeyDown, as a bit set.
inline constexpr uint32_t kTesseloShift = 1;
inline constexpr uint32_t kTesseloAlt = 2;
inline constexpr uint32_t kTesseloCtrl = 4;

// Match results of selector matching, as a bit set.
inline constexpr int32_t kMatchYes = 1;
inline constexpr int32_t kMatchPseudo = 2;   // depends on a dynamic pseudo-class not evaluated
inline constexpr int32_t kMatchBefore = 16;  // the rule targets the element's ::before
inline constexpr int32_t kMatchAfter = 32;   // ... its ::after

class TTesseloElement {
 public:
  explicit TTesseloElement(TTesseloDocument* Document);
  virtual ~TTesseloElement();
  TTesseloElement(const TTesseloElement&) = delete;
  TTesseloElement& operator=(const TTesseloElement&) = delete;

  // ---- virtual operations
  virtual void SelectAll(const TTesseloCssSelector& Selector, TTesseloElementList& Found);
  virtual bool AppendChild(TTesseloElement* El);
  virtual bool InsertBefore(TTesseloElement* El, TTesseloElement* Before);
  virtual bool RemoveChild(TTesseloElement* El);
  virtual void ClearRecursive();
  [[nodiscard]] virtual int32_t GetId() const { return -1; }
  [[nodiscard]] virtual int32_t GetTag() const { return -1; }
  [[nodiscard]] virtual std::string GetTagName() const { return {}; }
  virtual void SetTagName(const std::string& Name);
  virtual void SetData(const std::string& Data);
  virtual void SetAttr(const std::string& Name, const std::string& Value);
  [[nodiscard]] virtual std::string GetAttr(const std::string& Name, const std::string& Default) const;
  virtual void ApplyStyleSheet(TTesseloStylesheet& Sheet);
  virtual void RefreshStyles();
  virtual void ComputeStyles(bool Recursive);
  virtual int32_t Select(const TTesseloCssSelectorList& Selectors, bool ApplyPseudo);
  virtual int32_t SelectSel(const TTesseloCssSelector& Selector, bool ApplyPseudo);
  virtual int32_t SelectCompound(const TTesseloCompoundSelector& Compound, bool ApplyPseudo);
  virtual TTesseloElement* FindAncestor(const TTesseloCssSelector& Selector, bool ApplyPseudo, bool* IsPseudo);
  [[nodiscard]] virtual bool IsAncestor(const TTesseloElement* El) const;
  virtual TTesseloElement* FindAdjacentSibling(TTesseloElement* El, const TTesseloCssSelector& Selector,
                                               bool ApplyPseudo, bool* IsPseudo);
  virtual TTesseloElement* FindSibling(TTesseloElement* El, const TTesseloCssSelector& Selector, bool ApplyPseudo,
                                       bool* IsPseudo);
  virtual bool SetPseudoClass(int32_t Cls, bool Add);
  [[nodiscard]] virtual bool IsWhiteSpace() const { return false; }
  [[nodiscard]] virtual bool IsSpace() const { return false; }
  [[nodiscard]] virtual bool IsComment() const { return false; }
  [[nodiscard]] virtual bool IsBody() const { return false; }
  [[nodiscard]] virtual bool IsBreak() const { return false; }
  [[nodiscard]] virtual bool IsText() const { return false; }
  [[nodiscard]] virtual bool IsReplaced() const { return false; }
  virtual bool OnMouseOver() { return false; }
  virtual bool OnMouseLeave() { return false; }
  virtual bool OnLButtonDown() { return false; }
  virtual bool OnLButtonUp(bool /*IsClick*/) { return false; }
  virtual bool OnLButtonDblClick() { return false; }
  virtual void OnClick() {}
  virtual void OnFocus() {}
  virtual void OnBlur() {}
  virtual bool OnKeyDown(uint16_t /*Key*/, uint32_t /*Shift*/) { return false; }
  virtual bool OnUTF8KeyPress(const std::string& /*Key*/) { return false; }
  [[nodiscard]] virtual bool IsFocusable() const { return false; }
  virtual bool OnMouseDrag(float /*X*/, float /*Y*/) { return false; }
  virtual bool OnMouseWheel(int32_t /*Delta*/) { return false; }
  virtual void GetText(std::string& Text) const;
  [[nodiscard]] virtual std::string GetDisplayText() const { return {}; }
  [[nodiscard]] virtual std::string GetTextContent() const;
  virtual void SetTextContent(const std::string& Text);
  virtual void ParseAttributes();
  virtual void GetContentSize(TTesseloSize& Size, float AvailWidth);
  virtual void AddStyle(const TTesseloStyle& Style);
  virtual void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render);
  virtual void DrawBackground(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip,
                              TTesseloRenderItem* Render);
  virtual bool IsNthChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                          const TTesseloCssSelectorList* Selectors);
  virtual bool IsNthLastChild(TTesseloElement* El, int32_t A, int32_t B, bool OfType,
                              const TTesseloCssSelectorList* Selectors);
  virtual bool IsOnlyChild(TTesseloElement* El, bool OfType);
  virtual const TTesseloBackground* GetBackground(bool OwnOnly);
  // A new render item for this element and its subtree, or null (display none).
  virtual std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* ParentRender);
  virtual void ResetStyle() {}
  [[nodiscard]] virtual std::string DumpGetName() const { return "element"; }

  // ---- non-virtual
  [[nodiscard]] const TTesseloCssProperties& Css() const { return *FCss; }
  // The computed style to change in place: first made the element's own when it is shared.
  [[nodiscard]] TTesseloCssProperties& CssW();
  // Css becomes the element's computed style, shared with the document's elements of equal
  // values.
  void SetCss(TTesseloCssProperties&& Css);
  // The computed style as it is but with display none (no box).
  void SetDisplayNone();
  [[nodiscard]] const std::shared_ptr<const TTesseloCssProperties>& SharedCss() const { return FCss; }
  [[nodiscard]] TTesseloElement* Parent() const { return FParent; }
  void SetParent(TTesseloElement* El) { FParent = El; }
  [[nodiscard]] TTesseloDocument* GetDocument() const { return FDocument; }
  [[nodiscard]] const TTesseloElementList& Children() const { return FChildren.Items(); }

  [[nodiscard]] bool InNormalFlow() const;
  [[nodiscard]] bool IsInline() const;
  [[nodiscard]] bool IsInlineBox() const;
  [[nodiscard]] bool IsBlockBox() const;
  [[nodiscard]] bool IsPositioned() const;
  [[nodiscard]] bool IsFloat_() const;
  [[nodiscard]] bool IsRoot() const { return FParent == nullptr; }
  [[nodiscard]] bool IsTableSkip() const;
  [[nodiscard]] bool IsBlockFormattingContext() const;
  [[nodiscard]] uint8_t GetDisplay() const;

  // The first render item registered since the last ClearRenders is the element's own; the
  // boxes made for it afterwards (the clones of a split inline) are reached from that one.
  void AddRender(TTesseloRenderItem* Item) {
    if (!FRender) FRender = Item;
  }
  void ClearRenders() { FRender = nullptr; }
  [[nodiscard]] TTesseloRenderItem* GetRenderItem() const { return FRender; }

  [[nodiscard]] const std::vector<TTesseloUsedSelector>* UsedSelectors() const {
    return FRare ? FRare->UsedSelectors.get() : nullptr;
  }
  void ClearUsedStyles() {
    if (FRare) FRare->UsedSelectors.reset();
  }
  void ClearCounterValues();
  [[nodiscard]] bool RequiresStylesUpdate();
  bool FindStylesChanges(std::vector<TTesseloPosition>& RedrawBoxes);
  TTesseloElement* AddPseudoBefore() { return AddBeforeAfter(true); }
  TTesseloElement* AddPseudoAfter() { return AddBeforeAfter(false); }

  void ResetCounter(int32_t Id, int32_t Value);
  void IncrementCounter(int32_t Id, int32_t Delta);
  bool FindCounter(int32_t Id, TTesseloElement*& Owner, int32_t& Value) const;
  [[nodiscard]] std::string GetCounterValue(const std::string& Name) const;
  // Made only up to a little over MaxBytes: a longer text is cut there.
  [[nodiscard]] std::string GetCountersValue(const std::vector<std::string>& Params, size_t MaxBytes = SIZE_MAX) const;
  [[nodiscard]] TTesseloElementList GetSiblingsBefore() const;
  [[nodiscard]] const std::map<int32_t, int32_t>* CounterValues() const {
    return FRare ? FRare->CounterValues.get() : nullptr;
  }

 protected:
  // Makes Css (shared, never changed) the element's computed style as it is.
  void SetSharedCss(std::shared_ptr<const TTesseloCssProperties> Css) { FCss = std::move(Css); }
  TTesseloElement* AddBeforeAfter(bool IsBefore);
  void AddUsedSelector(TTesseloCssSelector* Selector, bool Used);
  std::vector<TTesseloUsedSelector>& UsedSelectorsW();
  // A change of the children makes the next counters() search start from the first child.
  void ForgetSiblingCounterScan() {
    if (FRare) FRare->SiblingCounterScan.reset();
  }
  // The nearest sibling before Child (a child of this element, generated ones aside) that
  // owns counter Id; null when none.
  [[nodiscard]] const TTesseloElement* NearestCounterOwnerBefore(const TTesseloElement* Child, int32_t Id);

  TTesseloElement* FParent = nullptr;
  TTesseloDocument* FDocument;
  TTesseloLazyVector<TTesseloElement*> FChildren;

 private:
  friend class TTesseloDocument;
  // For counters(): how many children were searched from the first for the nearest earlier
  // sibling that owns a counter, and per counter the last owner among them. Counters are
  // applied in document order, so asking child after child costs one walk of the children;
  // a change of the children forgets it. Only counters that some child owns are listed, so a
  // parent whose children own none (the parents of cousins counting alike) lists nothing.
  struct TSiblingCounterScan {
    size_t Scanned = 0;
    std::map<int32_t, const TTesseloElement*> Owners;
  };
  // What only styled tags and counter owners use, made on first use: a page holds a word and
  // a white-space piece per word, and those never need it.
  struct TRare {
    std::unique_ptr<std::vector<TTesseloUsedSelector>> UsedSelectors;
    std::unique_ptr<std::map<int32_t, int32_t>> CounterValues;
    std::unique_ptr<TSiblingCounterScan> SiblingCounterScan;
  };
  TRare& Rare();

  std::unique_ptr<TRare> FRare;
  // Shared with other elements; changed only through CssW.
  std::shared_ptr<const TTesseloCssProperties> FCss;
  TTesseloRenderItem* FRender = nullptr;
  // Where the document's registry holds this element (kept by the document).
  uint32_t FRegistryIndex = UINT32_MAX;

 protected:
  // Whether this element has applied its counter declarations in the current build.
  bool FCountersApplied = false;
};

}  // namespace orv::tesselo
