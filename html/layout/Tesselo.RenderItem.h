// The render item: the layout box made for one element. The tree operations, the layout
// frame, painting in stacking order, hit testing and the placement of positioned boxes are
// here; each box class adds its own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "html/css/Tesselo.Borders.h"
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
  std::unique_ptr<TTesseloRenderItem> Before;
  std::unique_ptr<TTesseloRenderItem> Block;
  std::unique_ptr<TTesseloRenderItem> After;
};

// The positioned boxes below a stacking context as one walk in paint order meets them: where
// each paints and inside which clips (the boxes around it that clip their content).
struct TTesseloPositionedWalk {
  struct TClip {
    int32_t Parent = -1;  // the clip around this one, -1 for none
    TTesseloPosition Box;
    TTesseloBorderRadiuses Radii;
  };
  struct TBox {
    TTesseloRenderItem* Item = nullptr;
    float X = 0, Y = 0;  // its parent's content origin on the canvas
    int32_t Clip = -1;
    int32_t ZIndex = 0;
  };
  std::vector<TClip> Clips;
  std::vector<TBox> Boxes;  // in tree order
  int32_t Clip = -1;        // the clip around what the walk meets now
};

// The positioned boxes below a stacking context that a point may hit, in hit order (the
// reverse of the paint order), with the point in their parent's content coordinates (the
// viewport's for fixed boxes). A box that answers for all its content whatever the z-index
// (a table) is met Whole.
struct TTesseloPositionedHits {
  struct TBox {
    TTesseloRenderItem* Item = nullptr;
    float X = 0, Y = 0;
    int32_t ZIndex = 0;
    bool Whole = false;
  };
  std::vector<TBox> Boxes;
};

// The children of a render item as the item owns them.
using TTesseloOwnedRenderItems = std::vector<std::unique_ptr<TTesseloRenderItem>>;

// A read-only view of an owning list of render items that hands out plain pointers, so
// readers walk the tree without touching ownership. It refers to the list and is valid as
// long as the list is not changed.
class TTesseloRenderItemList {
 public:
  class TIterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TTesseloRenderItem*;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TTesseloRenderItem*;

    TIterator() = default;
    explicit TIterator(TTesseloOwnedRenderItems::const_iterator It) : FIt(It) {}
    TTesseloRenderItem* operator*() const { return FIt->get(); }
    TTesseloRenderItem* operator[](difference_type N) const { return FIt[N].get(); }
    TIterator& operator++() { ++FIt; return *this; }
    TIterator operator++(int) { TIterator t = *this; ++FIt; return t; }
    TIterator& operator--() { --FIt; return *this; }
    TIterator operator--(int) { TIterator t = *this; --FIt; return t; }
    TIterator& operator+=(difference_type N) { FIt += N; return *this; }
    TIterator& operator-=(difference_type N) { FIt -= N; return *this; }
    friend TIterator operator+(TIterator I, difference_type N) { return I += N; }
    friend TIterator operator+(difference_type N, TIterator I) { return I += N; }
    friend TIterator operator-(TIterator I, difference_type N) { return I -= N; }
    friend difference_type operator-(const TIterator& A, const TIterator& B) { return A.FIt - B.FIt; }
    friend bool operator==(const TIterator& A, const TIterator& B) { return A.FIt == B.FIt; }
    friend auto operator<=>(const TIterator& A, const TIterator& B) { return A.FIt <=> B.FIt; }

   private:
    TTesseloOwnedRenderItems::const_iterator FIt;
  };
  using const_iterator = TIterator;
  using const_reverse_iterator = std::reverse_iterator<TIterator>;

  explicit TTesseloRenderItemList(const TTesseloOwnedRenderItems& Items) : FItems(&Items) {}
  [[nodiscard]] TIterator begin() const { return TIterator(FItems->begin()); }
  [[nodiscard]] TIterator end() const { return TIterator(FItems->end()); }
  [[nodiscard]] const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  [[nodiscard]] const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  [[nodiscard]] size_t size() const { return FItems->size(); }
  [[nodiscard]] bool empty() const { return FItems->empty(); }
  TTesseloRenderItem* operator[](size_t I) const { return (*FItems)[I].get(); }
  [[nodiscard]] TTesseloRenderItem* at(size_t I) const { return FItems->at(I).get(); }
  [[nodiscard]] TTesseloRenderItem* front() const { return FItems->front().get(); }
  [[nodiscard]] TTesseloRenderItem* back() const { return FItems->back().get(); }

 private:
  const TTesseloOwnedRenderItems* FItems;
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
  // The children, which this item owns.
  [[nodiscard]] TTesseloRenderItemList GetChildren() const { return TTesseloRenderItemList(Kids()); }

  TTesseloPosition Pos;  // the content box, relative to the parent item's content box
  // The box's edges. A box whose edges are all zero (every word and white-space piece) keeps
  // none: they read as zero until a write makes them.
  [[nodiscard]] const TTesseloMargins& Margins() const { return Edges().Margins; }
  [[nodiscard]] const TTesseloMargins& Padding() const { return Edges().Padding; }
  [[nodiscard]] const TTesseloMargins& Borders() const { return Edges().Borders; }
  TTesseloMargins& EditMargins() { return Rare().Edges.Margins; }
  TTesseloMargins& EditPadding() { return Rare().Edges.Padding; }
  TTesseloMargins& EditBorders() { return Rare().Edges.Borders; }
  // Sets all three; edges that are all zero make nothing on a box that keeps none.
  void SetEdges(const TTesseloMargins& NewMargins, const TTesseloMargins& NewPadding,
                const TTesseloMargins& NewBorders);
  // Collapsed away by inline layout (a white-space run after another): neither painted, hit
  // nor counted in the document size.
  bool Skip = false;
  // Set by FetchPositioned when the element's position is not static.
  bool IsPositioned = false;

  // Null unless the box is an overflow box.
  [[nodiscard]] TTesseloScrollView* GetScrollView() const { return FRare ? FRare->ScrollView.get() : nullptr; }
  // Where this box and what it paints for its own stacking phases lie, in its parent's
  // content coordinates; painting skips boxes whose extent misses the area being repainted.
  // Set after each layout by CalcPaintExtents; without one (false) a box is always painted.
  [[nodiscard]] bool GetPaintExtent(TTesseloPosition& Extent) const;

  // Appends Item and becomes its owner and parent; the item, or null for a null Item.
  TTesseloRenderItem* AddChild(std::unique_ptr<TTesseloRenderItem> Item);
  // Inserts Item at Index (clamped to the list's count) and becomes its owner and parent.
  TTesseloRenderItem* InsertChild(size_t Index, std::unique_ptr<TTesseloRenderItem> Item);
  // Takes Count items from First out of the list (clamped to it) and hands them to the caller.
  TTesseloOwnedRenderItems TakeChildren(size_t First, size_t Count);
  // Puts Item in the place of child Index and hands the old child to the caller.
  std::unique_ptr<TTesseloRenderItem> ReplaceChild(size_t Index, std::unique_ptr<TTesseloRenderItem> Item);
  // Called once on each item after the render tree and the anonymous table boxes exist:
  // registers the item with its element and initialises its children. Returns the item that
  // takes this one's place (it has taken the children over; the caller frees this one), or
  // null when this one keeps its place. TesseloInitRenderItem and InitChild apply the answer.
  [[nodiscard]] virtual std::unique_ptr<TTesseloRenderItem> Init();
  // Initialises child Index and puts its replacement in its place; the item now there.
  TTesseloRenderItem* InitChild(size_t Index);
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
  [[nodiscard]] virtual std::unique_ptr<TTesseloRenderItem> Clone() const {
    return std::make_unique<TTesseloRenderItem>(FElement);
  }
  virtual void YShift(float Delta) { Pos.Y += Delta; }
  // Splits this inline around its first block-level descendant (see TTesseloSplitResult). When
  // it splits, every child moves into the result and this item is left empty; otherwise
  // nothing changes.
  TTesseloSplitResult SplitInlines();
  // Splits this inline around every block-level descendant at once: clones holding what lies
  // between the blocks, alternating with the blocks (clone, block, clone, ..., clone, the
  // clones of nested inlines inside them). Every child moves into the result and this item is
  // left empty; empty when nothing is block-level, and then nothing changes. One pass over
  // the inline's content, however many blocks it holds.
  TTesseloOwnedRenderItems SplitAroundBlocks();
  [[nodiscard]] float OutlineLeft() const {
    const TEdges& e = Edges();
    return e.Padding.Left + e.Margins.Left + e.Borders.Left;
  }
  [[nodiscard]] float OutlineRight() const {
    const TEdges& e = Edges();
    return e.Padding.Right + e.Margins.Right + e.Borders.Right;
  }
  [[nodiscard]] float OutlineTop() const {
    const TEdges& e = Edges();
    return e.Padding.Top + e.Margins.Top + e.Borders.Top;
  }
  [[nodiscard]] float OutlineBottom() const {
    const TEdges& e = Edges();
    return e.Padding.Bottom + e.Margins.Bottom + e.Borders.Bottom;
  }

  // ---- positioned boxes (IsPositioned above)
  // The positioned descendants registered with this item, in tree order (not owned).
  [[nodiscard]] const std::vector<TTesseloRenderItem*>& GetPositioned() const;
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
  // Adds the positioned boxes that DrawChildren would paint in the positioned phase, of any
  // z-index, in the order it would paint them.
  virtual void CollectPositioned(TTesseloPositionedWalk& Walk, float X, float Y);
  // Adds the positioned boxes that GetChildByPoint would try in the positioned phase, of any
  // z-index, in the order it would try them.
  virtual void CollectPositionedHits(TTesseloPositionedHits& Hits, float X, float Y, float ClientX, float ClientY);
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
  // Sets PaintExtent (see there) on this box and its descendants.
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
  struct TEdges {
    TTesseloMargins Margins;
    TTesseloMargins Padding;
    TTesseloMargins Borders;
  };
  [[nodiscard]] const TEdges& Edges() const;

  // Paints the gathered positioned boxes Boxes, each inside its clips.
  void PaintPositioned(uint64_t Hdc, const TTesseloPosition* Clip, const TTesseloPositionedWalk& Walk,
                       std::span<const TTesseloPositionedWalk::TBox* const> Boxes);

  // Where the paint extent is: none, the border box itself (most boxes, every word), or
  // kept in the rare part.
  enum class TExtentKind : uint8_t { None, BorderBox, Kept };
  // What only some boxes have, made on first use: a page holds a render item per word and
  // per white-space piece, and those never need it.
  struct TRare {
    TEdges Edges;
    // Once made it stays (cleared, not freed), so a view of the children taken earlier
    // keeps seeing them.
    TTesseloOwnedRenderItems Children;
    std::unique_ptr<TTesseloScrollView> ScrollView;
    std::vector<TTesseloRenderItem*> Positioned;
    TTesseloPosition PaintExtent;
  };
  TRare& Rare();
  [[nodiscard]] TTesseloPosition BorderBox() const;
  // The children to read (an empty list shared by all while none is made), and to change.
  [[nodiscard]] const TTesseloOwnedRenderItems& Kids() const;
  TTesseloOwnedRenderItems& KidsW() { return Rare().Children; }

  TExtentKind FExtentKind = TExtentKind::None;
  std::unique_ptr<TRare> FRare;
  TTesseloElement* FElement;
  TTesseloRenderItem* FParent = nullptr;
};

// Initialises Item (see Init) and returns the item that stands in its place afterwards.
[[nodiscard]] std::unique_ptr<TTesseloRenderItem> TesseloInitRenderItem(std::unique_ptr<TTesseloRenderItem> Item);

// A render item class held in a variable: constructed with the element.
using TTesseloRenderItemClass = std::unique_ptr<TTesseloRenderItem> (*)(TTesseloElement* Element);

// The grid container's class, fixed when the program starts.
extern const TTesseloRenderItemClass TesseloRenderGridClass;

// Searches Item (X, Y in its parent's content coordinates) for a text run nearer than the
// best so far (Best null: none yet; the distance weighs the vertical distance 10000 times).
void TesseloFindNearestText(TTesseloRenderItem* Item, float X, float Y, TTesseloElement*& Best, float& Distance);

}  // namespace orv::tesselo
