/*
 * Exercises the bookkeeping of floated boxes during layout: which horizontal space a line has at a
 * height, where a box goes after clearance, and how floats are moved or dropped. Floats enter
 * through AddFloat into a left and a right list, relative to the origin that PushPosition and
 * PopPosition shift, and later queries answer relative to that origin too. Line edges are
 * remembered between queries, so several tests query once, change the floats and query the same
 * height again. The last test compares long runs of generated floats with a plain scan that serves
 * as the reference.
 */
#include "html/layout/Tesselo.FormattingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

using enum TTesseloElementFloat;
using enum TTesseloElementClear;

// The last three arguments matter to particular calls: Context to ClearFloats and the minimum
// edges, Clear to clearance, and El to UpdateFloats. X and Y count from the origin current at the
// time of AddFloat.
TTesseloFloatedBox Float(TTesseloElementFloat Side, float X, float Y, float W, float H, int32_t Context = 0,
                         TTesseloElementClear Clear = ecNone, void* El = nullptr) {
  TTesseloFloatedBox f;
  f.Pos = TTesseloPosition::Create(X, Y, W, H);
  f.FloatSide = Side;
  f.ClearSide = Clear;
  f.Context = Context;
  f.El = El;
  return f;
}

TEST(FormattingContextTest, WithoutFloatsLinesSpanTheWholeWidth) {
  TTesseloFormattingContext fc;
  EXPECT_EQ(fc.GetLineLeft(10), 0);
  EXPECT_EQ(fc.GetLineRight(10, 500), 500);
  EXPECT_EQ(fc.FindNextLineTop(17, 400, 500), 17);
  EXPECT_EQ(fc.GetClearedTop(ecBoth, efNone, 33), 33);
  EXPECT_EQ(fc.GetClearedTop(ecNone, efLeft, 33), 33);
}

TEST(FormattingContextTest, LineEdgesAtHeights) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 100, 50));
  fc.AddFloat(Float(efLeft, 100, 20, 60, 20));  // stacked beside the first one
  fc.AddFloat(Float(efRight, 400, 10, 100, 30));
  fc.AddFloat(Float(efNone, 0, 0, 300, 300));  // not a float: ignored
  struct TCase {
    float Y;
    float Left;
    float Right;
  };
  const TCase cases[] = {
      {0, 100, 500},    // top edge is inside
      {10, 100, 400},   // the right float starts
      {20, 160, 400},   // both left floats
      {39.5f, 160, 400},
      {40, 100, 500},   // bottom edges are outside
      {50, 0, 500},
      {-1, 0, 500},
  };
  for (const TCase& c : cases) {
    // No case expects -1, so a side that GetLineLeftRight left unwritten would show up as a
    // mismatch.
    float l = -1;
    float r = -1;
    fc.GetLineLeftRight(c.Y, 500, l, r);
    EXPECT_EQ(l, c.Left) << "y " << c.Y;
    EXPECT_EQ(r, c.Right) << "y " << c.Y;
  }
}

TEST(FormattingContextTest, NestedBoxesSeeFloatsThroughTheirOrigin) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 100, 50));
  fc.AddFloat(Float(efRight, 400, 0, 100, 80));
  // Height 0 in the nested box is 40 outside, where the left float still reaches x 100, and 100 -
  // 30 gives 70. Height 10 is 50 outside, the float's bottom edge, which no longer counts. On the
  // right, the float's edge 400 - 30 gives 370, and its bottom 80 - 40 gives 40.
  fc.PushPosition(30, 40);
  EXPECT_EQ(fc.GetLineLeft(0), 70);   // the float reaches 70 px into the nested box
  EXPECT_EQ(fc.GetLineLeft(10), 0);   // below the left float
  EXPECT_EQ(fc.GetLineRight(0, 440), 370);
  EXPECT_EQ(fc.GetRightFloatsHeight(), 40);
  fc.AddFloat(Float(efLeft, 0, 20, 10, 10));  // stored at (30, 60)
  // PopPosition takes the same offsets as the matching PushPosition and subtracts them, so a pair
  // with unequal values would leave the origin shifted for later queries.
  fc.PopPosition(30, 40);
  EXPECT_EQ(fc.CurrentLeft, 0);
  EXPECT_EQ(fc.CurrentTop, 0);
  EXPECT_EQ(fc.GetLineLeft(65), 40);
  fc.PushPosition(0, 40);
  fc.ClearFloats(-1);
  EXPECT_EQ(fc.GetRightFloatsHeight(), -40);  // an empty list reaches the owner's top
  EXPECT_EQ(fc.GetClearedTop(ecRight, efNone, 5), 5);
}

// Left floats are ordered by falling right edge and right floats by rising left edge, so the first
// entry that covers a height also gives the line edge there. Ties stay in the order of insertion,
// which is why context 1 comes before context 2 on both sides.
TEST(FormattingContextTest, EqualKeysKeepInsertionOrder) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 50, 10, 1));
  fc.AddFloat(Float(efLeft, 20, 0, 30, 10, 2));  // same right edge 50
  fc.AddFloat(Float(efLeft, 0, 0, 80, 10, 3));   // larger right edge goes first
  fc.AddFloat(Float(efRight, 300, 0, 50, 10, 1));
  fc.AddFloat(Float(efRight, 300, 0, 20, 10, 2));  // same left edge
  fc.AddFloat(Float(efRight, 200, 0, 20, 10, 3));  // smaller left edge goes first
  ASSERT_EQ(fc.GetFloatsLeft().size(), 3u);
  EXPECT_EQ(fc.GetFloatsLeft()[0].Context, 3);
  EXPECT_EQ(fc.GetFloatsLeft()[1].Context, 1);
  EXPECT_EQ(fc.GetFloatsLeft()[2].Context, 2);
  ASSERT_EQ(fc.GetFloatsRight().size(), 3u);
  EXPECT_EQ(fc.GetFloatsRight()[0].Context, 3);
  EXPECT_EQ(fc.GetFloatsRight()[1].Context, 1);
  EXPECT_EQ(fc.GetFloatsRight()[2].Context, 2);
}

TEST(FormattingContextTest, ClearFloatsDropsDeeperContextsAndTheMemos) {
  TTesseloFormattingContext fc;
  for (int32_t c = 0; c < 5; ++c) {
    fc.AddFloat(Float(efLeft, 0, 0, 10.0f * (c + 1), 10, c));
    fc.AddFloat(Float(efRight, 500 - 10.0f * (c + 1), 0, 10.0f * (c + 1), 10, c));
  }
  EXPECT_EQ(fc.GetLineLeft(0), 50);  // fills the memos
  EXPECT_EQ(fc.GetLineRight(0, 500), 450);
  // Contexts 3 and above go, leaving 0, 1 and 2. The widest left float is then 30 and the nearest
  // right edge 500 - 30 = 470; edges remembered from the queries above would still give 50 and
  // 450.
  fc.ClearFloats(3);
  EXPECT_EQ(fc.GetFloatsLeft().size(), 3u);
  EXPECT_EQ(fc.GetFloatsRight().size(), 3u);
  for (const TTesseloFloatedBox& f : fc.GetFloatsLeft()) EXPECT_LT(f.Context, 3);
  EXPECT_EQ(fc.GetLineLeft(0), 30);
  EXPECT_EQ(fc.GetLineRight(0, 500), 470);
  fc.ClearFloats(-1);
  EXPECT_TRUE(fc.GetFloatsLeft().empty());
  EXPECT_TRUE(fc.GetFloatsRight().empty());
  EXPECT_EQ(fc.GetLineLeft(0), 0);
}

// The second query at the same height gets the smaller of its own limit and the remembered edge.
// With the float at 300, a first limit of 500 stores 300, and a later limit of 250 gives 250. A
// first limit of 200 stores 200, which a later 800 still receives. Without a float nothing is
// stored, so 800 comes back whole.
TEST(FormattingContextTest, RightEdgeMemoKeepsTheLimitItFound) {
  struct TCase {
    const char* Name;
    bool WithFloat;
    float FirstDefRight;
    float SecondDefRight;
    float Expected;
  };
  const TCase cases[] = {
      {"float edge found, wider second query", true, 500, 800, 300},
      {"no float, wider second query", false, 500, 800, 800},
      {"narrower first query than the float edge", true, 200, 800, 200},
      {"float edge found, narrower second query", true, 500, 250, 250},
  };
  for (const TCase& c : cases) {
    // A new context for each case starts with no remembered edge, so the first query alone decides
    // what the second one finds.
    TTesseloFormattingContext fc;
    if (c.WithFloat) fc.AddFloat(Float(efRight, 300, 0, 100, 50));
    (void)fc.GetLineRight(10, c.FirstDefRight);
    EXPECT_EQ(fc.GetLineRight(10, c.SecondDefRight), c.Expected) << c.Name;
  }
}

TEST(FormattingContextTest, NextLineTopFindsRoomBetweenFloats) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 200, 40));
  fc.AddFloat(Float(efRight, 300, 10, 200, 60));
  fc.AddFloat(Float(efLeft, 0, 70, 450, 30));
  struct TCase {
    float Top;
    float Width;
    float Expected;
  };
  // Candidates are the tops and bottoms of floats at or below Top, tried downwards. For width 400
  // from 0 the room is 300 at 0, 100 at 10, 300 at 40, 50 at 70 and 500 at 100, so the answer is
  // 100. From 50 with width 150, height 50 itself has room but is no edge; 70 is too narrow and
  // 100 is taken.
  const TCase cases[] = {
      {0, 100, 0},     // 200..300 is free at the top
      {10, 150, 40},   // the first left float ends
      {0, 300, 0},     // fits exactly before the right float starts
      {5, 250, 40},    // below the top, the next edge with room
      {0, 400, 100},   // below everything
      // Only float edges are candidates: callers ask once a line did not fit at Top.
      {50, 150, 100},
      {0, 1000, 100},  // fits nowhere: the lowest edge
  };
  for (const TCase& c : cases)
    EXPECT_EQ(fc.FindNextLineTop(c.Top, c.Width, 500), c.Expected) << c.Top << " " << c.Width;
}

TEST(FormattingContextTest, Clearance) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 100, 50, 0, ecNone));
  fc.AddFloat(Float(efRight, 400, 20, 100, 90, 0, ecRight));
  fc.AddFloat(Float(efLeft, 0, 60, 100, 10, 0, ecBoth));
  struct TCase {
    TTesseloElementClear Clear;
    TTesseloElementFloat Side;
    float Y;
    float Expected;
  };
  // Clearing a side goes below the lowest bottom on that side, 70 on the left and 110 on the
  // right, and never moves a box up: 200 stays 200. The last two cases use tops instead: the third
  // float clears both sides and starts at 60.
  const TCase cases[] = {
      {ecLeft, efNone, 5, 70},
      {ecRight, efNone, 5, 110},
      {ecBoth, efNone, 5, 110},
      {ecBoth, efNone, 200, 200},
      {ecNone, efNone, 5, 5},
      // A float with clear none still goes below the tops of earlier floats that clear its side.
      {ecNone, efLeft, 5, 60},
      {ecNone, efRight, 5, 60},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(fc.GetClearedTop(c.Clear, c.Side, c.Y), c.Expected)
        << static_cast<int>(c.Clear) << " " << static_cast<int>(c.Side);
  EXPECT_EQ(fc.GetLeftFloatsHeight(), 70);
}

TEST(FormattingContextTest, MinimumEdgesSumTheFloatsOfOneContext) {
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 40, 20, 1));
  fc.AddFloat(Float(efLeft, 40, 0, 30, 20, 1));
  fc.AddFloat(Float(efLeft, 70, 0, 25, 20, 2));
  fc.AddFloat(Float(efRight, 450, 0, 50, 20, 1));
  // Widths are added up, not positions: context 1 gives 40 + 30 = 70, and context 2 gives 25
  // although its float starts at x 70. On the right 500 - 50 is 450, while 30 - 50 stops at 0.
  EXPECT_EQ(fc.FindMinLeft(5, 1), 70);
  EXPECT_EQ(fc.FindMinLeft(5, 2), 25);
  EXPECT_EQ(fc.FindMinLeft(20, 1), 0);
  EXPECT_EQ(fc.FindMinRight(5, 500, 1), 450);
  EXPECT_EQ(fc.FindMinRight(5, 30, 1), 0);
}

TEST(FormattingContextTest, UpdateFloatsMovesOnlyDescendantsFloats) {
  const auto built = test::Build(
      "<div id=p><div id=own></div><div id=a><div id=d></div></div></div><div id=s></div>");
  TTesseloRenderItem parent(&built.ById("p"));
  TTesseloRenderItem inner(&built.ById("a"));
  TTesseloRenderItem deep(&built.ById("d"));
  TTesseloRenderItem sibling(&built.ById("s"));
  TTesseloFormattingContext fc;
  fc.AddFloat(Float(efLeft, 0, 0, 10, 10, 0, ecNone, &parent));
  fc.AddFloat(Float(efLeft, 0, 0, 20, 10, 0, ecNone, &inner));
  fc.AddFloat(Float(efRight, 400, 0, 30, 10, 0, ecNone, &deep));
  fc.AddFloat(Float(efRight, 300, 0, 40, 10, 0, ecNone, &sibling));
  EXPECT_EQ(fc.GetLineLeft(12), 0);  // memo filled before the move
  // Moves the floats of elements inside p by 12. The float of p itself and that of its sibling
  // stay, and the nesting is taken from the markup, since the render items receive nothing but an
  // element.
  fc.UpdateFloats(12, &parent);
  for (const TTesseloFloatedBox& f : fc.GetFloatsLeft())
    EXPECT_EQ(f.Pos.Y, f.El == &inner ? 12 : 0);
  for (const TTesseloFloatedBox& f : fc.GetFloatsRight())
    EXPECT_EQ(f.Pos.Y, f.El == &deep ? 12 : 0);
  // The moved float of a now covers 12 to 22 and is 20 wide. The 0 remembered for this height
  // before the move must have been dropped.
  EXPECT_EQ(fc.GetLineLeft(12), 20);
}

// The queries as the rules state them, by a scan of every float (absolute coordinates).
struct TScanOracle {
  std::vector<TTesseloFloatedBox> Floats;
  // The top edge is inside and the bottom edge outside, so a float of no height covers nothing.
  // Comparisons with NaN are false, so a float with a NaN position covers nothing either.
  static bool Covers(const TTesseloFloatedBox& F, float Y) { return F.Pos.Y <= Y && Y < F.Pos.Bottom(); }
  float LineLeft(float Y) const {
    float x = 0;
    for (const auto& f : Floats)
      if (f.FloatSide == efLeft && Covers(f, Y)) x = std::max(x, f.Pos.Right());
    return x;
  }
  float LineRight(float Y, float Def) const {
    for (const auto& f : Floats)
      if (f.FloatSide == efRight && Covers(f, Y)) Def = std::min(Def, f.Pos.X);
    return std::max(0.0f, Def);
  }
  // For efNone this is the lowest bottom edge; for a side it is the lowest top among floats whose
  // clear includes that side. Keeping h as the first argument of std::max matters: with NaN as the
  // second, std::max returns the first.
  float FloatsHeight(TTesseloElementFloat Side) const {
    float h = 0;
    for (const auto& f : Floats) {
      const bool left = f.ClearSide == ecLeft || f.ClearSide == ecBoth;
      const bool right = f.ClearSide == ecRight || f.ClearSide == ecBoth;
      if (Side == efNone) h = std::max(h, f.Pos.Bottom());
      if ((Side == efLeft && left) || (Side == efRight && right)) h = std::max(h, f.Pos.Y);
    }
    return h;
  }
  float SideHeight(TTesseloElementFloat Side) const {
    float h = 0;
    for (const auto& f : Floats)
      if (f.FloatSide == Side) h = std::max(h, f.Pos.Bottom());
    return h;
  }
  float MinSum(float Y, int32_t Context, TTesseloElementFloat Side) const {
    float w = 0;
    for (const auto& f : Floats)
      if (f.FloatSide == Side && f.Context == Context && Covers(f, Y)) w += f.Pos.Width;
    return w;
  }
  // The comparisons with Top also keep NaN out of points, which std::sort needs for a consistent
  // order. If no candidate has room, the lowest edge is returned, and without candidates Top
  // itself.
  float NextLineTop(float Top, float Width, float Def) const {
    std::vector<float> points;
    for (const auto& f : Floats) {
      if (Top <= f.Pos.Y) points.push_back(f.Pos.Y);
      if (Top <= f.Pos.Bottom()) points.push_back(f.Pos.Bottom());
    }
    if (points.empty()) return Top;
    std::sort(points.begin(), points.end());
    for (const float p : points)
      if (LineRight(p, Def) - LineLeft(p) >= Width) return p;
    return points.back();
  }
};

TEST(FormattingContextTest, ManyFloatsAnswerAsAScanOfEveryFloat) {
  // Floats of both sides in a few contexts, some covering many others' heights, some of no
  // height or width, some removed again; every query against a scan of the floats left.
  uint32_t seed = 7;
  // Unsigned arithmetic wraps, so the fixed seed repeats the same sequence. The low 8 bits are
  // shifted out because they repeat after few steps in such a generator. Results run from 0 to N -
  // 1, and N must not be 0.
  const auto next = [&](uint32_t N) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % N;
  };
  TTesseloFormattingContext fc;
  TScanOracle oracle;
  for (int i = 0; i < 600; ++i) {
    const TTesseloElementFloat side = next(2) ? efLeft : efRight;
    // Widths are 0 or end in .5 and the other numbers are whole, so sums and edges are exact in
    // float and can be compared with ASSERT_EQ in whatever order they were added.
    const float w = next(7) == 0 ? 0 : float(next(60)) + 0.5f;
    const float h = next(9) == 0 ? 0 : next(11) == 0 ? float(next(3000)) : float(next(40));
    const TTesseloElementClear clear = TTesseloElementClear(next(4));
    // Now and then a height that is not a number, which covers nothing.
    const float fy = next(40) == 0 ? std::numeric_limits<float>::quiet_NaN() : float(next(2000));
    const TTesseloFloatedBox f = Float(side, float(next(500)), fy, w, h, int32_t(next(4)), clear);
    fc.AddFloat(f);
    oracle.Floats.push_back(f);
    if (i % 150 == 149) {
      // A second pass clears the deeper contexts.
      const int32_t c = int32_t(next(4));
      // Contexts run from 0 to 3, so a draw of 0 empties both lists and the queries that follow
      // meet the empty case. The scan's list has to lose the same floats, those with a context of
      // c or more.
      fc.ClearFloats(c);
      std::erase_if(oracle.Floats, [&](const TTesseloFloatedBox& F) { return F.Context >= c; });
    }
    for (int q = 0; q < 8; ++q) {
      // Heights from -100 to 2099.5 reach above the first float top; whole values can hit an edge
      // exactly, halves fall between edges.
      const float y = float(next(2200)) - 100 + (next(2) ? 0.5f : 0);
      SCOPED_TRACE("float " + std::to_string(i) + " at y " + std::to_string(y));
      ASSERT_EQ(fc.GetLineLeft(y), oracle.LineLeft(y));
      // The limit stays 500 throughout, because an edge remembered for a height keeps the limit of
      // the earlier query, which the scan knows nothing about.
      ASSERT_EQ(fc.GetLineRight(y, 500), oracle.LineRight(y, 500));
      const int32_t c = int32_t(next(4));
      ASSERT_EQ(fc.FindMinLeft(y, c), oracle.MinSum(y, c, efLeft));
      ASSERT_EQ(fc.FindMinRight(y, 500, c), std::max(0.0f, 500 - oracle.MinSum(y, c, efRight)));
      const float width = float(next(500));
      ASSERT_EQ(fc.FindNextLineTop(y, width, 500), oracle.NextLineTop(y, width, 500));
    }
    for (const TTesseloElementFloat side : {efNone, efLeft, efRight})
      ASSERT_EQ(fc.GetFloatsHeight(side), oracle.FloatsHeight(side));
    ASSERT_EQ(fc.GetLeftFloatsHeight(), oracle.SideHeight(efLeft));
    ASSERT_EQ(fc.GetRightFloatsHeight(), oracle.SideHeight(efRight));
    float top = -1;
    for (const auto& f : oracle.Floats) top = std::max(top, f.Pos.Y);
    // BelowFloatTops returns the greatest float top, or the given -1 when no float is lower. NaN
    // tops are passed over on both sides.
    ASSERT_EQ(fc.BelowFloatTops(-1), top);
  }
  EXPECT_EQ(fc.GetFloatsLeft().size() + fc.GetFloatsRight().size(), oracle.Floats.size());
}

}  // namespace
}  // namespace orv::tesselo
