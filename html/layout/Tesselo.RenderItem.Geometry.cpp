// Containing blocks, margin collapsing tests, auto margins and relative offsets of a box.
#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// Keyword ordinals of the computed style.
enum : uint8_t { kPositionRelative = 1, kPositionAbsolute = 2, kPositionFixed = 3 };
enum : uint8_t { kOverflowVisible = 0 };
enum : uint8_t { kBoxSizingBorderBox = 1 };
enum : uint8_t { kTextAlignWebkitCenter = 4, kTextAlignWebkitLeft = 5, kTextAlignWebkitRight = 6 };
enum : uint8_t { kFlexRow = 0, kFlexRowReverse = 1, kFlexColumn = 2, kFlexColumnReverse = 3 };

bool IsFlexDisplay(uint8_t D) { return D == kDisplayFlex || D == kDisplayInlineFlex; }
bool IsGridDisplay(uint8_t D) { return D == kDisplayGrid || D == kDisplayInlineGrid; }
// Floats are not counted here: the callers that care about them test Float themselves.
bool IsOutOfFlow(const TTesseloCssProperties& C) {
  return C.Position == kPositionAbsolute || C.Position == kPositionFixed;
}

}  // namespace

// Resolves a length against Base into Out. A keyword value leaves Out exactly as the caller
// prepared it, so whatever value and type it held before the call act as the default. A calc()
// with any percentage part is typed as a percentage, because its result depends on Base; without
// one it is absolute.
void TTesseloRenderItem::CalcCbLength(const TTesseloCssLength& Length, float Base, TTesseloTypedPixel& Out) const {
  using enum TTesseloCbcValueType;
  if (Length.IsPredefined()) return;
  switch (Length.Units()) {
    case TTesseloCssUnits::cssUnitsCalc:
      Out = TTesseloTypedPixel::Create(Length.CalcPercent(Base), Length.CalcPercentCoeff() != 0 ? cbcvPercentage
                                                                                              : cbcvAbsolute);
      return;
    case TTesseloCssUnits::cssUnitsPercentage:
      Out = TTesseloTypedPixel::Create(Length.CalcPercent(Base), cbcvPercentage);
      return;
    default: {
      const TTesseloDocument* doc = FElement ? FElement->GetDocument() : nullptr;
      const float px = doc ? doc->ToPixels(Length, FElement->Css().FontMetrics, 0) : Length.Val();
      Out = TTesseloTypedPixel::Create(px, cbcvAbsolute);
    }
  }
}

TTesseloContainingBlockContext TTesseloRenderItem::CalculateContainingBlockContext(
    const TTesseloContainingBlockContext& CB) const {
  using enum TTesseloCbcValueType;
  const TTesseloCssProperties& css = FElement->Css();
  const float h = Margins().Width() + Padding().Width() + Borders().Width();
  const float v = Margins().Height() + Padding().Height() + Borders().Height();
  TTesseloContainingBlockContext r;
  r.Init();
  r.Depth = CB.Depth + 1;
  // The starting width is what remains of the containing width after this box's own margins,
  // padding and borders: 500 with 10 + 5 + 1 on each side gives 468. It stands unless a later
  // branch replaces it, and a keyword width does not.
  r.Width.Value = CB.Width.Value - h;
  r.MaxWidth.Value = r.Width.Value;
  if (!IsOutOfFlow(css)) r.Height.Value = CB.Height.Value - v;
  // A table cell keeps the size derived from its containing block, and its own width and height
  // are not read here. The minimum and maximum limits below still apply to it.
  if (css.Display != kDisplayTableCell) {
    const TTesseloCssProperties* parentCss =
        FParent && FParent->GetElement() ? &FParent->GetElement()->Css() : nullptr;
    // A basis that is neither a keyword nor negative overrides width in a row container and height
    // in a column one: that axis becomes an auto size of 0 and the declared size is ignored. The
    // other axis resolves as usual.
    const bool flexBasisSet = parentCss && IsFlexDisplay(parentCss->Display) && !css.FlexBasis.IsPredefined() &&
                              css.FlexBasis.Val() >= 0;
    const bool rowFlex = flexBasisSet && (parentCss->FlexDirection == kFlexRow || parentCss->FlexDirection == kFlexRowReverse);
    const bool columnFlex = flexBasisSet && (parentCss->FlexDirection == kFlexColumn ||
                                             parentCss->FlexDirection == kFlexColumnReverse);
    // Bit 1 of SizeMode imposes the containing width as this box's own, ahead of both flex basis
    // and the declared width. Bit 2 does the same for height below.
    if (CB.SizeMode & 1)
      r.Width = TTesseloTypedPixel::Create(CB.Width.Value, cbcvAbsolute);
    else if (rowFlex)
      r.Width = TTesseloTypedPixel::Create(0, cbcvAuto);
    else
      CalcCbLength(css.Width, CB.Width.Value, r.Width);
    if (CB.SizeMode & 2)
      r.Height = TTesseloTypedPixel::Create(CB.Height.Value, cbcvAbsolute);
    else if (columnFlex)
      r.Height = TTesseloTypedPixel::Create(0, cbcvAuto);
    else
      CalcCbLength(css.Height, CB.Height.Value, r.Height);
    // For tables and the root, a definite size includes the box's edges, so they come off here. An
    // auto width is skipped because it either had h deducted at the start or is the 0 of a flex
    // basis.
    if (css.Display == kDisplayTable || FElement->IsRoot()) {
      if (r.Width.Type != cbcvAuto) r.Width.Value -= h;
      if (r.Height.Type != cbcvAuto) r.Height.Value -= v;
    }
  }
  // Copied before the border-box correction, which then changes RenderWidth but not Width. With a
  // width of 200, padding of 10 and borders of 1 on each side, Width stays 200 and RenderWidth
  // becomes 178.
  r.RenderWidth = r.Width;
  CalcCbLength(css.MinWidth, CB.Width.Value, r.MinWidth);
  CalcCbLength(css.MaxWidth, CB.Width.Value, r.MaxWidth);
  CalcCbLength(css.MinHeight, CB.Height.Value, r.MinHeight);
  CalcCbLength(css.MaxHeight, CB.Height.Value, r.MaxHeight);
  if (css.BoxSizing == kBoxSizingBorderBox) {
    const float bw = Borders().Left + Padding().Left + Borders().Right + Padding().Right;
    const float bh = Borders().Top + Padding().Top + Borders().Bottom + Padding().Bottom;
    if (r.Width.Type != cbcvAuto) r.RenderWidth.Value = r.Width.Value - bw;
    if (r.MinWidth.Type != cbcvNone) r.MinWidth.Value -= bw;
    if (r.MaxWidth.Type != cbcvNone) r.MaxWidth.Value -= bw;
    if (r.MinHeight.Type != cbcvNone) r.MinHeight.Value -= bh;
    if (r.MaxHeight.Type != cbcvNone) r.MaxHeight.Value -= bh;
  }
  return r;
}

// The parent's display alone decides, so an absolutely positioned child of a flex container counts
// too.
bool TTesseloRenderItem::IsFlexItem() const {
  return FParent && FParent->GetElement() && IsFlexDisplay(FParent->GetElement()->Css().Display);
}

bool TTesseloRenderItem::IsGridItem() const {
  return FParent && FParent->GetElement() && IsGridDisplay(FParent->GetElement()->Css().Display);
}

namespace {

// What both margin-collapsing tests ask of the box apart from its edges. A flow-root or an
// inline-block contains its children's margins like an overflow box does.
bool CollapsesThroughStyle(const TTesseloCssProperties& C) {
  return C.Display != kDisplayNone && C.Display != kDisplayFlowRoot && C.Display != kDisplayInlineBlock &&
         !IsOutOfFlow(C) && C.Float == 0 && C.Overflow == kOverflowVisible;
}

}  // namespace

// A top border, top padding or negative top margin is enough to stop the collapse, as is having no
// parent.
bool TTesseloRenderItem::CollapseTopMargin() const {
  return Borders().Top == 0 && Padding().Top == 0 && Margins().Top >= 0 && FParent && !IsFlexItem() && !IsGridItem() &&
         CollapsesThroughStyle(FElement->Css());
}

bool TTesseloRenderItem::CollapseBottomMargin() const {
  return Borders().Bottom == 0 && Padding().Bottom == 0 && Margins().Bottom >= 0 && FParent &&
         CollapsesThroughStyle(FElement->Css());
}

// Shares out the space that Width leaves beside the box by writing its margins. Pos.Width must
// already be final, since the outer size o is built from it. The result is the left margin when
// this call set it, otherwise 0.
float TTesseloRenderItem::CalcAutoMargins(float Width) {
  const TTesseloCssProperties& css = FElement->Css();
  if ((css.Display != kDisplayBlock && css.Display != kDisplayTable) || css.Position == kPositionAbsolute ||
      css.Float != 0)
    return 0;
  const uint8_t align = FElement->Parent() ? FElement->Parent()->Css().TextAlign : 0;
  const float o = Borders().Left + Pos.Width + Borders().Right + Padding().Left + Padding().Right;
  const bool leftAuto = css.MarginLeft.IsPredefined();
  const bool rightAuto = css.MarginRight.IsPredefined();
  // A -webkit- alignment on the parent element takes this branch even when the margins have
  // explicit values, and overwrites them.
  if ((leftAuto && rightAuto) || align == kTextAlignWebkitCenter || align == kTextAlignWebkitLeft ||
      align == kTextAlignWebkitRight) {
    if (align == kTextAlignWebkitLeft || align == kTextAlignWebkitRight) {
      const float d = Width >= o ? Width - o : 0;
      EditMargins().Left = align == kTextAlignWebkitRight ? d : 0;
      EditMargins().Right = align == kTextAlignWebkitRight ? 0 : d;
    } else if (Width >= o) {
      EditMargins().Left = (Width - o) * 0.5f;
      // The right margin takes the remainder, so the margins and box add up to Width: 600 with an
      // outer size of 400 gives 100 and 100.
      EditMargins().Right = Width - o - Margins().Left;
    } else {
      EditMargins().Left = EditMargins().Right = 0;
    }
    return Margins().Left;
  }
  if (leftAuto) {
    // The fixed right margin is served first: 600 - (400 + 50) leaves 150. A box that is too wide
    // gets 0, not a negative margin.
    EditMargins().Left = std::max(0.0f, Width - (o + Margins().Right));
    return Margins().Left;
  }
  if (rightAuto) EditMargins().Right = std::max(0.0f, Width - (o + Margins().Left));
  return 0;
}

// Adds to Pos rather than setting it, so each layout of the box may call it just once; a second
// call would shift the box again. When opposite offsets are both set, left beats right and top
// beats bottom: left 10 with right 30 moves the box 10 to the right.
void TTesseloRenderItem::ApplyRelativeShift(const TTesseloContainingBlockContext& CB) {
  const TTesseloCssProperties& css = FElement->Css();
  if (css.Position != kPositionRelative) return;
  const TTesseloDocument* doc = FElement->GetDocument();
  const auto px = [&](const TTesseloCssLength& L, float Base) {
    return doc ? doc->ToPixels(L, css.FontMetrics, Base) : L.CalcPercent(Base);
  };
  if (!css.OffsetLeft.IsPredefined())
    Pos.X += px(css.OffsetLeft, CB.Width.Value);
  else if (!css.OffsetRight.IsPredefined())
    Pos.X -= px(css.OffsetRight, CB.Width.Value);
  if (!css.OffsetTop.IsPredefined())
    Pos.Y += px(css.OffsetTop, CB.Height.Value);
  else if (!css.OffsetBottom.IsPredefined())
    Pos.Y -= px(css.OffsetBottom, CB.Height.Value);
}

}  // namespace orv::tesselo
