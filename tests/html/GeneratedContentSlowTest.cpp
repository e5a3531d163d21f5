// Generated content over long pages: counters() looks for the nearest earlier sibling that
// holds a counter, and a list item's marker takes the number after the earlier items', neither
// of which may mean a walk over all earlier siblings for every item.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// The least seconds of three runs of Run: one run of the small list can be cut short by
// nothing and the large one slowed by another process, which alone made a linear build look
// superlinear on a busy machine.
template <class TRun>
double Fastest(TRun Run) {
  double best = Run();
  for (int i = 1; i < 3; ++i) best = std::min(best, Run());
  return best;
}

// Builds a list of Items numbered by counters() in their ::before; the seconds it took.
double BuildNumberedList(int Items, std::string& FirstMarker, std::string& LastMarker) {
  std::string html =
      "<style>ol { counter-reset: item } li { display: block; counter-increment: item } "
      "li::before { content: counters(item, '.') }</style><ol>";
  for (int i = 0; i < Items; ++i) html += "<li>";
  html += "</ol>";
  const auto start = std::chrono::steady_clock::now();
  const TBuiltDocument built = Build(html);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  std::string first, last;
  const double small = Fastest([&] { return BuildNumberedList(kSmall, first, last); });
  EXPECT_EQ(first, "1");
  EXPECT_EQ(last, std::to_string(kSmall));
  const double large = Fastest([&] { return BuildNumberedList(kLarge, first, last); });
  EXPECT_EQ(last, std::to_string(kLarge));
  // Four times the items take about four times as long; a walk over the earlier siblings
  // for every item made it about sixteen.
  EXPECT_LT(large, 8 * small) << small << " s for " << kSmall << " items, " << large << " s for " << kLarge;
}

// Builds and lays out an ordered list of Items; the seconds it took, and the last marker drawn.
double BuildOrderedList(int Items, std::string& LastMarker) {
  std::string html = "<ol>";
  for (int i = 0; i < Items; ++i) html += "<li>x";
  html += "</ol>";
  const auto start = std::chrono::steady_clock::now();
  const TBuiltDocument built = Build(html);
  built.Doc->Render(800);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  built.Container->Log.clear();
  built.Doc->Draw(0, 0, 0, nullptr);
  for (const std::string& line : built.Container->Log)
    if (line.starts_with("DrawText ") && line.find(". ") != std::string::npos)
      LastMarker = line.substr(9, line.find(' ', 9) - 9);
  return seconds;
}

TEST(GeneratedContentSlowTest, ListMarkersOverALongListTakeTimeInProportionToItsLength) {
  constexpr int kSmall = 16384, kLarge = 4 * kSmall;
  std::string last;
  const double small = Fastest([&] { return BuildOrderedList(kSmall, last); });
  EXPECT_EQ(last, std::to_string(kSmall) + ".");
  const double large = Fastest([&] { return BuildOrderedList(kLarge, last); });
  EXPECT_EQ(last, std::to_string(kLarge) + ".");
  EXPECT_LT(large, 8 * small) << small << " s for " << kSmall << " items, " << large << " s for " << kLarge;
}

}  // namespace
}  // namespace orv::tesselo::test
