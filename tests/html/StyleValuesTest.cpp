/*
 * Runs CSS text through the value parsers and through the two later passes over a stored block,
 * and compares the results as text. The parser tests turn a string into component tokens with
 * Value() and hand them to one parser, checking in several cases that a refusal leaves the output
 * alone. The block tests first call Add, which stores a value it cannot settle yet as tokens
 * marked var or calc. SubstVars then replaces var() from a custom property source, and ResolveCalc
 * computes calc() from font and viewport sizes. Both work in place, so a dump taken before the
 * pass shows the deferred form.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Style.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo {
namespace {

using test::DumpColor;
using test::DumpLength;
using test::DumpStyle;

// Componentizing makes a whole function such as calc(...) one token, and removing whitespace puts
// the first real value at index 0, which is where the tests below read it.
TTesseloCssTokenList Value(std::string_view Css) {
  return TesseloCssNormalizeStr(
      Css, {TTesseloCssNormalizeOption::Componentize, TTesseloCssNormalizeOption::RemoveWhitespace}, nullptr);
}

TEST(StyleValuesTest, Lengths) {
  struct TCase {
    const char* Css;
    // A mask of the clo flags that say which kinds of value the caller accepts.
    uint32_t Options;
    // Words separated by ';'. A match is stored as its index, so none in "auto;none" dumps as #1.
    const char* Keywords;
    const char* Expected;  // "" for false
  };
  const uint32_t L = cloLength, P = cloPercent, N = cloNumber, I = cloInteger, NN = cloNonNegative;
  // A bare 0 is taken even with no flag set and becomes 0px, while 0.0 is refused as an integer.
  // Absolute units inside calc() are reduced to px: 1in - 2.54cm + 72pt / 2 is 96 - 96 + 48, and
  // 6pc is 96. Percentages are summed apart from lengths, so 10% * 2 / 4 + 1px gives 1px and 5%.
  const TCase cases[] = {
      {"0", P, "", "0px"},           {"0", 0, "", "0px"},          {"12", L | P, "", ""},
      {"12", I, "", "12"},           {"12.5", I, "", ""},          {"12.5", N, "", "12.5"},
      {"-3", N | NN, "", ""},        {"0.0", I, "", ""},           {"50%", P, "", "50%"},
      {"50%", L, "", ""},            {"-1%", P | NN, "", ""},      {"2EM", L, "", "2em"},
      {"1fr", L, "", "1fr"},         {"1Q", L, "", ""},            {"-1px", L | NN, "", ""},
      {"3vmin", L, "", "3vmin"},     {"auto", L, "auto;none", "#0"}, {"NONE", L, "auto;none", "#1"},
      {"auto", L, "", ""},           {"\"auto\"", L, "auto", ""},  {"calc(1px)", N, "", ""},
      {"calc(100% - 20px)", L, "", "calc(-20px+100%)"},
      {"calc(3 * 10%)", P, "", "30%"},
      {"calc((10px + 5px) * 2)", L, "", "30px"},
      {"calc(10px / 0)", L, "", ""},
      {"calc(10px / 5%)", L, "", ""},
      {"calc(1in - 2.54cm + 72pt / 2)", L, "", "48px"},
      {"calc(6pc + (1mm * 0))", L, "", "96px"},
      {"calc(2em + 10px)", L, "", ""},  // no context outside ResolveCalc
      {"calc(10% * 2 / 4 + calc(1px))", L, "", "calc(1px+5%)"},
      {"calc()", L, "", ""},
      {"calc(1px +)", L, "", ""},
      {"calc(1px 2px)", L, "", "1px"},  // tokens after the sum are ignored
      {"CALC(1px)", L, "", "1px"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    // The rows are written to form a single component; more than one would leave part of the text
    // untested.
    ASSERT_EQ(tokens.size(), 1u);
    // A recognisable start value: a parser that wrote to its output before refusing the text would
    // show up in the check after the failure.
    TTesseloCssLength l = TTesseloCssLength::Create(7, TTesseloCssUnits::cssUnitsPx);
    const bool ok = TesseloParseCssLength(tokens[0].get(), l, c.Options, c.Keywords);
    EXPECT_EQ(ok ? DumpLength(l) : "", std::string(c.Expected));
    if (!ok) {
      EXPECT_EQ(DumpLength(l), "7px");  // untouched
    }
  }
  TTesseloCssLength l;
  // A missing token is an ordinary refusal, so callers may pass null when the value has run out.
  EXPECT_FALSE(TesseloParseCssLength(nullptr, l, cloLength, "auto"));
}

TEST(StyleValuesTest, AnglesKeywordsAndUrls) {
  struct TCase {
    const char* Css;
    bool AllowPercent;
    double Degrees;  // < -1000: false
  };
  // Failure needs a mark far below any angle in the table, because negative angles such as -45deg
  // are valid results.
  const double kFail = -1e9;
  // Results are in degrees: 100grad is a quarter of the 400 in a turn, hence 90, and 25% of 360 is
  // also 90 where percentages are allowed. A number without a unit is refused unless it is 0.
  const TCase cases[] = {
      {"90deg", false, 90}, {"100grad", false, 90}, {"3.14159265rad", false, 180}, {"0.25turn", false, 90},
      {"0", false, 0},      {"25%", true, 90},      {"25%", false, kFail},        {"5", false, kFail},
      {"1px", false, kFail}, {"-45DEG", false, -45},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    float degrees = 0;
    const bool ok = TesseloParseAngle(tokens[0].get(), degrees, c.AllowPercent);
    EXPECT_EQ(ok, c.Degrees > -1000);
    if (ok) {
      // The tolerance covers the float result and the shortened value of pi in the rad row.
      EXPECT_NEAR(degrees, c.Degrees, 1e-3);
    }
  }
  int32_t v = -1;
  auto kw = Value("Fixed");
  // The last argument is added to the index found: Fixed matches word 1 whatever its case, and 10
  // + 1 gives 11.
  EXPECT_TRUE(TesseloParseKeyword(kw[0].get(), v, "scroll;fixed", 10));
  EXPECT_EQ(v, 11);
  EXPECT_FALSE(TesseloParseKeyword(nullptr, v, "scroll;fixed", 0));

  // Spaces are trimmed both around the address and inside its quotes. A second string, another
  // function or a bare string is refused.
  const struct {
    const char* Css;
    const char* Url;  // nullptr: false
  } urls[] = {
      {"url( a.png )", "a.png"}, {"url(\" b.png \")", "b.png"}, {"src('c.svg')", "c.svg"}, {"URL('d')", "d"},
      {"url('a' 'b')", nullptr}, {"image('a')", nullptr},      {"'a.png'", nullptr},
  };
  for (const auto& u : urls) {
    SCOPED_TRACE(u.Css);
    const auto tokens = Value(u.Css);
    std::string url = "unchanged";
    const bool ok = TesseloParseUrl(tokens[0].get(), url);
    EXPECT_EQ(ok, u.Url != nullptr);
    // On refusal the string must still hold its start value, so both outcomes are checked by one
    // comparison.
    EXPECT_EQ(url, u.Url ? u.Url : "unchanged");
  }
}

TEST(StyleValuesTest, Colours) {
  // Channels out of range are clamped, so 300 becomes 255 and -5 becomes 0. Fractions are rounded:
  // an alpha of 50% is 127.5, stored as 128. In #0f08 the last digit is doubled to hex 88, which
  // is 136.
  const struct {
    const char* Css;
    const char* Expected;  // "" for false
  } cases[] = {
      {"rgb(255 0 0 / 50%)", "rgba(255,0,0,128)"},
      {"rgba(255,0,0,0.5)", "rgba(255,0,0,128)"},
      {"rgb(300,0,0)", "rgba(255,0,0,255)"},
      {"rgb(-5, 100%, 50%)", "rgba(0,255,128,255)"},
      {"rgb(1,2)", ""},
      {"rgb(1,2,3,4,5)", ""},
      {"rgb()", ""},
      {"rgb(1px, 2, 3)", ""},
      {"rgba(1, 2, 3, 2)", "rgba(1,2,3,255)"},
      {"RGB(1 2 3)", "rgba(1,2,3,255)"},
      {"hsl(0, 100%, 50%)", "rgba(255,0,0,255)"},
      {"hsla(240 100% 50% / 0)", "rgba(0,0,255,0)"},
      {"hsl(1, 2deg, 3)", ""},
      {"#0f08", "rgba(0,255,0,136)"},
      {"#12345", ""},
      {"ReD", "rgba(255,0,0,255)"},
      {"CurrentColor", "currentcolor"},
      {"reddish", ""},
      {"lab(50 0 0)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    TTesseloWebColor color = TTesseloWebColor::Create(1, 1, 1, 1);
    const bool ok = TesseloParseCssColor(tokens[0].get(), color);
    EXPECT_EQ(ok ? DumpColor(color) : "", std::string(c.Expected));
  }
  // The hue in degrees may be written with or without a unit, the syntaxes mixed.
  TTesseloWebColor a, b;
  // Both spellings mean pure green, so they must give equal colours and not merely both parse.
  auto ta = Value("hsl(120deg 100% 50%)"), tb = Value("hsl(120, 100%, 50%)");
  ASSERT_TRUE(TesseloParseCssColor(ta[0].get(), a));
  ASSERT_TRUE(TesseloParseCssColor(tb[0].get(), b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(DumpColor(a), "rgba(0,255,0,255)");
}

TEST(StyleValuesTest, BackgroundPositions) {
  const struct {
    const char* Css;
    bool ToPercent;
    // Keywords dump by index: #0 is left, #2 top and #4 center. A missing axis becomes center, and
    // two keywords may come in either order, but a length after top is refused. With ToPercent,
    // right and bottom become 100%.
    const char* Expected;  // "x y consumed", "" for false
  } cases[] = {
      {"top", false, "#4 #2 1"},          {"top left", false, "#0 #2 2"},   {"center top", false, "#4 #2 2"},
      {"left left", false, ""},           {"top bottom", false, ""},        {"10px", false, "10px #4 1"},
      {"10px top", false, "10px #2 2"},   {"top 10px", false, ""},          {"right 20%", true, "100% 20% 2"},
      {"bottom right", true, "100% 100% 2"}, {"left 1px 2px", false, "#0 1px 2"}, {"red", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const auto tokens = Value(c.Css);
    int32_t index = 0;
    TTesseloCssLength x, y;
    // The index moves past the tokens used, so "left 1px 2px" stops at 2 and leaves the third for
    // the caller. A refusal must leave it at 0, so the caller can try another reading of the same
    // token.
    const bool ok = TesseloParseBgPosition(tokens, index, x, y, c.ToPercent);
    EXPECT_EQ(ok ? DumpLength(x) + " " + DumpLength(y) + " " + std::to_string(index) : "", std::string(c.Expected));
    if (!ok) {
      EXPECT_EQ(index, 0);
    }
  }
}

// Custom properties of an element and its ancestors, as the cascade would hand them in.
class TCustomProperties : public TTesseloCustomPropertySource {
 public:
  explicit TCustomProperties(const std::map<std::string, std::string>& Values) {
    // Whitespace is removed here, so "--empty" is stored as a list without tokens. It still counts
    // as defined, unlike a name that is absent.
    for (const auto& [name, value] : Values) FValues[TesseloId(name)] = Value(value);
  }
  // Null means the name is not defined, which lets var() use its fallback. The pointer leads into
  // FValues, which is not changed after construction, so it holds as long as this object does.
  const TTesseloCssTokenList* GetCustomProperty(int32_t Id) const override {
    const auto it = FValues.find(Id);
    return it == FValues.end() ? nullptr : &it->second;
  }

 private:
  std::map<int32_t, TTesseloCssTokenList> FValues;
};

TEST(StyleValuesTest, VarSubstitution) {
  const TCustomProperties element({
      {"--w", "10px"},
      {"--m", "3px"},
      {"--pair", "var(--m) 5px"},
      {"--a", "var(--a)"},
      {"--b", "var(--c)"},
      {"--c", "var(--b)"},
      {"--red", "red"},
      {"--len", "2em"},
      {"--empty", ""},
      {"--selfish", "var(--selfish, 1px)"},
  });
  const struct {
    const char* Css;
    // Null where the deferred form is not checked.
    const char* Deferred;  // the block before substitution
    // An empty string means that the declaration is dropped: --w gives 10px, which is no colour,
    // so color disappears. A reference that cannot be resolved instead leaves the tokens and the
    // var mark in place. With --pair twice, margin reads 3px 5px 3px 5px, so top and bottom get
    // 3px and the sides 5px. A calc() with em has its var() replaced but stays deferred, now
    // marked calc.
    const char* Expected;  // after
  } cases[] = {
      {"width: var(--w)", "width={var(--w)}var", "width=10px"},
      {"width: var(--missing, 20px)", "width={var(--missing , 20px)}var", "width=20px"},
      {"width: var(--missing)", "width={var(--missing)}var", "width={var(--missing)}var"},
      {"width: var(--missing,)", "width={var(--missing ,)}var", ""},
      {"width: var(--missing, var(--w))", nullptr, "width=10px"},
      {"width: var(--x, var(--y, var(--w)))", nullptr, "width=10px"},
      {"width: var(--a)", nullptr, "width={var(--a)}var"},
      {"width: var(--b, 1px)", nullptr, "width={var(--b)}var"},  // a cycle takes no fallback
      {"--a: var(--a)", "--a={var(--a)}var", "--a={var(--a)}var"},
      {"--selfish: var(--selfish, 2px)", nullptr, "--selfish={var(--selfish , 2px)}var"},
      // A name may be used more than once in one value.
      {"margin: var(--m) var(--m)", "margin={var(--m) var(--m)}var",
       "margin-bottom=3px margin-left=3px margin-right=3px margin-top=3px"},
      {"margin: var(--pair) var(--pair)", nullptr,
       "margin-bottom=3px margin-left=5px margin-right=5px margin-top=3px"},
      {"border: 1px solid var(--red)", "border={1px solid var(--red)}var", "border-top-color=rgba(255,0,0,255)"},
      {"width: calc(var(--w) * 2)", nullptr, "width=20px"},
      {"width: calc(var(--len) + 1px)", nullptr, "width={calc(2em + 1px)}calc"},
      {"width: var(--empty) 1px", nullptr, "width=1px"},
      {"color: var(--w)", nullptr, ""},
      {"width: var(-w)", "width={var(-w)}var", "width={var(-w)}var"},
      {"width: var(--w) !important", "width={var(--w)}var!", "width=10px!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TTesseloStyle style;
    style.Add(c.Css, "");
    if (c.Deferred) {
      EXPECT_EQ(DumpStyle(style), c.Deferred);
    }
    style.SubstVars(element);
    const std::string dump = DumpStyle(style);
    // The border shorthand expands to many longhands, so those rows look for one item instead of
    // stating the whole block.
    if (std::string(c.Css).starts_with("border"))
      EXPECT_NE(dump.find(c.Expected), std::string::npos) << dump;
    else
      EXPECT_EQ(dump, c.Expected);
  }
}

// Each level doubles the value: the expansion stops at a bound instead of exhausting memory.
TEST(StyleValuesTest, VarExpansionIsBounded) {
  std::map<std::string, std::string> values{{"--v0", "1px"}};
  // Here --vN stands for 2 to the power N copies of 1px, so --v40 would need about 1.1 million
  // million tokens, while --v1 is just two.
  for (int i = 1; i <= 40; ++i)
    values["--v" + std::to_string(i)] = "var(--v" + std::to_string(i - 1) + ") var(--v" + std::to_string(i - 1) + ")";
  const TCustomProperties element(values);
  TTesseloStyle style;
  style.Add("width: var(--v40); height: var(--v1, 0)", "");
  style.SubstVars(element);
  // The value that hits the bound keeps its var() like an unresolved one, and height is dropped
  // although it has a fallback, because --v1 is defined.
  EXPECT_EQ(DumpStyle(style), "width={var(--v40)}var");  // "1px 1px" is no height
  TTesseloStyle small;
  small.Add("--w: var(--v3)", "");
  small.SubstVars(element);
  // Three doublings give 2 * 2 * 2 = 8 copies, well inside the bound, so small expansions are
  // unaffected.
  EXPECT_EQ(DumpStyle(small), "--w={1px 1px 1px 1px 1px 1px 1px 1px}");
}

// Substitution never makes a value nest deeper than the parser lets any value nest.
TEST(StyleValuesTest, VarSubstitutionKeepsNestingBounded) {
  // A hundred levels are accepted on their own. Inside the 20 brackets of --near they make 120,
  // which is still substituted; inside the 40 of --far they make 140, which is not. The bound has
  // to fall between the two.
  const std::string deep = std::string(100, '(') + "1px" + std::string(100, ')');
  const TCustomProperties element({{"--deep", deep}});
  TTesseloStyle style;
  style.Add("--near: " + std::string(20, '[') + "var(--deep)" + std::string(20, ']') +
                "; --far: " + std::string(40, '[') + "var(--deep)" + std::string(40, ']'),
            "");
  style.SubstVars(element);
  const std::string near = test::DumpValue(style.GetProperty(TesseloId("--near")));
  const std::string far = test::DumpValue(style.GetProperty(TesseloId("--far")));
  // The absence of var( shows that substitution took place, without spelling out 120 levels of
  // brackets.
  EXPECT_EQ(near.find("var("), std::string::npos) << near;
  EXPECT_NE(far.find("var(--deep)"), std::string::npos) << far;
}

TEST(StyleValuesTest, CalcWithContext) {
  // The sizes all differ, so a unit resolved against the wrong field gives a wrong sum. The height
  // row works out as 80 - 60 + 10 + 16 + 9 = 55, for 10vw, 10vh, 1rem, 2ex and 1ch.
  TCalcContext context;
  context.EmSize = 16;
  context.RemSize = 10;
  context.ExSize = 8;
  context.ChSize = 9;
  context.ViewportWidth = 800;
  context.ViewportHeight = 600;
  const struct {
    const char* Css;
    const char* Deferred;  // nullptr: not checked
    // Percentages stay symbolic, since the context has no size to take them from: (1em + 50%) / 2
    // becomes 8px+25%. Division by zero drops the declaration. A shorthand with a deferred part is
    // stored whole and split into longhands after resolving. A plain 2em outside calc() is not
    // touched.
    const char* Expected;
  } cases[] = {
      {"width: calc(100% - 20px)", "width=calc(-20px+100%)", "width=calc(-20px+100%)"},
      {"width: calc(2em + 10px)", "width={calc(2em + 10px)}calc", "width=42px"},
      {"width: calc(1vmin * 50)", nullptr, "width=300px"},
      {"width: calc(1vmax * 50)", nullptr, "width=400px"},
      {"height: calc(10vw - 10vh + 1rem + 2ex + 1ch)", nullptr, "height=55px"},
      {"width: calc((1em + 50%) / 2)", nullptr, "width=calc(8px+25%)"},
      {"width: calc(1em / 0)", nullptr, ""},
      // A width is never negative: calc() is held at 0 where its property says so, and only there.
      {"width: calc(-1em)", nullptr, "width=0px"},
      {"margin-left: calc(-1em)", nullptr, "margin-left=-16px"},
      {"margin: calc(1em) 2px", "margin={calc(1em) 2px}calc",
       "margin-bottom=16px margin-left=2px margin-right=2px margin-top=16px"},
      {"width: 2em", "width=2em", "width=2em"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TTesseloStyle style;
    style.Add(c.Css, "");
    if (c.Deferred) {
      EXPECT_EQ(DumpStyle(style), c.Deferred);
    }
    style.ResolveCalc(context);
    EXPECT_EQ(DumpStyle(style), c.Expected);
  }
  // Outside ResolveCalc relative units are deferred again.
  TTesseloStyle after;
  // The context must not outlast the ResolveCalc calls above; if it did, this would parse straight
  // to a px value.
  after.Add("width: calc(1em)", "");
  EXPECT_EQ(DumpStyle(after), "width={calc(1em)}calc");
}

}  // namespace
}  // namespace orv::tesselo
