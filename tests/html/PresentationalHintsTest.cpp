// HTML presentational attributes of tables and the simple elements, style and link
// elements handing their sheets to the document, and the container calls they make.
#include "html/dom/Tesselo.ElTable.h"

#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/StyleDump.h"

namespace orv::tesselo::test {
namespace {

// Builds small documents from markup and checks what attributes, style sheets and container calls
// come out of them. Most tests pass a string through Build, pick elements by id and read their
// computed style with Css. Attribute hints and the master sheet both feed that style, so an
// expected value may come from either. Enumerated properties are compared as their numeric index.
// The other tests call the parse helpers directly, append children by hand, or read the recording
// container's log.
TEST(PresentationalHintsTest, HintHelpersParseNumbersAndDimensions) {
  const struct {
    const char* In;
    bool IntOk;
    int32_t Int;
    bool DimOk;
    float Dim;
    bool Percent;
  } cases[] = {
      {"120", true, 120, true, 120, false}, {" 120 ", true, 120, true, 120, false},
      {"50%", false, 0, true, 50, true},    {"12.5", false, 0, true, 12.5f, false},
      {"-3", false, 0, true, -3, false},    {"", false, 0, false, 0, false},
      {"abc", false, 0, false, 0, false},   {"%", false, 0, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    int32_t i = 0;
    // Surrounding blanks are accepted, but a sign, a fraction or a percent sign makes the integer
    // parse fail. The number is compared only on success, so nothing here fixes what a failed
    // parse leaves in it.
    EXPECT_EQ(TTesseloHtmlTag::ParseNonNegativeInteger(c.In, i), c.IntOk);
    if (c.IntOk) {
      EXPECT_EQ(i, c.Int);
    }
    float v = 0;
    bool percent = false;
    EXPECT_EQ(TTesseloHtmlTag::ParseDimensionValue(c.In, v, percent), c.DimOk);
    if (c.DimOk) {
      EXPECT_EQ(v, c.Dim);
    }
    // Checked even when parsing failed: a lone "%" returns false and still sets the flag, so a
    // caller has to look at the result before using it.
    EXPECT_EQ(percent, c.Percent);
  }
}

TEST(PresentationalHintsTest, TableAttributesStyleTheTableAndItsCells) {
  // The tables separate the cases: t1 sets the common attributes, t0 has explicit zeros, tn has no
  // attributes that style it, ta combines rules with frame around a nested table, and tr has a
  // border value that is no number.
  const auto built = Build(R"H(<table id=t1 border=1 width=50% cellpadding=4 cellspacing=3 bgcolor=red align=center>
      <tr id=r1 align=right valign=top><td id=c1>x</td><th id=h1 align=left>y</th></tr></table>
    <table id=t0 border=0 width=0><tr><td id=c0 height=0>x</td><th id=h0>y</th></tr></table>
    <table id=tn><tr><td id=cn>x</td></tr></table>
    <table id=ta border=1 rules=all frame=hsides><tr><td id=ca>x<table id=inner><tr><td id=ci>y</td></tr></table></td></tr></table>
    <table id=tr rules=rows border=x><tr><td id=cr>x</td></tr></table>)H");
  const auto& t1 = built.Css("t1");
  EXPECT_EQ(DumpLength(t1.Width), "50%");
  EXPECT_EQ(DumpLength(t1.Borders.Left.Width), "1px");
  EXPECT_EQ(t1.Borders.Left.Style, 9);  // outset from the master sheet's table[border]
  EXPECT_EQ(DumpLength(t1.BorderSpacingX), "3px");
  EXPECT_EQ(t1.Background->Color, TTesseloWebColor::Create(255, 0, 0, 255));
  // align=center on a table works through its margins, which become a keyword (auto) instead of a
  // length.
  EXPECT_TRUE(t1.MarginLeft.IsPredefined());
  const auto& c1 = built.Css("c1");
  EXPECT_EQ(c1.Borders.Top.Style, 8);  // inset
  EXPECT_EQ(DumpLength(c1.PaddingLeft), "4px");
  EXPECT_EQ(c1.TextAlign, 6);          // -webkit-right, from the row
  EXPECT_EQ(c1.VerticalAlign, 3);      // top, inherited from the row by the master sheet
  // The cell's own align wins over the row's align=right, which c1 beside it takes over.
  EXPECT_EQ(built.Css("h1").TextAlign, 5);  // -webkit-left
  // A zero width or height is ignored as a hint, so both properties keep their keyword value
  // instead of becoming 0px.
  EXPECT_TRUE(built.Css("t0").Width.IsPredefined());
  EXPECT_TRUE(built.Css("c0").Height.IsPredefined());
  // border=0 must leave the cells without a border, just like the table tn, which has no border
  // attribute at all.
  EXPECT_EQ(built.Css("c0").Borders.Top.Style, 0);
  EXPECT_EQ(built.Css("c0").TextAlign, 0);   // left
  EXPECT_EQ(built.Css("h0").TextAlign, 2);   // center
  EXPECT_EQ(built.Css("cn").Borders.Top.Style, 0);
  const auto& ta = built.Css("ta");
  // frame=hsides keeps only the horizontal sides, so the left side loses its style while the top
  // stays outset.
  EXPECT_EQ(ta.Borders.Left.Style, 0);
  EXPECT_EQ(ta.Borders.Top.Style, 9);
  EXPECT_EQ(ta.BorderCollapse, 0);
  EXPECT_EQ(built.Css("ca").Borders.Top.Style, 4);  // solid: rules=all replaces inset
  // The inner table has no rules of its own, so its cell keeps the master sheet's inset
  // (table[border] td matches through the outer table) instead of a 1px solid rule.
  EXPECT_EQ(built.Css("ci").Borders.Top.Style, 8);
  EXPECT_EQ(DumpLength(built.Css("ci").Borders.Top.Width), "1px");
  EXPECT_EQ(DumpLength(built.Css("tr").Borders.Top.Width), "1px");  // a border that is no number
  EXPECT_EQ(built.Css("cr").Borders.Top.Style, 4);
  // rules=rows changes the top side to solid and leaves the left one alone, so the master sheet's
  // inset shows through there.
  EXPECT_EQ(built.Css("cr").Borders.Left.Style, 8);
}

TEST(PresentationalHintsTest, SimpleElementsMapTheirAttributes) {
  // The letter case of type matters for ol, where "a" and "I" name different numberings, but not
  // for ul type=SQUARE or p align=RIGHT.
  const auto built = Build(R"H(<font id=f1 size=+2 color=green face=mono>x</font><font id=f2 size=-1>x</font>
      <font id=f3 size=7>x</font><font id=f4 size=big>x</font>
      <ol id=o1 type=a><li>x</li></ol><ol id=o2 type=I><li>x</li></ol><ol id=o3 type=disc><li>x</li></ol>
      <ul id=u1 type=SQUARE><li>x</li></ul><div id=d align=center>x</div><p id=p align=RIGHT>x</p>
      <hr id=hr1 noshade size=1><hr id=hr2 size=5><hr id=hr3 color=red width=50%>)H");
  const struct {
    const char* Id;
    float Size;
  } sizes[] = {{"f1", 24}, {"f2", 13}, {"f3", 32}, {"f4", 16}};
  // Signed sizes count from the base size 3: +2 gives 5, which is 24 px, and -1 gives 2, which is
  // 13 px. "big" holds no number, so f4 stays at the default 16 px.
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(built.Css(c.Id).GetFontSize(), c.Size);
  }
  EXPECT_EQ(built.Css("f1").Color, TTesseloWebColor::Create(0, 128, 0, 255));
  EXPECT_EQ(built.Css("f1").FontFamily, "mono");
  EXPECT_EQ(built.Css("o1").ListStyleType, 14);  // lower-alpha
  EXPECT_EQ(built.Css("o2").ListStyleType, 20);  // upper-roman
  EXPECT_EQ(built.Css("o3").ListStyleType, 6);   // decimal from the master sheet
  EXPECT_EQ(built.Css("u1").ListStyleType, 3);   // square
  EXPECT_EQ(built.Css("d").TextAlign, 4);
  EXPECT_EQ(built.Css("p").TextAlign, 6);
  const auto& hr1 = built.Css("hr1");
  EXPECT_EQ(hr1.Borders.Top.Style, 4);
  // With size=1 the top border alone draws the line, so both the content height and the bottom
  // border must be zero.
  EXPECT_EQ(DumpLength(hr1.Height), "0px");
  EXPECT_EQ(DumpLength(hr1.Borders.Bottom.Width), "0px");
  const auto& hr2 = built.Css("hr2");
  // The size includes the 1 px top and bottom borders: 5 - 2 = 3.
  EXPECT_EQ(DumpLength(hr2.Height), "3px");
  EXPECT_EQ(hr2.Borders.Top.Style, 8);  // the master sheet's inset stays
  const auto& hr3 = built.Css("hr3");
  // The colour has to reach the background as well as the borders, or the rule would show two
  // colours.
  EXPECT_EQ(hr3.Background->Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_EQ(hr3.Borders.Left.Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_EQ(DumpLength(hr3.Width), "50%");
}

TEST(PresentationalHintsTest, StyleElementsAddTheirSheetsWhereverTheParserPutsThem) {
  const auto built = Build(R"H(<html><head><style>#a { width: 1px }</style></head>
      <body><style>#b { width: 2px }</style><table><style>#c { width: 3px }</style>
      <tr><td id=c>x</td></tr></table><p id=a>x</p><p id=b>x</p></body></html>)H");
  EXPECT_EQ(built.Css("a").Width.Val(), 1);
  EXPECT_EQ(built.Css("b").Width.Val(), 2);
  EXPECT_EQ(built.Css("c").Width.Val(), 3);
  // One text per style element; a sheet that was dropped or added twice would change the count.
  EXPECT_EQ(built.Doc->CssTexts.size(), 3u);
}

TEST(PresentationalHintsTest, TablesRefuseRowsButAcceptGroupsAndStyle) {
  // No container is needed here, since the test only creates elements and appends them.
  TTesseloDocument doc(nullptr);
  TTesseloElement* table = doc.CreateElement("table", nullptr);
  for (const char* tag : {"tbody", "thead", "tfoot", "caption", "colgroup", "style", "script"}) {
    SCOPED_TRACE(tag);
    EXPECT_TRUE(table->AppendChild(doc.CreateElement(tag, nullptr)));
  }
  // Markup with a tr directly inside a table still works in the other tests, because the HTML
  // parser puts an implied tbody between them.
  EXPECT_FALSE(table->AppendChild(doc.CreateElement("tr", nullptr)));
  EXPECT_FALSE(table->AppendChild(doc.CreateElement("div", nullptr)));
  // Seven accepted tags and two refused ones: a refused child must not end up in the list.
  EXPECT_EQ(table->Children().size(), 7u);
}

TEST(PresentationalHintsTest, TitleBaseAndLinkElementsTalkToTheContainer) {
  TBuiltDocument built;
  // Set before the document is created, because the link element fetches its sheet during
  // creation; this is why the test does not use Build.
  built.Container->ImportedCss = "#p { width: 5px }";
  built.Doc = TTesseloDocument::CreateFromString(
      R"H(<head><title>My page</title><base href="http://h/"><link rel=Stylesheet href=s.css media=screen>
        <link rel="stylesheet alternate" href=t.css><link rel=icon href=i.png></head><p id=p>x</p>)H",
      built.Container.get(), {}, {});
  EXPECT_EQ(built.Container->Count("SetCaption My page"), 1);
  EXPECT_EQ(built.Container->Count("SetBaseUrl http://h/"), 1);
  EXPECT_EQ(built.Container->Count("ImportCss s.css"), 1);
  // Count matches prefixes, so this also includes the s.css line above; a total of 1 shows that
  // neither the alternate sheet nor the icon was imported.
  EXPECT_EQ(built.Container->Count("ImportCss"), 1);
  // Three links give one import and two notifications. The log line does not name the element, so
  // only the number can be checked.
  EXPECT_EQ(built.Container->Count("OnLinkElement"), 2);
  EXPECT_EQ(built.Css("p").Width.Val(), 5);
}

}  // namespace
}  // namespace orv::tesselo::test
