// The window-system layer's arithmetic and rectangles, and the routines that must do nothing.
#include "controls/tree/Arbolith.Platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orv::arbolith {
namespace {

// Checks the parts of the platform layer that work on plain numbers and rectangles, without a
// widget or a painter. Scaling rests on MulDiv, whose rounding and failure result are pinned
// first; the rectangle tests then fix the rule that right and bottom edges lie outside. The last
// test calls routines that report zero or false and must leave their output arguments alone.
// Outputs are filled with recognisable values beforehand, so that both a missing and an unwanted
// write show.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The product needs 64 bits before the division: kMax * 2 / 2 must give kMax again. Halves go away
// from zero on both sides, so 30 / 4 gives 8 and -30 / 4 gives -8.
TEST(MulDivTest, RoundsHalvesAwayFromZeroWithA64BitProduct) {
  struct Case {
    int32_t Number, Numerator, Denominator, Expected;
  };
  // In the overflow cases 2^30 * 4 is 2^32, and kMin * -1 is 2147483648, just one more than kMax.
  const Case Cases[] = {
      {10, 3, 4, 8},                          // 7.5
      {-10, 3, 4, -8},                        // -7.5
      {10, -3, 4, -8},
      {10, 3, -4, -8},
      {-10, -3, -4, -8},                      // 30 / -4
      {4, 1, 3, 1},                           // 1.33
      {5, 1, 3, 2},                           // 1.67
      {17, 50, 100, 9},                       // 8.5
      {0, 0, 7, 0},
      // Products beyond 32 bits still divide exactly.
      {kMax, 2, 2, kMax},
      {2000000000, 3, 4, 1500000000},
      {kMin, 1, 1, kMin},
      {kMin, 3, 3, kMin},
      // A quotient outside 32 bits and a zero divisor give -1.
      {1 << 30, 4, 1, -1},
      {kMin, -1, 1, -1},
      {5, 1, 0, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Number << " * " << C.Numerator << " / " << C.Denominator);
    EXPECT_EQ(MulDiv(C.Number, C.Numerator, C.Denominator), C.Expected);
  }
}

TEST(MulDivTest, Scale96ToFontConvertsFromNinetySixDpi) {
  // The value is multiplied by the target DPI and divided by 96: 25 * 144 / 96 = 37.5, which
  // rounds to 38.
  EXPECT_EQ(Scale96ToFont(25, 96), 25);
  EXPECT_EQ(Scale96ToFont(25, 144), 38);  // 37.5
  EXPECT_EQ(Scale96ToFont(9, 120), 11);   // 11.25
  EXPECT_EQ(Scale96ToFont(18, 192), 36);
}

TEST(RectTest, RightAndBottomEdgesAreOutside) {
  const TRect R = Rect(10, 20, 30, 50);
  EXPECT_EQ(R.Width(), 20);
  EXPECT_EQ(R.Height(), 30);
  // Bounds takes a width and a height where Rect takes the right and bottom edges.
  EXPECT_EQ(Bounds(10, 20, 20, 30), R);
  struct Case {
    TPoint P;
    bool Inside;
  };
  // (29, 49) is the last point inside; the other points each step over one edge by a single pixel.
  const Case Cases[] = {{{10, 20}, true}, {{29, 49}, true}, {{30, 20}, false}, {{10, 50}, false},
                        {{9, 20}, false}, {{10, 19}, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.P.X << "," << C.P.Y);
    EXPECT_EQ(PtInRect(R, C.P), C.Inside);
  }
  EXPECT_TRUE(Rect(5, 5, 5, 9).IsEmpty());
  // The bottom lies above the top, and such an inverted rectangle counts as empty too.
  EXPECT_TRUE(Rect(5, 9, 8, 3).IsEmpty());
  EXPECT_FALSE(Rect(5, 5, 6, 6).IsEmpty());
}

TEST(RectTest, IntersectionAndUnion) {
  TRect Dst = Rect(1, 2, 3, 4);
  EXPECT_TRUE(IntersectRect(Dst, Rect(0, 0, 10, 10), Rect(5, 5, 20, 20)));
  EXPECT_EQ(Dst, Rect(5, 5, 10, 10));
  // Rectangles that only touch share no pixel.
  Dst = Rect(1, 2, 3, 4);
  // The overlap would run from x = 10 to x = 10, so it has no width, and the result is cleared
  // instead of keeping its old value.
  EXPECT_FALSE(IntersectRect(Dst, Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)));
  EXPECT_EQ(Dst, TRect{});

  EXPECT_TRUE(UnionRect(Dst, Rect(0, 0, 10, 10), Rect(5, 5, 20, 20)));
  EXPECT_EQ(Dst, Rect(0, 0, 20, 20));
  // An empty rectangle adds nothing, however far away it lies.
  EXPECT_TRUE(UnionRect(Dst, Rect(100, 100, 100, 200), Rect(5, 5, 20, 20)));
  EXPECT_EQ(Dst, Rect(5, 5, 20, 20));
  // With nothing to unite, the call reports false and clears the result.
  EXPECT_FALSE(UnionRect(Dst, Rect(1, 1, 1, 1), Rect(3, 3, 2, 2)));
  EXPECT_EQ(Dst, TRect{});

  TRect R = Rect(10, 10, 20, 20);
  // The shift gives (5, 13, 15, 23). Inflating by 2 and -1 then widens it by 2 on each side and
  // takes 1 off the top and bottom.
  OffsetRect(R, -5, 3);
  InflateRect(R, 2, -1);
  EXPECT_EQ(R, Rect(3, 14, 17, 22));
}

TEST(PlatformTest, RoutinesWithoutAUseHereDoNothing) {
  TRect Dst = Rect(1, 2, 3, 4);
  // Subtracting the left half would leave a plain rectangle, yet Dst has to keep its old value.
  EXPECT_FALSE(SubtractRect(Dst, Rect(0, 0, 10, 10), Rect(0, 0, 5, 10)));
  EXPECT_EQ(Dst, Rect(1, 2, 3, 4));
  EXPECT_FALSE(UpdateWindow(nullptr));
  EXPECT_FALSE(ScrollWindow(nullptr, 5, 5, nullptr, nullptr));
  TRect Update = Rect(1, 1, 2, 2);
  EXPECT_FALSE(ScrollDC(nullptr, 5, 5, Rect(0, 0, 9, 9), Rect(0, 0, 9, 9), nullptr, &Update));
  EXPECT_EQ(Update, Rect(1, 1, 2, 2));
  EXPECT_EQ(GetBkColor(nullptr), 0u);
  TPoint Prev{7, 8};
  EXPECT_FALSE(SetBrushOrgEx(nullptr, 1, 1, &Prev));
  EXPECT_EQ(Prev, (TPoint{7, 8}));
  uint8_t Keys[256] = {};
  EXPECT_FALSE(GetKeyboardState(Keys));
  EXPECT_EQ(GetKeyboardLayout(0), 0u);
  uint16_t Char = 'x';
  EXPECT_EQ(ToASCII('A', 30, Keys, &Char, 0), 0);
  EXPECT_EQ(Char, 'x');
  EXPECT_EQ(GetACP(), 0u);
  char Data[8] = "keep";
  EXPECT_EQ(GetLocaleInfo(0, 0, Data, sizeof Data), 0);
  EXPECT_STREQ(Data, "keep");
  char16_t Wide[4] = {u'k', 0, 0, 0};
  EXPECT_EQ(MultiByteToWideChar(0, 0, "abc", 3, Wide, 4), 0);
  EXPECT_EQ(Wide[0], u'k');
}

}  // namespace
}  // namespace orv::arbolith
