// Generated content over long pages: counters() looks for the nearest earlier sibling that
// holds a counter, and a list item's marker takes the number after the earlier items', neither
// of which may mean a walk over all earlier siblings for every item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"
#include "tests/support/TwinRuns.h"

namespace orv::tesselo::test {
namespace {

// Builds a list of Items numbered by counters() in their ::before; the CPU seconds it took.
double BuildNumberedList(int Items, std::string& FirstMarker, std::string& LastMarker) {
  std::string html =
      "<style>ol { counter-reset: item } li { display: block; counter-increment: item } "
      "li::before { content: counters(item, '.') }</style><ol>";
  for (int i = 0; i < Items; ++i) html += "<li>";
  html += "</ol>";
  TBuiltDocument built;
  const double seconds = orv::test::CpuSecondsTaken([&] { built = Build(html); });
  std::vector<const TTesseloElement*> items;
  for (const auto& el : built.Doc->Registry())
    if (el->GetTag() == tsid_li) items.push_back(el.get());
  EXPECT_EQ(items.size(), size_t(Items));
  if (!items.empty()) {
    FirstMarker = ChildText(*items.front()->Children().front());
    LastMarker = ChildText(*items.back()->Children().front());
  }
  return seconds;
}

TEST(GeneratedContentSlowTest, CountersOverALongListTakeTimeInProportionToItsLength) {
  constexpr int kSmall = 16384, kLarge = 4 * kSmall;
  std::string smallFirst, smallLast, largeFirst, largeLast;
  // Four times the items take about four times as long; a walk over the earlier siblings
  // for every item made it about sixteen.
  EXPECT_TRUE(orv::test::RunAgainstTwin([&] { return BuildNumberedList(kSmall, smallFirst, smallLast); },
                                        [&] { return BuildNumberedList(kLarge, largeFirst, largeLast); }, {8})
                  .Within());
  EXPECT_EQ(smallFirst, "1");
  EXPECT_EQ(smallLast, std::to_string(kSmall));
  EXPECT_EQ(largeLast, std::to_string(kLarge));
}

// Builds and lays out an ordered list of Items; the CPU seconds it took, and the last marker
// drawn.
double BuildOrderedList(int Items, std::string& LastMarker) {
  std::string html = "<ol>";
  for (int i = 0; i < Items; ++i) html += "<li>x";
  html += "</ol>";
  TBuiltDocument built;
  const double seconds = orv::test::CpuSecondsTaken([&] {
    built = Build(html);
    built.Doc->Render(800);
  });
  built.Container->Log.clear();
  built.Doc->Draw(0, 0, 0, nullptr);
  for (const std::string& line : built.Container->Log)
    if (line.starts_with("DrawText ") && line.find(". ") != std::string::npos)
      LastMarker = line.substr(9, line.find(' ', 9) - 9);
  return seconds;
}

TEST(GeneratedContentSlowTest, ListMarkersOverALongListTakeTimeInProportionToItsLength) {
  constexpr int kSmall = 16384, kLarge = 4 * kSmall;
  std::string smallLast, largeLast;
  EXPECT_TRUE(orv::test::RunAgainstTwin([&] { return BuildOrderedList(kSmall, smallLast); },
                                        [&] { return BuildOrderedList(kLarge, largeLast); }, {8})
                  .Within());
  EXPECT_EQ(smallLast, std::to_string(kSmall) + ".");
  EXPECT_EQ(largeLast, std::to_string(kLarge) + ".");
}

}  // namespace
}  // namespace orv::tesselo::test
