// SVG value readers: numbers and lengths, number lists, dash arrays, colours and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "html/svg/Tesselo.SvgRenderer.h"

namespace orv::tesselo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Text that is not a number gives 0 and never an error. Units must be in lower case and follow the
// number directly, so "5PX" and "5 px" both give 0. A percentage is divided by 100, and em and rem
// come back as the bare number. 1e39 is beyond the largest float, about 3.4e38, and becomes
// infinity.
TEST(SvgValues, ParseSvgFloat) {
  struct Case {
    const char* Text;
    float Expected;
  } cases[] = {
      {" 12.5px ", 12.5f}, {"1in", 96},     {"10%", 0.1f},      {"%", 0},        {"1e2", 100},   {"5PX", 0},
      {"3ex", 0},          {"12abc", 0},    {".5", 0.5f},       {"5.", 5},       {"-3", -3},     {"+4", 4},
      {"1pc", 16},         {"2em", 2},      {"2rem", 2},        {"", 0},         {"e5", 0},      {"1e", 0},
      {"1e+2", 100},       {"1E-2", 0.01f}, {"1.5.3", 0},       {"--1", 0},      {".", 0},       {"5 px", 0},
      {"1e38", 1e38f},     {"1e39", kInf},  {"-1e400", -kInf},  {"1e-400", 0},   {"INF", kInf},  {"-inf", -kInf},
      {"Infinity", 0},     {"0x10", 0},     {"50%", 0.5f},      {"1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_FLOAT_EQ(ParseSvgFloat(c.Text), c.Expected);
  }
  EXPECT_TRUE(std::isnan(ParseSvgFloat("NaN")));
  EXPECT_TRUE(std::isnan(ParseSvgFloat("nan%")));
  EXPECT_EQ(ParseSvgFloat(std::string(256, '1')), 0);  // too long to be a number
  // One character shorter and the text is read as a number, but 255 ones are about 1.1e254, far
  // beyond a float, so the result is infinity. The pair fixes the exact length limit.
  EXPECT_EQ(ParseSvgFloat(std::string(255, '1')), kInf);
  // Near and not equal, because the conversion to 96 units per inch may round.
  EXPECT_NEAR(ParseSvgFloat("2.54cm"), 96, 1e-4);
  EXPECT_NEAR(ParseSvgFloat("25.4mm"), 96, 1e-4);
  EXPECT_NEAR(ParseSvgFloat("72pt"), 96, 1e-4);
}

// The result tells a keyword from a number: "5abc" starts like a number and succeeds with value 0,
// while "inherit" fails.
TEST(SvgValues, TryParseAndFontRelativeLengths) {
  struct Case {
    const char* Text;
    bool Ok;
    float Value;
  } cases[] = {
      {"inherit", false, 0}, {"", false, 0}, {"  ", false, 0}, {"-3", true, -3},
      {"5abc", true, 0},     {".5", true, 0.5f}, {" +2px", true, 2}, {"normal", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts at 99 so that the zeros expected on failure prove that the value is written even
    // then.
    float v = 99;
    EXPECT_EQ(TryParseSvgFloat(c.Text, v), c.Ok);
    EXPECT_FLOAT_EQ(v, c.Value);
  }
  // Font-relative units are multiplied by the size passed in: 1.5 * 20 = 30, and 10% of 20 is 2.
  // rem uses that same size, not the root's.
  EXPECT_FLOAT_EQ(ParseSvgLengthEm("1.5em", 20), 30);
  EXPECT_FLOAT_EQ(ParseSvgLengthEm("10%", 20), 2);
  EXPECT_FLOAT_EQ(ParseSvgLengthEm("2rem", 20), 40);
  EXPECT_FLOAT_EQ(ParseSvgLengthEm("2EM ", 20), 0);  // the unit is case-sensitive, the test is not
  EXPECT_FLOAT_EQ(ParseSvgLengthEm("7px", 20), 7);
  EXPECT_FALSE(IsFontRelativeLength(""));
}

std::string Join(const TTesseloSingleArray& V) {
  std::string s;
  for (const float f : V) {
    if (!s.empty()) s += ' ';
    // The %g format gives at most six significant digits, so a float with its sign and exponent
    // fits easily in 32 characters.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(f));
    s += buf;
  }
  return s;
}

// A sign starts a new number, so "1-2" is 1 and -2, and the letter in "1e5" separates two numbers.
// ".5.5" stays one entry that cannot be read and becomes 0. For dashes, an odd list is repeated
// once and a list with a negative entry is dropped whole.
TEST(SvgValues, ListsViewBoxesAndDashes) {
  struct Case {
    const char* Text;
    const char* List;
    const char* Dash;
  } cases[] = {
      {"1,2 3", "1 2 3", "1 2 3 1 2 3"},
      {"1-2", "1 -2", ""},
      {"10-5", "10 -5", ""},
      {".5.5", "0", "0 0"},
      {"a", "", ""},
      {"1e5", "1 5", "1 5"},
      {"5 -1", "5 -1", ""},
      {"4", "4", "4 4"},
      {"\t1\n2\r3,,4", "1 2 3 4", "1 2 3 4"},
      {"- +", "0 0", "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Join(ParseSvgFloatList(c.Text)), c.List);
    EXPECT_EQ(Join(ParseDashArray(c.Text)), c.Dash);
  }
  // Missing numbers become 0 and extra ones are ignored. A line feed does not separate here,
  // unlike in the lists above: in the third-last kind of row, "0\n100" is a single entry read as
  // 0, so 50 moves up to the width.
  struct Box {
    const char* Text;
    float X, Y, W, H;
  } boxes[] = {
      {"0,0,100,50", 0, 0, 100, 50}, {"0 0 100 50", 0, 0, 100, 50}, {"1 2", 1, 2, 0, 0},
      {"0 0\n100 50", 0, 0, 50, 0},   {"1 2 3 4 5", 1, 2, 3, 4},    {"", 0, 0, 0, 0},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.Text);
    // All four start at 9 to show that each is overwritten, even for empty text.
    float x = 9, y = 9, w = 9, h = 9;
    ParseViewBox(b.Text, x, y, w, h);
    EXPECT_EQ(x, b.X);
    EXPECT_EQ(y, b.Y);
    EXPECT_EQ(w, b.W);
    EXPECT_EQ(h, b.H);
  }
}

// Parts are scaled to 255 and rounded: 50% is 127.5 and gives 128, and alpha 0.25 is 63.75 and
// gives 64. Values out of range are clamped. Short hex digits are doubled, so the alpha 8 in
// "#0f08" is 88 hex, which is 136. For var() the fallback is read, even when nested.
TEST(SvgValues, Colours) {
  struct Case {
    const char* Text;
    bool Ok;
    int R, G, B, A;
  } cases[] = {
      {"none", false, 0, 0, 0, 0},
      {"transparent-ish", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"RGB(255,0,0)", true, 255, 0, 0, 255},
      {"rgb(100%, 50%, 0%)", true, 255, 128, 0, 255},
      {"rgba(0,0,0,0.5)", true, 0, 0, 0, 128},
      {"rgba(0,0,0,50%)", true, 0, 0, 0, 128},
      {"rgb(300,-5,0)", true, 255, 0, 0, 255},
      {"rgb(1,2)", false, 0, 0, 0, 0},
      {"rgba(1,2,3)", true, 1, 2, 3, 255},
      {"rgb(1 2 3 / 0.25)", true, 1, 2, 3, 64},
      {"rgb(1,2,3,9)", true, 1, 2, 3, 255},
      {"var(--c, #00f)", true, 0, 0, 255, 255},
      {"var(--c, var(--d, red))", true, 255, 0, 0, 255},
      {"var(--c)", false, 0, 0, 0, 0},
      {"var(--c, none)", false, 0, 0, 0, 0},
      {" #0f08 ", true, 0, 255, 0, 136},
      {"Blue", true, 0, 0, 255, 255},
      {"hsl(0, 100%, 50%)", false, 0, 0, 0, 0},
      {"rgb(99999999999999999999999999999999999999999,0,0)", true, 255, 0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TTesseloWebColor col;
    ASSERT_EQ(ParseSvgColor(c.Text, col), c.Ok);
    // After a refusal the zeros in the table are only fillers, so the colour is not compared.
    if (!c.Ok) continue;
    EXPECT_EQ(col, TTesseloWebColor::Create(uint8_t(c.R), uint8_t(c.G), uint8_t(c.B), uint8_t(c.A)));
  }
  TTesseloWebColor cur;
  ASSERT_TRUE(ParseSvgColor("currentColor", cur));
  // The keyword is only marked here, because the real colour depends on the element that uses it.
  EXPECT_TRUE(cur.IsCurrentColor);
}

// Applies the matrix to a point. A to F stand in the order of the six numbers in matrix(), so E
// and F are the shift.
void Map(const TTesseloSvgMatrix& M, float X, float Y, float& OX, float& OY) {
  OX = M.A * X + M.C * Y + M.E;
  OY = M.B * X + M.D * Y + M.F;
}

// In a list the last transform acts on the point first: "translate(10) scale(2)" takes x from 1 to
// 2 to 12, and the other order goes from 1 to 11 to 22. A rotation about 10 10 turns the offset
// (1, 0) of the point (11, 10) into (0, 1), which gives (10, 11). Five matrix numbers are too few
// and leave the identity, and a seventh is ignored.
TEST(SvgValues, Transforms) {
  struct Case {
    const char* Text;
    float X, Y;    // a point
    float EX, EY;  // where it goes
  } cases[] = {
      {"rotate(90)", 1, 0, 0, 1},
      {"rotate(90 10 10)", 10, 10, 10, 10},
      {"rotate(90 10 10)", 11, 10, 10, 11},
      {"rotate(90, 10)", 1, 0, 0, 1},
      {"matrix(1 0 0 1 5)", 1, 1, 1, 1},
      {"matrix(1,0,0,1,5,6)", 1, 1, 6, 7},
      {"matrix(1 0 0 1 5 6 7)", 1, 1, 6, 7},
      {"scale(2)", 1, 1, 2, 2},
      {"scale(2, 3)", 1, 1, 2, 3},
      {"translate(10px, 5px)", 0, 0, 10, 5},
      {"translate(10)", 0, 0, 10, 0},
      {"foo(1) translate(3)", 0, 0, 3, 0},
      {"translate(10) scale(2)", 1, 1, 12, 2},
      {"scale(2) translate(10)", 1, 1, 22, 2},
      {"skewX(45)", 0, 1, 1, 1},
      {"SKEWY(45)", 1, 0, 1, 1},
      {"translate(1e1,-2E-1)", 0, 0, 10, -0.2f},
      {"translate(1-2)", 0, 0, 1, -2},
      {"rotate(90deg)", 1, 0, 0, 1},
      {"", 3, 4, 3, 4},
      {"((((", 3, 4, 3, 4},
      {"translate", 3, 4, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    float x = 0, y = 0;
    Map(ParseTransform(c.Text), c.X, c.Y, x, y);
    // A tolerance is needed because the sine and cosine of the angles are not exact in floating
    // point.
    EXPECT_NEAR(x, c.EX, 1e-5);
    EXPECT_NEAR(y, c.EY, 1e-5);
  }
}

}  // namespace
}  // namespace orv::tesselo
