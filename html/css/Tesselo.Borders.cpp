/*
 * Turns computed borders and corner radii into the pixel values that painting uses. CalcPercents
 * resolves the radii against the box and ends in the sized FixValues, which first removes
 * negatives and then shrinks each corner by itself. SubMargins derives the radii of an inner box
 * from radii already in pixels.
 */
#include "html/css/Tesselo.Borders.h"

#include <algorithm>
#include <limits>

namespace orv::tesselo {

bool TTesseloCssBorders::IsVisible() const {
  return Left.Width.Val() != 0 || Top.Width.Val() != 0 || Right.Width.Val() != 0 || Bottom.Width.Val() != 0;
}

void TTesseloBorder::InitFromCss(const TTesseloCssBorder& B) {
  Width = B.Width.Val();
  Style = B.Style;
  Color = B.Color;
}

void TTesseloBorders::InitFromCss(const TTesseloCssBorders& B) {
  Left.InitFromCss(B.Left);
  Top.InitFromCss(B.Top);
  Right.InitFromCss(B.Right);
  Bottom.InitFromCss(B.Bottom);
}

bool TTesseloBorders::IsVisible() const {
  return Left.Width != 0 || Top.Width != 0 || Right.Width != 0 || Bottom.Width != 0;
}

bool TTesseloBorderRadiuses::HasRadius() const {
  return TopLeftX > 0 || TopLeftY > 0 || TopRightX > 0 || TopRightY > 0 || BottomRightX > 0 || BottomRightY > 0 ||
         BottomLeftX > 0 || BottomLeftY > 0;
}

void TTesseloBorderRadiuses::FixValues() {
  for (float* r : {&TopLeftX, &TopLeftY, &TopRightX, &TopRightY, &BottomRightX, &BottomRightY, &BottomLeftX,
                   &BottomLeftY})
    *r = std::max(*r, 0.0f);
}

namespace {

// Scales one corner so that it fits into half the box, keeping its shape.
void FitCorner(float& X, float& Y, float HalfW, float HalfH) {
  if (X <= HalfW && Y <= HalfH) return;
  // A zero radius sets no limit, and infinity avoids dividing by it, so the other radius decides.
  // Both shrink by the smaller factor: 80 by 20 in a 100 by 100 box gives 50/80 = 0.625 and 50/20
  // = 2.5, hence 50 by 12.5.
  constexpr float kNoLimit = std::numeric_limits<float>::infinity();
  const float fx = X > 0 ? HalfW / X : kNoLimit;
  const float fy = Y > 0 ? HalfH / Y : kNoLimit;
  const float f = std::min(fx, fy);
  X *= f;
  Y *= f;
}

}  // namespace

void TTesseloBorderRadiuses::FixValues(float Width, float Height) {
  // Negatives must go first, because FitCorner accepts them as fitting and would leave them in
  // place.
  FixValues();
  const float halfW = std::max(Width, 0.0f) / 2;
  const float halfH = std::max(Height, 0.0f) / 2;
  FitCorner(TopLeftX, TopLeftY, halfW, halfH);
  FitCorner(TopRightX, TopRightY, halfW, halfH);
  FitCorner(BottomRightX, BottomRightY, halfW, halfH);
  FitCorner(BottomLeftX, BottomLeftY, halfW, halfH);
}

void TTesseloBorderRadiuses::SubMargins(const TTesseloMargins& M) {
  TopLeftX -= M.Left;
  TopLeftY -= M.Top;
  TopRightX -= M.Right;
  TopRightY -= M.Top;
  BottomRightX -= M.Right;
  BottomRightY -= M.Bottom;
  BottomLeftX -= M.Left;
  BottomLeftY -= M.Bottom;
  // A margin wider than the radius leaves a square corner: a radius of 10 inside a margin of 15
  // gives -5, raised to 0 here.
  FixValues();
}

TTesseloBorderRadiuses TTesseloCssBorderRadius::CalcPercents(float Width, float Height) const {
  TTesseloBorderRadiuses r;
  r.TopLeftX = TopLeftX.CalcPercent(Width);
  r.TopLeftY = TopLeftY.CalcPercent(Height);
  r.TopRightX = TopRightX.CalcPercent(Width);
  r.TopRightY = TopRightY.CalcPercent(Height);
  r.BottomRightX = BottomRightX.CalcPercent(Width);
  r.BottomRightY = BottomRightY.CalcPercent(Height);
  r.BottomLeftX = BottomLeftX.CalcPercent(Width);
  r.BottomLeftY = BottomLeftY.CalcPercent(Height);
  r.FixValues(Width, Height);
  return r;
}

}  // namespace orv::tesselo
