/*
 * Sizes and places the items of a flex line. An item's Init finds its base size and limits on the
 * main axis; the line's Init then grows or shrinks the items, renders them at the resulting sizes
 * and derives the line's cross size and baselines; CalculateItemsPosition finally shares out the
 * remaining space and has each item place itself. These steps must run in that order, since each
 * reads sizes the one before it left in the items, their boxes and the line. The row and column
 * classes supply what depends on the axis.
 */
#include "html/layout/Tesselo.FlexItem.h"

#include <algorithm>
#include <cmath>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

enum : uint8_t { kBoxSizingBorderBox = 1 };
// flex-basis keywords.
enum : int32_t { kBasisAuto = 0, kBasisContent, kBasisFitContent, kBasisMinContent, kBasisMaxContent };

const TTesseloCssProperties& CssOf(const TTesseloRenderItem* Box) { return Box->GetElement()->Css(); }
bool BorderBox(const TTesseloRenderItem* Box) { return CssOf(Box).BoxSizing == kBoxSizingBorderBox; }

// A length of Box's style in pixels, percentages and calc() against Base; keywords 0.
float Px(const TTesseloRenderItem* Box, const TTesseloCssLength& L, float Base) {
  if (L.IsPredefined()) return 0;
  const TTesseloElement* el = Box->GetElement();
  const TTesseloDocument* doc = el->GetDocument();
  return doc ? doc->ToPixels(L, el->Css().FontMetrics, Base) : L.CalcPercent(Base);
}

float OuterWidth(const TTesseloRenderItem* B) { return B->Pos.Width + B->OutlineLeft() + B->OutlineRight(); }
float OuterHeight(const TTesseloRenderItem* B) { return B->Pos.Height + B->OutlineTop() + B->OutlineBottom(); }

}  // namespace

// Deals the space, rounded up to whole pixels, out one pixel at a time and gives the part of place
// I. For 7.2 over 3 places there are 8 pixels, so rounds = 2 and rest = 2: places 0 and 1 get 3,
// place 2 gets 2.
float TesseloRoundRobinPixels(double FreeSpace, size_t Count, size_t I) {
  if (FreeSpace <= 0 || Count == 0) return 0;
  const double pixels = std::ceil(FreeSpace);
  const double rounds = std::floor(pixels / double(Count));
  const double rest = pixels - rounds * double(Count);
  return float(rounds + (double(I) < rest ? 1 : 0));
}

TTesseloFlexItem::TTesseloFlexItem(TTesseloRenderItem* Box) : Box(Box) {}

// Renders at (0, 0) to learn the sizes; the position is not final. WidthsOnly matters only to the
// memo: without one the box is rendered in full either way.
TTesseloLayoutResult TTesseloFlexItem::MeasureBox(const TTesseloContainingBlockContext& CB,
                                                  TTesseloFormattingContext* Fmt, bool WidthsOnly) {
  if (Memo) return Memo->Measure(Box, CB, Fmt, false, WidthsOnly);
  TTesseloLayoutResult r;
  r.Result = Box->Render(0, 0, CB, Fmt, false);
  r.OuterWidth = OuterWidth(Box);
  r.OuterHeight = OuterHeight(Box);
  return r;
}

void TTesseloFlexItem::LayOutBox(float X, float Y, const TTesseloContainingBlockContext& CB,
                                 TTesseloFormattingContext* Fmt) {
  if (Memo)
    Memo->Layout(Box, X, Y, CB, Fmt, false);
  else
    Box->Render(X, Y, CB, Fmt, false);
}

// With a memo the baselines belong to its current result, so the item must have been measured or
// laid out first, as the line's Init does before it asks.
float TTesseloFlexItem::BoxBaseline(bool First) const {
  if (Memo) return First ? Memo->Current().FirstBaseline : Memo->Current().LastBaseline;
  return First ? Box->GetFirstBaseline() : Box->GetLastBaseline();
}

namespace {

// Alignments that place the box without laying it out again.
bool AlignsWithoutStretch(int32_t AlignSelf) {
  // The mask drops flags kept above the low byte, such as kAlignLastBaselineFlag. Values not
  // listed count as stretching, matching the default case in Place.
  switch (AlignSelf & 0xFF) {
    case kAlignBaseline:
    case kAlignCenter:
    case kAlignStart:
    case kAlignEnd:
    case kAlignFlexStart:
    case kAlignFlexEnd: return true;
    default: return false;
  }
}

}  // namespace

// Predicts whether Place will lay the box out again in AlignStretch; if so, the line's Init only
// measures it. The conditions must mirror the early returns there: auto cross margins end Place
// sooner, and a set height ends AlignStretch before its layout. A wrong true would leave the box
// measured but never laid out.
bool TTesseloFlexItemRow::WillStretch() const {
  return !AlignsWithoutStretch(AlignSelf) && !CrossMarginStart && !CrossMarginEnd &&
         CssOf(Box).Height.IsPredefined();
}

// Neither auto margins nor a set width matter here, because a column's ApplyCrossAutoMargins
// returns false and its AlignStretch lays out in every case.
bool TTesseloFlexItemColumn::WillStretch() const { return !AlignsWithoutStretch(AlignSelf); }

// Index breaks ties of Order, so items of equal order keep their sequence even under a sort that
// is not stable.
int32_t TTesseloFlexItem::CompareTo(const TTesseloFlexItem& Other) const {
  if (Order != Other.Order) return Order < Other.Order ? -1 : 1;
  if (Index != Other.Index) return Index < Other.Index ? -1 : 1;
  return 0;
}

// What must be added on this side to a CSS size to reach the outer size. With margin 5, border 1
// and padding 10 that is 16 for a content-box item, but only 5 for a border-box one, whose size
// already holds border and padding.
float TTesseloFlexItem::FrameLeft() const {
  return BorderBox(Box) ? Box->Margins().Left : Box->OutlineLeft();
}
float TTesseloFlexItem::FrameRight() const {
  return BorderBox(Box) ? Box->Margins().Right : Box->OutlineRight();
}
float TTesseloFlexItem::FrameTop() const { return BorderBox(Box) ? Box->Margins().Top : Box->OutlineTop(); }
float TTesseloFlexItem::FrameBottom() const {
  return BorderBox(Box) ? Box->Margins().Bottom : Box->OutlineBottom();
}

void TTesseloFlexItem::Init(const TTesseloContainingBlockContext& Ctx, TTesseloFormattingContext* Fmt,
                            int32_t AlignItems) {
  const TTesseloCssProperties& css = CssOf(Box);
  // Factors are kept as whole thousandths, so 0.5 becomes 500 and sums of them are exact. The cap
  // keeps the cast within int32_t. A negative grow factor counts as 0, a negative shrink factor as
  // 1.
  const float grow = std::nearbyint(css.FlexGrow * 1000);
  Grow = grow < 1 ? 0 : int32_t(std::min(grow, 2e9f));
  const float shrink = std::nearbyint(css.FlexShrink * 1000);
  Shrink = shrink < 0 ? 1000 : int32_t(std::min(shrink, 2e9f));
  // Must precede DirectionSpecificInit, which reads the outlines through the Frame methods. The
  // container's width is the reference handed over for both directions.
  Box->CalcOutlines(Ctx.RenderWidth.Value);
  Order = css.Order;
  DirectionSpecificInit(Ctx, Fmt);
  AlignSelf = css.AlignSelf != kAlignAuto ? css.AlignSelf : AlignItems;
  // The item starts from its base size moved to a limit it breaks. ResolveFlexibleLengths later
  // compares MainSize with BaseSize to recognise items that a limit already holds.
  if (MinSize > BaseSize)
    MainSize = MinSize;
  else if (!MaxSize.IsDefault() && BaseSize > MaxSize.Value())
    MainSize = MaxSize.Value();
  else
    MainSize = BaseSize;
  Frozen = false;
}

void TTesseloFlexItem::Place(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                             TTesseloFormattingContext* Fmt, float MainPos) {
  // Auto margins go into the box first because SetMainPosition adds the outline, margin included.
  // The shift this call makes to the position is overwritten by the next line.
  ApplyMainAutoMargins();
  SetMainPosition(MainPos);
  // A row item with auto cross margins is finished here, and align-self has no effect on it.
  // Column items go on to be aligned.
  if (ApplyCrossAutoMargins(Line)) return;
  const auto start = [&] { SetCrossPosition(Line.CrossStart); };
  const auto end = [&] { SetCrossPosition(Line.CrossSize + Line.CrossStart - GetElCrossSize()); };
  switch (AlignSelf & 0xFF) {
    case kAlignBaseline: AlignBaseline(Line, Ctx, Fmt); break;
    case kAlignCenter: SetCrossPosition(Line.CrossStart + Line.CrossSize * 0.5f - GetElCrossSize() * 0.5f); break;
    case kAlignStart: start(); break;
    case kAlignEnd: end(); break;
    // In a wrap-reverse line the cross axis runs the other way, so flex-start and flex-end trade
    // places while start and end stay put.
    case kAlignFlexStart: Line.WrapReverse ? end() : start(); break;
    case kAlignFlexEnd: Line.WrapReverse ? start() : end(); break;
    default: AlignStretch(Line, Ctx, Fmt); break;
  }
}

// ---- row items: the main axis is horizontal

void TTesseloFlexItemRow::DirectionSpecificInit(const TTesseloContainingBlockContext& Ctx,
                                                TTesseloFormattingContext* Fmt) {
  const TTesseloCssProperties& css = CssOf(Box);
  // A keyword margin is auto. Setting 0 makes the value non-default, and that state, not the
  // number, marks the margin as auto for DistributeMainAutoMargins and ApplyMainAutoMargins.
  if (css.MarginLeft.IsPredefined()) MainMarginStart.SetValue(0);
  if (css.MarginRight.IsPredefined()) MainMarginEnd.SetValue(0);
  CrossMarginStart = css.MarginTop.IsPredefined();
  CrossMarginEnd = css.MarginBottom.IsPredefined();
  const float frames = FrameLeft() + FrameRight();
  const float base = Ctx.RenderWidth.Value;
  bool haveMinContent = false;
  float minContent = 0;
  // Both an auto minimum and a min-content basis may need this width, so the first result is kept
  // and the box is measured at most once for it.
  const auto measureMinContent = [&] {
    if (!haveMinContent)
      minContent = MeasureBox(Ctx.NewWidth(Box->OutlineLeft() + Box->OutlineRight(), 4), Fmt, true).Result;
    haveMinContent = true;
    return minContent;
  };
  // Without a min-width the minimum is what the content needs, so shrinking stops there.
  MinSize = css.MinWidth.IsPredefined() ? measureMinContent() : Px(Box, css.MinWidth, base) + frames;
  if (!css.MaxWidth.IsPredefined()) MaxSize.SetValue(Px(Box, css.MaxWidth, base) + frames);
  // From here -1 stands for a basis given as a length; a negative length is treated as auto.
  int32_t basis = css.FlexBasis.IsPredefined() ? css.FlexBasis.Predef() : -1;
  if (!css.FlexBasis.IsPredefined() && css.FlexBasis.Val() < 0) basis = kBasisAuto;
  if (basis < 0) {
    BaseSize = Px(Box, css.FlexBasis, base) + frames;
  } else if (basis == kBasisAuto && !css.Width.IsPredefined()) {
    BaseSize = Px(Box, css.Width, base) + frames;
  } else if (basis == kBasisAuto || basis == kBasisContent || basis == kBasisFitContent) {
    BaseSize = MeasureBox(Ctx.NewWidth(Box->OutlineLeft() + Box->OutlineRight() + base, 5), Fmt, true).Result;
  } else if (basis == kBasisMinContent) {
    BaseSize = measureMinContent();
  } else if (basis == kBasisMaxContent) {
    BaseSize = MeasureBox(Ctx, Fmt).OuterWidth;
  } else {
    BaseSize = 0;
  }
  // Shrinking is weighted by the base size without its frames, so larger items give up more. With
  // equal shrink factors, items of 300 and 100 share a lack of 40 as 30 and 10.
  ScaledShrink = (BaseSize - frames) * float(Shrink);
}

void TTesseloFlexItemRow::ApplyMainAutoMargins() {
  if (!MainMarginStart.IsDefault()) {
    Box->EditMargins().Left = MainMarginStart.Value();
    Box->Pos.X += MainMarginStart.Value();
  }
  if (!MainMarginEnd.IsDefault()) Box->EditMargins().Right = MainMarginEnd.Value();
}

bool TTesseloFlexItemRow::ApplyCrossAutoMargins(const TTesseloFlexLine& Line) {
  if (!CrossMarginStart && !CrossMarginEnd) return false;
  // The two flags are added to count the auto margins: an item 60 high in a line of 100 gets 20
  // above and 20 below, or 40 on the one side that is auto. The height is read before any margin
  // is changed.
  const float share = (Line.CrossSize - OuterHeight(Box)) / float(int(CrossMarginStart) + int(CrossMarginEnd));
  if (CrossMarginStart) {
    // Measured from the line's own start, so items of later lines stay in their line.
    Box->EditMargins().Top = share;
    Box->Pos.Y = Line.CrossStart + Box->Borders().Top + Box->Padding().Top + share;
  }
  if (CrossMarginEnd) Box->EditMargins().Bottom = share;
  return true;
}

void TTesseloFlexItemRow::SetMainPosition(float P) { Box->Pos.X = P + Box->OutlineLeft(); }
void TTesseloFlexItemRow::SetCrossPosition(float P) { Box->Pos.Y = P + Box->OutlineTop(); }
float TTesseloFlexItemRow::GetElMainSize() const { return OuterWidth(Box); }
float TTesseloFlexItemRow::GetElCrossSize() const { return OuterHeight(Box); }

void TTesseloFlexItemRow::AlignStretch(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                                       TTesseloFormattingContext* Fmt) {
  SetCrossPosition(Line.CrossStart);
  // A set height is kept. WillStretch was false for such an item, so the line's Init has laid it
  // out already.
  if (!CssOf(Box).Height.IsPredefined()) return;
  const bool bb = BorderBox(Box);
  // The size handed over follows the item's box-sizing. In a line of 100 with margin 5, border 1
  // and padding 4 on each side, the outlines take 20: a content-box item gets 80, a border-box one
  // 90.
  const float h = Line.CrossSize - Box->OutlineTop() - Box->OutlineBottom() +
                  (bb ? Box->Padding().Height() + Box->Borders().Height() : 0);
  const float w = Box->Pos.Width + (bb ? Box->Padding().Width() + Box->Borders().Width() : 0);
  // LayOutBox takes the corner of the outer box, whereas Pos is that of the content, hence the
  // outlines taken off.
  LayOutBox(Box->Pos.X - Box->OutlineLeft(), Box->Pos.Y - Box->OutlineTop(), Ctx.NewWidthHeight(w, h, 3), Fmt);
  // Needed again after the new layout, and it counts on that layout having worked out margins and
  // position afresh, because Pos.X is increased here by the start margin.
  ApplyMainAutoMargins();
}

// Moves the box so that its own baseline, measured from its outer top, meets the line's. If the
// line's lies 20 below its start and the item's 12 below its top, the item starts 8 down.
void TTesseloFlexItemRow::AlignBaseline(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext&,
                                        TTesseloFormattingContext*) {
  if (AlignSelf & kAlignLastBaselineFlag)
    SetCrossPosition(Line.LastBaseline.GetOffsetFromTop(Line.CrossSize) + Line.CrossStart - BoxBaseline(false));
  else
    SetCrossPosition(Line.FirstBaseline.GetOffsetFromTop(Line.CrossSize) + Line.CrossStart - BoxBaseline(true));
}

// ---- column items: the main axis is vertical

void TTesseloFlexItemColumn::DirectionSpecificInit(const TTesseloContainingBlockContext& Ctx,
                                                   TTesseloFormattingContext* Fmt) {
  const TTesseloCssProperties& css = CssOf(Box);
  if (css.MarginTop.IsPredefined()) MainMarginStart.SetValue(0);
  if (css.MarginBottom.IsPredefined()) MainMarginEnd.SetValue(0);
  CrossMarginStart = css.MarginLeft.IsPredefined();
  CrossMarginEnd = css.MarginRight.IsPredefined();
  const float frames = FrameTop() + FrameBottom();
  const float base = Ctx.Height.Value;
  if (css.MinHeight.IsPredefined()) {
    // An auto minimum is the outer height the content takes at the container's width.
    MinSize = MeasureBox(Ctx.NewWidth(Ctx.RenderWidth.Value, 4), Fmt).OuterHeight;
  } else {
    MinSize = Px(Box, css.MinHeight, base) + frames;
  }
  if (!css.MaxHeight.IsPredefined()) MaxSize.SetValue(Px(Box, css.MaxHeight, base) + frames);
  const TTesseloCssLength& fb = css.FlexBasis;
  int32_t basis = fb.IsPredefined() ? fb.Predef() : -1;
  if (!fb.IsPredefined() && fb.Val() < 0) basis = kBasisAuto;
  if (basis < 0) {
    // A percentage can be resolved only against an absolute container height; otherwise the base
    // is 0 and a positive minimum becomes the starting size in Init.
    if (fb.Units() == TTesseloCssUnits::cssUnitsPercentage)
      BaseSize = Ctx.Height.Type == TTesseloCbcValueType::cbcvAbsolute ? Px(Box, fb, base) + frames : 0;
    else
      BaseSize = frames + std::nearbyint(Px(Box, fb, base));
  } else if (basis == kBasisAuto && !css.Height.IsPredefined()) {
    BaseSize = Px(Box, css.Height, base) + frames;
  } else if (basis == kBasisAuto || basis == kBasisFitContent || basis == kBasisMaxContent) {
    BaseSize = MeasureBox(Ctx, Fmt).OuterHeight;
  } else if (basis == kBasisMinContent) {
    BaseSize = MinSize;
  } else {
    BaseSize = 0;
  }
  ScaledShrink = (BaseSize - frames) * float(Shrink);
}

void TTesseloFlexItemColumn::ApplyMainAutoMargins() {
  if (!MainMarginStart.IsDefault()) {
    Box->EditMargins().Top = MainMarginStart.Value();
    Box->Pos.Y += MainMarginStart.Value();
  }
  if (!MainMarginEnd.IsDefault()) Box->EditMargins().Bottom = MainMarginEnd.Value();
}

bool TTesseloFlexItemColumn::ApplyCrossAutoMargins(const TTesseloFlexLine& Line) {
  if (!CrossMarginStart && !CrossMarginEnd) return false;
  // The new margins count in the outer width, so when there is room the item fills the line and
  // start, centre and end all put it in the same place. In a line of 200, an item of 120 with only
  // its left margin auto gets 80 there.
  const float share = (Line.CrossSize - OuterWidth(Box)) / float(int(CrossMarginStart) + int(CrossMarginEnd));
  if (CrossMarginStart) {
    Box->EditMargins().Left = share;
    Box->Pos.X += Box->Borders().Left + Box->Padding().Left + share;
  }
  if (CrossMarginEnd) Box->EditMargins().Right = share;
  // The item is then aligned as if it had no auto cross margins.
  return false;
}

void TTesseloFlexItemColumn::SetMainPosition(float P) { Box->Pos.Y = P + Box->OutlineTop(); }
void TTesseloFlexItemColumn::SetCrossPosition(float P) { Box->Pos.X = P + Box->OutlineLeft(); }
float TTesseloFlexItemColumn::GetElMainSize() const { return OuterHeight(Box); }
float TTesseloFlexItemColumn::GetElCrossSize() const { return OuterWidth(Box); }

void TTesseloFlexItemColumn::AlignStretch(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext& Ctx,
                                          TTesseloFormattingContext* Fmt) {
  const bool bb = BorderBox(Box);
  const float w = Line.CrossSize - Box->OutlineLeft() - Box->OutlineRight() +
                  (bb ? Box->Padding().Width() + Box->Borders().Width() : 0);
  // MainSize is the outer height found by flexing; passing it on keeps that height while the width
  // is stretched. As for rows, padding and borders are added back for a border-box item.
  const float h = MainSize - Box->OutlineTop() - Box->OutlineBottom() +
                  (bb ? Box->Padding().Height() + Box->Borders().Height() : 0);
  const int32_t mode = CssOf(Box).Width.IsPredefined() ? 3 : 2;
  LayOutBox(Line.CrossStart, Box->Pos.Y - Box->OutlineTop(), Ctx.NewWidthHeight(w, h, mode), Fmt);
  ApplyMainAutoMargins();
}

void TTesseloFlexItemColumn::AlignBaseline(const TTesseloFlexLine& Line, const TTesseloContainingBlockContext&,
                                           TTesseloFormattingContext*) {
  // A column has no baselines: the item goes to the line's start, or its end for a last
  // baseline; a wrap-reverse line swaps the two.
  const bool toEnd = ((AlignSelf & kAlignLastBaselineFlag) != 0) != Line.WrapReverse;
  SetCrossPosition(toEnd ? Line.CrossSize + Line.CrossStart - GetElCrossSize() : Line.CrossStart);
}

// ---- lines

float TTesseloFlexLine::Gaps() const {
  // Gaps lie only between items: three items with a gap of 10 use 20.
  return Gap > 0 && Items.size() >= 2 ? float(Items.size() - 1) * Gap : 0;
}

void TTesseloFlexLine::Init(bool HeightAuto, bool IsRow, const TTesseloContainingBlockContext& Ctx,
                            TTesseloFormattingContext* Fmt, float ContainerMainSize) {
  using enum TTesseloCbcValueType;
  // Has to run before MainSize is reset below, because DistributeFreeSpace compares the space with
  // the sum still held there. Gaps come off first, as items cannot use them. With HeightAuto the
  // items keep the sizes from their own Init.
  if (!HeightAuto) DistributeFreeSpace(ContainerMainSize - Gaps());
  CrossSize = 0;
  MainSize = 0;
  FirstBaseline.Init();
  LastBaseline.Init();
  bool hasLimit = false;
  float limit = 0;
  if (IsRow) {
    if (Ctx.Height.Type != cbcvAuto) {
      limit = Ctx.Height.Value;
      hasLimit = true;
    }
    if (Ctx.MaxHeight.Type != cbcvNone) {
      limit = hasLimit ? std::max(limit, Ctx.MaxHeight.Value) : Ctx.MaxHeight.Value;
      hasLimit = true;
    }
    float crossMax = 0;
    float firstTop = 0, firstBottom = 0, lastTop = 0, lastBottom = 0;
    bool hasFirst = false, hasLast = false;
    for (const auto& item : Items) {
      TTesseloRenderItem* box = item->Box;
      // MainSize is an outer size; without the frames it is the width in the sense of the item's
      // box-sizing.
      const TTesseloContainingBlockContext cb = Ctx.NewWidth(item->MainSize - item->FrameLeft() - item->FrameRight(), 1);
      // A stretched item gets its real layout in AlignStretch, once the cross size found here is
      // known, so its size is enough for now.
      if (item->WillStretch())
        item->MeasureBox(cb, Fmt);
      else
        item->LayOutBox(0, 0, cb, Fmt);
      const float outer = OuterHeight(box);
      if ((item->AlignSelf & 0xFF) != kAlignBaseline) {
        crossMax = std::max(crossMax, outer);
      } else if (item->AlignSelf & kAlignLastBaselineFlag) {
        // A last baseline is held from the line's bottom and a first one from its top, the other
        // way round under wrap-reverse.
        LastBaseline.Type = WrapReverse ? TTesseloBaselineType::btTop : TTesseloBaselineType::btBottom;
        const float b = item->BoxBaseline(false);
        // Edges are taken relative to a shared baseline at 0. An item 30 high with its baseline at
        // 20 spans -20 to 10, one 40 high with its baseline at 10 spans -10 to 30; together they
        // need 50, more than either alone.
        lastTop = hasLast ? std::min(lastTop, -b) : -b;
        lastBottom = hasLast ? std::max(lastBottom, outer - b) : outer - b;
        hasLast = true;
      } else {
        FirstBaseline.Type = WrapReverse ? TTesseloBaselineType::btBottom : TTesseloBaselineType::btTop;
        const float b = item->BoxBaseline(true);
        firstTop = hasFirst ? std::min(firstTop, -b) : -b;
        firstBottom = hasFirst ? std::max(firstBottom, outer - b) : outer - b;
        hasFirst = true;
      }
      MainSize += OuterWidth(box);
    }
    CrossSize = crossMax;
    if (hasLast) CrossSize = std::max(CrossSize, lastBottom - lastTop);
    if (hasFirst) CrossSize = std::max(CrossSize, firstBottom - firstTop);
    if (hasLimit) CrossSize = std::min(CrossSize, limit);
    FirstBaseline.CalcFromPositions(firstTop, firstBottom);
    LastBaseline.CalcFromPositions(lastTop, lastBottom);
    return;
  }
  if (Ctx.Width.Type != cbcvAuto) {
    limit = Ctx.Width.Value;
    hasLimit = true;
  }
  if (Ctx.MaxWidth.Type != cbcvNone) {
    limit = hasLimit ? std::max(limit, Ctx.MaxWidth.Value) : Ctx.MaxWidth.Value;
    hasLimit = true;
  }
  for (const auto& item : Items) {
    TTesseloRenderItem* box = item->Box;
    // The first pass finds the item's width; the second renders it with that width and its flexed
    // height, since the content may come out differently.
    const float w = item->MeasureBox(Ctx, Fmt).Result;
    const TTesseloContainingBlockContext cb =
        Ctx.NewWidthHeight(w - box->OutlineLeft() - box->OutlineRight(),
                           item->MainSize - box->OutlineTop() - box->OutlineBottom(), 3);
    if (item->WillStretch())
      item->MeasureBox(cb, Fmt);
    else
      item->LayOutBox(0, 0, cb, Fmt);
    MainSize += OuterHeight(box);
    CrossSize = std::max(CrossSize, OuterWidth(box));
  }
  if (hasLimit) CrossSize = std::min(CrossSize, limit);
}

void TTesseloFlexLine::DistributeFreeSpace(float FreeSpace) {
  // FreeSpace is the whole room for the items, not what is left over, so a value above their sum
  // means growing.
  if (FreeSpace > MainSize)
    DistributeFreeSpaceGrow(FreeSpace);
  else
    DistributeFreeSpaceShrink(FreeSpace);
}

void TTesseloFlexLine::DistributeFreeSpaceGrow(float FreeSpace) { ResolveFlexibleLengths(FreeSpace, true); }
void TTesseloFlexLine::DistributeFreeSpaceShrink(float FreeSpace) { ResolveFlexibleLengths(FreeSpace, false); }

// Shares the space in rounds, starting each from the base sizes and freezing items that hit a
// limit. Take 300 for three equal growers of base 50, the first with a maximum of 60: round one
// gives 100 each, the first is cut to 60 and frozen, and round two shares 300 - 60 - 100 = 140,
// giving the others 120.
void TTesseloFlexLine::ResolveFlexibleLengths(float FreeSpace, bool Growing) {
  const auto factor = [Growing](const TTesseloFlexItem& Item) { return Growing ? Item.Grow : Item.Shrink; };
  float initial = FreeSpace;
  bool anyUnfrozen = false;
  for (const auto& item : Items) {
    // An item already held at a maximum cannot grow and one raised to a minimum cannot shrink, so
    // it keeps its size and takes no share.
    const bool wrongWay = Growing ? item->MainSize < item->BaseSize : item->MainSize > item->BaseSize;
    if (factor(*item) == 0 || wrongWay) {
      item->Frozen = true;
      // State tells how an item stands: 1 frozen from the start, 2 raised to its minimum, 3 cut to
      // its maximum, 0 still free after a round.
      item->State = 1;
      initial -= item->MainSize;
    } else {
      item->Frozen = false;
      initial -= item->BaseSize;
      anyUnfrozen = true;
    }
  }
  if (!anyUnfrozen) return;
  // Every round freezes at least one item or ends, so the loop runs at most once per item.
  for (size_t round = 0; round <= Items.size(); ++round) {
    float remaining = FreeSpace;
    int64_t sumFactor = 0;
    float sumScaled = 0;
    for (const auto& item : Items) {
      if (item->Frozen) {
        remaining -= item->MainSize;
      } else {
        remaining -= item->BaseSize;
        sumFactor += factor(*item);
        sumScaled += item->ScaledShrink;
      }
    }
    // Factors below 1 in total take only that share of the initial free space.
    const float limit = float(sumFactor) * initial / 1000;
    // Grow factors 0.3 and 0.2 with 100 initially free give a limit of 50, shared as 30 and 20;
    // the rest stays empty. When shrinking, both values are negative, hence the reversed
    // comparison.
    if (sumFactor < 1000 && (Growing ? remaining > limit : remaining < limit)) remaining = limit;
    // The sums are tested because they divide: sumScaled is 0 when the remaining items have
    // nothing but frames in their base sizes, and these then keep their sizes.
    if (Growing && remaining != 0 && sumFactor != 0) {
      for (const auto& item : Items)
        if (!item->Frozen) item->MainSize = item->BaseSize + float(item->Grow) * remaining / float(sumFactor);
    } else if (!Growing && remaining != 0 && sumScaled != 0) {
      for (const auto& item : Items)
        if (!item->Frozen) item->MainSize = item->BaseSize + remaining * item->ScaledShrink / sumScaled;
    }
    if (FixMinMaxViolations()) return;
  }
}

// Brings unfrozen items back within their limits and returns true once no item is left to flex.
// The total tells whether minimums added more than maximums took away, and only the prevailing
// kind is frozen: the next round's share can still free the other kind from its limit.
bool TTesseloFlexLine::FixMinMaxViolations() {
  float total = 0;
  for (const auto& item : Items) {
    if (item->Frozen) continue;
    if (item->MinSize > item->MainSize) {
      total += item->MinSize - item->MainSize;
      item->MainSize = item->MinSize;
      item->State = 2;
    } else if (!item->MaxSize.IsDefault() && item->MaxSize.Value() < item->MainSize) {
      total += item->MaxSize.Value() - item->MainSize;
      item->MainSize = item->MaxSize.Value();
      item->State = 3;
    }
  }
  if (total == 0) {
    for (const auto& item : Items) item->Frozen = true;
    return true;
  }
  const uint8_t kind = total > 0 ? 2 : 3;
  bool anyLeft = false;
  for (const auto& item : Items) {
    if (item->Frozen) continue;
    if (item->State == kind) {
      item->Frozen = true;
    } else {
      // Cleared so that a limit hit in this round is not taken for one hit in the next.
      item->State = 0;
      anyLeft = true;
    }
  }
  return !anyLeft;
}

bool TTesseloFlexLine::DistributeMainAutoMargins(float FreeSpace) {
  if (FreeSpace <= 0 || StartAutoMargins + EndAutoMargins == 0 || Items.empty()) return false;
  // Every item counts for two margins, auto or not. With 100 free, two items and a single auto
  // margin, the share is 25; the 75 left over then reach that margin in the loop below, so it ends
  // with all 100.
  const float share = FreeSpace / float(2 * Items.size());
  std::vector<TTesseloDefValue*> margins;
  std::vector<TTesseloFlexItem*> owners;
  for (const auto& item : Items) {
    for (TTesseloDefValue* m : {&item->MainMarginStart, &item->MainMarginEnd}) {
      if (m->IsDefault()) continue;
      m->SetValue(share);
      item->MainSize += share;
      MainSize += share;
      FreeSpace -= share;
      margins.push_back(m);
      owners.push_back(item.get());
    }
  }
  // What is left goes out as whole pixels, one per margin in turn, until it is used up; the
  // margins may so receive up to one pixel more than the free space. Counted, not looped,
  // so a huge free space costs nothing more.
  for (size_t i = 0; i < margins.size(); ++i) {
    const float extra = TesseloRoundRobinPixels(FreeSpace, margins.size(), i);
    if (extra == 0) continue;
    margins[i]->SetValue(margins[i]->Value() + extra);
    owners[i]->MainSize += extra;
    MainSize += extra;
  }
  return true;
}

// Places the items along the main axis and returns the lowest outer bottom edge among them, which
// for a column reflects its main extent and for a row its cross extent.
float TTesseloFlexLine::CalculateItemsPosition(int32_t Justify, bool IsRow, const TTesseloContainingBlockContext& Ctx,
                                               TTesseloFormattingContext* Fmt, float ContainerMainSize) {
  // justify-content keywords.
  enum : int32_t {
    kNormal = 0, kFlexStart, kFlexEnd, kCenter, kSpaceBetween, kSpaceAround, kStart, kEnd, kLeft, kRight,
    kSpaceEvenly, kStretch
  };
  const float gaps = Gaps();
  float free = ContainerMainSize - MainSize - gaps;
  DistributeMainAutoMargins(free);
  // Taken anew because auto margins have enlarged MainSize; once they have absorbed the space,
  // justify-content has nothing left to share.
  free = ContainerMainSize - MainSize - gaps;
  const size_t n = Items.size();
  // The spreading values need room between items, and space-between would divide by n - 1 = 0 for
  // one item. With negative space, centring lets the items stick out equally at both ends.
  if (n == 1 || free < 0) {
    if (Justify == kSpaceBetween) Justify = kFlexStart;
    if (Justify == kSpaceAround || Justify == kSpaceEvenly) Justify = kCenter;
  }
  if (!IsRow && (Justify == kLeft || Justify == kRight)) Justify = kStart;
  float start = 0, before = 0, between = 0, extra = 0;
  switch (Justify) {
    // With Reverse the main axis starts at the far end, so flex-end means position 0 and the
    // default means free, whereas start, end, left and right ignore Reverse.
    case kFlexEnd: start = Reverse ? 0 : free; break;
    case kCenter: start = free * 0.5f; break;
    case kSpaceBetween:
      between = free / float(n - 1);
      extra = free - float(n - 1) * between;
      break;
    case kSpaceAround:
      // Each item gets the same space on both sides: 60 over three items is 10 before and 10 after
      // each, so 20 between neighbours.
      before = between = free / float(2 * n);
      extra = free - float(2 * n) * between;
      break;
    case kSpaceEvenly:
      // All spaces are equal, those at the ends included: 60 over three items makes four spaces of
      // 15.
      before = free / float(n + 1);
      extra = free - float(n + 1) * before;
      break;
    case kStart:
    case kLeft: start = 0; break;
    case kEnd:
    case kRight: start = free; break;
    default: start = Reverse ? free : 0; break;
  }
  float pos = start;
  float bottom = 0;
  for (size_t i = 0; i < n; ++i) {
    TTesseloFlexItem& item = *Items[i];
    pos += before;
    if (i > 0 && Gap > 0) pos += Gap;
    if (before > 0 && extra > 0) {
      pos += 1;
      extra -= 1;
    }
    // Placed before its size is read, since Place writes auto margins into the box and may lay it
    // out again.
    item.Place(*this, Ctx, Fmt, pos);
    pos += item.GetElMainSize() + between;
    const TTesseloRenderItem* box = item.Box;
    bottom = std::max(bottom, box->Pos.Y - box->OutlineTop() + OuterHeight(box));
    if (between > 0 && extra > 0) {
      pos += 1;
      extra -= 1;
    }
  }
  return bottom;
}

}  // namespace orv::tesselo
