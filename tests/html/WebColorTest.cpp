#include "html/css/Tesselo.WebColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

using test::TJson;

// Every named colour, the hexadecimal forms, currentcolor and texts that are no colour,
// as Chromium computes them for an element inside a parent of a known colour.
TEST(WebColorTest, MatchesChromiumComputedColor) {
  const TJson golden = test::LoadGolden("tests/html/oracle/web-colors.golden.json");
  const TJson::TArray& parent = golden["parentRgba"].Arr();
  const TTesseloWebColor parentColor = TTesseloWebColor::Create(
      static_cast<uint8_t>(parent[0].Int()), static_cast<uint8_t>(parent[1].Int()), static_cast<uint8_t>(parent[2].Int()), 255);
  int names = 0;
  for (const TJson& row : golden["results"].Arr()) {
    const std::string& text = row["text"].Str();
    SCOPED_TRACE(text + " -> " + row["computed"].Str());
    TTesseloWebColor c = TTesseloWebColor::Create(1, 2, 3, 4);
    const bool parsed = TesseloParseColorString(text, c);
    ASSERT_EQ(parsed, row["valid"].Bool());
    if (!parsed) continue;
    TTesseloWebColor named;
    if (TesseloParseNamedColor(text, named)) ++names;
    const TTesseloWebColor used = c.IsCurrentColor ? parentColor : c;
    const TJson::TArray& want = row["rgba"].Arr();
    EXPECT_EQ(used.R, want[0].Int());
    EXPECT_EQ(used.G, want[1].Int());
    EXPECT_EQ(used.B, want[2].Int());
    // Chromium shows alpha with the fewest decimals (two or three) that give its byte back.
    EXPECT_EQ(used.A, std::lround(want[3].Num() * 255));
  }
  // The input lists every name of the table once in lower case, plus a few in other cases.
  EXPECT_GE(names, 149);
}

struct TParseCase {
  const char* Text;
  bool Ok;
  TTesseloWebColor Want;  // for a failure: what C holds afterwards
};

// The three parsers differ in trimming and in what they leave in C on failure.
TEST(WebColorTest, ParsersTrimAndFailAsDocumented) {
  const TTesseloWebColor start = TTesseloWebColor::Create(1, 2, 3, 4);
  const TTesseloWebColor zero{};
  struct TRow {
    bool (*Parse)(std::string_view, TTesseloWebColor&);
    const char* Parser;
    TParseCase Case;
  };
  const TRow rows[] = {
      {TesseloParseHashColorString, "hash", {"F0A", true, TTesseloWebColor::Create(255, 0, 170, 255)}},
      {TesseloParseHashColorString, "hash", {"c0ffee", true, TTesseloWebColor::Create(192, 255, 238, 255)}},
      {TesseloParseHashColorString, "hash", {"#12345", false, start}},
      {TesseloParseHashColorString, "hash", {"#ggg", false, start}},
      {TesseloParseHashColorString, "hash", {"", false, start}},
      {TesseloParseNamedColor, "named", {"  Red\n", false, zero}},
      {TesseloParseNamedColor, "named", {"MediumPurple", true, TTesseloWebColor::Create(147, 112, 219, 255)}},
      {TesseloParseColorString, "any", {"  Red\n", true, TTesseloWebColor::Create(255, 0, 0, 255)}},
      // Bare digits are taken as hexadecimal before any name look-up.
      {TesseloParseColorString, "any", {"fff", true, TTesseloWebColor::Create(255, 255, 255, 255)}},
      {TesseloParseColorString, "any", {"c0ffee", true, TTesseloWebColor::Create(192, 255, 238, 255)}},
      {TesseloParseColorString, "any", {" \t\f", false, start}},
      {TesseloParseColorString, "any", {"", false, start}},
      {TesseloParseColorString, "any", {"nocolour", false, zero}},
      {TesseloParseColorString, "any", {"#12345", false, zero}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Parser) + " \"" + row.Case.Text + "\"");
    TTesseloWebColor c = start;
    EXPECT_EQ(row.Parse(row.Case.Text, c), row.Case.Ok);
    EXPECT_EQ(c, row.Case.Want);
    EXPECT_EQ(c.IsCurrentColor, row.Case.Want.IsCurrentColor);
  }
  TTesseloWebColor c;
  ASSERT_TRUE(TesseloParseColorString(" CurrentColor ", c));
  EXPECT_TRUE(c.IsCurrentColor);
  EXPECT_EQ(c, TTesseloWebColor::Black());  // equality ignores the flag
}

TEST(WebColorTest, ToStringDropsAlphaOnlyWhenZero) {
  EXPECT_EQ(TTesseloWebColor::Create(255, 0, 0, 255).ToString(), "FF0000FF");
  EXPECT_EQ(TTesseloWebColor::Create(255, 0, 0, 0).ToString(), "FF0000");
  EXPECT_EQ(TTesseloWebColor::Create(10, 11, 171, 1).ToString(), "0A0BAB01");
}

// Against Python's colorsys, whose HLS takes hue, lightness and saturation in 0 to 1.
TEST(WebColorTest, HslToRgbMatchesColorsys) {
  const float cases[][3] = {{120, 100, 50}, {-240, 100, 50}, {0, 0, 100}, {0, 100, 50},   {720, 100, 25},
                            {359, 50, 50},  {200, 30, 80},   {60, 100, 0}, {300, 75, 90}, {-30, 40, 60}};
  std::ostringstream script;
  script << "import colorsys\n";
  for (const auto& c : cases)
    script << "print('%.6f %.6f %.6f' % colorsys.hls_to_rgb((" << c[0] << " % 360) / 360.0, " << c[2] << " / 100.0, "
           << c[1] << " / 100.0))\n";
  std::istringstream out(test::RunCommand(test::kPython + " -c \"" + script.str() + "\""));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hsl(" << c[0] << ", " << c[1] << "%, " << c[2] << "%)");
    double wr, wg, wb;
    ASSERT_TRUE(out >> wr >> wg >> wb);
    float r, g, b;
    TesseloHslToRgb(c[0], c[1], c[2], r, g, b);
    EXPECT_NEAR(r, wr, 1e-5);
    EXPECT_NEAR(g, wg, 1e-5);
    EXPECT_NEAR(b, wb, 1e-5);
  }
}

}  // namespace
}  // namespace orv::tesselo
