#include "html/css/Tesselo.Borders.h"

#include <gtest/gtest.h>

#include <array>

namespace orv::tesselo {
namespace {

using enum TTesseloCssUnits;
using TRadii = std::array<float, 8>;  // corner order: top-left x, y, top-right, bottom-right, bottom-left

TRadii AsArray(const TTesseloBorderRadiuses& r) {
  return {r.TopLeftX, r.TopLeftY, r.TopRightX, r.TopRightY, r.BottomRightX, r.BottomRightY, r.BottomLeftX, r.BottomLeftY};
}

TTesseloBorderRadiuses FromArray(const TRadii& a) {
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
}

void ExpectRadii(const TTesseloBorderRadiuses& got, const TRadii& want) {
  const TRadii g = AsArray(got);
  for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(g[i], want[i]) << "radius " << i;
}

TTesseloCssLength Px(float v) { return TTesseloCssLength::Create(v, cssUnitsPx); }
TTesseloCssLength Pct(float v) { return TTesseloCssLength::Create(v, cssUnitsPercentage); }

// Fitting scales a corner that needs more than half the box, keeping its shape.
TEST(BordersTest, RadiusFitting) {
  struct TCase {
    const char* Name;
    TRadii In;
    float Width, Height;
    TRadii Want;
  };
  const TCase cases[] = {
      {"fits", {10, 10, 5, 5, 0, 0, 50, 50}, 100, 100, {10, 10, 5, 5, 0, 0, 50, 50}},
      {"x too large", {80, 20, 0, 0, 0, 0, 0, 0}, 100, 100, {50, 12.5f, 0, 0, 0, 0, 0, 0}},
      {"y decides", {10, 100, 0, 0, 0, 0, 0, 0}, 100, 40, {2, 20, 0, 0, 0, 0, 0, 0}},
      {"each corner alone", {80, 20, 30, 30, 200, 200, 1, 1}, 100, 100, {50, 12.5f, 30, 30, 50, 50, 1, 1}},
      {"negatives become 0", {-5, 10, 10, -1, 0, 0, 0, 0}, 100, 100, {0, 10, 10, 0, 0, 0, 0, 0}},
      {"zero x with large y", {0, 90, 0, 0, 0, 0, 0, 0}, 100, 100, {0, 50, 0, 0, 0, 0, 0, 0}},
      {"empty box", {10, 10, 0, 0, 0, 0, 0, 0}, 0, 100, {0, 0, 0, 0, 0, 0, 0, 0}},
      // A box made smaller than its margins has a negative size; its radii must not turn
      // negative through the scaling.
      {"negative box", {10, 10, 4, 0, 0, 0, 0, 0}, -20, 100, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTesseloBorderRadiuses r = FromArray(c.In);
    r.FixValues(c.Width, c.Height);
    ExpectRadii(r, c.Want);
  }
}

TEST(BordersTest, PercentRadiiResolveAgainstTheirAxis) {
  TTesseloCssBorderRadius css;
  for (TTesseloCssLength* l : {&css.TopLeftX, &css.TopLeftY, &css.TopRightX, &css.TopRightY, &css.BottomRightX,
                               &css.BottomRightY, &css.BottomLeftX, &css.BottomLeftY})
    *l = Pct(50);
  ExpectRadii(css.CalcPercents(200, 100), {100, 50, 100, 50, 100, 50, 100, 50});

  // Lengths, calc(), keywords (0) and fitting together.
  css.TopLeftX = Px(80);
  css.TopLeftY = Px(20);
  css.TopRightX = TTesseloCssLength::CreateCalc(5, 10);
  css.TopRightY = TTesseloCssLength::PredefValue(1);
  css.BottomRightX = Pct(100);
  css.BottomRightY = Pct(10);
  css.BottomLeftX = Px(-3);
  css.BottomLeftY = Px(4);
  ExpectRadii(css.CalcPercents(100, 100), {50, 12.5f, 15, 0, 50, 5, 0, 4});
}

TEST(BordersTest, SubMarginsShrinksEachCornerBySides) {
  TTesseloBorderRadiuses r = FromArray({8, 30, 30, 8, 20, 25, 12, 5});
  r.SubMargins(TTesseloMargins{10, 10, 10, 10});
  ExpectRadii(r, {0, 20, 20, 0, 10, 15, 2, 0});

  // Each radius loses the width of the side it meets: x the left or right, y the top or bottom.
  r = FromArray({20, 20, 20, 20, 20, 20, 20, 20});
  r.SubMargins(TTesseloMargins{1, 2, 3, 4});
  ExpectRadii(r, {19, 17, 18, 17, 18, 16, 19, 16});
}

TEST(BordersTest, UsedBordersAndVisibility) {
  TTesseloCssBorders css;
  css.Left.Style = css.Top.Style = css.Right.Style = css.Bottom.Style = 4;  // solid
  EXPECT_FALSE(css.IsVisible());  // solid but zero wide
  TTesseloBorders used;
  used.InitFromCss(css);
  EXPECT_FALSE(used.IsVisible());

  css.Bottom.Width = Px(2);
  css.Bottom.Color = TTesseloWebColor::Create(1, 2, 3, 255);
  css.Top.Width = TTesseloCssLength::PredefValue(2);  // a keyword counts as 0
  EXPECT_TRUE(css.IsVisible());
  used.InitFromCss(css);
  EXPECT_TRUE(used.IsVisible());
  EXPECT_EQ(used.Bottom.Width, 2);
  EXPECT_EQ(used.Bottom.Style, 4);
  EXPECT_EQ(used.Bottom.Color, TTesseloWebColor::Create(1, 2, 3, 255));
  EXPECT_EQ(used.Top.Width, 0);
  EXPECT_EQ(used.Left.Width, 0);

  TTesseloBorderRadiuses r;
  EXPECT_FALSE(r.HasRadius());
  r.BottomLeftY = -1;
  EXPECT_FALSE(r.HasRadius());
  r.BottomLeftY = 0.5f;
  EXPECT_TRUE(r.HasRadius());
  r.Init();
  EXPECT_FALSE(r.HasRadius());
}

}  // namespace
}  // namespace orv::tesselo
