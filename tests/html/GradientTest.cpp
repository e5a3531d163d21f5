/*
 * Checks that CSS gradient and background image values are parsed into the right fields or
 * refused. Each value is first turned into component tokens, and the first token goes to the
 * parser. An accepted gradient is written out as one line of text and compared with the text in a
 * table, so a case shows all that the parser set apart from the defaults. A refused one has to
 * compare equal to the empty string and leave a null pointer behind. The second test covers the
 * step above, where a background image may be none, a url or a gradient.
 */
#include "html/css/Tesselo.Gradient.h"

#include <gtest/gtest.h>

#include <string>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo {
namespace {

using test::DumpColor;
using test::DumpLength;
using test::Num;

// A hint has no colour of its own, so the word "hint" takes its place. Lengths belong to linear
// and radial stops and angles to conic ones; a stop without a position prints neither, which keeps
// "red" apart from "red 0px".
std::string DumpStop(const TTesseloGradientColorStop& S) {
  std::string s = S.IsHint ? "hint" : DumpColor(S.Color);
  if (S.HasLength) s += "@" + DumpLength(S.Length);
  if (S.HasAngle) s += "@" + Num(S.Angle) + "deg";
  return s;
}

// Only the fields that differ from a fresh gradient of the same kind, then the stops.
std::string DumpGradient(const TTesseloGradient& G) {
  // A new gradient of the same type supplies the defaults, so the tables stay short and a changed
  // default shows up as a difference only where a case sets that field.
  const TTesseloGradient fresh(G.Type);
  std::string s = TesseloStr(G.Type);
  // The flags are compared with fixed values instead of those in fresh. 48 is what a radial or
  // conic gradient has with no position given, and also with "at center", so neither prints any
  // flags.
  const uint32_t freshFlags = G.IsLinear() ? 0 : 48;
  if (G.Flags != freshFlags) s += " flags=" + std::to_string(G.Flags);
  if (G.Angle != fresh.Angle) s += " angle=" + Num(G.Angle);
  if (G.Shape != fresh.Shape) s += " shape=" + std::to_string(G.Shape);
  if (G.Size != fresh.Size) s += " size=" + std::to_string(G.Size);
  // A radius or position that is still predefined was not given as a length and is left out. "at
  // right 10px" therefore prints only y=10px, the right side being held in the flags.
  if (!G.RadiusX.IsPredefined()) s += " rx=" + DumpLength(G.RadiusX);
  if (!G.RadiusY.IsPredefined()) s += " ry=" + DumpLength(G.RadiusY);
  if (!G.PositionX.IsPredefined()) s += " x=" + DumpLength(G.PositionX);
  if (!G.PositionY.IsPredefined()) s += " y=" + DumpLength(G.PositionY);
  if (G.FromAngle != 0) s += " from=" + Num(G.FromAngle);
  if (G.ColorSpace != fresh.ColorSpace) s += " space=" + std::to_string(G.ColorSpace);
  if (G.HueInterpolation != fresh.HueInterpolation) s += " hue=" + std::to_string(G.HueInterpolation);
  s += " |";
  for (const auto& stop : G.ColorStops) s += " " + DumpStop(*stop);
  return s;
}

// Componentize gathers a function and its arguments into one token, so the first token of the
// result is the whole gradient.
TTesseloCssTokenList Value(std::string_view Css) {
  return TesseloCssNormalizeStr(Css, {TTesseloCssNormalizeOption::Componentize}, nullptr);
}

// The text DumpColor gives for red and blue, which nearly all accepted cases use as their stops.
const char* const R = "rgba(255,0,0,255)";
const char* const B = "rgba(0,0,255,255)";

TEST(GradientTest, EverySyntaxForm) {
  // Angles are stored in degrees: 0.25turn is 90, 10grad is 9, and a conic position of 25% is
  // 90deg. A side such as "to left" becomes an angle at once (270), while a corner stays as flags,
  // because its angle depends on the box, which is not known while parsing. A stop with two
  // positions becomes two stops of one colour: "red 10% 30%" gives red@10% and red@30%. A hint
  // needs a colour stop on both sides, so "red, 40%" and two hints in a row are refused.
  const struct {
    const char* Css;
    std::string Expected;  // "" when the form is refused
  } cases[] = {
      // linear: angles, sides and corners, interpolation in either order
      {"linear-gradient(red, blue)", std::string("linear-gradient | ") + R + " " + B},
      {"linear-gradient(to top left, red, blue)", std::string("linear-gradient flags=5 | ") + R + " " + B},
      {"linear-gradient(to right bottom, red, blue)", std::string("linear-gradient flags=10 | ") + R + " " + B},
      {"linear-gradient(to left, red, blue)", std::string("linear-gradient angle=270 | ") + R + " " + B},
      {"linear-gradient(to top, red, blue)", std::string("linear-gradient angle=0 | ") + R + " " + B},
      {"linear-gradient(45deg, red, blue)", std::string("linear-gradient angle=45 | ") + R + " " + B},
      {"linear-gradient(0.25turn, red, blue)", std::string("linear-gradient angle=90 | ") + R + " " + B},
      {"linear-gradient(0, red, blue)", std::string("linear-gradient angle=0 | ") + R + " " + B},
      {"linear-gradient(to left right, red, blue)", ""},
      {"linear-gradient(to, red, blue)", ""},
      {"linear-gradient(50%, red, blue)", ""},
      {"linear-gradient(in hsl longer hue, red, blue)",
       std::string("linear-gradient space=12 hue=2 | ") + R + " " + B},
      {"linear-gradient(90deg in srgb, red, blue)", std::string("linear-gradient angle=90 space=1 | ") + R + " " + B},
      {"linear-gradient(in oklch decreasing hue 90deg, red, blue)",
       std::string("linear-gradient angle=90 space=15 hue=4 | ") + R + " " + B},
      {"linear-gradient(in srgb longer hue, red, blue)", ""},
      {"linear-gradient(in lch longer, red, blue)", ""},
      {"linear-gradient(in cmyk, red, blue)", ""},
      {"linear-gradient(90deg 45deg, red, blue)", ""},
      // stops: positions, two positions, hints
      {"linear-gradient(red 10% 30%, blue)", std::string("linear-gradient | ") + R + "@10% " + R + "@30% " + B},
      {"linear-gradient(red, 40%, blue)", std::string("linear-gradient | ") + R + " hint@40% " + B},
      {"linear-gradient(red -5px, blue calc(100% - 1px))",
       std::string("linear-gradient | ") + R + "@-5px " + B + "@calc(-1px+100%)"},
      {"linear-gradient(red, 40%)", ""},
      {"linear-gradient(red)", ""},
      {"linear-gradient(red, 10%, 20%, blue)", ""},
      {"linear-gradient(red 1px 2px 3px, blue)", ""},
      {"linear-gradient(red 10deg, blue)", ""},
      {"linear-gradient()", ""},
      {"linear-gradient(45deg)", ""},
      {"repeating-linear-gradient(currentColor, #00f 20px)",
       std::string("repeating-linear-gradient | currentcolor ") + B + "@20px"},
      // radial: shapes, sizes, positions
      {"radial-gradient(red, blue)", std::string("radial-gradient | ") + R + " " + B},
      {"radial-gradient(circle 10px at top left, red, blue)",
       std::string("radial-gradient flags=5 shape=1 size=0 rx=10px | ") + R + " " + B},
      {"radial-gradient(circle 10px 20px, red, blue)", ""},
      {"radial-gradient(ellipse 10px, red, blue)", ""},
      {"radial-gradient(10px, red, blue)", std::string("radial-gradient shape=1 size=0 rx=10px | ") + R + " " + B},
      {"radial-gradient(10px 20%, red, blue)", std::string("radial-gradient size=0 rx=10px ry=20% | ") + R + " " + B},
      {"radial-gradient(10%, red, blue)", ""},
      {"radial-gradient(-1px, red, blue)", ""},
      {"radial-gradient(closest-side circle, red, blue)",
       std::string("radial-gradient shape=1 size=2 | ") + R + " " + B},
      {"radial-gradient(farthest-side at 30px 40%, red, blue)",
       std::string("radial-gradient flags=192 size=4 x=30px y=40% | ") + R + " " + B},
      {"radial-gradient(at right 10px, red, blue)", std::string("radial-gradient flags=130 y=10px | ") + R + " " + B},
      {"radial-gradient(at center, red, blue)", std::string("radial-gradient | ") + R + " " + B},
      {"radial-gradient(in srgb circle, red, blue)", std::string("radial-gradient shape=1 space=1 | ") + R + " " + B},
      {"radial-gradient(ellipse at bottom in lab, red, blue)",
       std::string("radial-gradient flags=24 space=7 | ") + R + " " + B},
      {"radial-gradient(in srgb circle in lab, red, blue)", ""},
      {"radial-gradient(at, red, blue)", ""},
      {"radial-gradient(circle circle, red, blue)", ""},
      {"repeating-radial-gradient(circle, red 0 10px, blue 20px)",
       std::string("repeating-radial-gradient shape=1 | ") + R + "@0px " + R + "@10px " + B + "@20px"},
      // conic: from, at, angle stops with percentages
      {"conic-gradient(from 90deg at 25% 75%, red, blue)",
       std::string("conic-gradient flags=192 x=25% y=75% from=90 | ") + R + " " + B},
      {"conic-gradient(red 0deg 90deg, blue)",
       std::string("conic-gradient | ") + R + "@0deg " + R + "@90deg " + B},
      {"conic-gradient(red, 25%, blue 50%)", std::string("conic-gradient | ") + R + " hint@90deg " + B + "@180deg"},
      {"conic-gradient(at left in hsl, red, blue)", std::string("conic-gradient flags=33 space=12 | ") + R + " " + B},
      {"conic-gradient(red 10px, blue)", ""},
      {"conic-gradient(from 10%, red, blue)", ""},
      {"repeating-conic-gradient(from 0.5turn, red, blue 10grad)",
       std::string("repeating-conic-gradient from=180 | ") + R + " " + B + "@9deg"},
      // not gradients
      {"gradient(red, blue)", ""},
      {"linear-gradient", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    ASSERT_FALSE(tokens.empty());
    // The parser receives an existing object of type 0 through the pointer, so the null check
    // after a refusal proves that the parser cleared it.
    std::unique_ptr<TTesseloGradient> g = std::make_unique<TTesseloGradient>(0);
    const bool ok = TesseloParseGradient(tokens[0].get(), g);
    // An accepted gradient can't dump as an empty string, since " |" is always written, so ""
    // stands for a refusal without doubt.
    EXPECT_EQ(ok ? DumpGradient(*g) : "", c.Expected);
    if (!ok) {
      // A caller must not be left with a half-filled gradient.
      EXPECT_EQ(g, nullptr);
    }
  }
}

TEST(GradientTest, BackgroundImages) {
  // As the rows show, Type is 0 for none, 1 for a url and 2 for a gradient. "url()" keeps type 1
  // although it is empty. A bare string is not an image, and a gradient with a single stop is
  // refused here as it is by the gradient parser itself.
  const struct {
    const char* Css;
    int Type;  // -1: null
    bool Empty;
  } cases[] = {
      {"none", 0, true},         {"NONE", 0, true},          {"url('a.png')", 1, false}, {"url()", 1, true},
      {"inherit", -1, false},    {"'a.png'", -1, false},     {"linear-gradient(red, blue)", 2, false},
      {"conic-gradient(red)", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    const auto image = TesseloParseBgImage(tokens[0].get());
    // Ends the test when a value is accepted or refused against the table; the rows that expect
    // null have no fields to look at and are skipped next.
    ASSERT_EQ(image != nullptr, c.Type >= 0);
    if (!image) continue;
    EXPECT_EQ(image->Type, c.Type);
    EXPECT_EQ(image->IsEmpty(), c.Empty);
  }
  // A missing token is allowed and gives null.
  EXPECT_EQ(TesseloParseBgImage(nullptr), nullptr);
  // A gradient that has a type but no colour stops counts as empty.
  EXPECT_TRUE(TTesseloGradient(tsid_linear_gradient).IsEmpty());
}

}  // namespace
}  // namespace orv::tesselo
