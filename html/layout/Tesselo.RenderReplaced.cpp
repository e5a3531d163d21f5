// Layout of the replaced boxes (images and form controls).
#include <algorithm>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderImage.h"
#include "html/layout/Tesselo.RenderInput.h"

namespace orv::tesselo {

namespace {

using enum TTesseloCbcValueType;

// Outlines against the containing block's width and the element's natural size: the start
// both replaced boxes share.
TTesseloSize StartReplaced(TTesseloRenderItem& Item, float X, float Y, float W0) {
  // The edges have to be resolved first: the image layout sums them for its line height, and
  // FinishReplaced adds them to the position and the outer width.
  Item.CalcOutlines(W0);
  Item.Pos.MoveTo(X, Y);
  TTesseloSize natural;
  Item.GetElement()->GetContentSize(natural, W0);
  return natural;
}

// Moves the box by its outlines; the outer width.
float FinishReplaced(TTesseloRenderItem& Item) {
  // Pos enters with its corner at the margin box and leaves at the content box, so this runs once
  // per layout, after the width is final. With X 10, outlines of 10 on each side and a width of
  // 100, the content starts at 20 and the result is 120.
  Item.Pos.MoveTo(Item.Pos.X + Item.OutlineLeft(), Item.Pos.Y + Item.OutlineTop());
  return Item.OutlineLeft() + Item.Pos.Width + Item.OutlineRight();
}

// An element without a document has its length resolved by CalcPercent alone, without the font
// metrics.
float ToPixels(const TTesseloElement& El, const TTesseloCssLength& L, float Base) {
  const TTesseloDocument* doc = El.GetDocument();
  return doc ? doc->ToPixels(L, El.Css().FontMetrics, Base) : L.CalcPercent(Base);
}

// Natural sizes of 0 keep the other side as it is rather than dividing by zero.
float Scaled(float Natural, float Dividend, float Divisor) {
  return Divisor == 0 ? Natural : Natural * Dividend / Divisor;
}

}  // namespace

// A containing block height of 0 counts as unknown, and the natural height becomes the base: 50%
// of a natural 300 gives 150.
float TTesseloRenderImage::CalcMaxHeight(float NaturalHeight, float CBHeight) const {
  return ToPixels(*GetElement(), GetElement()->Css().MaxHeight, CBHeight != 0 ? CBHeight : NaturalHeight);
}

float TTesseloRenderImage::DoRender(float X, float Y, const TTesseloContainingBlockContext& CB,
                                    TTesseloFormattingContext*, bool) {
  TTesseloElement& el = *GetElement();
  const TTesseloContainingBlockContext childCB = CalculateContainingBlockContext(CB);
  const float w0 = CB.Width.Value;
  const TTesseloSize n = StartReplaced(*this, X, Y, w0);
  const float nw = n.Width;
  const float nh = n.Height;
  Pos.Width = nw;
  Pos.Height = nh;
  // A line with a set line-height grows to hold the image at its natural height.
  const float lineHeight = Margins().Height() + Borders().Height() + Padding().Height() + nh;
  // The value goes into the element's style, not this box, and is written only when it differs.
  // The css reference below is taken after this write.
  if (el.Css().LineHeightPx != lineHeight) el.CssW().LineHeightPx = lineHeight;

  const TTesseloCssProperties& css = el.Css();
  const bool widthAuto = css.Width.IsPredefined();
  const bool heightAuto = css.Height.IsPredefined();
  const bool hasMaxWidth = !css.MaxWidth.IsPredefined();
  const bool hasMaxHeight = !css.MaxHeight.IsPredefined();
  const float cbHeight = CB.Height.Value;
  const bool childHeightSet = childCB.Height.Type != cbcvAuto && childCB.Height.Value > 0;
  const auto heightFromAspect = [&] {
    Pos.Height = Scaled(nh, Pos.Width, nw);
  };
  if (widthAuto && heightAuto) {
    // The limits apply in turn, each followed by the other side's rescaling. A natural 400x200
    // with max-width 200 and max-height 50 becomes 200x100, then 100x50.
    if (hasMaxWidth) {
      const float mw = ToPixels(el, css.MaxWidth, w0);
      if (mw < Pos.Width) Pos.Width = mw;
      heightFromAspect();
    }
    if (hasMaxHeight) {
      const float mh = CalcMaxHeight(nh, cbHeight);
      if (mh < Pos.Height) Pos.Height = mh;
      Pos.Width = Scaled(nw, Pos.Height, nh);
    }
  } else if (widthAuto) {
    // Without a usable height the natural one stays as the starting point. The width then follows
    // the limited height: 50 on a natural 400x200 gives 100.
    if (childHeightSet) Pos.Height = childCB.Height.Value;
    if (hasMaxHeight) Pos.Height = std::min(Pos.Height, CalcMaxHeight(nh, cbHeight));
    Pos.Width = Scaled(nw, Pos.Height, nh);
  } else if (heightAuto ||
             (css.Height.Units() == TTesseloCssUnits::cssUnitsPercentage && CB.Height.Type == cbcvAuto)) {
    // A percentage height against an auto-height block cannot be resolved: the aspect
    // ratio decides.
    Pos.Width = css.Width.CalcPercent(w0);
    // The limit comes before the height is derived, so the ratio holds: a width of 300 cut to 150
    // on a natural 400x200 gives a height of 75.
    if (hasMaxWidth) Pos.Width = std::min(Pos.Width, ToPixels(el, css.MaxWidth, w0));
    heightFromAspect();
  } else {
    Pos.Width = css.Width.CalcPercent(w0);
    // With both sides given, each is limited on its own and the ratio may change: 300x300 with
    // max-height 100 becomes 300x100.
    Pos.Height = childHeightSet ? childCB.Height.Value : 0;
    if (hasMaxHeight) Pos.Height = std::min(Pos.Height, CalcMaxHeight(nh, cbHeight));
    if (hasMaxWidth) Pos.Width = std::min(Pos.Width, ToPixels(el, css.MaxWidth, w0));
  }
  return FinishReplaced(*this);
}

float TTesseloRenderInput::DoRender(float X, float Y, const TTesseloContainingBlockContext& CB,
                                    TTesseloFormattingContext*, bool) {
  const TTesseloCssProperties& css = GetElement()->Css();
  const TTesseloContainingBlockContext childCB = CalculateContainingBlockContext(CB);
  const float w0 = CB.Width.Value;
  const TTesseloSize n = StartReplaced(*this, X, Y, w0);
  Pos.Width = css.Width.IsPredefined() ? n.Width : css.Width.CalcPercent(w0);
  // A height that is auto or not positive falls back to the natural one. The sides are
  // independent: a natural 150x20 with width 300 becomes 300x20.
  Pos.Height = !css.Height.IsPredefined() && childCB.Height.Type != cbcvAuto && childCB.Height.Value > 0
                   ? childCB.Height.Value
                   : n.Height;
  return FinishReplaced(*this);
}

}  // namespace orv::tesselo
