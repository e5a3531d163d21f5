// Cascaded declarations are shared: elements that the same rules, the same presentational
// hints and the same style attribute reach hold one combined declaration block. What an element works out for itself (its
// style attribute, var() from its ancestors, calc() over its own font size, a pointer state)
// never reaches the elements that share its block.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

const TTesseloStyle* DeclaredOf(const TBuiltDocument& Built, const std::string& Id) {
  return &Built.ById(Id).DeclaredStyle.Get();
}

TEST(DeclaredStyleSharingTest, CellsOfOneKindShareOneBlock) {
  std::string html = "<table border=1>";
  for (int r = 0; r < 3; ++r)
    html += "<tr><td id=plain" + std::to_string(r) + ">a</td><td id=red" + std::to_string(r) +
            " bgcolor=#ff0000>b</td><td id=styled" + std::to_string(r) + " style='padding:9px'>c</td></tr>";
  const TBuiltDocument built = Build(html + "</table>");
  for (const char* kind : {"plain", "red", "styled"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(DeclaredOf(built, std::string(kind) + "0"), DeclaredOf(built, std::string(kind) + "2"));
  }
  EXPECT_NE(DeclaredOf(built, "plain0"), DeclaredOf(built, "red0"));
  EXPECT_NE(DeclaredOf(built, "plain0"), DeclaredOf(built, "styled0"));
  EXPECT_NE(DeclaredOf(built, "red0"), DeclaredOf(built, "styled0"));
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const std::string n = std::to_string(r);
    EXPECT_EQ(built.Css("red" + n).Background->Color, TTesseloWebColor::Create(255, 0, 0, 255));
    EXPECT_EQ(built.Css("plain" + n).Background->Color, TTesseloWebColor::Transparent());
    EXPECT_EQ(built.Css("styled" + n).PaddingTop.Val(), 9);
    EXPECT_EQ(built.Css("plain" + n).PaddingTop.Val(), 1);  // the cells' padding of the master sheet
  }
}

TEST(DeclaredStyleSharingTest, WhatAnElementWorksOutForItselfStaysItsOwn) {
  // Every p.v takes the same rules; the containers give them different custom properties and
  // font sizes, two have style attributes, and one is hovered.
  const TBuiltDocument built = Build(
      "<style>.v{margin-left:var(--m);width:calc(2em + 1px)} .v:hover{width:9px}"
      "#a{--m:3px;font-size:10px} #b{--m:7px;font-size:20px}</style>"
      "<div id=a><p class=v id=a1>x</p><p class=v id=a2>x</p><p class=v id=a3 style='width:5px'>x</p></div>"
      "<div id=b><p class=v id=b1>x</p><p class=v id=b2 style='margin-left:1px'>x</p><p class=v id=b3>x</p></div>"
      "<table><tr><td id=px width=50>a</td><td id=pc width=50%>b</td><td id=frac width=50.5>c</td>"
      "<td id=px2 width=50>d</td></tr></table>");
  struct TCase {
    const char* Id;
    float MarginLeft;
    float Width;
  };
  const auto check = [&](const TCase& C) {
    SCOPED_TRACE(C.Id);
    EXPECT_EQ(built.Css(C.Id).MarginLeft.Val(), C.MarginLeft);
    EXPECT_EQ(built.Css(C.Id).Width.Val(), C.Width);
  };
  const TCase before[] = {
      {"a1", 3, 21}, {"a2", 3, 21}, {"a3", 3, 5}, {"b1", 7, 41}, {"b2", 1, 41}, {"b3", 7, 41},
  };
  for (const TCase& c : before) check(c);
  // Width hints: a length, a percentage and a fraction are three values, two equal ones one.
  EXPECT_EQ(built.Css("px").Width.Val(), 50);
  EXPECT_EQ(built.Css("px").Width.Units(), TTesseloCssUnits::cssUnitsPx);
  EXPECT_EQ(built.Css("pc").Width.Val(), 50);
  EXPECT_EQ(built.Css("pc").Width.Units(), TTesseloCssUnits::cssUnitsPercentage);
  EXPECT_EQ(built.Css("frac").Width.Val(), 50.5f);
  EXPECT_EQ(built.Css("px2").Width.Val(), 50);

  TTesseloHtmlTag& a2 = built.ById("a2");
  std::vector<TTesseloPosition> redraw;
  a2.SetPseudoClass(tsid_hover, true);
  EXPECT_TRUE(a2.FindStylesChanges(redraw));
  const TCase hovered[] = {{"a1", 3, 21}, {"a2", 3, 9}, {"b1", 7, 41}, {"b3", 7, 41}};
  for (const TCase& c : hovered) check(c);
  a2.SetPseudoClass(tsid_hover, false);
  EXPECT_TRUE(a2.FindStylesChanges(redraw));
  for (const TCase& c : before) check(c);
}

TEST(DeclaredStyleSharingTest, ElementsThatGiveVarTheSameValuesShareWhatItMakes) {
  // Every p takes the same rules; #a and #c give --m one value, #b another, #d none. A p
  // whose custom properties answer as an earlier one's did holds the block made for it; one
  // that answers otherwise gets a block of its own values, also after the values change.
  const TBuiltDocument built = Build(
      "<style>p{margin-left:var(--m, 4px);padding-left:var(--n, 2px)} p.chain{--d:var(--m);margin-right:var(--d)}"
      ".a{--m:3px} .b{--m:7px}</style>"
      "<div class=a id=a><p id=a1>x</p><p class=chain id=a2>x</p></div>"
      "<div class=b id=b><p id=b1>x</p><p class=chain id=b2>x</p></div>"
      "<div class=a id=c><p id=c1>x</p><p class=chain id=c2>x</p></div>"
      "<div id=d><p id=d1>x</p></div>");
  struct TCase {
    const char* Id;
    float MarginLeft;
    float MarginRight;
  };
  const auto check = [&](std::initializer_list<TCase> Cases) {
    for (const TCase& c : Cases) {
      SCOPED_TRACE(c.Id);
      EXPECT_EQ(built.Css(c.Id).MarginLeft.Val(), c.MarginLeft);
      EXPECT_EQ(built.Css(c.Id).MarginRight.Val(), c.MarginRight);
      EXPECT_EQ(built.Css(c.Id).PaddingLeft.Val(), 2);
    }
  };
  check({{"a1", 3, 0}, {"a2", 3, 3}, {"b1", 7, 0}, {"b2", 7, 7}, {"c1", 3, 0}, {"c2", 3, 3}, {"d1", 4, 0}});
  EXPECT_EQ(DeclaredOf(built, "a1"), DeclaredOf(built, "c1"));
  EXPECT_NE(DeclaredOf(built, "a1"), DeclaredOf(built, "b1"));
  EXPECT_NE(DeclaredOf(built, "a1"), DeclaredOf(built, "d1"));

  built.ById("c").SetAttr("class", "b");
  built.Doc->Rebuild();
  check({{"a1", 3, 0}, {"a2", 3, 3}, {"b1", 7, 0}, {"c1", 7, 0}, {"c2", 7, 7}, {"d1", 4, 0}});
  EXPECT_EQ(DeclaredOf(built, "b1"), DeclaredOf(built, "c1"));
}

TEST(DeclaredStyleSharingTest, ManyDistinctHintsKeepTheirValues) {
  // More distinct hints (and so combined blocks) than the document keeps kinds of: the table
  // starts afresh during the cascade while cells still wait for the hints they were given.
  constexpr int kCells = 6000;
  std::string html = "<table>";
  for (int i = 0; i < kCells; ++i) {
    if (i % 10 == 0) html += "<tr>";
    html += "<td id=c" + std::to_string(i) + " width=" + std::to_string(i + 1) + ">x</td>";
  }
  const TBuiltDocument built = Build(html + "</table>");
  int cells = 0;
  for (const auto& el : built.Doc->Registry()) {
    if (el->GetTag() != tsid_td) continue;
    const std::string id = el->GetAttr("id", "");
    SCOPED_TRACE(id);
    EXPECT_EQ(el->Css().Width.Val(), float(std::stoi(id.substr(1)) + 1));
    ++cells;
  }
  EXPECT_EQ(cells, kCells);
}

}  // namespace
}  // namespace orv::tesselo::test
