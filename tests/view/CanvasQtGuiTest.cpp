// The Qt canvas drawn into offscreen images at device pixel ratios 1 and 2 and probed pixel by
// pixel: state and clips, opacity groups and masks, gradients, borders and lines, fill rules,
// blend modes (against the formulas of Compositing and Blending Level 1, computed by Python),
// text in the box test font, and images.
#include "html/view/Tesselo.Canvas.Qt.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/BuildPaths.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

constexpr TTesseloWebColor kRed = TTesseloWebColor::Create(255, 0, 0, 255);
constexpr TTesseloWebColor kBlue = TTesseloWebColor::Create(0, 0, 255, 255);
constexpr TTesseloWebColor kBlack = TTesseloWebColor::Create(0, 0, 0, 255);
constexpr TTesseloWebColor kWhite = TTesseloWebColor::Create(255, 255, 255, 255);

class CanvasQt : public ::testing::TestWithParam<int> {
 public:
  static void SetUpTestSuite() {
    test::EnsureQApplicationWithTestFonts();
  }

 protected:
  int Dpr() const { return GetParam(); }

  // A 100 × 100 CSS-pixel page, white or transparent, painted by Draw.
  template <typename F>
  QImage Paint(F Draw, bool Transparent = false) {
    QImage image(100 * Dpr(), 100 * Dpr(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Transparent ? Qt::transparent : Qt::white);
    Canvas.SetScale(float(Dpr()));
    Canvas.BeginPaint(TesseloQtDeviceContext(image));
    Draw(Canvas);
    Canvas.EndPaint();
    return image;
  }

  // The pixel at a CSS point (a point inside a CSS pixel, not on its edge).
  QColor At(const QImage& Image, double X, double Y) const {
    return Image.pixelColor(int(X * Dpr()), int(Y * Dpr()));
  }

  TTesseloQtCanvas Canvas;
};

bool Near(const QColor& C, int R, int G, int B, int A = 255, int Tolerance = 2) {
  return std::abs(C.red() - R) <= Tolerance && std::abs(C.green() - G) <= Tolerance &&
         std::abs(C.blue() - B) <= Tolerance && std::abs(C.alpha() - A) <= Tolerance;
}
std::string Show(const QColor& C) {
  std::ostringstream s;
  s << C.red() << "," << C.green() << "," << C.blue() << "," << C.alpha();
  return s.str();
}
#define EXPECT_COLOR(c, r, g, b, a) EXPECT_TRUE(Near(c, r, g, b, a)) << Show(c)
#define EXPECT_RED(c) EXPECT_COLOR(c, 255, 0, 0, 255)
#define EXPECT_WHITE(c) EXPECT_COLOR(c, 255, 255, 255, 255)

TTesseloPosition Box(float X, float Y, float W, float H) { return TTesseloPosition::Create(X, Y, W, H); }
TTesseloBorderRadiuses Round(float R) {
  TTesseloBorderRadiuses r;
  r.TopLeftX = r.TopLeftY = r.TopRightX = r.TopRightY = r.BottomRightX = r.BottomRightY = r.BottomLeftX =
      r.BottomLeftY = R;
  return r;
}

// --- state and clips

TEST_P(CanvasQt, SaveClipClipRestoreRestoresTheClip) {
  const QImage image = Paint([](TTesseloCanvas& c) {
    c.SaveState();
    c.SetClipRect(Box(10, 10, 50, 50), {});
    c.SetClipRect(Box(30, 30, 50, 50), {});
    c.FillRect(0, 0, 100, 100, kBlue);  // only the overlap 30..60
    c.RestoreState();
    c.FillRect(0, 0, 100, 100, kRed);   // everywhere again
  });
  EXPECT_RED(At(image, 5.5, 5.5));
  EXPECT_RED(At(image, 95.5, 95.5));
}

TEST_P(CanvasQt, HundredNestedLevels) {
  // Level i clips to the box inset by i/2 pixels on the left; after restoring 70 levels
  // the clip must be level 30's (a fixed stack of 64 would have lost the levels above it).
  const QImage image = Paint([](TTesseloCanvas& c) {
    for (int i = 1; i <= 100; ++i) {
      c.SaveState();
      c.SetClipRect(Box(float(i) * 0.5f, 0, 100, 100), {});
    }
    c.FillRect(0, 0, 100, 50, kBlue);  // right of x = 50
    for (int i = 0; i < 70; ++i) c.RestoreState();
    c.FillRect(0, 50, 100, 25, kRed);  // right of x = 15
    for (int i = 0; i < 30; ++i) c.RestoreState();
    c.FillRect(0, 75, 100, 25, kRed);  // everywhere
  });
  EXPECT_WHITE(At(image, 49.5, 10.5));
  EXPECT_COLOR(At(image, 50.5, 10.5), 0, 0, 255, 255);
  EXPECT_WHITE(At(image, 14.5, 60.5));
  EXPECT_RED(At(image, 15.5, 60.5));
  EXPECT_RED(At(image, 0.5, 80.5));
}

TEST_P(CanvasQt, ClipsOutsideAnySaveLastUntilEndPaint) {
  const QImage image = Paint([](TTesseloCanvas& c) {
    c.SetClipRect(Box(0, 0, 50, 100), {});
    c.SaveState();
    c.RestoreState();
    c.RestoreState();  // nothing saved: no effect
    c.FillRect(0, 0, 100, 100, kRed);
  });
  EXPECT_RED(At(image, 10.5, 10.5));
  EXPECT_WHITE(At(image, 60.5, 10.5));
  // The next paint pass starts without it.
  const QImage next = Paint([](TTesseloCanvas& c) { c.FillRect(0, 0, 100, 100, kRed); });
  EXPECT_RED(At(next, 60.5, 10.5));
}

TEST_P(CanvasQt, RoundedClip) {
  const QImage image = Paint([](TTesseloCanvas& c) {
    c.SaveState();
    c.SetClipRect(Box(10, 10, 80, 80), Round(20));
    c.FillRect(0, 0, 100, 100, kRed);
    c.RestoreState();
  });
  EXPECT_WHITE(At(image, 11.5, 11.5));  // cut off by the corner
  EXPECT_RED(At(image, 50.5, 11.5));    // the straight top edge
  EXPECT_RED(At(image, 20.5, 20.5));    // inside the arc
  EXPECT_WHITE(At(image, 88.5, 88.5));
}

// --- opacity and masks

TEST_P(CanvasQt, OpacityGroupComposesOnce) {
  const QImage image = Paint(
      [](TTesseloCanvas& c) {
        c.PushOpacity(0.5f);
        c.FillRect(10, 10, 40, 40, kRed);
        c.FillRect(30, 30, 40, 40, kRed);
        c.PopOpacity();
      },
      true);
  const QColor single = At(image, 15.5, 15.5);
  EXPECT_COLOR(single, 255, 0, 0, 128);  // unpremultiplied by pixelColor
  EXPECT_EQ(At(image, 40.5, 40.5), single);  // the overlap is no darker
  EXPECT_EQ(At(image, 80.5, 80.5).alpha(), 0);
}

TEST_P(CanvasQt, MasksScaleByTheirRedChannel) {
  const uint8_t grey[4] = {128, 128, 128, 255};  // B, G, R, A: 50% grey, opaque
  const uint64_t mask = Canvas.LoadImageFromPixels(1, 1, grey, 4);
  ASSERT_NE(mask, 0u);
  const QImage image = Paint(
      [&](TTesseloCanvas& c) {
        c.PushMask(mask, 0, 0, 50, 100);
        c.FillRect(0, 0, 100, 50, kRed);
        c.PushMask(mask, 0, 0, 100, 100);  // nested: both apply
        c.FillRect(0, 50, 100, 50, kRed);
        c.PopMask();
        c.PopMask();
        c.FillRect(60, 0, 10, 10, kBlue);  // after the masks: whole
      },
      true);
  EXPECT_COLOR(At(image, 10.5, 10.5), 255, 0, 0, 128);
  EXPECT_EQ(At(image, 75.5, 10.5).alpha(), 0);  // outside the mask's rectangle
  EXPECT_NEAR(At(image, 10.5, 60.5).alpha(), 64, 2);
  EXPECT_COLOR(At(image, 65.5, 5.5), 0, 0, 255, 255);
  // A mask without an image applies nothing and keeps its PopMask paired.
  const QImage plain = Paint(
      [&](TTesseloCanvas& c) {
        c.PushMask(mask, 0, 0, 100, 100);
        c.PushMask(0, 0, 0, 10, 10);
        c.FillRect(0, 0, 100, 100, kRed);
        c.PopMask();
        c.FillRect(0, 0, 10, 10, kRed);
        c.PopMask();
      },
      true);
  EXPECT_COLOR(At(plain, 50.5, 50.5), 255, 0, 0, 128);
  // Drawn after the inner PopMask: still under the outer mask.
  EXPECT_COLOR(At(plain, 5.5, 5.5), 255, 0, 0, 128);
  Canvas.FreeImage(mask);
}

// --- gradients

TTesseloRadialGradientLayer Radial(float RX, float RY) {
  TTesseloRadialGradientLayer g;
  g.Center = {50, 50};
  g.RadiusX = RX;
  g.RadiusY = RY;
  // Red to the middle, then blue: a hard switch on the ellipse of half the radii.
  g.ColorPoints = {TTesseloColorPoint::Create(0, kRed), TTesseloColorPoint::Create(0.5f, kRed),
                   TTesseloColorPoint::Create(0.5f, kBlue), TTesseloColorPoint::Create(1, kBlue)};
  return g;
}

TEST_P(CanvasQt, RadialGradientIsElliptical) {
  const QImage image = Paint([](TTesseloCanvas& c) { c.FillRadialGradient({}, Radial(10, 20), 0, 0, 100, 100); });
  EXPECT_RED(At(image, 50.5 + 3, 50.5));
  EXPECT_COLOR(At(image, 50.5 + 7, 50.5), 0, 0, 255, 255);
  EXPECT_RED(At(image, 50.5, 50.5 + 8));  // twice as far vertically
  EXPECT_COLOR(At(image, 50.5, 50.5 + 12), 0, 0, 255, 255);
  EXPECT_COLOR(At(image, 2.5, 2.5), 0, 0, 255, 255);  // extended past the end
  const QImage flat = Paint([](TTesseloCanvas& c) { c.FillRadialGradient({}, Radial(10, 0.0005f), 0, 0, 100, 100); });
  EXPECT_WHITE(At(flat, 50.5, 50.5));
  EXPECT_WHITE(At(flat, 2.5, 2.5));
}

TEST_P(CanvasQt, ConicGradientStartsUpAndTurnsClockwise) {
  TTesseloConicGradientLayer g;
  g.Center = {50, 50};
  g.ColorPoints = {TTesseloColorPoint::Create(0, kRed), TTesseloColorPoint::Create(1, kBlue)};
  const QImage image = Paint([&](TTesseloCanvas& c) { c.FillConicGradient({}, g, 0, 0, 100, 100); });
  const QColor top = At(image, 52.5, 10.5);   // just right of 12 o'clock: the start
  const QColor right = At(image, 90.5, 50.5);  // a quarter turn clockwise
  const QColor left = At(image, 10.5, 50.5);   // three quarters
  EXPECT_GT(top.red(), 240);
  EXPECT_NEAR(right.red(), 191, 6);
  EXPECT_NEAR(right.blue(), 64, 6);
  EXPECT_NEAR(left.red(), 64, 6);
  EXPECT_NEAR(left.blue(), 191, 6);
  // Two stops at one offset switch without a blend; a start angle turns the whole.
  g.Angle = 90;
  g.ColorPoints = {TTesseloColorPoint::Create(0, kRed), TTesseloColorPoint::Create(0.5f, kRed),
                   TTesseloColorPoint::Create(0.5f, kBlue), TTesseloColorPoint::Create(1, kBlue)};
  const QImage hard = Paint([&](TTesseloCanvas& c) { c.FillConicGradient({}, g, 0, 0, 100, 100); });
  EXPECT_RED(At(hard, 50.5, 90.5 - 2));                          // starts at 3 o'clock, red to 9
  EXPECT_RED(At(hard, 20.5, 55.5));                              // just before 9 o'clock
  EXPECT_COLOR(At(hard, 20.5, 45.5), 0, 0, 255, 255);            // just after
  EXPECT_COLOR(At(hard, 50.5, 10.5), 0, 0, 255, 255);
}

TEST_P(CanvasQt, BoxUnitGradientOnAPath) {
  TTesseloLinearGradientLayer g;
  g.Start = {0, 0};
  g.End = {1, 0};
  g.BoxUnits = true;
  g.BoxMatrix = {80, 0, 0, 80, 10, 10};  // the unit square onto (10, 10, 80, 80)
  g.ColorPoints = {TTesseloColorPoint::Create(0, kRed), TTesseloColorPoint::Create(0.5f, kRed),
                   TTesseloColorPoint::Create(0.5f, kBlue), TTesseloColorPoint::Create(1, kBlue)};
  const QImage image = Paint([&](TTesseloCanvas& c) {
    c.BeginPath();
    c.MoveTo(10, 10);
    c.LineTo(90, 10);
    c.LineTo(90, 90);
    c.LineTo(10, 90);
    c.ClosePath();
    c.FillPathLinearGradient(g, TTesseloFillRule::frNonZero);
    c.FillRect(0, 0, 5, 5, kBlack);  // the clip and transform are gone again
  });
  EXPECT_RED(At(image, 45.5, 50.5));
  EXPECT_COLOR(At(image, 55.5, 50.5), 0, 0, 255, 255);
  EXPECT_WHITE(At(image, 95.5, 50.5));  // outside the path
  EXPECT_COLOR(At(image, 2.5, 2.5), 0, 0, 0, 255);
}

// --- borders, lines and fill rules

TTesseloBorders TopBorder(float Width, uint8_t Style) {
  TTesseloBorders b;
  b.Top = {Width, Style, kBlack};
  return b;
}

TEST_P(CanvasQt, BorderStyles) {
  struct Probe {
    double X, Y;
    bool Ink;
  };
  struct Case {
    const char* Name;
    TTesseloBorders Borders;
    std::vector<Probe> Probes;
  };
  TTesseloBorders roundTopNone;  // radii, but a top border of style none: four straight sides
  roundTopNone.Left = roundTopNone.Right = roundTopNone.Bottom = {4, 4, kBlack};
  roundTopNone.Radius = Round(20);
  TTesseloBorders roundSolid = TopBorder(4, 4);
  roundSolid.Radius = Round(20);
  const std::vector<Case> cases = {
      {"solid", TopBorder(4, 4), {{50.5, 10.5, true}, {50.5, 13.5, true}, {50.5, 14.5, false}}},
      {"groove draws solid", TopBorder(4, 6), {{50.5, 12.5, true}}},
      {"none", TopBorder(4, 0), {{50.5, 11.5, false}}},
      {"hidden", TopBorder(4, 1), {{50.5, 11.5, false}}},
      // double 6: two lines 2 wide at the outer and inner edges
      {"double 6", TopBorder(6, 5), {{50.5, 10.5, true}, {50.5, 13, false}, {50.5, 15.5, true}}},
      // double 2: the lines are at least 1 wide, so they meet
      {"double 2", TopBorder(2, 5), {{50.5, 10.5, true}, {50.5, 11.5, true}, {50.5, 12.5, false}}},
      // dotted 4: dots 4 across, centres 8 apart from the side's start
      {"dotted", TopBorder(4, 2), {{18, 12, true}, {14, 12, false}, {26, 12, true}}},
      // dashed 4: 12 on, 12 off
      {"dashed", TopBorder(4, 3), {{15.5, 12, true}, {28.5, 12, false}, {40.5, 12, true}}},
      {"radii, top none", roundTopNone, {{11, 89, true}, {89, 89, true}, {50.5, 11.5, false}}},
      {"radii, top solid", roundSolid, {{10.5, 10.5, false}, {50.5, 10.5, true}, {10.5, 50.5, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage image = Paint([&](TTesseloCanvas& canvas) { canvas.DrawBorders(c.Borders, Box(10, 10, 80, 80), false); });
    for (const Probe& p : c.Probes) {
      SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
      const QColor color = At(image, p.X, p.Y);
      if (p.Ink)
        EXPECT_LT(color.red(), 64) << Show(color);
      else
        EXPECT_GT(color.red(), 192) << Show(color);
    }
  }
}

TEST_P(CanvasQt, DecorationLines) {
  const QImage image = Paint([](TTesseloCanvas& c) {
    c.DrawLine(kBlack, kTesseloLineDotted, 0, 11, 100, 11, 2);  // 2 on, 4 off
    c.DrawLine(kBlack, kTesseloLineDashed, 0, 31, 100, 31, 2);  // 6 on, 4 off
    c.DrawLine(kBlack, kTesseloLineWavy, 0, 51, 100, 51, 2);    // solid
    const float three[3] = {10, 71, 90};                        // one point and a half: nothing
    c.StrokePolyline(three, kBlack, 4);
  });
  EXPECT_LT(At(image, 1, 11).red(), 64);
  EXPECT_GT(At(image, 4, 11).red(), 192);
  EXPECT_LT(At(image, 7, 11).red(), 64);
  EXPECT_LT(At(image, 3, 31).red(), 64);
  EXPECT_GT(At(image, 8, 31).red(), 192);
  EXPECT_LT(At(image, 13, 31).red(), 64);
  EXPECT_LT(At(image, 8, 51).red(), 64);
  EXPECT_WHITE(At(image, 10.5, 71.5));
}

TEST_P(CanvasQt, FillRules) {
  for (TTesseloFillRule rule : {TTesseloFillRule::frNonZero, TTesseloFillRule::frEvenOdd}) {
    const QImage image = Paint([&](TTesseloCanvas& c) {
      c.BeginPath();
      for (float inset : {10.0f, 30.0f}) {  // two squares turning the same way
        c.MoveTo(inset, inset);
        c.LineTo(100 - inset, inset);
        c.LineTo(100 - inset, 100 - inset);
        c.LineTo(inset, 100 - inset);
        c.ClosePath();
      }
      c.FillPath(kRed, rule);
      c.FillPath(kBlue, TTesseloFillRule::frNonZero);  // the path was consumed: nothing
    });
    EXPECT_RED(At(image, 20.5, 50.5));
    if (rule == TTesseloFillRule::frNonZero)
      EXPECT_RED(At(image, 50.5, 50.5));
    else
      EXPECT_WHITE(At(image, 50.5, 50.5));
  }
}

TEST_P(CanvasQt, FillAndStrokeWithInvisibleColours) {
  const QImage image = Paint([](TTesseloCanvas& c) {
    c.BeginPath();
    c.MoveTo(20, 20);
    c.LineTo(80, 20);
    c.LineTo(80, 80);
    c.ClosePath();
    c.FillAndStrokePath(TTesseloWebColor::Transparent(), kBlack, TTesseloFillRule::frNonZero, 4);
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.LineTo(10, 10);
    c.FillAndStrokePath(TTesseloWebColor::Transparent(), TTesseloWebColor::Transparent(),
                        TTesseloFillRule::frNonZero, 4);
    c.FillPath(kRed, TTesseloFillRule::frNonZero);  // sees no old path
  });
  EXPECT_LT(At(image, 50.5, 20.5).red(), 64);  // stroked
  EXPECT_WHITE(At(image, 70.5, 40.5));         // not filled
  EXPECT_WHITE(At(image, 8.5, 2.5));
}

TEST_P(CanvasQt, PathStrokesUseTheStoredStyle) {
  TTesseloLinearGradientLayer g;
  g.Start = {0, 0};
  g.End = {100, 0};
  g.ColorPoints = {TTesseloColorPoint::Create(0, kRed), TTesseloColorPoint::Create(0.5f, kRed),
                   TTesseloColorPoint::Create(0.5f, kBlue), TTesseloColorPoint::Create(1, kBlue)};
  const float dashes[2] = {10, 10};
  const QImage image = Paint([&](TTesseloCanvas& c) {
    c.BeginPath();  // a gradient stroke: butt ends
    c.MoveTo(20, 20);
    c.LineTo(80, 20);
    c.StrokePathLinearGradient(g, 10);
    c.SetPathDashStyle(dashes, 0);
    c.SetPathStrokeStyle(TTesseloLineCap::lcSquare, TTesseloLineJoin::ljMiter);
    c.BeginPath();
    c.MoveTo(20, 60);
    c.LineTo(80, 60);
    c.StrokePath(kBlack, 4);  // square caps stretch each 10-long dash by 2 at both ends
    c.ClearPathDashStyle();
    c.FillPath(kRed, TTesseloFillRule::frNonZero);  // the stroke consumed the path
  });
  EXPECT_WHITE(At(image, 18.5, 20.5));  // butt end
  EXPECT_RED(At(image, 30.5, 20.5));
  EXPECT_COLOR(At(image, 70.5, 20.5), 0, 0, 255, 255);
  EXPECT_WHITE(At(image, 50.5, 14.5));  // 5 above the centre line is outside
  EXPECT_LT(At(image, 18.5, 60.5).red(), 64);   // the square cap before the first dash
  EXPECT_LT(At(image, 31, 60.5).red(), 64);     // the cap after it
  EXPECT_WHITE(At(image, 35.5, 60.5));          // the gap
  EXPECT_LT(At(image, 45.5, 60.5).red(), 64);   // the second dash
}

// --- blend modes

TEST_P(CanvasQt, EveryBlendModeFollowsTheCompositingFormulas) {
  // Backdrop, then source, as R, G, B, A; the source is drawn with each mode over the opaque
  // backdrop, and a half-transparent source shows the general compositing formula.
  const std::vector<std::array<int, 8>> samples = {
      {200, 100, 30, 255, 60, 180, 240, 255},
      {30, 60, 220, 255, 250, 200, 10, 255},
      {128, 128, 128, 255, 10, 240, 90, 128},
      {240, 20, 120, 255, 90, 90, 200, 255},
  };
  std::ostringstream args;
  for (const auto& s : samples)
    for (int v : s) args << v << " ";
  test::TTempDir dir;
  const std::string script = (dir.Path() / "blend.py").string();
  std::ofstream(script) << R"PY(
import sys
v = [int(x) for x in sys.argv[1:]]
def lum(c): return 0.3*c[0] + 0.59*c[1] + 0.11*c[2]
def clip(c):
    l = lum(c); n = min(c); x = max(c)
    if n < 0: c = [l + (k - l) * l / (l - n) for k in c]
    if x > 1: c = [l + (k - l) * (1 - l) / (x - l) for k in c]
    return c
def setlum(c, l):
    d = l - lum(c); return clip([k + d for k in c])
def sat(c): return max(c) - min(c)
def setsat(c, s):
    idx = sorted(range(3), key=lambda i: c[i]); r = [0.0] * 3
    lo, mid, hi = idx
    if c[hi] > c[lo]:
        r[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]); r[hi] = s
    return r
def hardlight(b, s): return b * 2 * s if s <= 0.5 else b + (2*s - 1) - b * (2*s - 1)
def softlight(b, s):
    if s <= 0.5: return b - (1 - 2*s) * b * (1 - b)
    d = ((16*b - 12)*b + 4)*b if b <= 0.25 else b ** 0.5
    return b + (2*s - 1) * (d - b)
def dodge(b, s): return 0 if b == 0 else (1 if s >= 1 else min(1, b / (1 - s)))
def burn(b, s): return 1 if b >= 1 else (0 if s <= 0 else 1 - min(1, (1 - b) / s))
sep = [lambda b, s: s, lambda b, s: b*s, lambda b, s: b + s - b*s, lambda b, s: hardlight(s, b),
       min, max, dodge, burn, hardlight, softlight, lambda b, s: abs(b - s), lambda b, s: b + s - 2*b*s]
nonsep = [lambda b, s: setlum(setsat(s, sat(b)), lum(b)), lambda b, s: setlum(setsat(b, sat(s)), lum(b)),
          lambda b, s: setlum(s, lum(b)), lambda b, s: setlum(b, lum(s))]
for i in range(0, len(v), 8):
    cb = [x / 255 for x in v[i:i+3]]; ab = v[i+3] / 255
    cs = [x / 255 for x in v[i+4:i+7]]; a_s = v[i+7] / 255
    for m in range(16):
        mixed = [sep[m](cb[k], cs[k]) for k in range(3)] if m < 12 else nonsep[m - 12](cb, cs)
        ao = a_s + ab - a_s * ab
        co = [a_s * (1 - ab) * cs[k] + ab * (1 - a_s) * cb[k] + a_s * ab * mixed[k] for k in range(3)]
        print(" ".join(str(round(255 * x / ao)) for x in co), round(255 * ao))
)PY";
  std::istringstream expected(test::RunCommand(test::kPython + " " + script + " " + args.str()));
  for (const auto& s : samples) {
    for (int mode = 0; mode < 16; ++mode) {
      int r, g, b, a;
      ASSERT_TRUE(expected >> r >> g >> b >> a);
      SCOPED_TRACE("mode " + std::to_string(mode) + " over " + std::to_string(s[0]) + "," + std::to_string(s[1]) +
                   "," + std::to_string(s[2]));
      const QImage image = Paint([&](TTesseloCanvas& c) {
        c.FillRect(0, 0, 100, 100, TTesseloWebColor::Create(s[0], s[1], s[2], s[3]));
        c.SaveState();
        EXPECT_TRUE(c.SetBlendMode(TTesseloBlendMode(mode)));
        c.FillRect(20, 20, 60, 60, TTesseloWebColor::Create(s[4], s[5], s[6], s[7]));
        c.RestoreState();
        c.FillRect(0, 0, 10, 10, kRed);  // normal again after the restore
      });
      const QColor got = At(image, 50.5, 50.5);
      EXPECT_TRUE(Near(got, r, g, b, a, 3)) << Show(got) << " expected " << r << "," << g << "," << b << "," << a;
      EXPECT_RED(At(image, 5.5, 5.5));
      EXPECT_TRUE(Near(At(image, 90.5, 90.5), s[0], s[1], s[2], s[3], 0));  // outside the source
    }
  }
  EXPECT_FALSE(Canvas.SetBlendMode(TTesseloBlendMode::bmHardLight));  // outside a paint pass
}

// --- text

TTesseloFontDescription BoxFont(float Size, uint8_t Variant = 0) {
  TTesseloFontDescription d;
  d.Family = "\"Box Test\", serif";
  d.Size = Size;
  d.Variant = Variant;
  return d;
}

TEST_P(CanvasQt, BoxFontMetricsAndWidths) {
  TTesseloFontMetrics m;
  const uint64_t font = Canvas.CreateFont(BoxFont(20), m);
  ASSERT_NE(font, 0u);
  EXPECT_FLOAT_EQ(m.Ascent, 16);
  EXPECT_FLOAT_EQ(m.Descent, 4);
  EXPECT_FLOAT_EQ(m.Height, 20);
  EXPECT_FLOAT_EQ(m.FontSize, 20);
  EXPECT_FLOAT_EQ(m.ChWidth, 12);
  EXPECT_EQ(m.Filled, 1);
  for (const char* text : {"a", "abc", "Hello, world", "\xc3\xa9t\xc3\xa9"}) {  // "été": 3 glyphs
    SCOPED_TRACE(text);
    size_t glyphs = 0;
    for (const char* p = text; *p; ++p) glyphs += (uint8_t(*p) & 0xC0) != 0x80;
    EXPECT_FLOAT_EQ(Canvas.MeasureText(text, font), 20.0f * glyphs);
  }
  // Fractional sizes stay fractional.
  TTesseloFontMetrics m2;
  const uint64_t small = Canvas.CreateFont(BoxFont(10.5f), m2);
  EXPECT_FLOAT_EQ(Canvas.MeasureText("ab", small), 21);
  // Invalid UTF-8 measures 0 and draws nothing.
  EXPECT_EQ(Canvas.MeasureText("a\xff" "b", font), 0);
  EXPECT_EQ(Canvas.MeasureText("\xc3", font), 0);
  EXPECT_EQ(Canvas.MeasureText("", font), 0);
  EXPECT_EQ(Canvas.MeasureText("abc", 0), 0);
  const QImage image = Paint([&](TTesseloCanvas& c) {
    c.DrawText("ab", font, kBlack, 10, 10, 1, 1);  // w and h do not limit it
    c.DrawText("a\xff", font, kBlack, 10, 50, 100, 20);
    TTesseloFontMetrics bm = m;
    c.DrawTextAtBaseline("a", font, bm, kRed, 60, 86);  // the box from 70 to 90
  });
  EXPECT_LT(At(image, 10.5, 10.5).red(), 64);  // the line box starts at y = 10
  EXPECT_LT(At(image, 49.5, 29.5).red(), 64);
  EXPECT_WHITE(At(image, 50.5, 20.5));
  EXPECT_WHITE(At(image, 10.5, 30.5));
  EXPECT_WHITE(At(image, 15.5, 60.5));
  EXPECT_RED(At(image, 60.5, 70.5));
  EXPECT_RED(At(image, 79.5, 89.5));
  EXPECT_WHITE(At(image, 60.5, 69.5));
  Canvas.DeleteFont(font);
  Canvas.DeleteFont(small);
}

TEST_P(CanvasQt, SmallCaps) {
  TTesseloFontMetrics m;
  const uint64_t font = Canvas.CreateFont(BoxFont(20, 1), m);
  struct Case {
    const char* Text;
    float Width;  // capitals and the rest at 20, lower-case letters as capitals at 16
  };
  const Case cases[] = {
      {"Ab", 20 + 16},
      {"AB", 40},
      {"1b.", 20 + 16 + 20},
      {"\xc3\x9f" "A", 16 + 16 + 20},  // "ß" becomes "SS" in the small font, then "A"
      {"a\xc3\x9f" "b", 16 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_FLOAT_EQ(Canvas.MeasureText(c.Text, font), c.Width);
  }
  // Drawn: the small capital B sits on the same baseline, 0.8 em high.
  const QImage image = Paint([&](TTesseloCanvas& c) { c.DrawText("Ab", font, kBlack, 10, 10, 0, 0); });
  EXPECT_LT(At(image, 10.5, 10.5).red(), 64);      // A: from y 10 (baseline 26, ascent 16)
  EXPECT_WHITE(At(image, 32.5, 11.5));             // b: its top is 0.8 × 16 above the baseline
  EXPECT_LT(At(image, 32.5, 14.5).red(), 64);
  EXPECT_WHITE(At(image, 46.5, 20.5));             // ends at 10 + 36
  Canvas.DeleteFont(font);
}

TEST_P(CanvasQt, CharactersTheFontLacksFallBack) {
  TTesseloFontMetrics m;
  const uint64_t font = Canvas.CreateFont(BoxFont(20), m);
  const char* arrow = "a\xe2\x86\x92";  // "a→": the box font has no arrow
  const float width = Canvas.MeasureText(arrow, font);
  EXPECT_GT(width, 20 + 5);
  EXPECT_LT(width, 20 + 40);
  EXPECT_GT(std::abs(width - 40), 0.5f);  // not the box font's 1 em missing-glyph box
  const QImage image = Paint([&](TTesseloCanvas& c) { c.DrawText(arrow, font, kBlack, 10, 10, 0, 0); });
  int ink = 0, paper = 0;  // an arrow, right of the box of "a": some pixels dark, some not
  for (double x = 31; x < 10 + width; x += 0.5)
    for (double y = 10; y < 30; y += 0.5) (At(image, x, y).red() < 128 ? ink : paper) += 1;
  EXPECT_GT(ink, 0);
  EXPECT_GT(paper, 0);
  Canvas.DeleteFont(font);
}

TEST(CanvasQtText, PtToPx) {
  TTesseloQtCanvas canvas;
  const std::pair<float, float> cases[] = {{9, 12}, {10, 13}, {10.5f, 14}, {1, 1}, {0.5f, 0}, {72, 96}, {12, 16}};
  for (const auto& [pt, px] : cases) EXPECT_EQ(canvas.PtToPx(pt), px) << pt;
}

TEST(CanvasQtText, FontFamilies) {
  test::EnsureQApplicationWithTestFonts();
  EXPECT_TRUE(TesseloQtFontFamilyAvailable("Box Test"));
  EXPECT_TRUE(TesseloQtFontFamilyAvailable("box test"));
  EXPECT_FALSE(TesseloQtFontFamilyAvailable("No Such Family Anywhere"));
  EXPECT_TRUE(TesseloQtFontFamilyAvailable("sans-serif"));
  // A generic name becomes an installed family.
  const std::string sans = TesseloQtMatchFontFamily("sans-serif");
  EXPECT_NE(sans, "sans-serif");
  EXPECT_TRUE(TesseloQtFontFamilyAvailable(sans));
  // The first installed family of the list wins.
  EXPECT_EQ(TesseloResolveFontFamily("Nope, 'Box Test', serif", TesseloQtFontFamilyAvailable), "Box Test");
}

// --- images

TEST_P(CanvasQt, ImagesFromPixels) {
  // Two pixels per row, a stride of 12: the last 4 bytes of each row are not part of the image.
  const uint8_t pixels[24] = {0, 0, 255, 255, 255, 0, 0, 255, 9, 9, 9, 9,   // red, blue, padding
                              0, 0, 0, 0, 128, 128, 128, 128, 9, 9, 9, 9};  // clear, half white
  const uint64_t image = Canvas.LoadImageFromPixels(2, 2, pixels, 12);
  ASSERT_NE(image, 0u);
  float w = 0, h = 0;
  Canvas.GetImageSize(image, w, h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Drawn at one device pixel per image pixel, so no pixel is interpolated.
  const int d = Dpr();
  const float unit = 2.0f / float(d);
  const QImage page = Paint(
      [&](TTesseloCanvas& c) {
        c.DrawImage(image, 0, 0, unit, unit);
        c.FillTiledImage(image, 50, 50, unit, unit, 40, 40, 20, 20);
      },
      true);
  EXPECT_COLOR(page.pixelColor(0, 0), 255, 0, 0, 255);
  EXPECT_COLOR(page.pixelColor(1, 0), 0, 0, 255, 255);
  EXPECT_EQ(page.pixelColor(0, 1).alpha(), 0);
  EXPECT_COLOR(page.pixelColor(1, 1), 255, 255, 255, 128);
  EXPECT_EQ(page.pixelColor(2, 0).alpha(), 0);
  // Tiles repeat left of and above the anchor, over the area only.
  EXPECT_COLOR(page.pixelColor(40 * d, 40 * d), 255, 0, 0, 255);
  EXPECT_COLOR(page.pixelColor(40 * d + 1, 40 * d), 0, 0, 255, 255);
  EXPECT_COLOR(page.pixelColor(40 * d + 3, 40 * d + 1), 255, 255, 255, 128);
  EXPECT_EQ(page.pixelColor(60 * d, 40 * d).alpha(), 0);
  EXPECT_EQ(page.pixelColor(40 * d - 1, 40 * d).alpha(), 0);
  Canvas.FreeImage(image);
  struct Bad {
    const char* Name;
    int32_t W, H, Stride;
  };
  const Bad bad[] = {{"zero width", 0, 2, 12},
                     {"negative height", 2, -1, 12},
                     {"stride below a row", 2, 2, 4},
                     {"over the size bound", 65536, 65536, 262144},
                     {"stride times height past 32 bits", 1, 0x7fffffff, 0x7fffffff}};
  for (const Bad& b : bad) EXPECT_EQ(Canvas.LoadImageFromPixels(b.W, b.H, pixels, b.Stride), 0u) << b.Name;
  EXPECT_EQ(Canvas.LoadImageFromPixels(1, 1, nullptr, 4), 0u);
  EXPECT_EQ(Canvas.LoadImage("/nonexistent/picture.png"), 0u);
  Canvas.GetImageSize(0, w, h);
  EXPECT_EQ(w + h, 0);
}

INSTANTIATE_TEST_SUITE_P(Dpr, CanvasQt, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "x" + std::to_string(info.param); });

// A picture drawn by the svg2png tool.
QImage Svg2Png(const test::TTempDir& Dir, const std::string& Svg) {
  std::ofstream(Dir.Path() / "picture.svg") << Svg;
  (void)test::RunCommand("\"" + orv::build::TargetFile("svg2png") + "\" \"" + (Dir.Path() / "picture.svg").string() + "\" \"" +
                   (Dir.Path() / "picture.png").string() + "\"");
  return QImage(QString::fromStdString((Dir.Path() / "picture.png").string()));
}

TEST(CanvasQtMaskTest, AMaskImageWithoutABitmapAppliesNoMask) {
  // An SVG image has no bitmap to take a red channel from: the group is drawn unmasked, as
  // with no mask at all, rather than hidden.
  const test::TTempDir dir;
  std::ofstream(dir.Path() / "mask.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10' fill='#000'/></svg>";
  const QImage picture = Svg2Png(
      dir,
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='40'>"
      "<mask id='m' x='0' y='0' width='40' height='40'><image xlink:href='mask.svg' width='40' height='40'/></mask>"
      "<g mask='url(#m)'><rect width='40' height='40' fill='#0000ff'/></g></svg>");
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.pixel(20, 20), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace orv::tesselo
