// The render item: the layout box made for one element. The tree operations, the layout
// frame, painting in stacking order, hit testing and the placement of positioned boxes are
// here; each box class adds its own layout.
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
// Paint phases: in-flow blocks, floats, inline content, positioned boxes of one z-index.
enum class TTesseloPaintPhase : uint8_t { ppBlocks = 1, ppFloats = 2, ppInlines = 3, ppPositioned = 4 };
// Which positioned boxes RenderPositioned places: all, all but fixed, fixed only.
enum class TTesseloRenderType : uint8_t { rtAll = 0, rtNoFixed = 1, rtFixedOnly = 2 };
// A predicate that can reject hit-test candidates.
using TTesseloRenderItemFilter = bool (*)(TTesseloRenderItem* Item);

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

  // ---- positioned boxes
  // Set by FetchPositioned when the element's position is not static.
  bool IsPositioned = false;
  // The positioned descendants registered with this item, in tree order (not owned).
  std::vector<TTesseloRenderItem*> Positioned;
  // Rebuilds the registrations below this item; true when a descendant is absolute or fixed.
  bool FetchPositioned();
  // Registers Item with this item, or with the nearest ancestor that is positioned or the root.
  void AddPositioned(TTesseloRenderItem* Item);
  // The offset that takes the Pos of Item (registered here) into this item's containing block.
  [[nodiscard]] TTesseloPointF ElementStaticOffset(const TTesseloRenderItem* Item) const;
  // Places the absolute and fixed boxes registered here, then those registered with them.
  void RenderPositioned(TTesseloRenderType RenderType);

  // ---- painting, hit testing and extents (X, Y: the origin of the parent's content box)
  // Paints the children in stacking order: negative z-index layers, in-flow blocks, floats,
  // inline content, z-index 0 and auto, positive layers (the last only WithPositioned).
  void DrawStackingContext(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, bool WithPositioned);
  // Paints the children of one phase (and z-index, for positioned boxes) and descends.
  virtual void DrawChildren(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloPaintPhase Phase,
                            int32_t ZIndex);
  // The element under the point, searched in the reverse of the paint order; ClientX and
  // ClientY are the same point in the viewport, where fixed boxes are hit. Filter may be null.
  TTesseloElement* GetElementByPoint(TTesseloRenderItemFilter Filter, float X, float Y, float ClientX, float ClientY);
  virtual TTesseloElement* GetChildByPoint(float X, float Y, float ClientX, float ClientY, TTesseloPaintPhase Phase,
                                           int32_t ZIndex, TTesseloRenderItemFilter Filter);
  // Whether the point (parent content coordinates) lies in the border box or, for inline
  // boxes and table rows, in one of the fragments.
  [[nodiscard]] bool IsPointInside(float X, float Y);
  // The text run under the point, or null.
  virtual TTesseloElement* GetTextByPoint(float X, float Y);
  // The text run nearest to the point (the nearest line first), or null.
  virtual TTesseloElement* GetNearestTextByPoint(float X, float Y);
  // Grows Size over this box and its visible descendants; makes the scroll views.
  void CalcDocumentSize(TTesseloSize& Size, float X, float Y);
  // Grows Box over the border boxes this box paints (children only when it does not clip).
  void GetRedrawBox(TTesseloPosition& Box, float X, float Y);
  // Visible: not skipped, displayed and visibility visible.
  [[nodiscard]] bool IsVisible() const;
  // Where this box and what it paints for its own stacking phases lie, in its parent's
  // content coordinates; painting skips boxes whose extent misses the area being repainted.
  // Set after each layout by CalcPaintExtents; without one a box is always painted.
  TTesseloPosition PaintExtent;
  bool HasPaintExtent = false;
  void CalcPaintExtents();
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

// The grid container's class.
extern TTesseloRenderItemClass TesseloRenderGridClass;

// Searches Item (X, Y in its parent's content coordinates) for a text run nearer than the
// best so far (Best null: none yet; the distance weighs the vertical distance 10000 times).
void TesseloFindNearestText(TTesseloRenderItem* Item, float X, float Y, TTesseloElement*& Best, float& Distance);

}  // namespace orv::tesselo
