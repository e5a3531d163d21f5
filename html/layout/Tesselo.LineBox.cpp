/*
 * Builds one line of an inline formatting context. Items are appended left to right, with FWidth
 * as the running pen position, while callers ask CanHold whether the next one fits. Finish then
 * runs its phases in a fixed order: trimming settles FWidth, alignment uses it, a first walk
 * measures the items around a baseline at 0, the height follows from those extents, and a second
 * walk turns the relative positions into content-box ones. Both walks keep a stack of
 * vertical-align contexts that start and continue markers push and end markers pop. At the end the
 * item wrappers are thrown away and just tagged render item pointers stay.
 */
#include "html/layout/Tesselo.LineBox.h"

#include <algorithm>
#include <cmath>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

// Pos describes the box inside the outlines, so both sides are added: a width of 50 with outlines
// of 4 and 6 gives 60.
float TesseloOuterWidth(const TTesseloRenderItem& El) { return El.Pos.Width + El.OutlineLeft() + El.OutlineRight(); }
float TesseloOuterHeight(const TTesseloRenderItem& El) {
  return El.Pos.Height + El.OutlineTop() + El.OutlineBottom();
}

namespace {

const TTesseloElement& ElementOf(const TTesseloLineBoxItem& Item) { return *Item.GetEl()->GetElement(); }
const TTesseloCssProperties& CssOf(const TTesseloLineBoxItem& Item) { return ElementOf(Item).Css(); }

// Vertical extent of a group of items; every group includes the baseline (0).
struct TItemsDimensions {
  float Top = 0;
  float Bottom = 0;
  int32_t Count = 0;
  // The tallest single item, which can be less than Height(): items at -10..0 and 0..6 give a
  // Height() of 16 but a MaxHeight of 10.
  float MaxHeight = 0;

  void AddItem(const TTesseloLineBoxItem& Item) {
    Top = std::min(Top, Item.Top());
    Bottom = std::max(Bottom, Item.Bottom());
    MaxHeight = std::max(MaxHeight, Item.Height());
    ++Count;
  }
  [[nodiscard]] float Height() const { return Bottom - Top; }
};

// A fragment of an inline box being built while the line is walked.
struct TInlineItemBox {
  TTesseloRenderItem* El;
  // Opened with width 0; the width is filled in when the box's end marker is met or, failing that,
  // when the line runs out.
  TTesseloPosition Pos;
};

}  // namespace

// ---- items

// A finished line keeps an item's kind in the low bits of its render item's address.
static_assert(alignof(TTesseloRenderItem) >= 4);

// This is the render item's own position, so writing through it moves the render item at once.
// Markers override it to return a private box instead.
TTesseloPosition* TTesseloLineBoxItem::Pos() { return &FEl->Pos; }

// With X = 100 and a left outline of 5, Pos.X becomes 105 and Left() gives 100 back.
void TTesseloLineBoxItem::PlaceTo(float X, float Y) {
  FEl->Pos.X = X + FEl->OutlineLeft();
  FEl->Pos.Y = Y + FEl->OutlineTop();
}

float TTesseloLineBoxItem::Width() const { return TesseloOuterWidth(*FEl); }
float TTesseloLineBoxItem::Height() const { return TesseloOuterHeight(*FEl); }
float TTesseloLineBoxItem::Top() const { return FEl->Pos.Y - FEl->OutlineTop(); }
float TTesseloLineBoxItem::Left() const { return FEl->Pos.X - FEl->OutlineLeft(); }
void TTesseloLineBoxItem::YShift(float D) { FEl->YShift(D); }

// Both bounds start from 0 after ResetItemsHeight, so the extent takes in the baseline even if all
// items lie on one side of it.
void TTesseloLbiStart::AddItemHeight(float T, float B) {
  FItemsTop = std::min(FItemsTop, T);
  FItemsBottom = std::max(FItemsBottom, B);
}

TTesseloLbiStart::TTesseloLbiStart(TTesseloRenderItem* El, float Width) : TTesseloLineBoxItem(El) {
  // The font's height, not the render item's, gives the marker its vertical extent, so an inline
  // box without content still has one.
  FPos = TTesseloPosition::Create(0, 0, Width, El->GetElement()->Css().FontMetrics.Height);
}

TTesseloLbiStart::TTesseloLbiStart(TTesseloRenderItem* El) : TTesseloLbiStart(El, El->OutlineLeft()) {}

// FPos.X is where the box's content begins, past the left outline. Placed at 10 with an outline of
// 4, FPos.X is 14, Left() is 10 and Right() is 14.
void TTesseloLbiStart::PlaceTo(float X, float Y) { FPos.MoveTo(X + FEl->OutlineLeft(), Y); }
float TTesseloLbiStart::Left() const { return FPos.X - FEl->OutlineLeft(); }

TTesseloLbiEnd::TTesseloLbiEnd(TTesseloRenderItem* El) : TTesseloLbiStart(El, El->OutlineRight()) {}

TTesseloLbiContinue::TTesseloLbiContinue(TTesseloRenderItem* El) : TTesseloLbiStart(El, 0) {}

// ---- the line

TTesseloLineBox::TTesseloLineBox(const TTesseloCssLength& LineHeight, float LineHeightPx,
                                 const TTesseloFontMetrics& FontMetrics, uint8_t TextAlign, bool QuirksCell,
                                 float Top, float Left, float Right)
    : TTesseloLineBox(std::make_shared<const TTesseloLineStyle>(
                          TTesseloLineStyle{LineHeight, LineHeightPx, FontMetrics, TextAlign, QuirksCell}),
                      Top, Left, Right) {}

TTesseloLineBox::TTesseloLineBox(std::shared_ptr<const TTesseloLineStyle> Style, float Top, float Left, float Right)
    : FTop(Top), FLeft(Left), FRight(Right), FFill(std::make_unique<TFilling>()), FPlacedOne() {
  // The style is shared with the other lines and held through FFill, so dropping FFill also drops
  // this line's reference to it.
  FFill->Style = std::move(Style);
}

TTesseloLineBox::~TTesseloLineBox() {
  // The union holds an owned array only when the count is above 1. With a count of 1 the same
  // bytes are a tagged item and must not be deleted.
  if (FPlacedCount > 1) delete[] FPlacedMany;
}

const TTesseloLineBoxItemList& TTesseloLineBox::Items() const {
  // A shared empty list lets callers loop over the result without a null check, before the first
  // item and after the line is finished.
  static const TTesseloLineBoxItemList kNone;
  const TTesseloLineBoxItemList* items = FillItems();
  return items ? *items : kNone;
}

// FPlacedCount tells which union member is live, so it must be tested before either one is read.
std::span<const TTesseloPlacedItem> TTesseloLineBox::Placed() const {
  if (FPlacedCount == 1) return {&FPlacedOne, 1};
  if (FPlacedCount > 1) return {FPlacedMany, FPlacedCount};
  return {};
}

TTesseloLineBoxItemList& TTesseloLineBox::ItemsW() {
  if (!FFill) FFill = std::make_unique<TFilling>();
  if (!FFill->Items) FFill->Items = std::make_unique<TTesseloLineBoxItemList>();
  return *FFill->Items;
}

// Index must be below ItemCount(). Both follow FFinished, so the queries built on them work the
// same way before and after Finish.
TTesseloPlacedItem TTesseloLineBox::ItemAt(size_t Index) const {
  if (FFinished) return Placed()[Index];
  const TTesseloLineBoxItem& item = *(*FFill->Items)[Index];
  return {item.GetEl(), item.GetItemType()};
}

void TTesseloLineBox::KeepPlaced() {
  // Taking FFill into a local empties the member now and frees the style and the item wrappers on
  // return. The render items are not owned by the wrappers and live on.
  const std::unique_ptr<TFilling> fill = std::move(FFill);
  if (!fill || !fill->Items) return;
  const TTesseloLineBoxItemList items = std::move(*fill->Items);
  if (items.size() > UINT32_MAX) return;  // beyond any page the limits let through
  FPlacedCount = uint32_t(items.size());
  // A single item is written straight into the union; more go to a new array that the destructor
  // frees. An empty list writes nothing.
  TTesseloPlacedItem* out = &FPlacedOne;
  if (FPlacedCount > 1) out = FPlacedMany = new TTesseloPlacedItem[FPlacedCount];
  for (size_t i = 0; i < items.size(); ++i) out[i] = {items[i]->GetEl(), items[i]->GetItemType()};
}

// Takes ownership of Item. A dropped item is destroyed here, and the Skip flag on its render item
// is what remains of the decision.
void TTesseloLineBox::AddItem(std::unique_ptr<TTesseloLineBoxItem> Item) {
  TTesseloRenderItem* el = Item->GetEl();
  // The flag may still be set from an earlier drop, for example by RemoveItem, so it is cleared
  // before the choice is made anew.
  el->Skip = false;
  // A newline that breaks the line (pre-line) is white space too, but never collapses away.
  const TTesseloElement& element = *el->GetElement();
  // White space stays only after real content that does not itself end in a space: of "a", space,
  // space, the second space is dropped, and so is a space that comes first.
  const bool add = Item->IsMarker() || !element.IsWhiteSpace() || element.IsBreak() || (!IsEmpty() && !HaveLastSpace());
  if (!add) {
    el->Skip = true;
    return;
  }
  Item->PlaceTo(FLeft + FWidth, FTop);
  FWidth += Item->Width();
  // A provisional height for the time the line is being filled; Finish replaces it.
  FHeight = std::max(FHeight, TesseloOuterHeight(*el));
  ItemsW().push_back(std::move(Item));
}

// The order of the tests matters: markers go on even when there is no room, and the width is
// compared only after the cases that ignore it.
bool TTesseloLineBox::CanHold(TTesseloLineBoxItem& Item, uint8_t WhiteSpace) const {
  const TTesseloElement& el = ElementOf(Item);
  if (!el.IsInline()) return false;
  if (Item.IsMarker()) return true;
  if (el.IsBreak() && el.Css().Clear != 0) return false;
  const TTesseloRenderItem* last = GetLastTextPart();
  // The first real item is accepted whatever its width, so an overlong word gets a line to itself
  // instead of being refused by one line after another.
  if (!last) return true;
  // A plain break ends its line.
  if (last->GetElement()->IsBreak() && last->GetElement()->Css().Clear == 0) return false;
  // These may run past the right edge: breaks, text that must not wrap, and below them the spaces
  // of pre-wrap text.
  if (el.IsBreak() || WhiteSpace == wsNowrap || WhiteSpace == wsPre) return true;
  if (WhiteSpace == wsPreWrap && el.IsSpace()) return true;
  // With FLeft 0, FWidth 90 and FRight 100, an item 10 wide still fits and one 11 wide does not.
  return FLeft + FWidth + Item.Width() <= FRight;
}

// Empty means no content to show: markers, skipped items and breaks do not count, so ItemCount()
// can be above 0 on an empty line.
bool TTesseloLineBox::IsEmpty() const {
  const size_t count = ItemCount();
  if (count == 0) return true;
  if (count == 1) {
    const TTesseloElement& el = *ItemAt(0).GetEl()->GetElement();
    if (el.IsBreak() && el.Css().Clear != 0) return true;
  }
  for (size_t i = 0; i < count; ++i) {
    const TTesseloPlacedItem item = ItemAt(i);
    if (!item.IsMarker() && !item.GetEl()->Skip && !item.GetEl()->GetElement()->IsBreak()) return false;
  }
  return true;
}

// Markers are passed over, so a space before an inline box and another just inside it collapse
// into one. A break counts as a space, which drops white space after it.
bool TTesseloLineBox::HaveLastSpace() const {
  const TTesseloRenderItem* last = GetLastTextPart();
  return last && (last->GetElement()->IsWhiteSpace() || last->GetElement()->IsBreak());
}

bool TTesseloLineBox::IsBreakOnly() const {
  bool result = false;
  for (size_t i = ItemCount(); i-- > 0;) {
    const TTesseloPlacedItem item = ItemAt(i);
    if (item.IsMarker()) continue;
    if (item.GetEl()->GetElement()->IsBreak())
      result = true;
    else if (!item.GetEl()->Skip)
      return false;
  }
  return result;
}

// A text part is any item that is not a marker, so this can also be an atomic box or a break. Null
// when the line holds markers alone.
TTesseloRenderItem* TTesseloLineBox::GetFirstTextPart() const {
  const size_t count = ItemCount();
  for (size_t i = 0; i < count; ++i)
    if (const TTesseloPlacedItem item = ItemAt(i); !item.IsMarker()) return item.GetEl();
  return nullptr;
}

TTesseloRenderItem* TTesseloLineBox::GetLastTextPart() const {
  for (size_t i = ItemCount(); i-- > 0;)
    if (const TTesseloPlacedItem item = ItemAt(i); !item.IsMarker()) return item.GetEl();
  return nullptr;
}

void TTesseloLineBox::YShift(float D) {
  FTop += D;
  if (!FFinished) {
    // Goes through the wrappers, so start and continue markers move their private boxes and not
    // the inline box's render item.
    for (const auto& item : Items()) item->YShift(D);
    return;
  }
  // The markers' own boxes served only to finish the line.
  for (const TTesseloPlacedItem item : Placed())
    if (!item.IsMarker()) item.GetEl()->YShift(D);
}

TTesseloLineBoxItemList TTesseloLineBox::NewWidth(float Left, float Right) {
  TTesseloLineBoxItemList moved;
  const float delta = Left - FLeft;
  if (delta == 0 || FFinished) return moved;
  TTesseloLineBoxItemList& items = ItemsW();
  FLeft = Left;
  FRight = Right;
  FWidth = 0;
  for (size_t i = 1; i < items.size(); ++i) {
    TTesseloLineBoxItem& item = *items[i];
    if (item.GetEl()->Skip) continue;
    if (FRight < FLeft + FWidth + item.Width()) {
      // The first item that does not fit takes everything after it along, even narrower items,
      // which keeps the document order.
      for (size_t j = i; j < items.size(); ++j) moved.push_back(std::move(items[j]));
      // Cuts off the entries whose pointers were just moved out; later walks dereference each
      // entry.
      items.resize(i);
      break;
    }
    item.Pos()->X += delta;
    FWidth += TesseloOuterWidth(*item.GetEl());
  }
  return moved;
}

void TTesseloLineBox::MoveAside(float Left, float Right) {
  const float delta = Left - FLeft;
  // The limits are stored before the early return, so a change of the right edge alone is recorded
  // too. FWidth stays, as the spacing between the items does not change.
  FLeft = Left;
  FRight = Right;
  if (delta == 0 || !FillItems()) return;
  const TTesseloLineBoxItemList& items = *FillItems();
  for (size_t i = 1; i < items.size(); ++i)
    if (!items[i]->GetEl()->Skip) items[i]->Pos()->X += delta;
}

TTesseloLineBoxItemList TTesseloLineBox::TakeItems() {
  if (!FillItems()) return {};
  TTesseloLineBoxItemList items = std::move(*FFill->Items);
  // Dropping the list makes the line count as empty again; ItemsW makes a new one if another item
  // is added.
  FFill->Items.reset();
  return items;
}

void TTesseloLineBox::RemoveItem(size_t Index) {
  TTesseloLineBoxItemList& items = *FFill->Items;
  TTesseloLineBoxItem& item = *items[Index];
  // The width is read first because the item is destroyed by the erase below.
  const float w = item.Width();
  item.GetEl()->Skip = true;
  FWidth -= w;
  // Closes the gap: when a 5 wide space before an end marker goes, the marker moves 5 to the left,
  // so the box ends right after its text.
  for (size_t j = Index + 1; j < items.size(); ++j) items[j]->Pos()->X -= w;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(Index));
}

// Y grows downward. Top and Bottom are the extent measured so far, which matters only for top and
// bottom alignment.
float TTesseloLineBox::GetVaBaseline(const TVaContext& VA, uint8_t VerticalAlign, const TTesseloFontMetrics& Metrics,
                                     float Top, float Bottom) {
  switch (VerticalAlign) {
    case kVaSub: return VA.Baseline + VA.FontMetrics.SubShift;
    case kVaSuper: return VA.Baseline - VA.FontMetrics.SuperShift;
    // Puts the box's upper edge at Top: with Top -12, height 20 and descent 4 the baseline is 4,
    // and the box reaches from -12 to 8.
    case kVaTop: return Metrics.Height + Top - Metrics.Descent;
    case kVaTextTop:
      // Lines up the tops of the two fonts. A parent of height 20 and descent 4 with a child of 10
      // and 2 gives -16 + 8 = -8, so both tops are at -16.
      return VA.Baseline - (VA.FontMetrics.Height - VA.FontMetrics.Descent) + Metrics.Height - Metrics.Descent;
    case kVaMiddle: return VA.Baseline - VA.FontMetrics.XHeight * 0.5f;
    case kVaBottom: return Bottom - Metrics.Descent;
    case kVaTextBottom: return VA.Baseline + VA.FontMetrics.Descent - Metrics.Descent;
    default: return VA.Baseline;
  }
}

// The vertical extent of the line's groups of items (text, inline boxes, top- and
// bottom-aligned boxes) around its baseline, as the first vertical pass measured them.
struct TTesseloLineBox::TLineExtents {
  // Each item is counted in one group only. Top- and bottom-aligned content is kept apart because
  // it is placed against the line's edges, not its baseline.
  TItemsDimensions Text, TopAligned, BottomAligned, Boxes;
  // Set only by an item that is not a marker; a marker can add to Text without setting it.
  bool HasText = false;
  bool LineHeightSet = false;
  float LineHeight = 0;  // the largest line-height of the items, when one was set
};

TTesseloLineBoxItemList TTesseloLineBox::Finish(bool IsLast, const TTesseloContainingBlockContext& CB) {
  if (FFinished) return {};
  // Makes sure the list exists, since the phases below dereference it unchecked even if no item
  // was ever added.
  ItemsW();
  TTesseloLineBoxItemList next = TrimEnd(IsLast);
  if (!FinishBlank(IsLast)) {
    AlignHorizontally();
    TLineExtents extents = PlaceOnBaseline();
    const float baselineFromTop = SetHeightAndBaseline(extents);
    PlaceInContentBox(baselineFromTop, CB, next);
  }
  // Has to come last: it destroys the items and the style that the phases above read.
  KeepPlaced();
  FFinished = true;
  return next;
}

TTesseloLineBoxItemList TTesseloLineBox::TrimEnd(bool IsLast) {
  using enum TTesseloLineBoxItemType;
  TTesseloLineBoxItemList next;
  TTesseloLineBoxItemList& items = *FFill->Items;
  // Trailing white space goes; a box that opens at the very end of a line opens on the next.
  if (IsLast) {
    // There is no next line to hand markers to, so they stay and the search goes on past them.
    // White space just inside a closing inline box is removed this way too.
    for (size_t i = items.size(); i-- > 0;) {
      if (items[i]->IsMarker()) continue;
      if (!ElementOf(*items[i]).IsWhiteSpace()) break;
      RemoveItem(i);
    }
    return next;
  }
  while (!items.empty()) {
    TTesseloLineBoxItem& last = *items.back();
    const TTesseloLineBoxItemType type = last.GetItemType();
    // An end or continue marker stops the trimming, and whatever stands before it stays as it is.
    if (type == lbitEnd || type == lbitContinue) break;
    if (type == lbitStart) {
      // Inserted in front: boxes that open together keep their document order.
      FWidth -= last.Width();
      // From "word", space, start A, start B, first B and then A is moved, giving A, B. The space
      // is then last and is removed.
      next.insert(next.begin(), std::move(items.back()));
      items.pop_back();
      continue;
    }
    const TTesseloElement& el = ElementOf(last);
    if (!el.IsBreak() && !el.IsWhiteSpace()) break;
    RemoveItem(items.size() - 1);
  }
  return next;
}

bool TTesseloLineBox::FinishBlank(bool IsLast) {
  if (!IsEmpty() && !(IsLast && IsBreakOnly())) return false;
  // No extents are measured for such a line; height and baseline come straight from the
  // container's style.
  FHeight = FFill->Style->LineHeightPx;
  FBaseline = FFill->Style->FontMetrics.Descent;
  // Here the first break still on the line decides with its own style: a 12px break in a 20px
  // container gives a height of 12.
  if (FFill->Style->QuirksCell) {
    for (const auto& item : *FFill->Items) {
      const TTesseloElement& el = ElementOf(*item);
      if (!el.IsBreak()) continue;
      FHeight = el.Css().LineHeightPx;
      FBaseline = el.Css().FontMetrics.Descent;
      break;
    }
  }
  return true;
}

void TTesseloLineBox::AlignHorizontally() {
  const float avail = FRight - FLeft;
  float addX = 0;
  float justifySpace = 0;
  const uint8_t textAlign = FFill->Style->TextAlign;
  switch (textAlign) {
    case kTaRight:
    case kTaWebkitRight:
      // A line that is as wide as its room or wider gets no shift, so the offset is never
      // negative.
      if (FWidth < avail) addX = avail - FWidth;
      break;
    case kTaCenter:
    case kTaWebkitCenter:
      if (FWidth < avail) addX = (avail - FWidth) * 0.5f;
      break;
    case kTaJustify:
      if (FWidth < avail) {
        // With 90 used of 100, the spare 10 is below 22.5 and is shared out. With 80 used of 110,
        // the spare 30 is above 20 and the line stays ragged.
        justifySpace = avail - FWidth;
        // Gaps wider than a quarter of the used width look worse than a ragged line.
        if (justifySpace > FWidth * 0.25f) justifySpace = 0;
      }
      break;
    default: break;
  }
  const TTesseloLineBoxItemList& items = *FFill->Items;
  const size_t count = items.size();
  // Every item after the first gets a step, markers included. The test for two items also avoids a
  // division by zero.
  const float step = count >= 2 ? justifySpace / static_cast<float>(count - 1) : 0;
  float offset = 0;
  FMinWidth = 0;
  for (size_t j = 0; j < count; ++j) {
    TTesseloLineBoxItem& item = *items[j];
    FMinWidth += item.GetRenderedMinWidth();
    if (justifySpace != 0 && j > 0) {
      offset += step;
      if (j + 1 == count) offset += 0.99f;
      // Truncating the running sum keeps whole-pixel moves without piling up rounding errors: a
      // step of 2.5 moves the items by 2, 5 and 7.
      item.Pos()->X += std::trunc(offset);
    }
    // The last item is set from the right edge instead of being offset, so rounding leaves no gap
    // there.
    if ((textAlign == kTaRight || justifySpace != 0) && j + 1 == count)
      item.Pos()->X = FRight - item.Pos()->Width;
    else if (addX != 0)
      item.Pos()->X += addX;
  }
}

TTesseloLineBox::TLineExtents TTesseloLineBox::PlaceOnBaseline() {
  using enum TTesseloLineBoxItemType;
  // Every item's y relative to the line's baseline.
  TLineExtents x;
  // A predefined line-height sets no height by itself; the line is then sized by its content
  // unless an item brings a line-height of its own.
  x.LineHeightSet = !FFill->Style->LineHeight.IsPredefined();
  x.LineHeight = x.LineHeightSet ? FFill->Style->LineHeightPx : 0;
  TVaContext va{FFill->Style->LineHeightPx, 0, FFill->Style->FontMetrics, nullptr};
  std::vector<TVaContext> stack;
  for (const auto& itemPtr : *FFill->Items) {
    TTesseloLineBoxItem& item = *itemPtr;
    TTesseloRenderItem& el = *item.GetEl();
    const TTesseloElement& element = *el.GetElement();
    const TTesseloCssProperties& css = element.Css();
    const TTesseloLineBoxItemType type = item.GetItemType();

    if (type == lbitStart || type == lbitContinue) {
      // Saved before any change, so that the matching end marker brings back the parent's context.
      stack.push_back(va);
      if (css.VerticalAlign == kVaTop || css.VerticalAlign == kVaBottom) {
        // The contents are laid out around a baseline of their own, because their final place
        // depends on a line height not known yet. The start marker gathers their extent for
        // PlaceInContentBox.
        va.Baseline = 0;
        // Start and continue markers are both start markers.
        va.StartItem = static_cast<TTesseloLbiStart*>(&item);
        va.StartItem->ResetItemsHeight();
      } else if (va.StartItem) {
        va.Baseline = GetVaBaseline(va, css.VerticalAlign, css.FontMetrics, va.StartItem->Top(),
                                    va.StartItem->Bottom());
      } else {
        va.StartItem = nullptr;
        va.Baseline = GetVaBaseline(va, css.VerticalAlign, css.FontMetrics, x.Text.Top, x.Text.Bottom);
      }
      va.FontMetrics = css.FontMetrics;
      va.LineHeight = css.LineHeightPx;
    }

    float b = va.Baseline;
    float vshift = 0;
    bool topBottom = false;
    bool placed = false;
    if (css.Display != kDisplayInlineText && css.Display != kDisplayInline) {
      // Pos excludes the outlines, so the upper one is added to make the margin box the thing that
      // is aligned.
      vshift = el.OutlineTop();
      const float outerH = TesseloOuterHeight(el);
      switch (css.VerticalAlign) {
        case kVaTop:
        case kVaBottom:
          b = 0;
          topBottom = true;
          break;
        case kVaTextTop:
          item.Pos()->Y = b - va.FontMetrics.Ascent + vshift;
          placed = true;
          break;
        case kVaMiddle:
          // Centres the margin box half an x-height above the baseline: x-height 8 and outer
          // height 30 give a top of -19 and a bottom of 11.
          item.Pos()->Y = b - va.FontMetrics.XHeight * 0.5f - outerH * 0.5f + vshift;
          placed = true;
          break;
        case kVaTextBottom:
          item.Pos()->Y = b + va.FontMetrics.Descent - outerH + vshift;
          placed = true;
          break;
        default: b = GetVaBaseline(va, css.VerticalAlign, css.FontMetrics, x.Text.Top, x.Text.Bottom); break;
      }
    }
    if (!placed) item.Pos()->Y = b - el.GetLastBaseline() + vshift;

    if (topBottom) {
      (css.VerticalAlign == kVaTop ? x.TopAligned : x.BottomAligned).AddItem(item);
    } else if (va.StartItem) {
      // The item counts twice on purpose: in its own box's extent, used to place that box, and in
      // the group's, used for the line's height.
      va.StartItem->AddItemHeight(item.Top(), item.Bottom());
      const uint8_t startVa = CssOf(*va.StartItem).VerticalAlign;
      (startVa == kVaTop ? x.TopAligned : x.BottomAligned).AddItem(item);
    } else if (element.IsInlineBox()) {
      x.Boxes.AddItem(item);
    } else {
      x.Text.AddItem(item);
      if (type == lbitItem) x.HasText = true;
    }

    if (!element.IsInlineBox() && !css.LineHeight.IsPredefined()) {
      // The first line-height found replaces the unset value; after that the largest wins. A
      // container of 20 with an item of 16 stays at 20.
      x.LineHeight = x.LineHeightSet ? std::max(x.LineHeight, css.LineHeightPx) : css.LineHeightPx;
      x.LineHeightSet = true;
    }
    // Restored only after the end marker has been measured, so the marker still counts as part of
    // the box it closes.
    if (type == lbitEnd && !stack.empty()) {
      va = stack.back();
      stack.pop_back();
    }
  }
  return x;
}

float TTesseloLineBox::SetHeightAndBaseline(TLineExtents& X) {
  // bs is the distance from the line's top to its baseline.
  TItemsDimensions& textDim = X.Text;
  const TItemsDimensions& boxDim = X.Boxes;
  const TItemsDimensions& topDim = X.TopAligned;
  const TItemsDimensions& bottomDim = X.BottomAligned;
  const float lhv = X.LineHeight;
  const bool quirksCell = FFill->Style->QuirksCell;
  const TTesseloFontMetrics& metrics = FFill->Style->FontMetrics;
  float bs = 0;
  if (X.LineHeightSet) {
    FHeight = lhv;
    if (textDim.Count > 0 && (X.HasText || !quirksCell)) {
      bs = std::fabs(textDim.Top);
      // Spare line-height is split evenly above and below the text. Text at -12..4 in a
      // line-height of 24 gives half 4, bs 16 and a baseline 8 above the bottom. Taller text makes
      // half negative.
      const float half = (lhv - textDim.Height()) * 0.5f;
      bs += half;
      if (boxDim.Count > 0) {
        // Boxes can only enlarge the line. Continuing with bs 16, a box whose top is at -20 adds 4
        // to both the height and bs.
        const float extra = std::fabs(boxDim.Top) - std::fabs(bs);
        if (extra > 0) {
          FHeight += extra;
          bs += extra;
        }
        const float extra2 = boxDim.Bottom - (half + textDim.Bottom);
        if (extra2 > 0) FHeight += extra2;
      }
      // Whatever the boxes added above or below, the line's baseline stays at Bottom - FBaseline.
      FBaseline = FHeight - bs;
    } else if (boxDim.Count > 0) {
      if (quirksCell) {
        bs = std::fabs(boxDim.Top);
        FBaseline = boxDim.Bottom;
      } else {
        const float half = (lhv - metrics.Height) * 0.5f;
        // The container's font takes part even without text. Line-height 20, ascent 12, descent 4,
        // font height 16 and a box at -30..0 give bs 30, a baseline of 6 and a height of 36, which
        // leaves room under the box.
        bs = std::max(std::fabs(boxDim.Top), half + metrics.Ascent);
        FBaseline = std::max(boxDim.Bottom, half + metrics.Descent);
      }
      FHeight = bs + FBaseline;
    }
    const float m = std::max(topDim.MaxHeight, bottomDim.MaxHeight);
    if (m > FHeight) {
      // The added room goes above the baseline: with height 20, bs 15 and a bottom-aligned box of
      // 50, bs becomes 45 and the baseline stays 5 above the bottom.
      if (bottomDim.Count > 0) bs = bottomDim.Height() + bs - FHeight;
      FHeight = m;
    }
  } else if (!X.HasText && quirksCell && boxDim.Count > 0) {
    FHeight = std::max({bottomDim.Height(), topDim.Height(), boxDim.Height()});
    bs = std::fabs(boxDim.Top);
    FBaseline = boxDim.Bottom;
  } else {
    // Without a line-height, text and boxes are merged into one extent and the line is as high as
    // its tallest group.
    textDim.Top = std::min(textDim.Top, boxDim.Top);
    textDim.Bottom = std::max(textDim.Bottom, boxDim.Bottom);
    FHeight = std::max({bottomDim.Height(), topDim.Height(), textDim.Height()});
    // A taller bottom-aligned group pushes the top up: text at -12..4 and a group of height 30
    // give bs 26, and 26 + 4 fills the 30.
    bs = -std::min(textDim.Top, textDim.Bottom - bottomDim.Height());
    FBaseline = textDim.Bottom;
  }
  return bs;
}

void TTesseloLineBox::PlaceInContentBox(float BaselineFromTop, const TTesseloContainingBlockContext& CB,
                                        TTesseloLineBoxItemList& Next) {
  using enum TTesseloLineBoxItemType;
  // Positions in the content box, and the fragments of the inline boxes.
  const float bs = BaselineFromTop;
  TVaContext va{FFill->Style->LineHeightPx, 0, FFill->Style->FontMetrics, nullptr};
  std::vector<TVaContext> stack;
  std::vector<TInlineItemBox> open;
  const TTesseloLineBoxItemList& items = *FFill->Items;
  for (const auto& itemPtr : items) {
    TTesseloLineBoxItem& item = *itemPtr;
    TTesseloRenderItem& el = *item.GetEl();
    const TTesseloCssProperties& css = el.GetElement()->Css();
    const TTesseloLineBoxItemType type = item.GetItemType();
    if (type == lbitStart || type == lbitContinue) {
      stack.push_back(va);
      va.FontMetrics = css.FontMetrics;
      auto& start = static_cast<TTesseloLbiStart&>(item);  // a continue marker is one too
      if (css.VerticalAlign == kVaTop) {
        // Moves the box's highest content to the line's top: with FTop 100 and contents at -12..4
        // the baseline is 112.
        va.Baseline = FTop - start.GetItemsTop();
        va.StartItem = &start;
      } else if (css.VerticalAlign == kVaBottom) {
        // The same from below: with a line from 100 to 130 and contents reaching down to 4, the
        // baseline is 126.
        va.Baseline = FTop + FHeight - start.GetItemsBottom();
        va.StartItem = &start;
      }
    } else if (type == lbitEnd && !stack.empty()) {
      va = stack.back();
      stack.pop_back();
    }
    TTesseloPosition& pos = *item.Pos();
    if (va.StartItem)
      pos.Y = va.Baseline - el.GetLastBaseline() + el.OutlineTop();
    else if ((css.VerticalAlign != kVaTop && css.VerticalAlign != kVaBottom) || item.IsMarker())
      pos.Y = FTop + pos.Y + bs;
    else if (css.VerticalAlign == kVaTop)
      pos.Y = FTop + el.OutlineTop();
    else
      pos.Y = FTop + FHeight - (item.Bottom() - item.Top()) + el.OutlineTop();
    // An inline box is shifted once, where it opens; its content moves with its Pos and its
    // fragments by the same offset. Text has its parent's style and moves with its parent.
    if ((type == lbitItem && css.Display != kDisplayInlineText) || type == lbitStart) el.ApplyRelativeShift(CB);
    if (type == lbitStart || type == lbitContinue) {
      // Only the opening marker clears the fragments. A continue marker must keep those that
      // earlier lines recorded.
      if (type == lbitStart) el.ClearInlineBoxes();
      open.push_back({&el, TTesseloPosition::Create(item.Left() + el.Pos.X, item.Top() - el.OutlineTop() + el.Pos.Y, 0,
                                                    item.Bottom() - item.Top() + el.OutlineTop() +
                                                        el.OutlineBottom())});
    } else if (type == lbitEnd && !open.empty()) {
      TInlineItemBox& f = open.back();
      // El's offset was added to the left edge too, so it cancels out: left edge 10 + 3, right
      // edge 60 + 3, width 50.
      f.Pos.Width = item.Right() + f.El->Pos.X - f.Pos.X;
      f.El->AddInlineBox(f.Pos);
      open.pop_back();
    }
  }
  // Boxes still open go on at the start of the next line, outermost first.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    // The fragment runs to the right edge of the line's last item. The list cannot be empty here,
    // as an open box had a marker on this line.
    it->Pos.Width = items.back()->Right() + it->El->Pos.X - it->Pos.X;
    it->El->AddInlineBox(it->Pos);
    // Going from the innermost box outward and inserting in front puts the outermost first, and
    // all of them ahead of the boxes TrimEnd moved over, which open inside them.
    Next.insert(Next.begin(), std::make_unique<TTesseloLbiContinue>(it->El));
  }
}

}  // namespace orv::tesselo
