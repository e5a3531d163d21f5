// Gradients resolved for drawing: end points, radii, centres and colour points (with the
// repeat and the transparent fix) of background gradients declared in a page.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.Limits.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// "r,g,b,a@offset" for each point, hints as "~hint".
std::string PointsText(const TTesseloGradientBase& L) {
  std::string out;
  char buf[64];
  // A space goes before each point but the first, so the text can be compared whole with the
  // Points column of a case. Offsets and hints are printed with three significant digits: the
  // float nearest to 0.1 becomes "0.1", and rounding noise below that does not fail a test.
  for (const TTesseloColorPoint& p : L.ColorPoints) {
    std::snprintf(buf, sizeof buf, "%s%d,%d,%d,%d@%.3g", out.empty() ? "" : " ", p.Color.R, p.Color.G, p.Color.B,
                  p.Color.A, double(p.Offset));
    out += buf;
    if (p.HasHint) {
      std::snprintf(buf, sizeof buf, "~%.3g", double(p.Hint));
      out += buf;
    }
  }
  return out;
}

void ExpectSortedInUnitRange(const TTesseloGradientBase& L) {
  // The assertion guards front() and back(), which need at least one point. Used in a helper, it
  // leaves only this function; the calling test goes on.
  ASSERT_FALSE(L.ColorPoints.empty());
  EXPECT_EQ(L.ColorPoints.front().Offset, 0);
  EXPECT_EQ(L.ColorPoints.back().Offset, 1);
  // Equal neighbouring offsets are allowed, because a hard colour change is stored as two points
  // at one offset, such as blue and red both at 0.25 in a repeated gradient. A NaN offset fails
  // here as well, since it compares false with everything.
  for (size_t i = 0; i < L.ColorPoints.size(); ++i) {
    EXPECT_GE(L.ColorPoints[i].Offset, 0);
    EXPECT_LE(L.ColorPoints[i].Offset, 1);
    if (i > 0) {
      EXPECT_GE(L.ColorPoints[i].Offset, L.ColorPoints[i - 1].Offset);
    }
  }
}

// Keeps the built document together with the layer description that the gradient getters need.
// Bg() hands out a reference, so hold the page in a variable for as long as the background is
// used.
struct TGradientPage {
  TBuiltDocument Built;
  TTesseloBackgroundLayer Layer;
  const TTesseloBackground& Bg() const { return *Built.Css("d").Background; }
};

// The element's own colour is pure green, so a currentColor stop shows up as 0,255,0,255 beside
// the red and blue ones. The style attribute stands in double quotes, so Image must not contain
// any. The origin box is set by hand to W by H, which lets each case choose the size its gradient
// is resolved against.
TGradientPage Page(const std::string& Image, float W, float H) {
  TGradientPage page{Build("<div id=d style=\"color:#00ff00; background-image:" + Image + "\">x</div>"), {}};
  page.Layer.OriginBox = TTesseloPosition::Create(0, 0, W, H);
  return page;
}

// W and H are the size of the box, S the start and E the end of the gradient line in its pixels,
// with Y growing downwards: 0deg in a box 100 high runs from Y 100 up to Y 0. Points is the text
// that PointsText must give.
struct TLinearCase {
  const char* Image;
  float W, H;
  float SX, SY, EX, EY;
  const char* Points;
};

// Worked rows: "red 10%, blue 60%" repeats every 0.5, so offset 0 lies 0.4 into the repeat before,
// 0.8 of the way to blue: red 255 * 0.2 = 51, blue 255 * 0.8 = 204. "red -100%, blue 100%" is half
// way at 0, and 127.5 becomes 128. A transparent stop between two colours turns into two points at
// its offset, each with the colour of one neighbour and alpha 0, so the fade does not pass through
// grey. Lines that stops do not fill get points at 0 and 1 in the nearest colour.
const TLinearCase kLinear[] = {
    {"linear-gradient(red, blue)", 100, 100, 0, 0, 0, 100, "255,0,0,255@0 0,0,255,255@1"},
    {"linear-gradient(0deg, red, blue)", 100, 100, 0, 100, 0, 0, "255,0,0,255@0 0,0,255,255@1"},
    {"linear-gradient(to right, red, blue)", 200, 100, 0, 0, 200, 0, "255,0,0,255@0 0,0,255,255@1"},
    {"linear-gradient(to left, red, blue)", 200, 100, 200, 0, 0, 0, "255,0,0,255@0 0,0,255,255@1"},
    {"linear-gradient(45deg, red, blue)", 100, 100, 0, 100, 100, 0, "255,0,0,255@0 0,0,255,255@1"},
    {"linear-gradient(red, lime, blue)", 100, 100, 0, 0, 0, 100, "255,0,0,255@0 0,255,0,255@0.5 0,0,255,255@1"},
    {"linear-gradient(red 20%, lime, blue 80%)", 100, 100, 0, 0, 0, 100,
     "255,0,0,255@0 255,0,0,255@0.2 0,255,0,255@0.5 0,0,255,255@0.8 0,0,255,255@1"},
    {"linear-gradient(red, 30%, blue)", 100, 100, 0, 0, 0, 100, "255,0,0,255@0~0.3 0,0,255,255@1"},
    {"linear-gradient(red, transparent, blue)", 100, 100, 0, 0, 0, 100,
     "255,0,0,255@0 255,0,0,0@0.5 0,0,255,0@0.5 0,0,255,255@1"},
    {"linear-gradient(transparent, blue)", 100, 100, 0, 0, 0, 100, "0,0,255,0@0 0,0,255,255@1"},
    {"linear-gradient(currentColor 10px, red 50px)", 100, 100, 0, 0, 0, 100,
     "0,255,0,255@0 0,255,0,255@0.1 255,0,0,255@0.5 255,0,0,255@1"},
    // A position below an earlier one is raised to it.
    {"linear-gradient(red 60%, blue 20%)", 100, 100, 0, 0, 0, 100,
     "255,0,0,255@0 255,0,0,255@0.6 0,0,255,255@0.6 0,0,255,255@1"},
    // Stops beyond the line are cut at its ends with the colour found there.
    {"linear-gradient(red -100%, blue 100%)", 100, 100, 0, 0, 0, 100, "128,0,128,255@0 0,0,255,255@1"},
    {"repeating-linear-gradient(red 0px, blue 25px)", 100, 100, 0, 0, 0, 100,
     "255,0,0,255@0 0,0,255,255@0.25 255,0,0,255@0.25 0,0,255,255@0.5 255,0,0,255@0.5 0,0,255,255@0.75 "
     "255,0,0,255@0.75 0,0,255,255@1"},
    {"repeating-linear-gradient(red 10%, blue 60%)", 100, 100, 0, 0, 0, 100,
     "51,0,204,255@0 0,0,255,255@0.1 255,0,0,255@0.1 0,0,255,255@0.6 255,0,0,255@0.6 51,0,204,255@1"},
    // A period of 0 (also after raising a decreasing stop) paints the average colour.
    {"repeating-linear-gradient(red 50%, blue 50%)", 100, 100, 0, 0, 0, 100, "128,0,128,255@0 128,0,128,255@1"},
    {"repeating-linear-gradient(red 50%, blue 10%)", 100, 100, 0, 0, 0, 100, "128,0,128,255@0 128,0,128,255@1"},
    // Too small to draw: less than a pixel.
    {"repeating-linear-gradient(red 0px, blue 0.001px)", 100, 100, 0, 0, 0, 100,
     "128,0,128,255@0 128,0,128,255@1"},
};

TEST(GradientLayerTest, LinearLayersHaveEndPointsAndSortedColourPointsWithinTheLine) {
  for (const TLinearCase& c : kLinear) {
    SCOPED_TRACE(c.Image);
    const TGradientPage page = Page(c.Image, c.W, c.H);
    // The last argument is the colour that currentColor stands for; the row with currentColor
    // relies on it being the element's own.
    const auto layer = page.Bg().GetLinearGradientLayer(0, page.Layer, page.Built.Css("d").Color);
    ASSERT_NE(layer, nullptr);
    EXPECT_NEAR(layer->Start.X, c.SX, 1e-3);
    EXPECT_NEAR(layer->Start.Y, c.SY, 1e-3);
    EXPECT_NEAR(layer->End.X, c.EX, 1e-3);
    EXPECT_NEAR(layer->End.Y, c.EY, 1e-3);
    EXPECT_EQ(PointsText(*layer), c.Points);
    ExpectSortedInUnitRange(*layer);
    // Asking for a layer of another kind than the declared one has to give null, not a converted
    // layer.
    EXPECT_EQ(page.Bg().GetRadialGradientLayer(0, page.Layer, TTesseloWebColor::Black()), nullptr);
  }
}

TEST(GradientLayerTest, ACornerDirectionPutsTheMiddleLineThroughTheOtherCorners) {
  // The box is not square on purpose: in a square the corner direction is exactly 45 degrees, and
  // a fixed angle would pass too.
  const TGradientPage page = Page("linear-gradient(to top right, red, blue)", 200, 100);
  const auto layer = page.Bg().GetLinearGradientLayer(0, page.Layer, page.Built.Css("d").Color);
  ASSERT_NE(layer, nullptr);
  // The line runs perpendicular to the diagonal from the top-left to the bottom-right corner.
  const float lx = layer->End.X - layer->Start.X;
  const float ly = layer->End.Y - layer->Start.Y;
  // A dot product of 0 with the diagonal (200, 100) means a right angle. The products reach
  // thousands, hence the wider tolerance.
  EXPECT_NEAR(lx * 200 + ly * 100, 0, 1e-2);
  // This also fixes which way the line points, which the right angle alone leaves open. CSS angles
  // run clockwise from straight up, so Y is negated: the expected angle is 90 - 63.43 = 26.57
  // degrees.
  EXPECT_NEAR(std::atan2(lx, -ly) * 180 / 3.14159265f, 90 - std::atan2(200.0f, 100.0f) * 180 / 3.14159265f, 1e-3);
}

struct TRadialCase {
  const char* Image;
  float CX, CY, RX, RY;
};

TEST(GradientLayerTest, RadialAndConicLayersTakeTheirCentreAndSizeFromTheTile) {
  // The box is 200 by 100, so the default centre is (100, 50), with sides 100 and 50 away. A
  // circle takes the smaller or larger of these distances, an ellipse one for each axis, and a
  // percentage radius refers to its own axis: 20% of the height gives 20. For the last row,
  // (100/141.4)² + (50/70.7)² = 1, so the ellipse does pass through the corner.
  const TRadialCase cases[] = {
      {"radial-gradient(circle closest-side, red, blue)", 100, 50, 50, 50},
      {"radial-gradient(ellipse closest-side, red, blue)", 100, 50, 100, 50},
      {"radial-gradient(circle farthest-side, red, blue)", 100, 50, 100, 100},
      {"radial-gradient(circle 30px, red, blue)", 100, 50, 30, 30},
      {"radial-gradient(40px 20% at left top, red, blue)", 0, 0, 40, 20},
      {"radial-gradient(circle closest-corner at 50px 25px, red, blue)", 50, 25, std::hypot(50.0f, 25.0f),
       std::hypot(50.0f, 25.0f)},
      {"radial-gradient(circle farthest-corner, red, blue)", 100, 50, std::hypot(100.0f, 50.0f),
       std::hypot(100.0f, 50.0f)},
      // The ellipse through the corner with the sides' ratio: sqrt(2) times the sides.
      {"radial-gradient(ellipse farthest-corner, red, blue)", 100, 50, 100 * std::sqrt(2.0f), 50 * std::sqrt(2.0f)},
  };
  for (const TRadialCase& c : cases) {
    SCOPED_TRACE(c.Image);
    const TGradientPage page = Page(c.Image, 200, 100);
    const auto layer = page.Bg().GetRadialGradientLayer(0, page.Layer, TTesseloWebColor::Black());
    ASSERT_NE(layer, nullptr);
    EXPECT_NEAR(layer->Center.X, c.CX, 1e-3);
    EXPECT_NEAR(layer->Center.Y, c.CY, 1e-3);
    EXPECT_NEAR(layer->RadiusX, c.RX, 1e-2);
    EXPECT_NEAR(layer->RadiusY, c.RY, 1e-2);
    ExpectSortedInUnitRange(*layer);
  }
  // Conic offsets are fractions of a full turn: 90deg is 0.25, which makes four repeats. The start
  // angle is reported in Angle and does not shift the points. The radius reaches from the centre
  // to a corner.
  const TGradientPage conic = Page("repeating-conic-gradient(from 30deg, red 0deg, blue 90deg)", 200, 100);
  const auto layer = conic.Bg().GetConicGradientLayer(0, conic.Layer, TTesseloWebColor::Black());
  ASSERT_NE(layer, nullptr);
  EXPECT_NEAR(layer->Radius, std::hypot(100.0f, 50.0f), 1e-2);
  EXPECT_NEAR(layer->Angle, 30, 1e-3);
  EXPECT_EQ(PointsText(*layer),
            "255,0,0,255@0 0,0,255,255@0.25 255,0,0,255@0.25 0,0,255,255@0.5 255,0,0,255@0.5 0,0,255,255@0.75 "
            "255,0,0,255@0.75 0,0,255,255@1");
}

// Stops beyond the float range, angles that overflow when their unit is applied, and stops
// that would repeat into millions of points: every layer still has a few finite, sorted
// points on its line.
TEST(GradientLayerTest, HostileRepeatingGradientsStayFiniteAndBounded) {
  // Each stop brings its own leading comma, so the list can follow "180deg" directly. For i = 3
  // the piece is ", blue 0.030000px"; std::to_string never writes an exponent.
  std::string manyStops;
  for (int i = 0; i < kTesseloMaxGradientStops; ++i)
    manyStops += std::string(i % 2 ? ", blue " : ", red ") + std::to_string(i * 0.01) + "px";
  struct TCase {
    std::string Image;
    const char* Points;  // when known: a stop at the end of the float range is as good as
                         // infinitely far, so the line shows only the first colour
  };
  const TCase cases[] = {
      {"repeating-linear-gradient(red 0px, blue 9e38px)", "255,0,0,255@0 255,0,0,255@1"},
      {"repeating-linear-gradient(red -9e38px, blue 0px, red 9e38px)", nullptr},
      {"repeating-linear-gradient(9e38turn, red 0px, blue 2px)", nullptr},
      {"repeating-radial-gradient(red 0px, blue 9e38px)", "255,0,0,255@0 255,0,0,255@1"},
      {"repeating-radial-gradient(circle 9e38px, red 0px, blue 9e38%)", nullptr},
      {"repeating-conic-gradient(from 9e38turn, red 0deg, blue 9e38turn)", "255,0,0,255@0 255,0,0,255@1"},
      {"repeating-conic-gradient(red -9e38deg, blue 9e38grad)", nullptr},
      // As many stops as a gradient may have, repeated every 10 px along 8000 px: 800,000
      // points, beyond any ramp.
      {"repeating-linear-gradient(180deg" + manyStops + ")", nullptr},
  };
  for (const TCase& c : cases) {
    // The image with the generated stops is very long, so the trace shows only its start.
    SCOPED_TRACE(c.Image.substr(0, 80));
    const TGradientPage page = Page(c.Image, 100, 8000);
    std::unique_ptr<TTesseloGradientBase> layer;
    // Every image name contains just one of the three words, so a single getter runs for each
    // case. No image uses currentColor, so a default colour will do.
    if (c.Image.find("linear") != std::string::npos) layer = page.Bg().GetLinearGradientLayer(0, page.Layer, {});
    if (c.Image.find("radial") != std::string::npos) layer = page.Bg().GetRadialGradientLayer(0, page.Layer, {});
    if (c.Image.find("conic") != std::string::npos) layer = page.Bg().GetConicGradientLayer(0, page.Layer, {});
    ASSERT_NE(layer, nullptr);
    ExpectSortedInUnitRange(*layer);
    // Only the upper limit is checked, which leaves open how a layer with too many points is
    // reduced.
    EXPECT_LE(int64_t(layer->ColorPoints.size()), kTesseloMaxGradientColorPoints);
    for (const TTesseloColorPoint& p : layer->ColorPoints) EXPECT_TRUE(std::isfinite(p.Offset));
    if (c.Points != nullptr) {
      EXPECT_EQ(PointsText(*layer), c.Points);
    }
  }
}

TEST(GradientLayerTest, EllipseRadiusAndCornerHelpers) {
  // The first argument is the distance to a corner, the second the ratio of the radii. Ratio 0
  // gives no ellipse at all; ratio 1 gives a circle through (3, 4), with radius sqrt(9 + 16) = 5.
  const TTesseloPointF none = TesseloBgCalcEllipseRadius({3, 4}, 0);
  EXPECT_EQ(none.X, 0);
  EXPECT_EQ(none.Y, 0);
  const TTesseloPointF r = TesseloBgCalcEllipseRadius({3, 4}, 1);
  EXPECT_FLOAT_EQ(r.X, 5);
  EXPECT_FLOAT_EQ(r.Y, 5);
  // A NaN ratio must end like ratio 0. The comparison would be false if NaN came through to the
  // result.
  EXPECT_TRUE(TesseloBgCalcEllipseRadius({3, 4}, NAN).X == 0);
  const TTesseloPosition box = TTesseloPosition::Create(0, 0, 200, 100);
  // The result is the signed way from the point to the corner, not the corner itself: from (150,
  // 80) the nearest corner (200, 100) is (50, 20) away, the farthest (0, 0) is (-150, -80) away.
  const TTesseloPointF nearest = TesseloBgFindCorner({150, 80}, box, false);
  EXPECT_FLOAT_EQ(nearest.X, 50);
  EXPECT_FLOAT_EQ(nearest.Y, 20);
  const TTesseloPointF farthest = TesseloBgFindCorner({150, 80}, box, true);
  EXPECT_FLOAT_EQ(farthest.X, -150);
  EXPECT_FLOAT_EQ(farthest.Y, -80);
}

}  // namespace
}  // namespace orv::tesselo::test
