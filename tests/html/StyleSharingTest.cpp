// Computed styles are shared: elements whose computed values are equal hold one style, the
// text pieces of an element hold one, and an element without background declarations holds
// the one background of initial values. A shared style never changes under the elements
// that share it: a restyle or a change of one element's style gives that element its own.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/css/Tesselo.Background.h"
#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

std::string Paragraphs(int Count) {
  std::string s = "<style>p{margin:0 0 4px} .note{color:#800000}</style><body>";
  for (int i = 0; i < Count; ++i)
    s += "<p id=p" + std::to_string(i) + (i % 10 == 3 ? " class=note" : "") + ">words of paragraph " +
         std::to_string(i) + " <b>bold</b> and <i>more</i> text</p>";
  return s;
}

TEST(StyleSharingTest, ElementsOfEqualValuesShareOneStyle) {
  const TBuiltDocument built = Build(Paragraphs(2000));
  std::set<const TTesseloCssProperties*> styles;
  size_t elements = 0;
  for (const auto& el : built.Doc->Registry()) {
    styles.insert(el->SharedCss().get());
    ++elements;
  }
  // About 20,000 elements (words and spaces among them) hold a few dozen styles.
  EXPECT_GT(elements, 20000u);
  EXPECT_LT(styles.size(), 40u);
  // Equal paragraphs share, a differently coloured one does not; so do their pieces.
  EXPECT_EQ(built.ById("p0").SharedCss(), built.ById("p1999").SharedCss());
  EXPECT_NE(built.ById("p0").SharedCss(), built.ById("p3").SharedCss());
  EXPECT_EQ(built.ById("p3").SharedCss(), built.ById("p13").SharedCss());
  const TTesseloElementList& words = built.ById("p0").Children();
  ASSERT_GE(words.size(), 4u);
  EXPECT_TRUE(words[0]->IsText());
  EXPECT_EQ(words[0]->SharedCss(), words[2]->SharedCss());
  EXPECT_EQ(words[0]->SharedCss(), built.ById("p1").Children()[0]->SharedCss());
  // A word takes its parent's font and white space but is an inline text box of its own.
  EXPECT_EQ(words[0]->Css().Display, kDisplayInlineText);
  EXPECT_EQ(words[0]->Css().FontHandle, built.Css("p0").FontHandle);
  EXPECT_EQ(words[0]->Css().MarginBottom.Val(), 0);
}

TEST(StyleSharingTest, AChangeOfOneElementsStyleLeavesTheOthers) {
  const TBuiltDocument built = Build("<style>p:hover{color:#00ff00}</style><p id=a>a</p><p id=b>b</p><p id=c>c</p>");
  TTesseloHtmlTag& a = built.ById("a");
  const TTesseloWebColor black = built.Css("b").Color;
  ASSERT_EQ(a.SharedCss(), built.ById("b").SharedCss());
  // Changed in place through CssW.
  a.CssW().Color = TTesseloWebColor::Create(0, 0, 255, 255);
  EXPECT_EQ(built.Css("a").Color, TTesseloWebColor::Create(0, 0, 255, 255));
  EXPECT_EQ(built.Css("b").Color, black);
  EXPECT_EQ(built.Css("c").Color, black);
  // Restyled after a pointer state changed.
  TTesseloHtmlTag& b = built.ById("b");
  b.SetPseudoClass(tsid_hover, true);
  std::vector<TTesseloPosition> redraw;
  EXPECT_TRUE(b.FindStylesChanges(redraw));
  EXPECT_EQ(built.Css("b").Color, TTesseloWebColor::Create(0, 255, 0, 255));
  EXPECT_EQ(built.Css("c").Color, black);
  EXPECT_EQ(b.Children()[0]->Css().FontHandle, built.Css("b").FontHandle);
  b.SetPseudoClass(tsid_hover, false);
  EXPECT_TRUE(b.FindStylesChanges(redraw));
  EXPECT_EQ(built.Css("b").Color, black);
  // Equal again, so shared again.
  EXPECT_EQ(b.SharedCss(), built.ById("c").SharedCss());
}

TEST(StyleSharingTest, OnlyElementsWithBackgroundDeclarationsHoldABackgroundOfTheirOwn) {
  const TBuiltDocument built = Build(
      "<p id=plain>x</p><p id=coloured style='background-color:#ff0000'>x</p>"
      "<p id=placed style='background-position:10px 0'>x</p><p id=initial style='background-color:transparent'>x</p>");
  const auto& initial = TesseloInitialBackground();
  EXPECT_EQ(built.Css("plain").Background, initial);
  EXPECT_EQ(built.Css("initial").Background, initial);  // declared, but to the initial value
  EXPECT_NE(built.Css("coloured").Background, initial);
  EXPECT_EQ(built.Css("coloured").Background->Color, TTesseloWebColor::Create(255, 0, 0, 255));
  // A background that paints nothing still keeps the values declared.
  ASSERT_NE(built.Css("placed").Background, initial);
  ASSERT_EQ(built.Css("placed").Background->PositionX.size(), 1u);
  EXPECT_EQ(built.Css("placed").Background->PositionX[0].Val(), 10);
}

}  // namespace
}  // namespace orv::tesselo::test
