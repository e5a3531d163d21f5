/*
 * Turns the box of a block container into the item of its formatting context, sizes that item
 * around its content and places its floated children. Init comes before layout: it hands the
 * children over to a new item and returns that one, leaving the old item empty. Layout enters
 * through DoRender, which has the virtual RenderContent lay out the content and report a width,
 * then corrects width and height by the CSS sizes. RenderContent calls PlaceFloat for its floats,
 * and all of them share the float list kept in Fmt.
 */
#include "html/layout/Tesselo.RenderBlock.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Element.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.FormattingContext.h"
#include "html/layout/Tesselo.RenderBlockContext.h"
#include "html/layout/Tesselo.RenderInlineContext.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kBoxSizingBorderBox = 1 };

bool IsSet(const TTesseloTypedPixel& P) { return P.Type != TTesseloCbcValueType::cbcvNone; }

// A snapshot of El's outer box, margins included. It does not follow El, so it has to be built
// again after El->Pos changes, as PlaceFloat does.
TTesseloFloatedBox FloatBoxOf(TTesseloRenderItem* El, int32_t Context, float MinWidth) {
  const TTesseloCssProperties& css = El->GetElement()->Css();
  TTesseloFloatedBox box;
  box.Pos = TTesseloPosition::Create(El->Pos.X - El->OutlineLeft(), El->Pos.Y - El->OutlineTop(),
                                     El->Pos.Width + El->OutlineLeft() + El->OutlineRight(),
                                     El->Pos.Height + El->OutlineTop() + El->OutlineBottom());
  box.FloatSide = static_cast<TTesseloElementFloat>(css.Float);
  box.ClearSide = static_cast<TTesseloElementClear>(css.Clear);
  box.El = El;
  box.Context = Context;
  box.MinWidth = MinWidth;
  return box;
}

// Keyword ordinal above which list-style-type numbers its items (none, circle, disc, square).
constexpr uint8_t kLastUnnumberedListStyle = 3;

// The whole text has to be a number: "5" gives 5, while "5a", an empty text and a value too large
// for int (std::stoi throws) give Default.
int32_t StrToIntDef(const std::string& Text, int32_t Default) {
  try {
    size_t used = 0;
    const int v = std::stoi(Text, &used);
    return used == Text.size() ? v : Default;
  } catch (...) {
    return Default;
  }
}

}  // namespace

std::unique_ptr<TTesseloRenderItem> TTesseloRenderBlock::Init() {
  TTesseloElement* el = GetElement();
  const TTesseloCssProperties& css = el->Css();
  int32_t listIndex = 0;
  if (css.Display == kDisplayListItem && css.ListStyleType > kLastUnnumberedListStyle && el->Parent()) {
    // The count goes on in the list's box, when it is this box's parent.
    auto* list = dynamic_cast<TTesseloRenderBlock*>(GetParentItem());
    // A fresh cursor is not set, so without a matching list box the count runs from the list's
    // start.
    TListCursor alone;
    listIndex = NumberListItem(*el->Parent(), *el,
                               list && list->GetElement() == el->Parent() ? list->FListCursor : alone);
  }
  // Inlines holding block-level boxes become their parts between the blocks and the blocks,
  // all in one pass over the children.
  const auto holdsInlines = [](const TTesseloRenderItem* C) {
    return C->GetElement() && C->GetElement()->Css().Display == kDisplayInline && !C->GetChildren().empty();
  };
  if (std::any_of(GetChildren().begin(), GetChildren().end(), holdsInlines)) {
    TTesseloOwnedRenderItems children = TakeChildren(0, GetChildren().size());
    for (auto& c : children) {
      if (holdsInlines(c.get())) {
        TTesseloOwnedRenderItems parts = c->SplitAroundBlocks();
        if (!parts.empty()) {
          for (auto& part : parts) AddChild(std::move(part));
          continue;  // the emptied inline is freed with the list
        }
      }
      AddChild(std::move(c));
    }
  }
  bool hasBlock = false;
  bool hasInline = false;
  // Floats do not decide: a box holding text and floated blocks still becomes an inline context,
  // and so does an empty box.
  for (const TTesseloRenderItem* c : GetChildren()) {
    const TTesseloElement* ce = c->GetElement();
    if (!ce || ce->IsFloat_()) continue;
    hasBlock = hasBlock || ce->IsBlockBox();
    hasInline = hasInline || ce->IsInline();
    if (hasBlock && hasInline) break;
  }
  TTesseloOwnedRenderItems children = TakeChildren(0, GetChildren().size());
  std::unique_ptr<TTesseloRenderItem> newItem;
  if (hasBlock) {
    newItem = std::make_unique<TTesseloRenderBlockContext>(el);
    newItem->SetParentItem(GetParentItem());
    TTesseloOwnedRenderItems run;
    bool runHasContent = false;
    // Wraps the inline children gathered so far in one anonymous block. For the text "a", a span,
    // a div, white space and a div, the new item gets three children: a block with "a" and the
    // span, then the two divs.
    const auto flush = [&] {
      if (runHasContent) {
        TTesseloDocument* doc = el->GetDocument();
        TTesseloElement* anon = doc ? doc->MakeAnonymousBox(el, "display: block") : nullptr;
        // Without a document the box stands for the container itself.
        auto block = std::make_unique<TTesseloRenderBlock>(anon ? anon : el);
        for (auto& p : run) block->AddChild(std::move(p));
        newItem->AddChild(std::move(block));
      }
      run.clear();  // a run of white space alone is dropped
      runHasContent = false;
    };
    for (auto& c : children) {
      const TTesseloElement* ce = c->GetElement();
      if (ce && ce->IsInline()) {
        runHasContent = runHasContent || !ce->IsWhiteSpace();
        run.push_back(std::move(c));
        continue;
      }
      flush();
      newItem->AddChild(std::move(c));
    }
    flush();
  } else {
    // The document's class of inline formatting contexts; the layout's own without a document.
    const TTesseloDocument* doc = el->GetDocument();
    const TTesseloMakeInlineContextFunc make = doc ? doc->RenderInlineContextClass : &TesseloMakeRenderInlineContext;
    // A document whose class is null gets a plain TTesseloRenderBlock, whose RenderContent lays
    // nothing out and returns 0.
    newItem = make ? make(el) : std::make_unique<TTesseloRenderBlock>(el);
    newItem->SetParentItem(GetParentItem());
    for (auto& c : children) newItem->AddChild(std::move(c));
  }
  if (auto* block = dynamic_cast<TTesseloRenderBlock*>(newItem.get())) block->ListIndex = listIndex;
  el->AddRender(newItem.get());
  for (size_t i = 0; i < newItem->GetChildren().size(); ++i) (void)newItem->InitChild(i);
  return newItem;
}

// Walks List's children, raising n at each list-item passed, until Item is met; the cursor then
// remembers it. With start="3" and the children li, li, div, li, the second li leaves the cursor
// at child 1 with 4. The last li resumes at child 2 with 5, passes the div without counting and
// gets 5. An Item that is not among the children gives 0.
int32_t TTesseloRenderBlock::NumberListItem(const TTesseloElement& List, const TTesseloElement& Item,
                                            TListCursor& Cursor) {
  const TTesseloElementList& children = List.Children();
  for (int pass = 0; pass < 2; ++pass) {
    // From the item numbered last, or (when Item lies before it) from the list's start.
    const bool resume = pass == 0 && Cursor.Set && Cursor.Child < children.size();
    size_t i = resume ? Cursor.Child + 1 : 0;
    // Numbers stop at the largest integer, as browsers number a list that starts near it.
    const auto next = [](int32_t N) { return N == INT32_MAX ? N : N + 1; };
    int32_t n = resume ? next(Cursor.Number) : StrToIntDef(List.GetAttr("start", "1"), 1);
    for (; i < children.size(); ++i) {
      if (children[i] == &Item) {
        Cursor = {i, n, true};
        return n;
      }
      if (children[i]->Css().Display == kDisplayListItem) n = next(n);
    }
    if (!resume) break;
  }
  return 0;
}

float TTesseloRenderBlock::RenderContent(float, float, bool, const TTesseloContainingBlockContext&,
                                         TTesseloFormattingContext*) {
  return 0;
}

// X and Y are the outer corner. The result is the outer width the content needs, which may be less
// than the box took; callers compare the two to shrink a box without a width of its own.
float TTesseloRenderBlock::DoRender(float X, float Y, const TTesseloContainingBlockContext& CB,
                                    TTesseloFormattingContext* Fmt, bool SecondPass) {
  using enum TTesseloCbcValueType;
  const TTesseloCssProperties& css = GetElement()->Css();
  const TTesseloContainingBlockContext childCB = CalculateContainingBlockContext(CB);
  float w = RenderContent(X, Y, SecondPass, childCB, Fmt);
  if (css.Display == kDisplayListItem && Pos.Height == 0) Pos.Height = css.LineHeightPx;
  const bool shrink = (CB.SizeMode & 4) != 0;
  if (shrink) {
    Pos.Width = w;
    if (childCB.Width.Type == cbcvAbsolute && childCB.Width.Value < w) w = childCB.Width.Value;
  } else {
    Pos.Width = childCB.RenderWidth.Value;
    if (childCB.Width.Type == cbcvAbsolute) w = childCB.RenderWidth.Value;
  }
  bool changed = false;
  // The maximum comes first, so the minimum wins a conflict: a width of 200 with a maximum of 100
  // and a minimum of 150 goes to 100 and ends at 150.
  if (IsSet(childCB.MaxWidth) && childCB.MaxWidth.Value < Pos.Width) {
    Pos.Width = childCB.MaxWidth.Value;
    changed = true;
  }
  if (IsSet(childCB.MinWidth)) {
    if (childCB.MinWidth.Value > Pos.Width) {
      Pos.Width = childCB.MinWidth.Value;
      changed = true;
    }
  } else {
    Pos.Width = std::max(0.0f, Pos.Width);
  }
  // The content was laid out for another width, so it is laid out once more. The floats of the
  // first layout have to leave Fmt before that, or they would stand in the way of their own second
  // placement. SecondPass keeps this from repeating.
  if (changed && !SecondPass && GetParentItem()) {
    Fmt->ClearFloats(GetElement()->IsBlockFormattingContext() ? -1 : childCB.Depth);
    (void)RenderContent(X, Y, true, childCB.NewWidth(Pos.Width, 0), Fmt);
  }
  if (childCB.Height.Type == cbcvAuto || shrink) {
    // Only a box with a formatting context of its own grows around its floats; from other boxes
    // they may stick out at the bottom.
    if (GetElement()->IsBlockFormattingContext())
      Pos.Height = std::max(Pos.Height, Fmt->GetFloatsHeight(TTesseloElementFloat::efNone));
  } else {
    if (childCB.Height.Type == cbcvPercentage) {
      if (childCB.Height.Value > 0) Pos.Height = childCB.Height.Value;
    } else {
      Pos.Height = childCB.Height.Value;
    }
    // The given height includes borders and padding, while Pos holds the content box: 100 with
    // borders of 2 and padding of 10 above and below leaves 76.
    if (css.BoxSizing == kBoxSizingBorderBox)
      Pos.Height -= (Borders().Top + Padding().Top) + (Borders().Bottom + Padding().Bottom);
  }
  if (shrink && childCB.Height.Type == cbcvAbsolute && childCB.Height.Value < Pos.Height)
    Pos.Height = childCB.Height.Value;
  if (IsSet(childCB.MinHeight)) {
    if (childCB.MinHeight.Value > Pos.Height) Pos.Height = childCB.MinHeight.Value;
  } else {
    // The border-box subtraction can go below zero: a height of 10 with 24 of borders and padding
    // gives -14, which becomes 0 here.
    Pos.Height = std::max(0.0f, Pos.Height);
  }
  if (IsSet(childCB.MaxHeight) && childCB.MaxHeight.Value < Pos.Height) Pos.Height = childCB.MaxHeight.Value;
  Pos.MoveTo(X + OutlineLeft(), Y + OutlineTop());
  // A list item is at least as high as its marker image.
  const TTesseloDocument* doc = GetElement()->GetDocument();
  if (css.Display == kDisplayListItem && !css.ListStyleImage.empty() && doc && doc->Container) {
    TTesseloSize marker;
    doc->Container->GetImageSize(css.ListStyleImage, css.ListStyleImageBaseUrl, marker);
    Pos.Height = std::max(Pos.Height, marker.Height);
  }
  return w + OutlineLeft() + OutlineRight();
}

float TTesseloRenderBlock::PlaceFloat(TTesseloRenderItem* El, const TTesseloContainingBlockContext& ChildCB,
                                      TTesseloFormattingContext* Fmt, float Top) {
  const TTesseloCssProperties& css = El->GetElement()->Css();
  const auto side = static_cast<TTesseloElementFloat>(css.Float);
  if (side == TTesseloElementFloat::efNone) return 0;
  const float r = ChildCB.RenderWidth.Value;
  // A float never starts above an earlier one: the room found at its top line then holds for
  // its whole height, as every float that could be in its way already covers that line.
  float t = Fmt->BelowFloatTops(Fmt->GetClearedTop(static_cast<TTesseloElementClear>(css.Clear), side, Top));
  float l = 0;
  float lr = 0;
  Fmt->GetLineLeftRight(t, r, l, lr);
  const float minW = El->Render(l, t, ChildCB.NewWidth(lr, 0), Fmt, false);
  // A float without a length for its width is laid out again when it needs less than it took:
  // having filled 300 but needing 120, it is rendered anew for 120.
  if (minW < El->Pos.Width + El->OutlineLeft() + El->OutlineRight() && css.Width.IsPredefined())
    El->Render(l, t, ChildCB.NewWidth(minW, 0), Fmt, false);
  TTesseloFloatedBox box = FloatBoxOf(El, ChildCB.Depth, minW);
  if (side == TTesseloElementFloat::efLeft) {
    // Too wide for the room at t, the float goes down to a line top with room for its outer width.
    // The box is then taken anew, since Fmt has to record the final place.
    if (lr < box.Pos.Right()) {
      const float t2 = Fmt->FindNextLineTop(box.Pos.Y, box.Pos.Width, r);
      El->Pos.X = Fmt->GetLineLeft(t2) + El->OutlineLeft();
      El->Pos.Y = t2 + El->OutlineTop();
      box = FloatBoxOf(El, ChildCB.Depth, minW);
    }
    Fmt->AddFloat(box);
    FixLineWidth(side, ChildCB, Fmt);
    return Fmt->FindMinLeft(t, ChildCB.Depth);
  }
  // A right float is pushed against the end of the free span: with lr at 400 and an outer width of
  // 120, its outer left edge lands at 280.
  if (lr >= l + box.Pos.Width) {
    El->Pos.X = lr - box.Pos.Width + El->OutlineLeft();
  } else {
    const float t2 = Fmt->FindNextLineTop(box.Pos.Y, box.Pos.Width, r);
    const float rr = Fmt->GetLineRight(t2, r);
    El->Pos.X = rr - box.Pos.Width + El->OutlineLeft();
    El->Pos.Y = t2 + El->OutlineTop();
  }
  box = FloatBoxOf(El, ChildCB.Depth, minW);
  Fmt->AddFloat(box);
  FixLineWidth(side, ChildCB, Fmt);
  // Counted from the right edge, so both sides report a width: a smallest right-hand edge of 280
  // in a width of 400 gives 120.
  return r - Fmt->FindMinRight(t, r, ChildCB.Depth);
}

}  // namespace orv::tesselo
