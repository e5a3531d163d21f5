// Computed styles are kept once per distinct value in a table the page's elements share. A
// page whose every element has a style of its own, all alike but in one value (a z-index, an
// order, a background image, which no two elements share) must still be styled in about the
// time of a page as long whose elements are all alike: such styles may not all land in one
// slot of the table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/html/DocumentSupport.h"
#include "tests/support/TwinRuns.h"

namespace orv::tesselo::test {
namespace {

struct TDistinctCase {
  const char* Name;
  const char* Sheet;
  // The attributes of div number N, differing from the others' in one computed value.
  std::function<std::string(int N)> Attributes;
  // Whether the computed style of div number N shows that value.
  std::function<bool(const TTesseloCssProperties&, int N)> Holds;
};

// Builds Count divs of Case; the CPU seconds it took. Checks the last div kept its value.
double BuildDistinct(const TDistinctCase& Case, int Count) {
  std::string html = std::string("<style>") + Case.Sheet + "</style><body>";
  for (int i = 1; i <= Count; ++i)
    html += "<div" + std::string(i == Count ? " id=last" : "") + Case.Attributes(i) + ">x</div>";
  TBuiltDocument built;
  const double seconds = orv::test::CpuSecondsTaken([&] { built = Build(html); });
  EXPECT_TRUE(Case.Holds(built.Css("last"), Count));
  return seconds;
}

std::string Style(const std::string& Property, int N, const char* Unit = "") {
  return " style='" + Property + ":" + std::to_string(N) + Unit + "'";
}

TEST(StyleSharingSlowTest, ManyStylesAlikeButInOneValueBuildInAboutTheTimeOfOneStyleForAll) {
  using C = const TTesseloCssProperties&;
  const TDistinctCase cases[] = {
      {"z-index", "div{position:relative}", [](int N) { return Style("z-index", N); },
       [](C Css, int N) { return Css.GetZIndex() == N; }},
      {"order", "", [](int N) { return Style("order", N); }, [](C Css, int N) { return Css.Order == N; }},
      // One rule for all: the image layer makes each div's background its own.
      {"background image", ".i{background-image:url(icon.png)}", [](int) { return std::string(" class=i"); },
       [](C Css, int) { return Css.Background->Images.size() == 1; }},
  };
  constexpr int kCount = 20000;
  // The same page with every div alike, all sharing one style.
  const TDistinctCase alike = {"alike", "div{position:relative}", [](int) { return std::string(" style='z-index:1'"); },
                               [](C Css, int) { return Css.GetZIndex() == 1; }};
  for (const TDistinctCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A style of its own per div costs more memory than one for all, not another order of
    // time; with all styles in one slot this took over a hundred times as long.
    EXPECT_TRUE(orv::test::RunAgainstTwin([&] { return BuildDistinct(alike, kCount); },
                                          [&] { return BuildDistinct(c, kCount); }, {10})
                    .Within());
  }
}

}  // namespace
}  // namespace orv::tesselo::test
