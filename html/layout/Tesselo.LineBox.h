// The line boxes an inline formatting context fills, and their items: thin wrappers that give
// a text run, an atomic inline box, a break and the boundaries of an inline box (where it
// opens, closes, or continues from the previous line) one geometry interface. A line decides
// whether another item still fits, and once finished it has aligned its items, given itself a
// height and a baseline, and recorded one fragment per line for every inline box on it.
//
// Lengths are in the coordinates of the inline formatting context's content box.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloRenderItem;

enum class TTesseloLineBoxItemType : uint8_t { lbitItem, lbitStart, lbitContinue, lbitEnd };

// White-space keyword indexes of the computed style.
enum TTesseloWhiteSpace : uint8_t { wsNormal, wsNowrap, wsPre, wsPreLine, wsPreWrap };

// A text run, an atomic inline box or a break: its box is the render item's margin box.
class TTesseloLineBoxItem {
 public:
  explicit TTesseloLineBoxItem(TTesseloRenderItem* El) : FEl(El) {}
  virtual ~TTesseloLineBoxItem() = default;
  TTesseloLineBoxItem(const TTesseloLineBoxItem&) = delete;
  TTesseloLineBoxItem& operator=(const TTesseloLineBoxItem&) = delete;

  [[nodiscard]] virtual TTesseloLineBoxItemType GetItemType() const { return TTesseloLineBoxItemType::lbitItem; }
  [[nodiscard]] virtual TTesseloPosition* Pos();
  // Puts the margin box's top-left corner at (X, Y).
  virtual void PlaceTo(float X, float Y);
  [[nodiscard]] virtual float Width() const;
  [[nodiscard]] virtual float Height() const;
  [[nodiscard]] virtual float Top() const;
  [[nodiscard]] virtual float Bottom() const { return Top() + Height(); }
  [[nodiscard]] virtual float Left() const;
  [[nodiscard]] virtual float Right() const { return Left() + Width(); }
  virtual void YShift(float D);
  [[nodiscard]] virtual float GetRenderedMinWidth() const { return FRenderedMinWidth; }
  virtual void SetRenderedMinWidth(float W) { FRenderedMinWidth = W; }

  [[nodiscard]] TTesseloRenderItem* GetEl() const { return FEl; }
  [[nodiscard]] bool IsMarker() const { return GetItemType() != TTesseloLineBoxItemType::lbitItem; }

 protected:
  TTesseloRenderItem* FEl;  // not owned

 private:
  float FRenderedMinWidth = 0;
};

// Where an inline box opens: a small box as wide as the box's left outline and as high as its font.
class TTesseloLbiStart : public TTesseloLineBoxItem {
 public:
  explicit TTesseloLbiStart(TTesseloRenderItem* El);

  [[nodiscard]] TTesseloLineBoxItemType GetItemType() const override { return TTesseloLineBoxItemType::lbitStart; }
  [[nodiscard]] TTesseloPosition* Pos() override { return &FPos; }
  void PlaceTo(float X, float Y) override;
  [[nodiscard]] float Width() const override { return FPos.Width; }
  [[nodiscard]] float Height() const override { return FPos.Height; }
  [[nodiscard]] float Top() const override { return FPos.Y; }
  [[nodiscard]] float Bottom() const override { return FPos.Y + FPos.Height; }
  [[nodiscard]] float Left() const override;
  [[nodiscard]] float Right() const override { return FPos.X; }
  void YShift(float D) override { FPos.Y += D; }
  [[nodiscard]] float GetRenderedMinWidth() const override { return Width(); }
  // The vertical extent of the items inside a top- or bottom-aligned inline box.
  void ResetItemsHeight() { FItemsTop = FItemsBottom = 0; }
  void AddItemHeight(float T, float B);
  [[nodiscard]] float GetItemsTop() const { return FItemsTop; }
  [[nodiscard]] float GetItemsBottom() const { return FItemsBottom; }

 protected:
  TTesseloLbiStart(TTesseloRenderItem* El, float Width);
  TTesseloPosition FPos;

 private:
  float FItemsTop = 0;
  float FItemsBottom = 0;
};

// Where an inline box closes: as wide as its right outline. It stays where it was placed when
// the line moves down (only the boxes it closes are moved, through their fragments).
class TTesseloLbiEnd : public TTesseloLbiStart {
 public:
  explicit TTesseloLbiEnd(TTesseloRenderItem* El);

  [[nodiscard]] TTesseloLineBoxItemType GetItemType() const override { return TTesseloLineBoxItemType::lbitEnd; }
  void PlaceTo(float X, float Y) override { FPos.MoveTo(X, Y); }
  [[nodiscard]] float Left() const override { return FPos.X; }
  [[nodiscard]] float Right() const override { return FPos.X + FPos.Width; }
  void YShift(float) override {}
};

// An inline box that was open at the end of the previous line goes on here; it takes no room.
class TTesseloLbiContinue : public TTesseloLbiStart {
 public:
  explicit TTesseloLbiContinue(TTesseloRenderItem* El);

  [[nodiscard]] TTesseloLineBoxItemType GetItemType() const override {
    return TTesseloLineBoxItemType::lbitContinue;
  }
  void PlaceTo(float X, float Y) override { FPos.MoveTo(X, Y); }
  [[nodiscard]] float Width() const override { return 0; }
  [[nodiscard]] float Left() const override { return FPos.X; }
  [[nodiscard]] float Right() const override { return FPos.X; }
};

using TTesseloLineBoxItemList = std::vector<std::unique_ptr<TTesseloLineBoxItem>>;

// An item of a finished line: its render item and its kind in one word. Once a line is
// finished its items only move with it (vertical-align in a table cell), so it keeps no more
// than this of them: a page holds a line item for every word.
class TTesseloPlacedItem {
 public:
  TTesseloPlacedItem() = default;
  TTesseloPlacedItem(TTesseloRenderItem* El, TTesseloLineBoxItemType Type)
      : FBits(reinterpret_cast<uintptr_t>(El) | static_cast<uintptr_t>(Type)) {}

  [[nodiscard]] TTesseloRenderItem* GetEl() const { return reinterpret_cast<TTesseloRenderItem*>(FBits & ~kTypeMask); }
  [[nodiscard]] TTesseloLineBoxItemType GetItemType() const {
    return static_cast<TTesseloLineBoxItemType>(FBits & kTypeMask);
  }
  [[nodiscard]] bool IsMarker() const { return GetItemType() != TTesseloLineBoxItemType::lbitItem; }

 private:
  // Render items are allocated with at least pointer alignment, so the kind fits in the low bits.
  static constexpr uintptr_t kTypeMask = 3;
  uintptr_t FBits = 0;
};

// What a line takes from its container while it is filled and finished: the same for every
// line of the container, so the lines share one.
struct TTesseloLineStyle {
  TTesseloCssLength LineHeight;
  float LineHeightPx = 0;
  TTesseloFontMetrics FontMetrics;
  uint8_t TextAlign = 0;
  bool QuirksCell = false;
};

// A candidate line position while the inline layout looks for room.
struct TTesseloLineContext {
  float CalculatedTop = 0;
  float Top = 0;
  float Left = 0;
  float Right = 0;

  void Init() { *this = TTesseloLineContext{}; }
  void FixTop() { CalculatedTop = Top; }
};

// Vertical-align keyword indexes.
enum : uint8_t { kVaBaseline, kVaSub, kVaSuper, kVaTop, kVaTextTop, kVaMiddle, kVaBottom, kVaTextBottom };
// Text-align keyword indexes.
enum : uint8_t {
  kTaLeft, kTaRight, kTaCenter, kTaJustify, kTaWebkitCenter, kTaWebkitLeft, kTaWebkitRight
};

// The vertical-align context of the inline box being walked while a line is finished.
struct TVaContext {
  float LineHeight = 0;
  float Baseline = 0;  // relative to the line's baseline in the first pass, absolute in the second
  TTesseloFontMetrics FontMetrics;
  TTesseloLbiStart* StartItem = nullptr;  // start of the nearest enclosing top/bottom-aligned box
};

class TTesseloLineBox {
 public:
  // LineHeight is the container's line-height length, LineHeightPx its computed pixels.
  TTesseloLineBox(const TTesseloCssLength& LineHeight, float LineHeightPx, const TTesseloFontMetrics& FontMetrics,
                  uint8_t TextAlign, bool QuirksCell, float Top, float Left, float Right);
  // A line of a container whose lines share Style (held until the line is finished).
  TTesseloLineBox(std::shared_ptr<const TTesseloLineStyle> Style, float Top, float Left, float Right);
  ~TTesseloLineBox();
  TTesseloLineBox(const TTesseloLineBox&) = delete;
  TTesseloLineBox& operator=(const TTesseloLineBox&) = delete;

  [[nodiscard]] float Top() const { return FTop; }
  [[nodiscard]] float Bottom() const { return FTop + FHeight; }
  [[nodiscard]] float Left() const { return FLeft; }
  [[nodiscard]] float Right() const { return FRight; }
  [[nodiscard]] float Height() const { return FHeight; }
  [[nodiscard]] float UsedWidth() const { return FWidth; }
  [[nodiscard]] float MinWidth() const { return FMinWidth; }
  // Distance from the line's baseline down to its bottom.
  [[nodiscard]] float Baseline() const { return FBaseline; }
  // A line carries no margins of its own.
  [[nodiscard]] float TopMargin() const { return 0; }
  [[nodiscard]] float BottomMargin() const { return 0; }
  // The items of a line being filled (none once it is finished).
  [[nodiscard]] const TTesseloLineBoxItemList& Items() const;
  // The items of a finished line, in order (none before).
  [[nodiscard]] std::span<const TTesseloPlacedItem> Placed() const;
  [[nodiscard]] bool IsFinished() const { return FFinished; }

  // Places Item at the end of the line, or drops it (a collapsible space at the start of the
  // line or after another space): its render item is then marked Skip.
  void AddItem(std::unique_ptr<TTesseloLineBoxItem> Item);
  // Whether Item may go on this line under the container's white-space mode.
  [[nodiscard]] bool CanHold(TTesseloLineBoxItem& Item, uint8_t WhiteSpace) const;
  [[nodiscard]] bool IsEmpty() const;
  [[nodiscard]] bool HaveLastSpace() const;
  [[nodiscard]] bool IsBreakOnly() const;
  [[nodiscard]] TTesseloRenderItem* GetFirstTextPart() const;
  [[nodiscard]] TTesseloRenderItem* GetLastTextPart() const;
  // Moves the line and its items down by D.
  void YShift(float D);
  // Re-limits the line after a float appeared; the items that no longer fit, in order.
  TTesseloLineBoxItemList NewWidth(float Left, float Right);
  // Re-limits the line and moves every item aside with its left edge, keeping them all.
  void MoveAside(float Left, float Right);
  [[nodiscard]] size_t ItemCount() const { return FFinished ? FPlacedCount : FillItems() ? FillItems()->size() : 0; }
  // Hands every item to the caller (the line is about to be laid out again; not once finished).
  TTesseloLineBoxItemList TakeItems();
  // Closes the line: drops trailing white space, aligns the items, gives the line its height
  // and baseline and records the fragments of its inline boxes. Returns the items the next
  // line starts with (boxes still open, boxes that opened at the very end of this one).
  // A line is finished once: a second call changes nothing and hands back nothing.
  TTesseloLineBoxItemList Finish(bool IsLast, const TTesseloContainingBlockContext& CB);

  // The baseline of an inline box with the given vertical-align and metrics inside VA.
  static float GetVaBaseline(const TVaContext& VA, uint8_t VerticalAlign, const TTesseloFontMetrics& Metrics,
                             float Top, float Bottom);

 private:
  struct TLineExtents;

  void RemoveItem(size_t Index);
  // The render item and kind of item Index, whether the line is being filled or finished.
  [[nodiscard]] TTesseloPlacedItem ItemAt(size_t Index) const;
  // The list being filled, made on first use.
  TTesseloLineBoxItemList& ItemsW();
  // Keeps of the items only their render items and kinds, and lets the style go.
  void KeepPlaced();
  // The phases of Finish, in order. Drops the white space at the end of the line; returns the
  // boxes that open at its very end (they open on the next line).
  TTesseloLineBoxItemList TrimEnd(bool IsLast);
  // An empty line, or the last line holding only a break, gets the container's line height;
  // whether the line was such a line (and is now finished).
  bool FinishBlank(bool IsLast);
  // text-align and justification move the items along the line; the line's minimum width.
  void AlignHorizontally();
  // Every item's y relative to the line's baseline, by its vertical-align; the extents of the
  // groups of items around the baseline.
  TLineExtents PlaceOnBaseline();
  // The line's height and baseline from those extents; the distance from its top to its
  // baseline.
  float SetHeightAndBaseline(TLineExtents& Extents);
  // The items' positions in the content box and the fragments of the inline boxes; the boxes
  // still open at the end go on at the start of Next.
  void PlaceInContentBox(float BaselineFromTop, const TTesseloContainingBlockContext& CB,
                         TTesseloLineBoxItemList& Next);

  float FTop;
  float FLeft;
  float FRight;
  float FHeight = 0;
  float FWidth = 0;
  float FBaseline = 0;
  float FMinWidth = 0;
  uint32_t FPlacedCount = 0;
  // What only a line being filled needs, let go of once it is finished: a page keeps a line
  // box per line of a <pre>.
  struct TFilling {
    std::shared_ptr<const TTesseloLineStyle> Style;
    // Null before the first item.
    std::unique_ptr<TTesseloLineBoxItemList> Items;
  };
  [[nodiscard]] TTesseloLineBoxItemList* FillItems() const { return FFill ? FFill->Items.get() : nullptr; }
  std::unique_ptr<TFilling> FFill;
  // The items of the finished line: one kept in place (a line of a <pre> holds one word),
  // more in an array.
  union {
    TTesseloPlacedItem FPlacedOne;
    TTesseloPlacedItem* FPlacedMany;
  };
  bool FFinished = false;
};

// The margin box of a render item.
[[nodiscard]] float TesseloOuterWidth(const TTesseloRenderItem& El);
[[nodiscard]] float TesseloOuterHeight(const TTesseloRenderItem& El);

}  // namespace orv::tesselo
