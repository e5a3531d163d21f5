/*
 * Lays out a flex container: its children become block-level items, the items are gathered into
 * lines, and the lines are sized and placed along the cross axis. Init prepares the children
 * through TesseloBuildBlockItems. RenderContent then has GetLines sort and break the items, lets
 * each line settle its own sizes, shares out the free cross space and finally asks the lines to
 * position their items. The result stays in Lines, which the baseline methods read, so they depend
 * on a layout having run before.
 */
#include "html/layout/Tesselo.RenderFlex.h"

#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kBoxSizingBorderBox = 1 };
// These values are compared with the raw numbers in the CSS fields, so the order of the names
// carries meaning and must not change on its own.
enum : uint8_t { kRow = 0, kRowReverse, kColumn, kColumnReverse };
enum : uint8_t { kNoWrap = 0, kWrap, kWrapReverse };
// align-content keywords.
enum : uint8_t { kAcFlexStart = 0, kAcStart, kAcFlexEnd, kAcEnd, kAcCenter, kAcSpaceBetween, kAcSpaceAround, kAcStretch };
// justify-content keywords the container maps before its lines see them.
enum : uint8_t { kJcStart = 6, kJcLeft = 8, kJcRight = 9 };

// A keyword or a negative gap counts as no gap.
float GapVal(const TTesseloCssLength& Gap) {
  if (Gap.IsPredefined() || Gap.Val() < 0) return 0;
  return Gap.Val();
}

}  // namespace

// Takes all children out of Self, builds the new list aside and adds it back at the end, in
// document order. Neighbouring texts share one anonymous block, while another child that is not a
// block box gets a block to itself: two texts, a span and a div become three items. Each child
// must have an element.
void TesseloBuildBlockItems(TTesseloRenderItem* Self) {
  TTesseloElement* el = Self->GetElement();
  TTesseloDocument* doc = el->GetDocument();
  TTesseloOwnedRenderItems newChildren;
  TTesseloOwnedRenderItems textRun;
  const auto anonymousBlock = [&](TTesseloElement* Parent) {
    TTesseloElement* anon = doc ? doc->MakeAnonymousBox(Parent, "display: block") : nullptr;
    return std::make_unique<TTesseloRenderBlock>(anon ? anon : el);
  };
  // Initialises Item as a child of Self and keeps the item that takes its place.
  const auto addInitialised = [&](std::unique_ptr<TTesseloRenderItem> Item) {
    Item->SetParentItem(Self);
    std::unique_ptr<TTesseloRenderItem> r = TesseloInitRenderItem(std::move(Item));
    // Initialisation may answer with another item than the one passed in, so the parent is set
    // again on the one that is kept.
    r->SetParentItem(Self);
    newChildren.push_back(std::move(r));
  };
  const auto flush = [&] {
    // Trailing white space of a run is dropped.
    while (!textRun.empty() && textRun.back()->GetElement()->IsSpace()) textRun.pop_back();
    if (!textRun.empty()) {
      std::unique_ptr<TTesseloRenderItem> block = anonymousBlock(el);
      for (auto& t : textRun) block->AddChild(std::move(t));
      addInitialised(std::move(block));
    }
    textRun.clear();
  };
  for (auto& c : Self->TakeChildren(0, Self->GetChildren().size())) {
    TTesseloElement* ce = c->GetElement();
    if (ce->GetDisplay() == kDisplayInlineText) {
      // Leading white space of a run is dropped.
      if (!textRun.empty() || !ce->IsWhiteSpace()) textRun.push_back(std::move(c));
      continue;
    }
    flush();
    if (ce->IsBlockBox()) {
      addInitialised(std::move(c));
    } else {
      // The block's own initialisation initialises the wrapped child.
      std::unique_ptr<TTesseloRenderItem> block = anonymousBlock(ce);
      block->AddChild(std::move(c));
      addInitialised(std::move(block));
    }
  }
  flush();
  for (auto& c : newChildren) Self->AddChild(std::move(c));
  el->AddRender(Self);
}

// There is no item to take this one's place, unlike in TTesseloRenderBlock::Init: the container
// keeps itself and only its children are rebuilt.
std::unique_ptr<TTesseloRenderItem> TTesseloRenderFlex::Init() {
  TesseloBuildBlockItems(this);
  return nullptr;
}

std::vector<std::unique_ptr<TTesseloFlexLine>> TTesseloRenderFlex::GetLines(const TTesseloContainingBlockContext& Ctx,
                                                                            TTesseloFormattingContext* Fmt,
                                                                            bool IsRow, bool SingleLine,
                                                                            float MainSize) {
  const TTesseloCssProperties& css = GetElement()->Css();
  const float gap = GapVal(IsRow ? css.ColumnGap : css.RowGap);
  const bool lineReverse = IsRow ? css.FlexDirection == kRowReverse : css.FlexDirection == kColumnReverse;
  std::vector<std::unique_ptr<TTesseloFlexItem>> items;
  for (size_t i = 0; i < GetChildren().size(); ++i) {
    TTesseloRenderItem* box = GetChildren()[i];
    std::unique_ptr<TTesseloFlexItem> item;
    if (IsRow)
      item = std::make_unique<TTesseloFlexItemRow>(box);
    else
      item = std::make_unique<TTesseloFlexItemColumn>(box);
    // The items are built anew on each call, while the memo belongs to the child's box and
    // outlasts them. It is attached before Init so that Init can already use it.
    item->Memo = &FMemos[box];
    item->Init(Ctx, Fmt, css.AlignItems);
    item->Index = int32_t(i);
    items.push_back(std::move(item));
  }
  // (order, index) is unique per item, so any sort gives the one order.
  std::sort(items.begin(), items.end(), [](const auto& A, const auto& B) { return A->CompareTo(*B) < 0; });
  std::vector<std::unique_ptr<TTesseloFlexLine>> lines;
  auto line = std::make_unique<TTesseloFlexLine>(lineReverse, css.FlexWrap == kWrapReverse);
  line->Gap = gap;
  for (auto& item : items) {
    // The gap before the new item counts too: in a main size of 300, a line of 200 with a gap of
    // 10 has no room for an item of 100, as 310 is needed. An empty line takes its first item
    // whatever its size, so no line stays empty.
    if (!line->Items.empty() && !SingleLine && MainSize < gap + line->MainSize + item->MainSize) {
      lines.push_back(std::move(line));
      line = std::make_unique<TTesseloFlexLine>(lineReverse, css.FlexWrap == kWrapReverse);
      line->Gap = gap;
    }
    if (!line->Items.empty()) {
      line->BaseSum += gap;
      line->MainSize += gap;
    }
    line->BaseSum += item->BaseSize;
    line->MainSize += item->MainSize;
    if (!item->MainMarginStart.IsDefault()) ++line->StartAutoMargins;
    if (!item->MainMarginEnd.IsDefault()) ++line->EndAutoMargins;
    line->Items.push_back(std::move(item));
  }
  if (!line->Items.empty()) lines.push_back(std::move(line));
  return lines;
}

float TTesseloRenderFlex::RenderContent(float, float, bool, const TTesseloContainingBlockContext& Ctx,
                                        TTesseloFormattingContext* Fmt) {
  using enum TTesseloCbcValueType;
  const TTesseloCssProperties& css = GetElement()->Css();
  const bool borderBox = css.BoxSizing == kBoxSizingBorderBox;
  const bool isRow = css.FlexDirection == kRow || css.FlexDirection == kRowReverse;
  const bool reverse = css.FlexDirection == kRowReverse || css.FlexDirection == kColumnReverse;
  bool singleLine = css.FlexWrap == kNoWrap;
  bool heightAuto = false;
  float mainSize = Ctx.RenderWidth.Value;
  if (!isRow) {
    // A column of auto height has no main size to break at, so it starts as a single line with 0;
    // the minimum and maximum below may raise that.
    if (Ctx.Height.Type == cbcvAuto) {
      mainSize = 0;
      singleLine = true;
      heightAuto = true;
    } else {
      // Items share the content box only: a border-box height of 200 with 20 of padding and 4 of
      // borders leaves 176.
      mainSize = Ctx.Height.Value - (borderBox ? Padding().Height() + Borders().Height() : 0);
    }
    if (Ctx.MinHeight.Type != cbcvNone && mainSize < Ctx.MinHeight.Value) mainSize = Ctx.MinHeight.Value;
    // An auto-height column breaks its lines at its max-height; a definite height stays the
    // main size.
    if (heightAuto && Ctx.MaxHeight.Type != cbcvNone && mainSize < Ctx.MaxHeight.Value) {
      mainSize = Ctx.MaxHeight.Value;
      singleLine = false;
    }
  }
  Lines = GetLines(Ctx, Fmt, isRow, singleLine, mainSize);
  if (isRow && TesseloMeasuringWidthsOnly()) {
    // The width asked for is the sum of the base sizes; the lines are laid out when the
    // container's own layout needs them.
    TesseloLeftContentUnlaid();
    float widths = 0;
    for (const auto& line : Lines) widths += line->BaseSum;
    return widths;
  }
  float contentWidth = 0;
  float crossSum = 0;
  float maxMain = 0;
  for (auto& line : Lines) {
    // A row asks for the base sizes of all its lines together, as if they stood side by side, the
    // same width the measuring branch above returns.
    if (isRow) contentWidth += line->BaseSum;
    line->Init(heightAuto, isRow, Ctx, Fmt, mainSize);
    crossSum += line->CrossSize;
    maxMain = std::max(maxMain, line->MainSize);
    // The items are flipped only after the line has settled its sizes; breaking into lines used
    // the unreversed order.
    if (reverse) std::reverse(line->Items.begin(), line->Items.end());
  }
  // A column that still has no main size becomes as long as its longest line.
  if (mainSize == 0) mainSize = maxMain;
  const size_t n = Lines.size();
  const float lineGap = GapVal(isRow ? css.RowGap : css.ColumnGap);
  if (n > 1) crossSum += float(n - 1) * lineGap;
  float freeCross = 0;
  if (isRow) {
    if (Ctx.Height.Type != cbcvAuto)
      freeCross = Ctx.Height.Value - (borderBox ? Padding().Height() + Borders().Height() : 0) - crossSum;
  } else {
    freeCross = Ctx.RenderWidth.Value - crossSum;
    contentWidth = crossSum;
  }
  uint8_t alignContent = css.AlignContent;
  // With one line, or lines that overflow, there is no space to put between them, so these two
  // keywords fall back to plain alignment.
  if (n == 1 || freeCross < 0) {
    if (alignContent == kAcSpaceBetween) alignContent = kAcFlexStart;
    if (alignContent == kAcSpaceAround) alignContent = kAcCenter;
  }
  if (alignContent == kAcStretch && freeCross > 0 && n > 0) {
    // Three lines with 90 to spare grow by 30 each.
    const float each = freeCross / float(n);
    if (each > 0) {
      for (auto& line : Lines) {
        line->CrossSize += each;
        freeCross -= each;
      }
    }
    // A float remainder goes out as whole pixels, one per line in turn.
    float given = 0;
    for (size_t i = 0; i < n; ++i) {
      const float extra = TesseloRoundRobinPixels(freeCross, n, i);
      Lines[i]->CrossSize += extra;
      given += extra;
    }
    freeCross -= given;
  }
  const bool wrapReverse = css.FlexWrap == kWrapReverse;
  // The first line now stands last, so in the switch below flex-start begins after the free space
  // and flex-end at 0.
  if (wrapReverse) std::reverse(Lines.begin(), Lines.end());
  float start = 0, before = 0, between = 0;
  switch (alignContent) {
    case kAcFlexStart: start = wrapReverse ? freeCross : 0; break;
    case kAcFlexEnd: start = wrapReverse ? 0 : freeCross; break;
    case kAcEnd: start = freeCross; break;
    case kAcCenter: start = freeCross * 0.5f; break;
    case kAcSpaceBetween:
      if (n >= 2) between = freeCross / float(n - 1);
      break;
    // Half a share goes on each side of a line: three lines with 60 free get 10 before and 10
    // after each, so 20 separates two neighbours, plus the gap.
    case kAcSpaceAround: before = between = freeCross / float(2 * n); break;
    default: start = wrapReverse ? freeCross : 0; break;
  }
  for (size_t i = 0; i < n; ++i) {
    start += before;
    if (i > 0 && lineGap > 0) start += lineGap;
    Lines[i]->CrossStart = start;
    start += Lines[i]->CrossSize + between;
  }
  int32_t justify = css.JustifyContent;
  // Left and right name no edge along a column, so both count as start.
  if (!isRow && (justify == kJcLeft || justify == kJcRight)) justify = kJcStart;
  for (auto& line : Lines) Pos.Height = std::max(Pos.Height, line->CalculateItemsPosition(justify, isRow, Ctx, Fmt, mainSize));
  return contentWidth;
}

// Uses the first entry of Lines, which under wrap-reverse is the line broken off last. A row takes
// the wanted baseline of that line, or else its other one. A column, or a row whose line has
// neither, asks its first item.
float TTesseloRenderFlex::Baseline(bool First) {
  const TTesseloCssProperties& css = GetElement()->Css();
  const bool isRow = css.FlexDirection == kRow || css.FlexDirection == kRowReverse;
  if (!Lines.empty()) {
    const TTesseloFlexLine& line = *Lines.front();
    if (isRow) {
      const TTesseloBaseline& preferred = First ? line.FirstBaseline : line.LastBaseline;
      const TTesseloBaseline& other = First ? line.LastBaseline : line.FirstBaseline;
      const TTesseloBaseline* b = preferred.Type != TTesseloBaselineType::btNone ? &preferred
                                  : other.Type != TTesseloBaselineType::btNone   ? &other
                                                                                 : nullptr;
      // The line counts from the content box, so OutlineTop is added to measure from the outer
      // top.
      if (b) return b->GetOffsetFromTop(line.CrossSize) + line.CrossStart + OutlineTop();
    }
    if (!line.Items.empty()) {
      return line.Items.front()->BoxBaseline(First) + OutlineTop();
    }
  }
  // Without lines the baseline is the outer bottom edge of the box.
  return Pos.Height + OutlineTop() + OutlineBottom();
}

float TTesseloRenderFlex::GetFirstBaseline() { return Baseline(true); }
float TTesseloRenderFlex::GetLastBaseline() { return Baseline(false); }

}  // namespace orv::tesselo
