/*
 * Breaks inline content into line boxes. RenderContent walks the inline children; each visit
 * becomes a line item that PlaceInline measures and adds to the last entry of FLineBoxes, the
 * current line. When that line cannot take the item, NewBox finishes it and opens the next one
 * below, beside or under the floats. FixLineWidth goes back into PlaceInline when a float changes
 * the room of the current line. Vertical alignment and the baselines read the lines left by the
 * last layout.
 */
#include "html/layout/Tesselo.RenderInlineContext.h"

#include <algorithm>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.FormattingContext.h"
#include "html/layout/Tesselo.Iterators.h"

namespace orv::tesselo {

namespace {

// The two values belong to different style fields, the type and the position of the list marker,
// so both can be 0.
enum : uint8_t { kListStyleNone = 0, kListStyleInside = 0 };
enum : uint8_t { kIterLeaf = 0, kIterStart = 1, kIterEnd = 2 };

}  // namespace

std::unique_ptr<TTesseloRenderItem> TesseloMakeRenderInlineContext(TTesseloElement* Element) {
  return std::make_unique<TTesseloRenderInlineContext>(Element);
}

// Resets the state of the last layout, fills the lines and returns the widest minimum width met.
// The containing block and formatting context are kept in members during the walk, because the
// iteration callback receives only the item and its kind.
float TTesseloRenderInlineContext::RenderContent(float, float, bool, const TTesseloContainingBlockContext& ChildCB,
                                                 TTesseloFormattingContext* Fmt) {
  FLineBoxes.clear();
  FMaxLineWidth = 0;
  FReflowBudget = kLayoutMaxReflowItems;
  const TTesseloElement* el = GetElement();
  const TTesseloCssProperties& css = el->Css();
  FQuirksCell = false;
  if ((css.Display == kDisplayTableCell || (el->Parent() && el->Parent()->Css().Display == kDisplayTableCell)) &&
      el->GetDocument())
    FQuirksCell = el->GetDocument()->DocumentMode != 0;
  FCollapseSpaces = css.WhiteSpace == wsNormal || css.WhiteSpace == wsNowrap || css.WhiteSpace == wsPreLine;
  FPrevWasSpace = false;
  FLayoutCB = ChildCB;
  FLayoutFmt = Fmt;
  // Cleared so that the first line of this layout builds the shared style anew from the current
  // computed style; the lines hold their own references to it.
  FLineStyle.reset();
  TesseloIterateElements(this, true, TesseloGoInsideInline, TesseloSelectInline,
                         [this](TTesseloRenderItem* Item, uint8_t Kind) { InlineIterCallback(Item, Kind); });
  (void)FinishLastBox(true, ChildCB);
  FLineStyle.reset();
  if (!FLineBoxes.empty()) {
    if (CollapseTopMargin()) {
      // The larger margin becomes the container's own. If the first line has 20 and the container
      // 8, the margin becomes 20 and the floats are told of the difference of 12.
      const float m = std::max(FLineBoxes.front()->TopMargin(), Margins().Top);
      if (m != Margins().Top) {
        const float old = Margins().Top;
        EditMargins().Top = m;
        Fmt->UpdateFloats(m - old, this);
      }
    }
    const TTesseloLineBox& last = *FLineBoxes.back();
    if (CollapseBottomMargin()) {
      // The last line's bottom margin moves out of the height into the container's margin: a line
      // ending at 100 with a margin of 16 gives a height of 84 and a margin of at least 16.
      EditMargins().Bottom = std::max(last.BottomMargin(), Margins().Bottom);
      Pos.Height = last.Bottom() - last.BottomMargin();
    } else {
      Pos.Height = last.Bottom();
    }
  }
  FLayoutFmt = nullptr;
  return FMaxLineWidth;
}

// Turns one step of the walk into a line item: a start and an end item around the content of an
// inline element, and a plain item for a leaf. Start and end leave FPrevWasSpace alone, so spaces
// collapse across the edges of inline elements too.
void TTesseloRenderInlineContext::InlineIterCallback(TTesseloRenderItem* Item, uint8_t Kind) {
  std::unique_ptr<TTesseloLineBoxItem> item;
  switch (Kind) {
    case kIterStart:
      // An inline box has no box of its own: its Pos is the origin of its content, moved only
      // by its relative offset, which the finishing of its first line applies again.
      Item->Pos.Clear();
      Item->ClearInlineBoxes();
      item = std::make_unique<TTesseloLbiStart>(Item);
      break;
    case kIterEnd: item = std::make_unique<TTesseloLbiEnd>(Item); break;
    case kIterLeaf: {
      const TTesseloElement* el = Item->GetElement();
      if (FCollapseSpaces) {
        // A newline kept by pre-line is a break, not a space to collapse with the one before.
        if (el->IsWhiteSpace() && !el->IsBreak()) {
          // Of a word, two spaces and a word, the second space is marked as skipped and gets no
          // line item.
          if (FPrevWasSpace) {
            Item->Skip = true;
            return;
          }
          FPrevWasSpace = true;
        } else {
          // Spaces right after a break are dropped too.
          FPrevWasSpace = el->IsBreak();
        }
      }
      item = std::make_unique<TTesseloLineBoxItem>(Item);
      break;
    }
    default: return;
  }
  PlaceInline(std::move(item), FLayoutCB, FLayoutFmt);
}

// Takes ownership of Item and puts it in a line. An item that is not displayed, or that floats, is
// dropped here and never enters a line; the float's box is placed on its own. The size must be
// known before CanHold is asked whether the line has room.
void TTesseloRenderInlineContext::PlaceInline(std::unique_ptr<TTesseloLineBoxItem> Item,
                                              const TTesseloContainingBlockContext& ChildCB,
                                              TTesseloFormattingContext* Fmt) {
  TTesseloRenderItem* el = Item->GetEl();
  const TTesseloElement* element = el->GetElement();
  const TTesseloCssProperties& css = element->Css();
  if (css.Display == kDisplayNone) return;
  if (css.Float != 0) {
    // A float goes beside the current line, so the search for its place starts at that line's top.
    const float top = FLineBoxes.empty() ? 0 : FLineBoxes.back()->Top();
    FMaxLineWidth = std::max(FMaxLineWidth, PlaceFloat(el, ChildCB, Fmt, top));
    return;
  }
  const float r = ChildCB.RenderWidth.Value;
  TTesseloLineContext lineCtx;
  lineCtx.Init();
  lineCtx.Top = FLineBoxes.empty() ? 0 : FLineBoxes.back()->Top();
  lineCtx.Right = r;
  lineCtx.FixTop();
  Fmt->GetLineLeftRight(lineCtx.Top, r, lineCtx.Left, lineCtx.Right);
  if (!Item->IsMarker()) {
    if (element->IsInlineBox()) {
      // Shrinks an inline box of auto width to its content: if a first layout at 400 reports a
      // minimum width of 120 and the box came out wider, it is laid out again at 120.
      const float minW = el->Render(lineCtx.Left, lineCtx.Top, ChildCB.NewWidth(lineCtx.Right, 0), Fmt, false);
      if (minW < TesseloOuterWidth(*el) && css.Width.IsPredefined())
        el->Render(lineCtx.Left, lineCtx.Top, ChildCB.NewWidth(minW, 0), Fmt, false);
      Item->SetRenderedMinWidth(minW);
    } else if (css.Display == kDisplayInlineText) {
      TTesseloSize size;
      el->GetElement()->GetContentSize(size, lineCtx.Right);
      el->Pos.Width = size.Width;
      el->Pos.Height = size.Height;
      Item->SetRenderedMinWidth(size.Width);
    }
  }
  // A finished line takes nothing more: items re-placed after a float narrowed the current line
  // must not slip back onto the line above it.
  if (FLineBoxes.empty() || FLineBoxes.back()->IsFinished() ||
      !FLineBoxes.back()->CanHold(*Item, GetElement()->Css().WhiteSpace))
    (void)NewBox(*Item, lineCtx, ChildCB, Fmt);
  if (!element->IsInline()) {
    // Collapses the margin of a block-level item with the one above by pulling its line up by the
    // smaller of the two: margins of 20 and 12 move it by 12 and leave a gap of 20. On the first
    // line the whole top margin goes, if the container collapses it, and RenderContent takes it
    // into its own margin. A negative margin is not collapsed.
    float m = el->Margins().Top;
    bool use = true;
    if (FLineBoxes.size() > 1)
      m = std::min(FLineBoxes[FLineBoxes.size() - 2]->BottomMargin(), m);
    else
      use = CollapseTopMargin();
    if (use && m >= 0) FLineBoxes.back()->YShift(-m);
  }
  FLineBoxes.back()->AddItem(std::move(Item));
}

// With a font size of 16, a marker inside the box and an indent of 10% in a containing block 300
// wide, the first line starts 16 + 30 = 46 further in.
float TTesseloRenderInlineContext::FirstLineOffset(const TTesseloContainingBlockContext& ChildCB) const {
  const TTesseloCssProperties& css = GetElement()->Css();
  float offset = 0;
  if (css.ListStyleType != kListStyleNone && css.ListStylePosition == kListStyleInside)
    offset += css.FontMetrics.FontSize;
  if (css.TextIndent.Val() != 0) offset += css.TextIndent.CalcPercent(ChildCB.Width.Value);
  return offset;
}

float TTesseloRenderInlineContext::NewBox(const TTesseloLineBoxItem& Item, TTesseloLineContext& LineCtx,
                                          const TTesseloContainingBlockContext& ChildCB,
                                          TTesseloFormattingContext* Fmt) {
  // The last line is finished first because its bottom gives the new line's top, and because
  // finishing can hand back items that belong on the new line.
  TTesseloLineBoxItemList pending = FinishLastBox(false, ChildCB);
  const TTesseloRenderItem* el = Item.GetEl();
  const TTesseloCssProperties& css = el->GetElement()->Css();
  const float r = ChildCB.RenderWidth.Value;
  float t = FLineBoxes.empty() ? 0 : FLineBoxes.back()->Bottom();
  t = Fmt->GetClearedTop(static_cast<TTesseloElementClear>(css.Clear), static_cast<TTesseloElementFloat>(css.Float),
                         t);
  const auto moveTo = [&](float Top) {
    LineCtx.Top = Top;
    LineCtx.Left = 0;
    LineCtx.Right = r;
    LineCtx.FixTop();
    Fmt->GetLineLeftRight(Top, r, LineCtx.Left, LineCtx.Right);
  };
  moveTo(t);
  const float outerW = TesseloOuterWidth(*el);
  // An inline item or a box with its own formatting context cannot flow around floats, so it moves
  // down to where its outer width fits. Other blocks stay at this top.
  if ((el->GetElement()->IsInline() || el->GetElement()->IsBlockFormattingContext()) &&
      LineCtx.Right - LineCtx.Left < outerW)
    moveTo(Fmt->FindNextLineTop(LineCtx.Top, outerW, r));
  const float first = FLineBoxes.empty() ? FirstLineOffset(ChildCB) : 0;
  // Built once per layout and shared by the lines, so that they don't each copy the font metrics.
  if (!FLineStyle) {
    const TTesseloCssProperties& own = GetElement()->Css();
    FLineStyle = std::make_shared<const TTesseloLineStyle>(
        TTesseloLineStyle{own.LineHeight, own.LineHeightPx, own.FontMetrics, own.TextAlign, FQuirksCell});
  }
  FLineBoxes.push_back(
      std::make_unique<TTesseloLineBox>(FLineStyle, LineCtx.Top, LineCtx.Left + first, LineCtx.Right));
  // The items handed back go in ahead of the new one, which PlaceInline adds after this call; that
  // keeps the content in order.
  for (auto& p : pending) FLineBoxes.back()->AddItem(std::move(p));
  return LineCtx.Top;
}

// Closes the current line and returns the items that must move to the next. At the end of the
// content an empty line is removed, so it adds no height, unless it holds just a break, which does
// make a line.
TTesseloLineBoxItemList TTesseloRenderInlineContext::FinishLastBox(bool IsLast,
                                                                   const TTesseloContainingBlockContext& ChildCB) {
  if (FLineBoxes.empty()) return {};
  TTesseloLineBox& last = *FLineBoxes.back();
  TTesseloLineBoxItemList result = last.Finish(IsLast, ChildCB);
  if (IsLast && last.IsEmpty() && !last.IsBreakOnly())
    FLineBoxes.pop_back();
  else
    FMaxLineWidth = std::max(FMaxLineWidth, last.MinWidth());
  return result;
}

// Adapts the current line to a float on the given side. Normally its items are taken out and
// placed again. If its first text part clears that side, or the budget is used up, the line is
// kept and only its edges change. A finished line is not touched.
void TTesseloRenderInlineContext::FixLineWidth(TTesseloElementFloat Side, const TTesseloContainingBlockContext& ChildCB,
                                               TTesseloFormattingContext* Fmt) {
  if (FLineBoxes.empty() || FLineBoxes.back()->IsFinished()) return;
  const TTesseloRenderItem* first = FLineBoxes.back()->GetFirstTextPart();
  bool narrow = false;
  if (first) {
    const auto clear = static_cast<TTesseloElementClear>(first->GetElement()->Css().Clear);
    narrow = clear == TTesseloElementClear::ecBoth ||
             (clear == TTesseloElementClear::ecLeft && Side == TTesseloElementFloat::efLeft) ||
             (clear == TTesseloElementClear::ecRight && Side == TTesseloElementFloat::efRight);
  }
  // Laying the line out again costs its length for every float placed in it, the square of
  // the line in all; past the budget the line keeps what it holds and is only narrowed.
  const bool reflow = !narrow && FReflowBudget >= int64_t(FLineBoxes.back()->ItemCount());
  if (reflow) {
    // The count is read before TakeItems empties the line. A line of 10 items met by 3 floats uses
    // 30 of the budget.
    FReflowBudget -= int64_t(FLineBoxes.back()->ItemCount());
    TTesseloLineBoxItemList items = FLineBoxes.back()->TakeItems();
    // The emptied line goes before its items are placed again, so that the new line starts from
    // the bottom of the line above.
    FLineBoxes.pop_back();
    for (auto& item : items) PlaceInline(std::move(item), ChildCB, Fmt);
    return;
  }
  const float r = ChildCB.RenderWidth.Value;
  float l = 0;
  float rr = 0;
  Fmt->GetLineLeftRight(FLineBoxes.back()->Top(), r, l, rr);
  // The first line keeps its indent and marker space when its left edge moves.
  if (FLineBoxes.size() == 1) l += FirstLineOffset(ChildCB);
  const uint8_t whiteSpace = GetElement()->Css().WhiteSpace;
  if (!narrow && (whiteSpace == wsNowrap || whiteSpace == wsPre)) {
    // A line that cannot wrap would take back every item it gives up.
    FLineBoxes.back()->MoveAside(l, rr);
    return;
  }
  // Items that no longer fit the new width come back and are placed again, on a following line if
  // need be.
  TTesseloLineBoxItemList moved = FLineBoxes.back()->NewWidth(l, rr);
  for (auto& item : moved) PlaceInline(std::move(item), ChildCB, Fmt);
}

// Moves the lines down inside a box that is higher than they are, so Pos.Height must have its
// final value. The shift starts from where the lines stand: a second call for middle alignment
// without a new layout would move them again.
void TTesseloRenderInlineContext::ApplyVerticalAlign() {
  if (FLineBoxes.empty()) return;
  const float h = FLineBoxes.back()->Bottom();
  if (h >= Pos.Height) return;
  const uint8_t va = GetElement()->Css().VerticalAlign;
  // In a height of 100 with lines ending at 60, middle shifts by 20 and bottom by 40; other values
  // leave the lines at the top.
  const float d = va == kVaMiddle ? (Pos.Height - h) * 0.5f : va == kVaBottom ? Pos.Height - h : 0;
  if (d == 0) return;
  for (const auto& line : FLineBoxes) line->YShift(d);
  // The fragments of the inline boxes move with their lines (walked without recursion: inline
  // boxes nest as deep as the parser allows).
  std::vector<TTesseloRenderItem*> pending(GetChildren().rbegin(), GetChildren().rend());
  while (!pending.empty()) {
    TTesseloRenderItem* item = pending.back();
    pending.pop_back();
    if (item->GetElement()->Css().Display != kDisplayInline) continue;
    item->YShift(d);
    // Children are pushed in reverse, so the stack gives them back in document order.
    pending.insert(pending.end(), item->GetChildren().rbegin(), item->GetChildren().rend());
  }
}

float TTesseloRenderInlineContext::GetFirstBaseline() {
  if (FLineBoxes.empty()) return TTesseloRenderBlock::GetFirstBaseline();
  const TTesseloLineBox& line = *FLineBoxes.front();
  // A line's baseline is counted up from its bottom: a line ending at 20 with a baseline of 5
  // gives 15, plus the top outline to measure from the outer edge.
  return line.Bottom() - line.Baseline() + OutlineTop();
}

float TTesseloRenderInlineContext::GetLastBaseline() {
  // Without lines the bottom outer edge serves as the last baseline.
  if (FLineBoxes.empty()) return TesseloOuterHeight(*this);
  const TTesseloLineBox& line = *FLineBoxes.back();
  return line.Bottom() - line.Baseline() + OutlineTop();
}

}  // namespace orv::tesselo
