/*
 * Parses media query strings and checks both the parsed tree and the answer it gives for a set of
 * device features. Parsing sees only the text; the viewport, colour depth and resolution arrive
 * later through Check, so one parsed list can be asked about several devices. Hand-written tables
 * cover the grammar, unit conversion and unknown features, and further tests cover change
 * reporting across several lists and very deep nesting. The last test replays queries against
 * answers recorded from Chromium and holds a table of the accepted differences.
 */
#include "html/css/Tesselo.MediaQuery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "html/css/Tesselo.StringId.h"
#include "tests/support/Golden.h"

namespace orv::tesselo {
namespace {

// The device is made as large as the viewport, so width and device-width cannot disagree. The
// defaults answer to "screen" with 8 colour bits, and the resolution of 96 is what makes 1dppx and
// 96dpi match and 2x fail.
TTesseloMediaFeatures Screen(float W, float H, int32_t Color = 8, uint8_t Type = 3) {
  TTesseloMediaFeatures f;
  f.MediaType = Type;
  f.Width = f.DeviceWidth = W;
  f.Height = f.DeviceHeight = H;
  f.Color = Color;
  f.Resolution = 96;
  return f;
}

TEST(MediaQuery, Matches) {
  const TTesseloMediaFeatures screen800 = Screen(800, 600);
  // Same size and colour as screen800, so where the two give different answers the media type
  // alone decides.
  const TTesseloMediaFeatures print = Screen(800, 600, 8, 2);
  struct Case {
    const char* Query;
    TTesseloMediaFeatures Features;
    bool Expected;
  };
  // The length rows pin the conversions: 50em still admits 800 px but not 800.5, so an em is 16
  // px, and 12ch, 72pt and 6pc each come to 96 px. A bare number is a length only when it is 0,
  // which is why (width: 5) fails even at a width of 5. A range may have two comparisons only if
  // both point the same way.
  const Case cases[] = {
      // media types
      {"", print, true},
      {"screen", screen800, true},
      {"screen", print, false},
      {"SCREEN", screen800, true},
      {"all", print, true},
      {"only all", print, true},
      {"tv", Screen(800, 600, 8, 4), false},
      {"not print", screen800, true},
      {"not screen", screen800, false},
      {"unknown", screen800, false},
      {"not unknown", screen800, true},
      {"only", screen800, false},
      {"screen and", screen800, false},
      // lengths and prefixes
      {"(min-width: 600px)", Screen(600, 400), true},
      {"(min-width: 600px)", Screen(800, 400), true},
      {"(min-width: 600px)", Screen(599.99f, 400), false},
      {"(max-width: 50em)", Screen(800, 400), true},
      {"(max-width: 50em)", Screen(800.5f, 400), false},
      {"(width: 0)", Screen(0, 400), true},
      {"(width: 5)", Screen(5, 400), false},
      {"(min-width: 1in) and (max-width: 2.54cm)", Screen(96, 10), true},
      {"(width: 72pt)", Screen(96, 10), true},
      {"(width: 6pc)", Screen(96, 10), true},
      {"(width: 12ch)", Screen(96, 10), true},
      {"(width: 10%)", Screen(96, 10), false},
      {"(min-orientation: landscape)", screen800, false},
      // range syntax
      {"(width >= 600px)", Screen(600, 400), true},
      {"(600px <= width)", Screen(600, 400), true},
      {"(600px <= width)", Screen(599, 400), false},
      {"(400px < width < 800px)", Screen(500, 400), true},
      {"(400px < width < 800px)", Screen(800, 400), false},
      {"(800px > width >= 400px)", Screen(400, 400), true},
      {"(400px < width > 300px)", Screen(500, 400), false},
      {"not (400px < width > 300px)", Screen(500, 400), false},
      {"(width < = 600px)", Screen(500, 400), false},
      {"(width = 500px)", Screen(500, 400), true},
      {"(infinite < width)", Screen(500, 400), false},
      // discrete and boolean features
      {"(orientation: landscape)", Screen(1024, 768), true},
      {"(orientation: portrait)", Screen(1024, 768), false},
      {"(orientation: portrait)", Screen(768, 768), true},
      {"(orientation)", Screen(10, 10), true},
      {"(color)", Screen(10, 10, 8), true},
      {"(color)", Screen(10, 10, 0), false},
      {"(monochrome)", screen800, false},
      {"(min-color: 8)", screen800, true},
      {"(color > 8)", screen800, false},
      // ratios and resolutions
      {"(aspect-ratio: 16/9)", Screen(1600, 900), true},
      {"(aspect-ratio: 16/0)", Screen(1600, 900), false},
      {"(min-aspect-ratio: 1/1)", Screen(1600, 900), true},
      {"(aspect-ratio: 2)", Screen(1600, 800), true},
      {"(aspect-ratio: 1/1)", Screen(1600, 0), false},
      {"(aspect-ratio: 1/-1)", Screen(1600, 900), false},
      {"(resolution: 1dppx)", screen800, true},
      {"(resolution: 96dpi)", screen800, true},
      {"(min-resolution: 2x)", screen800, false},
      {"(max-resolution: infinite)", screen800, true},
      {"(resolution: 96)", screen800, false},
      // three-valued logic with unknown features
      {"(hover: hover)", screen800, false},
      {"not (hover: hover)", screen800, false},
      {"(hover: hover) or (min-width: 1px)", screen800, true},
      {"(hover: hover) and (min-width: 1px)", screen800, false},
      {"not ((hover: hover) and (width: 1px))", screen800, true},
      {"func(x) or (color)", screen800, true},
      // lists
      {"screen and (color), print", screen800, true},
      {"screen and (color), print", print, true},
      {"screen, 5px", screen800, true},
      {"5px, print", screen800, false},
      {"screen and (a: 1) or (b: 2)", screen800, false},
      {"(color) and (width) or (height)", screen800, false},
      {"((color) or (monochrome)) and (width > 1px)", screen800, true},
      {"screen and (not (color))", screen800, false},
      {"screen and not (color)", screen800, false},
      {"(color) or screen", screen800, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Query);
    // A malformed query spoils only its own entry in a list: "screen, 5px" still matches a screen,
    // while "5px, print" has nothing left that fits one. Joining with both "and" and "or" on one
    // level is malformed too, so such a mix needs inner parentheses.
    const auto list = TTesseloMediaQueryList::ParseFromString(c.Query);
    // Check answers with a plain bool, so a result that is still unknown at the end counts as
    // false. Hence (hover: hover) and its negation are both false. By contrast, not ((hover:
    // hover) and (width: 1px)) is true: at 800 px the width part is false, unknown and false gives
    // false, and its negation is true.
    EXPECT_EQ(list->Check(c.Features), c.Expected);
  }
}

TEST(MediaQuery, StructureOfParsedQueries) {
  auto list = TTesseloMediaQueryList::ParseFromString("");
  // An empty list has no condition to fail, which is why the "" row above matches even on print.
  EXPECT_TRUE(list->IsEmpty());
  list = TTesseloMediaQueryList::ParseFromString("screen, 5px");
  // An assertion rather than an expectation, because the lines below index both entries.
  ASSERT_EQ(list->Queries.size(), 2u);
  EXPECT_FALSE(list->Queries[0]->Not);
  EXPECT_EQ(list->Queries[0]->MediaType, 3);
  EXPECT_TRUE(list->Queries[1]->Not);  // a bad query becomes "not all"
  EXPECT_EQ(list->Queries[1]->MediaType, 1);
  EXPECT_FALSE(list->Queries[1]->Condition);

  list = TTesseloMediaQueryList::ParseFromString("(min-width: 1in)");
  ASSERT_EQ(list->Queries.size(), 1u);
  // This reference and f below point into the tree held by list, so they must be read before list
  // is assigned the next query.
  const auto& condition = *list->Queries[0]->Condition;
  // A lone feature is still wrapped in an "and" of one entry, so evaluation needs no separate path
  // for it.
  EXPECT_EQ(condition.Op, tsid_and);
  ASSERT_EQ(condition.List.size(), 1u);
  ASSERT_EQ(condition.List[0]->Kind, mipFeature);
  const TTesseloMediaFeature& f = *condition.List[0]->Feature;
  // The min- prefix does not stay in the name; it turns into the operator, so (min-width: 1in) is
  // stored as width >= 96. An Op2 of 0 marks that there is no second comparison.
  EXPECT_EQ(f.Name, "width");
  EXPECT_EQ(f.Op1, kMqGreaterEqual);
  EXPECT_FLOAT_EQ(f.Value1, 96);
  EXPECT_EQ(f.Op2, 0);

  list = TTesseloMediaQueryList::ParseFromString("(resolution: 2dppx)");
  // Resolutions are stored in dots per inch: 2dppx is 2 * 96 = 192.
  EXPECT_FLOAT_EQ(list->Queries[0]->Condition->List[0]->Feature->Value1, 192);
  list = TTesseloMediaQueryList::ParseFromString("(resolution: infinite)");
  EXPECT_TRUE(std::isinf(list->Queries[0]->Condition->List[0]->Feature->Value1));
  list = TTesseloMediaQueryList::ParseFromString("(hover: hover)");
  // An unknown feature is kept as a node of its own kind instead of turning the whole query into
  // "not all". This lets "(hover: hover) or (min-width: 1px)" still match through its other half.
  EXPECT_EQ(list->Queries[0]->Condition->List[0]->Kind, mipGeneralEnclosed);
  list = TTesseloMediaQueryList::ParseFromString("(a < b < c < d)");
  EXPECT_EQ(list->Queries[0]->Condition->List[0]->Kind, mipGeneralEnclosed);

  // Equality has a small tolerance: 1.000001 is about 1e-6 from 1 and counts as equal, 1.0001 is
  // 1e-4 away and does not. The strict operators must respect the same tolerance, so 0.999999 is
  // not less than 1. Value1 stays 1 throughout; only the operator changes.
  TTesseloMediaFeature compare;
  compare.Op1 = kMqEqual;
  compare.Value1 = 1;
  EXPECT_TRUE(compare.Compare(1.000001f));
  EXPECT_FALSE(compare.Compare(1.0001f));
  compare.Op1 = kMqLess;
  EXPECT_FALSE(compare.Compare(0.999999f));
  compare.Op1 = kMqNotEqual;
  EXPECT_FALSE(compare.CompareInt(1));
}

// Viewport lengths are taken against the features' width and height, not as pixels.
TEST(MediaQuery, ViewportUnitsFollowTheViewport) {
  struct Case {
    const char* Query;
    float W, H;
    bool Expected;
  };
  // Worked through: 50vw is 15 px at a width of 30 and 20 px at 40. 200vh at a height of 600 is
  // 1200 px, out of reach. 100vmin of 500x600 is exactly the width, so the strict > fails, while
  // 10vh is 60 px and <= accepts a width of 60.
  const Case cases[] = {
      {"(min-width: 50vw)", 800, 600, true},
      {"(min-width: 50vw)", 30, 600, true},    // as pixels, 30 < 50 would fail
      {"(max-width: 50vw)", 40, 600, false},   // as pixels, 40 <= 50 would match
      {"(min-height: 200vh)", 800, 600, false},
      {"(height: 100vh)", 800, 600, true},
      {"(width < 100vmax)", 700, 800, true},
      {"(width > 100vmin)", 500, 600, false},
      {"(50vw <= width <= 100vw)", 800, 600, true},
      {"(width <= 10vh)", 100, 600, false},
      {"(width <= 10vh)", 60, 600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Query);
    EXPECT_EQ(TTesseloMediaQueryList::ParseFromString(c.Query)->Check(Screen(c.W, c.H)), c.Expected);
  }
}

TEST(MediaQuery, ListListsTellWhenTheirOutcomeChanges) {
  TTesseloMediaQueryListList lists;
  EXPECT_FALSE(lists.IsUsed());
  std::shared_ptr<TTesseloMediaQueryList> wide = TTesseloMediaQueryList::ParseFromString("(min-width: 500px)");
  lists.Add(wide);
  lists.Add(TTesseloMediaQueryList::ParseFromString("screen"));
  // The return value tells whether an outcome changed, not whether the lists match: going from 800
  // to 900 px gives false although both lists still match.
  EXPECT_TRUE(lists.ApplyMediaFeatures(Screen(800, 600)));
  EXPECT_TRUE(lists.IsUsed());
  EXPECT_FALSE(lists.ApplyMediaFeatures(Screen(900, 600)));
  EXPECT_TRUE(lists.ApplyMediaFeatures(Screen(400, 600)));
  // "screen" still matches at 400 px, so one failing list is enough to make the whole set unused.
  EXPECT_FALSE(lists.IsUsed());
  // A list shared with another owner outlives either.
  TTesseloMediaQueryListList other;
  // The last evaluation of wide, at 400 px, was false, so 800 px must show up as a change through
  // this second owner as well.
  other.Add(wide);
  EXPECT_TRUE(other.ApplyMediaFeatures(Screen(800, 600)));
}

TEST(MediaQuery, HostileNestingParses) {
  // Each opener is repeated without ever being closed until the text reaches 1 MiB, which for "("
  // means over a million levels. Parsing has to return, and the answer must be false even for the
  // "not (" form.
  for (const char* opener : {"(", "not (", "f("}) {
    SCOPED_TRACE(opener);
    std::string text;
    while (text.size() < (1u << 20)) text += opener;
    EXPECT_FALSE(TTesseloMediaQueryList::ParseFromString(text)->Check(Screen(800, 600)));
  }
  // The counterpart: a limit on nesting must still let 100 properly closed levels through with
  // their meaning intact.
  std::string nested = "screen and ";
  for (int i = 0; i < 100; ++i) nested += "(";
  nested += "color";
  for (int i = 0; i < 100; ++i) nested += ")";
  EXPECT_TRUE(TTesseloMediaQueryList::ParseFromString(nested)->Check(Screen(800, 600)));
}

// Chromium's matchMedia at three viewport sizes (golden made by scripts/oracle/media-queries.mjs).
TEST(MediaQuery, MatchesChromiumsMatchMedia) {
  const test::TJson golden = test::LoadGolden("tests/html/oracle/media-queries.golden.json");
  std::vector<TTesseloMediaFeatures> viewports;
  for (const test::TJson& v : golden["viewports"].Arr()) {
    TTesseloMediaFeatures f;
    f.MediaType = 3;  // screen
    f.Width = float(v["width"].Num());
    f.Height = float(v["height"].Num());
    f.DeviceWidth = float(v["deviceWidth"].Num());
    f.DeviceHeight = float(v["deviceHeight"].Num());
    f.Color = int32_t(v["colorDepth"].Int() / 3);  // bits per component
    // One device pixel per CSS pixel gives 96, the same scale that Screen uses.
    f.Resolution = float(96 * v["devicePixelRatio"].Num());
    viewports.push_back(f);
  }
  // Ours below has three entries and is indexed by viewport, so a different number in the golden
  // must stop the test here.
  ASSERT_EQ(viewports.size(), 3u);
  // Where our rules give another answer than Chromium: the reason, and our answer at each
  // viewport, which must hold exactly. Every other query must agree with Chromium, and each
  // row here must still differ from it somewhere.
  struct TDeparture {
    const char* Rule;
    bool Ours[3];
  };
  // The tolerance is too small to rescue the first two rows: a 320 px viewport, for example,
  // exceeds 319.99 by 0.01, far more than 1e-5.
  const std::map<std::string, TDeparture> departures = {
      {"(max-width: 319.99px)", {"values differing by 1e-5 or more compare exactly", {false, false, false}}},
      {"(min-resolution: 37.8dpcm)", {"values differing by 1e-5 or more compare exactly (96.012dpi)", {false, false, false}}},
      {"(max-resolution: infinite)", {"a resolution may be infinite", {true, true, true}}},
      {"(hover: hover)", {"features outside the table are unknown", {false, false, false}}},
      {"(hover: hover) and (min-width: 1px)", {"features outside the table are unknown", {false, false, false}}},
      {"(min-width: calc(100px))", {"feature values are plain numbers and dimensions", {false, false, false}}},
  };
  std::set<std::string> seen;
  for (const test::TJson& row : golden["results"].Arr()) {
    const std::string& query = row["query"].Str();
    seen.insert(query);
    const auto list = TTesseloMediaQueryList::ParseFromString(query);
    const auto departure = departures.find(query);
    // Gathered over all viewports, since a departure may disagree with Chromium at just one of
    // them.
    bool differs = false;
    for (size_t i = 0; i < viewports.size(); ++i) {
      SCOPED_TRACE(query + " at " + std::to_string(int(viewports[i].Width)) + "x" + std::to_string(int(viewports[i].Height)));
      const bool chromium = row["matches"].Arr()[i].Bool();
      const bool ours = list->Check(viewports[i]);
      differs |= ours != chromium;
      if (departure == departures.end()) {
        EXPECT_EQ(ours, chromium);
      } else {
        EXPECT_EQ(ours, departure->second.Ours[i]) << departure->second.Rule;
      }
    }
    if (departure != departures.end()) {
      // Fails once the two agree everywhere, so that an exemption no longer needed does not linger
      // and hide a later change.
      EXPECT_TRUE(differs) << query << ": agrees with Chromium now";
    }
  }
  // Catches a key that matches no recorded query, through a typo or a regenerated golden; the loop
  // above would pass over it silently.
  for (const auto& [query, departure] : departures) {
    EXPECT_TRUE(seen.count(query)) << query << ": not in the golden";
  }
}

}  // namespace
}  // namespace orv::tesselo
