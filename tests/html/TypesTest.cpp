/*
 * Pins down the value types that layout arithmetic rests on: boxes, margins, containing-block
 * sizes, baselines and a few small records, plus the check that tells binary content from text.
 * Each test builds its own values and shares nothing with the others, so they run in any order.
 * Most rules sit in case tables, where a row holds the input and the exact result; a trace or
 * message names the row that failed. Expected numbers are mostly whole, so floats can be compared
 * exactly.
 */
#include "html/css/Tesselo.Types.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::tesselo {
namespace {

TEST(TypesTest, IntersectionCountsTouchingEdgesButPointsAreHalfOpen) {
  // Covers 0 to 10 on both axes. For intersection both ends belong to the box, so a neighbour
  // starting at 10 counts and one at 10.5 does not. For points the right and bottom edges are
  // excluded, so a point on the border of two adjacent boxes belongs to just one of them.
  const TTesseloPosition box = TTesseloPosition::Create(0, 0, 10, 10);
  struct TCase {
    TTesseloPosition Other;
    bool Intersects;
  };
  const TCase cases[] = {
      {TTesseloPosition::Create(10, 0, 5, 5), true},    // shared right edge
      {TTesseloPosition::Create(0, 10, 5, 5), true},    // shared bottom edge
      {TTesseloPosition::Create(-5, -5, 5, 5), true},   // touching corner
      {TTesseloPosition::Create(3, 3, 0, 0), true},     // empty box inside
      {TTesseloPosition::Create(10.5f, 0, 5, 5), false},
      {TTesseloPosition::Create(0, -6, 10, 5), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Other.X << "," << c.Other.Y << " " << c.Other.Width << "x" << c.Other.Height);
    EXPECT_EQ(box.DoesIntersect(c.Other), c.Intersects);
    // The relation must be symmetric, including for the empty box, so each row is asked from both
    // sides.
    EXPECT_EQ(c.Other.DoesIntersect(box), c.Intersects);
  }
  EXPECT_TRUE(box.IsPointInside(0, 0));
  EXPECT_TRUE(box.IsPointInside(9.99f, 9.99f));
  EXPECT_FALSE(box.IsPointInside(10, 5));
  EXPECT_FALSE(box.IsPointInside(5, 10));
  EXPECT_FALSE(box.IsPointInside(-0.01f, 5));
}

// Edges are rounded half to even and the size follows from them.
TEST(TypesTest, DoRoundSnapsEdges) {
  struct TCase {
    TTesseloPosition In;
    TTesseloPosition Want;
  };
  // Left and right are rounded separately and the width is their difference. In the last row left
  // -1.5 goes to -2 and right 1.5 to 2, so a width of 3 becomes 4, while top -0.5 and bottom 0.5
  // both go to 0 and leave no height.
  const TCase cases[] = {
      {{0.5f, 1.5f, 10, 10}, {0, 2, 10, 10}},
      {{2.5f, 3.5f, 1, 1}, {2, 4, 2, 0}},  // 3.5 -> 4 and 4.5 -> 4: the height collapses
      {{0.4f, 0.6f, 0.2f, 0.8f}, {0, 1, 1, 0}},
      {{-1.5f, -0.5f, 3, 1}, {-2, 0, 4, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.In.X << "," << c.In.Y << " " << c.In.Width << "x" << c.In.Height);
    TTesseloPosition p = c.In;
    p.DoRound();
    EXPECT_EQ(p.X, c.Want.X);
    EXPECT_EQ(p.Y, c.Want.Y);
    EXPECT_EQ(p.Width, c.Want.Width);
    EXPECT_EQ(p.Height, c.Want.Height);
  }
  // Two boxes that share an edge still share it.
  TTesseloPosition a = TTesseloPosition::Create(0.3f, 0, 10.2f, 1);
  // b starts exactly where a ends, at about 10.5. Both edges round to 10, so no gap or overlap
  // appears; this holds because a's right edge is rounded, not its width.
  TTesseloPosition b = TTesseloPosition::Create(a.Right(), 0, 7.7f, 1);
  a.DoRound();
  b.DoRound();
  EXPECT_EQ(a.Right(), b.X);
}

TEST(TypesTest, MarginsGrowAndShrinkBoxesWithoutClamping) {
  // The order is left, right, top, bottom: Width() is 1 + 2 and Height() is 3 + 4. Adding the
  // margins moves X back by 1 and Y by 3.
  TTesseloMargins m{1, 2, 3, 4};
  EXPECT_EQ(m.Width(), 3);
  EXPECT_EQ(m.Height(), 7);
  TTesseloPosition p = TTesseloPosition::Create(10, 20, 2, 5);
  p.AddMargins(m);
  EXPECT_EQ(p.X, 9);
  EXPECT_EQ(p.Y, 17);
  EXPECT_EQ(p.Width, 5);
  EXPECT_EQ(p.Height, 12);
  p.SubMargins(m);
  // The first call restores 10, 20, 2, 5; this second one takes the size below zero. Width 2 - 3 =
  // -1 is kept, so code that shrinks a box has to cope with negative sizes.
  p.SubMargins(m);
  EXPECT_EQ(p.X, 11);
  EXPECT_EQ(p.Y, 23);
  EXPECT_EQ(p.Width, -1);
  EXPECT_EQ(p.Height, -2);
  m.Init();
  EXPECT_EQ(m.Width() + m.Height(), 0);
}

TEST(TypesTest, ContainingBlockKeepsTheGapBetweenItsWidths) {
  TTesseloContainingBlockContext cb;
  cb.Init();
  // After Init() the sizes are auto, while the limits are none, meaning no limit applies.
  EXPECT_EQ(cb.Width.Type, TTesseloCbcValueType::cbcvAuto);
  EXPECT_EQ(cb.RenderWidth.Type, TTesseloCbcValueType::cbcvAuto);
  EXPECT_EQ(cb.Height.Type, TTesseloCbcValueType::cbcvAuto);
  EXPECT_EQ(cb.MaxHeight.Type, TTesseloCbcValueType::cbcvNone);
  EXPECT_EQ(cb.MinWidth.Type, TTesseloCbcValueType::cbcvNone);
  cb.Width = TTesseloTypedPixel::Create(500, TTesseloCbcValueType::cbcvAbsolute);
  cb.RenderWidth = TTesseloTypedPixel::Create(480, TTesseloCbcValueType::cbcvPercentage);
  cb.Height = TTesseloTypedPixel::Create(50, TTesseloCbcValueType::cbcvAbsolute);
  cb.Depth = 3;
  // The gap 500 - 480 = 20 carries over to the new width, giving 300 - 20 = 280. RenderWidth keeps
  // its own type, and the height and depth are copied; only the size mode is replaced.
  const TTesseloContainingBlockContext w = cb.NewWidth(300, 7);
  EXPECT_EQ(w.Width.Value, 300);
  EXPECT_EQ(w.RenderWidth.Value, 280);
  EXPECT_EQ(w.RenderWidth.Type, TTesseloCbcValueType::cbcvPercentage);
  EXPECT_EQ(w.Height.Value, 50);
  EXPECT_EQ(w.SizeMode, 7);
  EXPECT_EQ(w.Depth, 3);
  const TTesseloContainingBlockContext wh = cb.NewWidthHeight(300, 90, 1);
  EXPECT_EQ(wh.RenderWidth.Value, 280);
  EXPECT_EQ(wh.Height.Value, 90);
  EXPECT_EQ(cb.Width.Value, 500);  // the original is untouched
}

TEST(TypesTest, BaselineOffsetsAndSmallRecords) {
  struct TCase {
    float Value;
    TTesseloBaselineType Type;
    float Offset;  // from the top of a box 40 high
  };
  // A bottom baseline is measured upwards, so 12 in a box 40 high lies 40 - 12 = 28 from the top.
  // btNone is treated like btBottom here.
  const TCase cases[] = {
      {12, TTesseloBaselineType::btBottom, 28},
      {12, TTesseloBaselineType::btTop, 12},
      {12, TTesseloBaselineType::btNone, 28},
  };
  for (const TCase& c : cases) {
    TTesseloBaseline b;
    b.SetValues(c.Value, c.Type);
    EXPECT_EQ(b.GetOffsetFromTop(40), c.Offset) << static_cast<int>(c.Type);
  }
  TTesseloBaseline b;
  b.SetValues(5, TTesseloBaselineType::btTop);
  // The type selects the source: btTop takes the first position negated (-7 gives 7), btBottom
  // takes the second as it is, and btNone leaves the stored value alone.
  b.CalcFromPositions(-7, 30);
  EXPECT_EQ(b.Value, 7);
  b.SetValues(5, TTesseloBaselineType::btBottom);
  b.CalcFromPositions(-7, 30);
  EXPECT_EQ(b.Value, 30);
  b.SetValues(5, TTesseloBaselineType::btNone);
  b.CalcFromPositions(-7, 30);
  EXPECT_EQ(b.Value, 5);

  TTesseloDefValue d;
  d.Init(8);
  EXPECT_TRUE(d.IsDefault());
  EXPECT_EQ(d.Value(), 8);
  d.SetValue(3);
  EXPECT_FALSE(d.IsDefault());
  EXPECT_EQ(d.Value(), 3);

  TTesseloPixelPixelCache cache;
  cache.SetValue(1, 2);
  cache.UserFlag = true;
  // Invalidating must also drop the user flag, or it would outlive the values it was set for.
  cache.Invalidate();
  EXPECT_FALSE(cache.Valid);
  EXPECT_FALSE(cache.UserFlag);

  TTesseloFontMetrics fm;
  fm.Ascent = 20;
  fm.Descent = 4;
  fm.CalcShifts();
  EXPECT_FLOAT_EQ(fm.SubShift, 5);
  EXPECT_FLOAT_EQ(fm.SuperShift, 7);
  EXPECT_EQ(fm.Baseline(), 4);
}

TEST(TypesTest, BinaryContentIsControlBytesInTheFirst4096) {
  struct TCase {
    const char* Name;
    // A std::string, because a NUL byte would end a C string and the NUL rows would test empty
    // text.
    std::string Text;
    bool Binary;
  };
  // Sized to the inspected prefix: dropping one byte puts ESC at byte 4096, the last one examined,
  // while appending a NUL to the full filler puts it just outside.
  const std::string filler(4096, 'x');
  const TCase cases[] = {
      {"empty", "", false},
      {"text with TAB LF VT FF CR and DEL", "a\tb\nc\vd\fe\rf\x7fg \xc3\xa4", false},
      {"NUL at the first byte", std::string(1, '\0') + "abc", true},
      {"byte 8", "ab\x08", true},
      {"ESC", "<p>\x1b[0m", true},
      {"byte 14", "\x0e", true},
      {"byte 31", "x\x1f", true},
      {"ESC at byte 4096", filler.substr(1) + "\x1b", true},
      {"NUL at byte 4097", filler + std::string(1, '\0'), false},
  };
  // The name is printed because the texts contain unprintable bytes.
  for (const TCase& c : cases) EXPECT_EQ(TesseloIsBinaryString(c.Text), c.Binary) << c.Name;
}

}  // namespace
}  // namespace orv::tesselo
