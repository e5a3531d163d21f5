// Details and summary: what a closed and an open details element shows, and summary clicks
// that open and close it through a rebuild.
#include <string>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.ElDetails.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// The children of Id as "tag:shown" items ("text" for text and space pieces).
std::string Shown(const TBuiltDocument& Built, const std::string& Id) {
  std::string out;
  for (const TTesseloElement* child : Built.ById(Id).Children()) {
    if (!out.empty()) out += " ";
    out += (child->IsText() ? std::string("text") : child->GetTagName()) + ":" +
           (child->GetDisplay() == kDisplayNone ? "hidden" : "shown");
  }
  return out;
}

TEST(ElDetailsTest, ClosedDetailsShowOnlyTheirSummaries) {
  struct TCase {
    const char* Html;
    const char* Shown;
  };
  const TCase cases[] = {
      {"<details id=d><summary>s</summary>text<p>p</p></details>", "summary:shown text:hidden p:hidden"},
      {"<details id=d open><summary>s</summary>text<p>p</p></details>", "summary:shown text:shown p:shown"},
      {"<details id=d open=no><summary>s</summary><p>p</p></details>", "summary:shown p:shown"},
      // A summary that is not the first child still shows, and so do two summaries.
      {"<details id=d><p>p</p><summary>a</summary><summary>b</summary></details>",
       "p:hidden summary:shown summary:shown"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Shown(Build(c.Html), "d"), c.Shown);
  }
}

TEST(ElDetailsTest, ASummaryClickOpensAndClosesThroughARebuild) {
  const TBuiltDocument built = Build(
      "<style>details[open] p { color: #ff0000 }</style>"
      "<details id=d><summary id=s>s</summary><p id=p>p</p></details><summary id=lone>x</summary>");
  auto& details = dynamic_cast<TTesseloElDetails&>(built.ById("d"));
  TTesseloElement& summary = built.ById("s");
  EXPECT_FALSE(details.IsOpen);
  summary.OnClick();
  EXPECT_TRUE(details.IsOpen);
  EXPECT_EQ(details.GetAttr("open", "\x01"), "");
  EXPECT_EQ(Shown(built, "d"), "summary:shown p:shown");
  EXPECT_EQ(built.Css("p").Color, TTesseloWebColor::Create(255, 0, 0, 255));
  // The marker before the summary follows the open attribute.
  std::string marker;
  summary.Children().front()->GetText(marker);
  EXPECT_EQ(marker, "\xE2\x96\xBE ");  // U+25BE, pointing down
  summary.OnClick();
  EXPECT_FALSE(details.IsOpen);
  EXPECT_EQ(details.GetAttr("open", "\x01"), "\x01");
  EXPECT_EQ(Shown(built, "d"), "summary:shown p:hidden");
  // A summary outside details toggles nothing.
  built.ById("lone").OnClick();
  EXPECT_FALSE(details.IsOpen);
}

TEST(ElDetailsTest, TextOfClosedDetailsShowsOnceTheyOpen) {
  // Text right inside details, not in an element of its own, shows when the details open
  // and hides again when they close.
  const TBuiltDocument built = Build("<details id=d><summary id=s>s</summary>text<p>p</p>more</details>");
  TTesseloElement& summary = built.ById("s");
  EXPECT_EQ(Shown(built, "d"), "summary:shown text:hidden p:hidden text:hidden");
  summary.OnClick();
  EXPECT_EQ(Shown(built, "d"), "summary:shown text:shown p:shown text:shown");
  summary.OnClick();
  EXPECT_EQ(Shown(built, "d"), "summary:shown text:hidden p:hidden text:hidden");
}

}  // namespace
}  // namespace orv::tesselo::test
