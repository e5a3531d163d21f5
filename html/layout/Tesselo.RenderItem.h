// The render item: the layout box made for one element, as far as the document and the
// elements use it today. The tree operations are real; layout and painting do nothing yet
// (Render returns 0, the drawing and hit-test operations paint and find nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloElement;
class TTesseloFormattingContext;
class TTesseloScrollView;
class TTesseloRenderItem;

// An inline split around its first block-level descendant: a clone holding what came before,
// the block, and a clone holding what comes after. All null when nothing was split.
struct TTesseloSplitResult {
  TTesseloRenderItem* Before = nullptr;
  TTesseloRenderItem* Block = nullptr;
  TTesseloRenderItem* After = nullptr;
};

class TTesseloRenderItem {
 public:
  // Resolves the edges from the element's computed style (percentages come out unresolved;
  // CalcOutlines resolves them during layout).
  explicit TTesseloRenderItem(TTesseloElement* Element);
  virtual ~TTesseloRenderItem();
  TTesseloRenderItem(const TTesseloRenderItem&) = delete;
  TTesseloRenderItem& operator=(const TTesseloRenderItem&) = delete;

  [[nodiscard]] TTesseloElement* GetElement() const { return FElement; }
  [[nodiscard]] TTesseloRenderItem* GetParentItem() const { return FParent; }
  void SetParentItem(TTesseloRenderItem* Parent) { FParent = Parent; }
  [[nodiscard]] const std::vector<TTesseloRenderItem*>& GetChildren() const { return FChildren; }
  // While off, the child list does not free its items (they are being moved between lists).
  void SetOwnsChildren(bool Owns) { FOwnsChildren = Owns; }
  [[nodiscard]] bool GetOwnsChildren() const { return FOwnsChildren; }

  TTesseloPosition Pos;  // the content box, relative to the parent item's content box
  TTesseloMargins Margins;
  TTesseloMargins Padding;
  TTesseloMargins Borders;
  TTesseloScrollView* ScrollView = nullptr;  // null unless the box is an overflow box
  // Collapsed away by inline layout (a white-space run after another): neither painted, hit
  // nor counted in the document size.
  bool Skip = false;

  // Appends Item (owned while the list owns its items) and becomes its parent.
  void AddChild(TTesseloRenderItem* Item);
  // Inserts Item at Index (clamped to the list's count) and becomes its parent.
  void InsertChild(size_t Index, TTesseloRenderItem* Item);
  // Takes Count items from First out of the list without freeing them (the caller owns them).
  std::vector<TTesseloRenderItem*> TakeChildren(size_t First, size_t Count);
  // The root item after the render tree and the anonymous table boxes exist; another item
  // replaces this one (the caller frees the old one).
  // Registers the item with its element and initialises the children, putting each child's
  // replacement in its place.
  virtual TTesseloRenderItem* Init();
  // Lays the box out with its margin box's top-left corner at (X, Y) in the parent's content
  // coordinates; boxes that establish a block formatting context (or get none) make their own
  // float context. Returns the box's preferred outer width.
  float Render(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
               bool SecondPass);
  // The layout of one box class: sets the content size and lays the children out in its own
  // content coordinates.
  virtual float DoRender(float X, float Y, const TTesseloContainingBlockContext& CB, TTesseloFormattingContext* Fmt,
                         bool SecondPass);
  // Resolves padding, border widths and margins against the containing block's width.
  void CalcOutlines(float Width);
  // A new item of the same class for the same element, without children.
  [[nodiscard]] virtual TTesseloRenderItem* Clone() const { return new TTesseloRenderItem(FElement); }
  virtual void YShift(float Delta) { Pos.Y += Delta; }
  // Splits this inline around its first block-level descendant (see TTesseloSplitResult). The
  // moved children stay listed here too: the caller empties the list without freeing them.
  TTesseloSplitResult SplitInlines();
  // Drops the child list without freeing the children (they were moved elsewhere).
  void ReleaseChildren() { FChildren.clear(); }
  [[nodiscard]] float OutlineLeft() const { return Padding.Left + Margins.Left + Borders.Left; }
  [[nodiscard]] float OutlineRight() const { return Padding.Right + Margins.Right + Borders.Right; }
  [[nodiscard]] float OutlineTop() const { return Padding.Top + Margins.Top + Borders.Top; }
  [[nodiscard]] float OutlineBottom() const { return Padding.Bottom + Margins.Bottom + Borders.Bottom; }
  bool FetchPositioned() { return false; }
  void RenderPositioned(int32_t RenderType);
  void CalcDocumentSize(TTesseloSize& Size, float X, float Y);
  void DrawStackingContext(uint64_t Hdc, const TTesseloPosition* Clip, bool WithPositioned, float X, float Y);
  TTesseloElement* GetElementByPoint(int32_t A, int32_t B, float X, float Y, float ClientX, float ClientY);
  virtual TTesseloElement* GetTextByPoint(float X, float Y);
  virtual TTesseloElement* GetNearestTextByPoint(float X, float Y);
  // The bottom of the border box, from the top of the margin box.
  virtual float GetFirstBaseline();
  virtual float GetLastBaseline() { return GetFirstBaseline(); }
  virtual void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes);
  // The fragments of a box split over lines (inline boxes) or drawn as a row; others keep none.
  virtual void AddInlineBox(const TTesseloPosition&) {}
  virtual void ClearInlineBoxes() {}
  // Moves the content of a box whose height was fixed (table cells) for vertical-align.
  virtual void ApplyVerticalAlign() {}
  virtual float GetDrawVerticalOffset() { return 0; }
  virtual float GetDrawBottomOffset() { return 0; }

  // ---- geometry shared by the layouts
  // The containing-block context this box hands to its children.
  [[nodiscard]] TTesseloContainingBlockContext CalculateContainingBlockContext(
      const TTesseloContainingBlockContext& CB) const;
  // Resolves Length against Base into Out; keywords (auto, none) leave Out unchanged.
  void CalcCbLength(const TTesseloCssLength& Length, float Base, TTesseloTypedPixel& Out) const;
  // Whether the top (bottom) margin collapses with the first (last) in-flow child's.
  [[nodiscard]] bool CollapseTopMargin() const;
  [[nodiscard]] bool CollapseBottomMargin() const;
  [[nodiscard]] bool IsFlexItem() const;
  [[nodiscard]] bool IsGridItem() const;
  // Resolves auto horizontal margins against the containing block's content width; the new
  // left margin when it was set, else 0.
  float CalcAutoMargins(float Width);
  // Shifts a relatively positioned box by its offsets.
  void ApplyRelativeShift(const TTesseloContainingBlockContext& CB);

 private:
  TTesseloElement* FElement;
  TTesseloRenderItem* FParent = nullptr;
  std::vector<TTesseloRenderItem*> FChildren;
  bool FOwnsChildren = true;
};

// A render item class held in a variable: constructed with the element.
using TTesseloRenderItemClass = TTesseloRenderItem* (*)(TTesseloElement* Element);

// The grid container's class, set when the grid layout is initialised; null before.
extern TTesseloRenderItemClass TesseloRenderGridClass;

}  // namespace orv::tesselo
