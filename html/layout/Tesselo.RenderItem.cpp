/*
 * Holds the state and tree operations shared by layout boxes: resolved margins, padding and
 * borders, owned children, and the list of positioned boxes. That data sits in a block allocated
 * on first write, and readers get a shared empty value until then. Initialisation walks down the
 * tree and lets a child swap itself for another item in its parent's slot. Layout then enters
 * through Render, which resolves the edges, places the content box, chooses the formatting context
 * and hands over to DoRender. The split methods break an inline around the blocks inside it by
 * moving its children into clones, which leaves the original empty.
 */
#include "html/layout/Tesselo.RenderItem.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.FormattingContext.h"
#include "html/layout/Tesselo.RenderGrid.h"
#include "html/layout/Tesselo.ScrollView.h"

namespace orv::tesselo {

// Set here rather than by the grid unit's own initialisation, which a static library may leave
// out of the program.
const TTesseloRenderItemClass TesseloRenderGridClass = &TesseloNewRenderGrid;

namespace {

// Table-internal boxes take no margins.
bool IsTableInternal(uint8_t D) {
  return D == kDisplayTableCell || D == kDisplayTableColumn || D == kDisplayTableColumnGroup ||
         D == kDisplayTableFooterGroup || D == kDisplayTableHeaderGroup || D == kDisplayTableRow ||
         D == kDisplayTableRowGroup;
}

// The split methods pair this test with Float == 0, so a floated block does not break the inline
// around it.
bool IsBlockLevelDisplay(uint8_t D) {
  return D == kDisplayBlock || D == kDisplayListItem || D == kDisplayTable || D == kDisplayFlex ||
         D == kDisplayGrid || D == kDisplayFlowRoot;
}

// A length of El's style against Base: keywords 0, percentages and calc() against Base.
float Resolve(const TTesseloElement& El, const TTesseloCssLength& L, float Base) {
  if (L.IsPredefined()) return 0;
  const TTesseloDocument* doc = El.GetDocument();
  return doc ? doc->ToPixels(L, El.Css().FontMetrics, Base) : L.CalcPercent(Base);
}

}  // namespace

// No containing block is known yet, so lengths resolve against 0 here; CalcOutlines repeats the
// work with the real width during Render. An item without an element keeps empty edges.
TTesseloRenderItem::TTesseloRenderItem(TTesseloElement* Element) : FElement(Element) {
  if (!FElement) return;
  const TTesseloCssProperties& css = FElement->Css();
  const TTesseloDocument* doc = FElement->GetDocument();
  const auto px = [&](const TTesseloCssLength& L) {
    return doc ? doc->ToPixels(L, css.FontMetrics, 0) : L.CalcPercent(0);
  };
  TTesseloMargins margins{px(css.MarginLeft), px(css.MarginRight), px(css.MarginTop), px(css.MarginBottom)};
  if (IsTableInternal(css.Display)) margins.Init();
  SetEdges(margins, {px(css.PaddingLeft), px(css.PaddingRight), px(css.PaddingTop), px(css.PaddingBottom)},
           {px(css.Borders.Left.Width), px(css.Borders.Right.Width), px(css.Borders.Top.Width),
            px(css.Borders.Bottom.Width)});
}

const TTesseloRenderItem::TEdges& TTesseloRenderItem::Edges() const {
  static const TEdges kNone;
  return FRare ? FRare->Edges : kNone;
}

void TTesseloRenderItem::SetEdges(const TTesseloMargins& NewMargins, const TTesseloMargins& NewPadding,
                                  const TTesseloMargins& NewBorders) {
  // All-zero edges need no allocation, but only while the block is absent. Once it exists, zeros
  // must be written too, or the earlier edges would stay in force.
  if (!FRare) {
    // Bit for bit, so a negative zero is kept as it was given.
    const auto zero = [](const TTesseloMargins& M) {
      // Negative zero has its sign bit set, so the combined bits are not 0 and the edges get
      // stored; comparing with == 0 would have dropped it.
      return (std::bit_cast<uint32_t>(M.Left) | std::bit_cast<uint32_t>(M.Right) | std::bit_cast<uint32_t>(M.Top) |
              std::bit_cast<uint32_t>(M.Bottom)) == 0;
    };
    if (zero(NewMargins) && zero(NewPadding) && zero(NewBorders)) return;
  }
  TEdges& e = Rare().Edges;
  e.Margins = NewMargins;
  e.Padding = NewPadding;
  e.Borders = NewBorders;
}

TTesseloRenderItem::TRare& TTesseloRenderItem::Rare() {
  if (!FRare) FRare = std::make_unique<TRare>();
  return *FRare;
}

const TTesseloOwnedRenderItems& TTesseloRenderItem::Kids() const {
  static const TTesseloOwnedRenderItems kNone;
  return FRare ? FRare->Children : kNone;
}

const std::vector<TTesseloRenderItem*>& TTesseloRenderItem::GetPositioned() const {
  static const std::vector<TTesseloRenderItem*> kNone;
  return FRare ? FRare->Positioned : kNone;
}

// Pos is the content box, so padding and then borders are added around it; margins stay outside.
TTesseloPosition TTesseloRenderItem::BorderBox() const {
  TTesseloPosition box = Pos;
  box.AddMargins(Padding());
  box.AddMargins(Borders());
  return box;
}

bool TTesseloRenderItem::GetPaintExtent(TTesseloPosition& Extent) const {
  switch (FExtentKind) {
    case TExtentKind::BorderBox: Extent = BorderBox(); return true;
    // Reads FRare without a test: the Kept kind may be set only on an item whose rare block
    // already exists.
    case TExtentKind::Kept: Extent = FRare->PaintExtent; return true;
    default: return false;
  }
}

// A null result means the item stays where it is; a non-null one is a replacement that the caller
// must put in its place, as InitChild does.
std::unique_ptr<TTesseloRenderItem> TTesseloRenderItem::Init() {
  if (FElement) FElement->AddRender(this);
  for (size_t i = 0; i < Kids().size(); ++i) (void)InitChild(i);
  return nullptr;
}

TTesseloRenderItem* TTesseloRenderItem::InitChild(size_t Index) {
  if (Index >= Kids().size()) return nullptr;
  std::unique_ptr<TTesseloRenderItem> replacement = KidsW()[Index]->Init();
  if (replacement) {
    // The old child handed its children over and is freed here.
    (void)ReplaceChild(Index, std::move(replacement));
  }
  // Read the slot again, since a replacement may have freed the child that was there before.
  return KidsW()[Index].get();
}

// For an item held outside a parent's child list. The parent pointer is copied while the old item
// is still alive; the old item is freed on return.
std::unique_ptr<TTesseloRenderItem> TesseloInitRenderItem(std::unique_ptr<TTesseloRenderItem> Item) {
  if (!Item) return Item;
  std::unique_ptr<TTesseloRenderItem> replacement = Item->Init();
  if (!replacement) return Item;
  replacement->SetParentItem(Item->GetParentItem());
  return replacement;
}

// Percentages on all four sides resolve against the width, vertical ones included: with Width 400,
// a top padding of 10% gives 40. Top and bottom border widths are not resolved again and keep
// their current values.
void TTesseloRenderItem::CalcOutlines(float Width) {
  if (!FElement) return;
  const TTesseloCssProperties& css = FElement->Css();
  TTesseloMargins padding = Padding();
  TTesseloMargins borders = Borders();
  TTesseloMargins margins;
  padding.Left = Resolve(*FElement, css.PaddingLeft, Width);
  padding.Right = Resolve(*FElement, css.PaddingRight, Width);
  borders.Left = Resolve(*FElement, css.Borders.Left.Width, Width);
  borders.Right = Resolve(*FElement, css.Borders.Right.Width, Width);
  // Keyword margins such as auto become 0 here, so a caller that has computed auto margins must
  // restore them after Render, as RenderPositioned does.
  margins.Left = Resolve(*FElement, css.MarginLeft, Width);
  margins.Right = Resolve(*FElement, css.MarginRight, Width);
  margins.Top = Resolve(*FElement, css.MarginTop, Width);
  margins.Bottom = Resolve(*FElement, css.MarginBottom, Width);
  if (IsTableInternal(css.Display)) margins.Init();
  padding.Top = Resolve(*FElement, css.PaddingTop, Width);
  padding.Bottom = Resolve(*FElement, css.PaddingBottom, Width);
  SetEdges(margins, padding, borders);
}

float TTesseloRenderItem::Render(float X, float Y, const TTesseloContainingBlockContext& CB,
                                 TTesseloFormattingContext* Fmt, bool SecondPass) {
  // Must come first, because OutlineLeft and OutlineTop below depend on the edges it sets.
  CalcOutlines(CB.Width.Value);
  Pos.Clear();
  Pos.MoveTo(X + OutlineLeft(), Y + OutlineTop());
  if (!Fmt || (FElement && FElement->IsBlockFormattingContext())) {
    const auto own = std::make_unique<TTesseloFormattingContext>();
    const float result = DoRender(X, Y, CB, own.get(), SecondPass);
    // The relative shift waits until DoRender has laid out the content of this context.
    own->ApplyRelativeShift(CB);
    return result;
  }
  const float dx = X + OutlineLeft();
  const float dy = Y + OutlineTop();
  Fmt->PushPosition(dx, dy);
  // Pops with the same values that were pushed, on any exit from DoRender and after its result has
  // been computed, so the caller's context gets its origin back.
  struct TPop {
    TTesseloFormattingContext* F;
    float X, Y;
    ~TPop() { F->PopPosition(X, Y); }
  } pop{Fmt, dx, dy};
  return DoRender(X, Y, CB, Fmt, SecondPass);
}

float TTesseloRenderItem::DoRender(float, float, const TTesseloContainingBlockContext&, TTesseloFormattingContext*,
                                   bool) {
  return 0;
}

// Measured from the top of the margin box to the bottom border edge, leaving out the bottom
// margin. Top margin 5, borders 1, padding 4 and height 20 give 5+1+4+20+4+1 = 35.
float TTesseloRenderItem::GetFirstBaseline() {
  return Margins().Top + Borders().Top + Padding().Top + Pos.Height + Padding().Bottom + Borders().Bottom;
}

// Splits at the first block only. Children a, B, c, D with blocks B and D give Before {a}, Block B
// and After {c, D}. A null Before tells the caller that no block was found and no child was moved.
TTesseloSplitResult TTesseloRenderItem::SplitInlines() {
  TTesseloSplitResult r;
  for (size_t i = 0; i < Kids().size(); ++i) {
    TTesseloRenderItem* c = KidsW()[i].get();
    const TTesseloElement* el = c->GetElement();
    if (!el) continue;
    const TTesseloCssProperties& css = el->Css();
    std::unique_ptr<TTesseloRenderItem> innerBefore, innerAfter;
    if (IsBlockLevelDisplay(css.Display) && css.Float == 0) {
      r.Block = std::move(KidsW()[i]);
    } else if (!c->Kids().empty() && css.Display == kDisplayInline) {
      TTesseloSplitResult inner = c->SplitInlines();
      if (!inner.Before) continue;
      // The nested inline's children moved into its two clones; the emptied item goes below.
      r.Block = std::move(inner.Block);
      innerBefore = std::move(inner.Before);
      innerAfter = std::move(inner.After);
    } else {
      continue;
    }
    r.Before = Clone();
    r.After = Clone();
    for (size_t j = 0; j < i; ++j) r.Before->AddChild(std::move(KidsW()[j]));
    // Both inner halves are null when the block is a direct child; AddChild ignores null.
    r.Before->AddChild(std::move(innerBefore));
    r.After->AddChild(std::move(innerAfter));
    for (size_t j = i + 1; j < Kids().size(); ++j) r.After->AddChild(std::move(KidsW()[j]));
    if (FRare) FRare->Children.clear();
    return r;
  }
  return r;
}

// Splits at each block found, giving clones and blocks in turn. Children a, B, c, D with blocks B
// and D give {a}, B, {c}, D and an empty clone. The result is empty when there is no block, and
// the children then stay in place.
TTesseloOwnedRenderItems TTesseloRenderItem::SplitAroundBlocks() {
  TTesseloOwnedRenderItems pieces;
  std::unique_ptr<TTesseloRenderItem> current;  // the clone that takes the children now met
  // Runs once, at the first block: only then is it certain that the earlier siblings have to move
  // into a clone.
  const auto begin = [&](size_t I) {
    current = Clone();
    for (size_t j = 0; j < I; ++j) current->AddChild(std::move(KidsW()[j]));
  };
  const auto closeWith = [&](std::unique_ptr<TTesseloRenderItem> Block) {
    pieces.push_back(std::move(current));
    pieces.push_back(std::move(Block));
    current = Clone();
  };
  for (size_t i = 0; i < Kids().size(); ++i) {
    TTesseloRenderItem* c = KidsW()[i].get();
    const TTesseloElement* el = c->GetElement();
    const TTesseloCssProperties* css = el ? &el->Css() : nullptr;
    if (css && IsBlockLevelDisplay(css->Display) && css->Float == 0) {
      if (!current) begin(i);
      closeWith(std::move(KidsW()[i]));
      continue;
    }
    if (css && !c->Kids().empty() && css->Display == kDisplayInline) {
      TTesseloOwnedRenderItems inner = c->SplitAroundBlocks();
      if (!inner.empty()) {
        // The nested inline's children moved into its clones; the emptied item is dropped.
        if (!current) begin(i);
        // Even pieces are inline clones and join the current clone; odd ones are blocks and close
        // it, so the outer list keeps alternating.
        for (size_t k = 0; k < inner.size(); ++k) {
          if (k % 2 == 0)
            current->AddChild(std::move(inner[k]));
          else
            closeWith(std::move(inner[k]));
        }
        continue;
      }
    }
    if (current) current->AddChild(std::move(KidsW()[i]));
  }
  if (!current) return pieces;
  // Added even when it has no children, so a split list always ends with a clone.
  pieces.push_back(std::move(current));
  if (FRare) FRare->Children.clear();
  return pieces;
}

TTesseloRenderItem::~TTesseloRenderItem() = default;

TTesseloRenderItem* TTesseloRenderItem::AddChild(std::unique_ptr<TTesseloRenderItem> Item) {
  if (!Item) return nullptr;
  Item->SetParentItem(this);
  TTesseloOwnedRenderItems& children = KidsW();
  children.push_back(std::move(Item));
  return children.back().get();
}

TTesseloRenderItem* TTesseloRenderItem::InsertChild(size_t Index, std::unique_ptr<TTesseloRenderItem> Item) {
  if (!Item) return nullptr;
  Item->SetParentItem(this);
  TTesseloOwnedRenderItems& children = KidsW();
  // An index past the end appends.
  const auto at = children.begin() + static_cast<std::ptrdiff_t>(std::min(Index, children.size()));
  return children.insert(at, std::move(Item))->get();
}

TTesseloOwnedRenderItems TTesseloRenderItem::TakeChildren(size_t First, size_t Count) {
  if (Kids().empty()) return {};
  TTesseloOwnedRenderItems& children = KidsW();
  First = std::min(First, children.size());
  // First is already clamped, so the subtraction cannot wrap; an oversized Count takes the rest.
  // With 3 children, First 5 becomes 3 and Count becomes 0.
  Count = std::min(Count, children.size() - First);
  const auto from = children.begin() + static_cast<std::ptrdiff_t>(First);
  const auto to = from + static_cast<std::ptrdiff_t>(Count);
  TTesseloOwnedRenderItems taken(std::make_move_iterator(from), std::make_move_iterator(to));
  // The moved-from slots hold null pointers and have to be erased, since other loops use the
  // children without a null test.
  children.erase(from, to);
  for (const auto& item : taken) item->SetParentItem(nullptr);
  return taken;
}

// Ownership of the old child passes to the caller, and its parent pointer is left as it was. A bad
// index or a null item changes nothing, and a null item passed in leaves the old child in its
// slot.
std::unique_ptr<TTesseloRenderItem> TTesseloRenderItem::ReplaceChild(size_t Index,
                                                                     std::unique_ptr<TTesseloRenderItem> Item) {
  if (Index >= Kids().size() || !Item) return nullptr;
  Item->SetParentItem(this);
  std::unique_ptr<TTesseloRenderItem> old = std::exchange(KidsW()[Index], std::move(Item));
  return old;
}

void TTesseloRenderItem::GetInlineBoxes(std::vector<TTesseloPosition>&) {}

}  // namespace orv::tesselo
