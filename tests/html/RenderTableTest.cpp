#include "html/layout/Tesselo.RenderTable.h"

#include <gtest/gtest.h>

#include <string>

#include "html/dom/Tesselo.HtmlTag.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

const char* const kHead = "<style>body{margin:0} td{padding:0} .x{height:10px}</style>";

const TTesseloRenderItem* Item(const test::TBuiltDocument& B, const std::string& Id) {
  const TTesseloRenderItem* item = B.ById(Id).GetRenderItem();
  EXPECT_NE(item, nullptr) << Id;
  return item;
}

const TTesseloRenderTable* Table(const test::TBuiltDocument& B, const std::string& Id) {
  return dynamic_cast<const TTesseloRenderTable*>(Item(B, Id));
}

TEST(RenderTableTest, RowspanExcessGoesToTheLastSpannedRow) {
  // Rows of 10, 10 and 10 under a cell 70 high: the third row takes all 40 missing pixels.
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t style='border-spacing:0'><tr><td id=a rowspan=3><div class=x "
                             "style='height:70px;width:5px'></div></td><td id=b><div class=x style='width:5px'></div>"
                             "</td></tr><tr><td id=c><div class=x style='width:5px'></div></td></tr><tr><td id=d>"
                             "<div class=x style='width:5px'></div></td></tr></table>");
  b.Doc->Render(800);
  const TTesseloRenderTable* t = Table(b, "t");
  ASSERT_TRUE(t && t->Grid);
  const float heights[] = {10, 10, 50};
  for (int r = 0; r < 3; ++r) EXPECT_EQ(t->Grid->Rows[size_t(r)].Height, heights[r]) << r;
  EXPECT_EQ(Item(b, "a")->Pos.Height, 70);
  EXPECT_EQ(Item(b, "d")->Pos.Height, 50);
  EXPECT_EQ(t->Pos.Height, 70);
}

TEST(RenderTableTest, CellHeightsAndSizing) {
  struct TCase {
    const char* CellStyle;
    float RowHeight;
  };
  const TCase cases[] = {
      {"height:40px;padding:5px", 50},                      // content-box: the padding adds
      {"height:40px;padding:5px;box-sizing:border-box", 40},  // border-box: the height holds it
      {"height:5px;padding:5px", 20},                       // the content wins over a lower height
      {"height:50%;padding:5px", 20},                       // percentages do not count here
  };
  for (const TCase& c : cases) {
    const auto b = test::Build(std::string(kHead) + "<table id=t style='border-spacing:0'><tr><td style='" +
                               c.CellStyle + "'><div class=x style='width:5px'></div></td></tr></table>");
    b.Doc->Render(800);
    const TTesseloRenderTable* t = Table(b, "t");
    ASSERT_TRUE(t && t->Grid);
    EXPECT_EQ(t->Grid->Rows[0].Height, c.RowHeight) << c.CellStyle;
  }
}

TEST(RenderTableTest, ColumnsOfColElements) {
  // A 300 px table (no spacing, no borders): col widths for columns no cell gave a width.
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t style='width:300px;border-spacing:0'><colgroup><col width=' 50 '>"
                             "<col span=2 width='20%'><col width=x></colgroup><tr><td id=c1></td><td id=c2 "
                             "style='width:90px'></td><td id=c3></td><td id=c4></td></tr></table>");
  b.Doc->Render(800);
  const TTesseloRenderTable* t = Table(b, "t");
  ASSERT_TRUE(t && t->Grid);
  ASSERT_EQ(t->Grid->ColsCount, 4);
  const std::vector<TTesseloTableColumn>& cols = t->Grid->Columns;
  EXPECT_EQ(cols[0].CssWidth.Val(), 50);
  EXPECT_EQ(cols[0].CssWidth.Units(), TTesseloCssUnits::cssUnitsPx);
  EXPECT_EQ(cols[1].CssWidth.Val(), 90);  // the cell's width wins
  EXPECT_EQ(cols[2].CssWidth.Units(), TTesseloCssUnits::cssUnitsPercentage);
  EXPECT_EQ(cols[2].CssWidth.Val(), 20);
  EXPECT_TRUE(cols[3].CssWidth.IsPredefined());  // "x" is no number
}

TEST(RenderTableTest, HeaderRowsFirstFooterRowsLast) {
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t><tfoot><tr><td id=f></td></tr></tfoot><tbody><tr><td id=b></td></tr>"
                             "</tbody><thead><tr><td id=h></td></tr></thead></table>");
  const TTesseloRenderTable* t = Table(b, "t");
  ASSERT_TRUE(t && t->Grid);
  ASSERT_EQ(t->Grid->RowsCount, 3);
  EXPECT_EQ(t->Grid->GetCell(0, 0)->Item, Item(b, "h"));
  EXPECT_EQ(t->Grid->GetCell(0, 1)->Item, Item(b, "b"));
  EXPECT_EQ(t->Grid->GetCell(0, 2)->Item, Item(b, "f"));
}

TEST(RenderTableTest, OneColumnFixedWidthTableFillsItsWidth) {
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t style='width:300px;border-spacing:2px'><tr><td id=a>"
                             "<div class=x style='width:20px'></div></td></tr></table>");
  b.Doc->Render(800);
  const TTesseloRenderTable* t = Table(b, "t");
  ASSERT_TRUE(t && t->Grid);
  EXPECT_EQ(Item(b, "a")->Pos.Width, 296);  // 300 less two spacings, not the content's 20
  EXPECT_EQ(t->Pos.Width, 300);
}

TEST(RenderTableTest, CaptionsAndDrawOffsets) {
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t style='border:2px solid;border-spacing:0'><caption id=top><div class=x>"
                             "</div></caption><caption id=bottom style='caption-side:bottom'><div class=x "
                             "style='height:15px'></div></caption><tr><td id=a><div class=x style='width:30px'>"
                             "</div></td></tr></table>");
  b.Doc->Render(800);
  TTesseloRenderItem* t = b.ById("t").GetRenderItem();
  EXPECT_EQ(t->GetDrawVerticalOffset(), 10);
  EXPECT_EQ(t->GetDrawBottomOffset(), 15);
  // Table content: top caption (from -2, over the top border), the border, the row, the
  // bottom border, the bottom caption.
  EXPECT_EQ(Item(b, "top")->Pos.Y, -2);
  EXPECT_EQ(Item(b, "a")->Pos.Y, 10);
  EXPECT_EQ(Item(b, "bottom")->Pos.Y, 22);
  EXPECT_EQ(Item(b, "top")->Pos.Width, 34);  // over both side borders
  EXPECT_EQ(t->Pos.Height, 35);
}

TEST(RenderTableTest, RowsReportOneBoxPerCell) {
  const auto b = test::Build(std::string(kHead) +
                             "<table style='border-spacing:3px'><tr id=r><td style='padding:2px;border:1px solid'>"
                             "<div class=x style='width:10px'></div></td><td><div class=x style='width:20px'></div>"
                             "</td></tr></table>");
  b.Doc->Render(800);
  // Rows are not registered with their elements: find the row item through its cells.
  TTesseloRenderItem* cell = b.ById("r").Children().front()->GetRenderItem();
  ASSERT_NE(cell, nullptr);
  std::vector<TTesseloPosition> boxes;
  cell->GetParentItem()->GetInlineBoxes(boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].X, 3);
  EXPECT_EQ(boxes[0].Width, 16);
  EXPECT_EQ(boxes[0].Height, 16);
  EXPECT_EQ(boxes[1].X, 22);
  EXPECT_EQ(boxes[1].Width, 20);
}

TEST(RenderTableTest, WithoutInitThereIsNoGrid) {
  const auto b = test::Build("<table id=t></table>");
  TTesseloRenderTable table(&b.ById("t"));
  TTesseloContainingBlockContext cb;
  cb.Init();
  cb.Width = TTesseloTypedPixel::Create(400, TTesseloCbcValueType::cbcvAbsolute);
  EXPECT_EQ(table.Render(0, 0, cb, nullptr, false), 0);
  EXPECT_EQ(table.Pos.Width, 0);
  EXPECT_EQ(table.GetDrawVerticalOffset(), 0);
}

TEST(RenderTableTest, AutoTableShrinksToItsContent) {
  // Inside a 500 px block an auto table takes its natural width: border-spacing 2 around
  // columns of 30 and 40.
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t><tr><td><div class=x style='width:30px'></div></td><td><div class=x "
                             "style='width:40px'></div></td></tr></table>");
  b.Doc->Render(500);
  EXPECT_EQ(Item(b, "t")->Pos.Width, 76);
}

// A cell spanning all columns whose narrowest and widest widths are the same (one unbreakable
// line, as a card of certificate facts in a history table) raises the columns' minimum widths
// by more than their maximum widths. A column's maximum never falls below its minimum, so the
// surplus of a table 100% wide is shared among columns that can take it and the table keeps
// its width.
TEST(RenderTableTest, ASpanningCellKeepsAFullWidthTableWithinItsBlock) {
  const auto inlineBox = [](int Width) {
    return "<div class=x style='display:inline-block;width:" + std::to_string(Width) + "px'></div>";
  };
  const auto box = [](int Width) { return "<div class=x style='width:" + std::to_string(Width) + "px'></div>"; };
  for (const int span : {540, 541, 597, 733, 880}) {
    SCOPED_TRACE(span);
    const auto b = test::Build(std::string(kHead) + "<table id=t style='width:100%;border-spacing:0'><tr><td>" +
                               box(60) + "</td><td>" + box(64) + "</td><td>" + box(71) + "</td><td>" + inlineBox(50) +
                               " " + inlineBox(38) + "</td><td>" + inlineBox(50) + " " + inlineBox(36) + "</td><td>" +
                               box(68) + "</td></tr><tr><td id=span colspan=6>" + box(span) + "</td></tr></table>");
    b.Doc->Render(900);
    const TTesseloRenderTable* t = Table(b, "t");
    ASSERT_TRUE(t && t->Grid);
    EXPECT_FLOAT_EQ(t->Pos.Width, 900);
    // Whole-pixel column edges may move the spanning cell's right edge by a pixel.
    EXPECT_NEAR(Item(b, "span")->Pos.Width, 900, 1);
    float sum = 0;
    for (const TTesseloTableColumn& col : t->Grid->Columns) {
      EXPECT_GE(col.Width, col.MinWidth);
      EXPECT_GE(col.MaxWidth, col.MinWidth);
      sum += col.Width;
    }
    EXPECT_FLOAT_EQ(sum, 900);
  }
}

TEST(RenderTableTest, HostileSpansAndNestingStayBounded) {
  std::string spans = "<table id=t>";
  for (const char* v : {"0", "-1", "100000", "99999999999", "x"})
    spans += std::string("<tr><td colspan=") + v + " rowspan=" + v + "><div class=x style='width:5px'></div></td></tr>";
  spans += "</table>";
  const auto b = test::Build(std::string(kHead) + spans);
  b.Doc->Render(800);
  const TTesseloRenderTable* t = Table(b, "t");
  ASSERT_TRUE(t && t->Grid);
  // The third row's cell reserves column 0 below it, so the fourth row's 1000 columns start
  // at column 1.
  EXPECT_EQ(t->Grid->ColsCount, kTableMaxColSpan + 1);
  EXPECT_EQ(t->Grid->RowsCount, 5);

  constexpr int kDepth = 50;
  std::string nested;
  // Text beside every level, so each level has widths of its own to measure.
  for (int i = 0; i < kDepth; ++i) nested += "<table><tr><td>host</td><td>";
  nested += "<div id=core class=x style='width:7px'></div>";
  for (int i = 0; i < kDepth; ++i) nested += "</td><td>days</td></tr><tr><td colspan=3>expires in</td></tr></table>";
  const auto n = test::Build(std::string(kHead) + nested);
  n.Doc->Render(800);
  EXPECT_EQ(Item(n, "core")->Pos.Width, 7);
}

// A tag that logs its painting: "<id> x,y" for Draw and "bg <id>" for DrawBackground.
class TLoggedTag : public TTesseloHtmlTag {
 public:
  TLoggedTag(TTesseloDocument* Doc, std::vector<std::string>* Log) : TTesseloHtmlTag(Doc), FLog(Log) {}
  void Draw(uint64_t, float X, float Y, const TTesseloPosition*, TTesseloRenderItem* Item) override {
    FLog->push_back(GetAttr("id", "?") + " " + test::TRecordingContainer::Num(X + Item->Pos.X) + "," +
                    test::TRecordingContainer::Num(Y + Item->Pos.Y));
  }
  void DrawBackground(uint64_t, float, float, const TTesseloPosition*, TTesseloRenderItem*) override {
    FLog->push_back("bg " + GetAttr("id", "?"));
  }

 private:
  std::vector<std::string>* FLog;
};

class TPaintLog : public test::TRecordingContainer {
 public:
  std::unique_ptr<TTesseloElement> CreateElement(const std::string& Tag, const TTesseloAttributes*,
                                                 TTesseloDocument* Doc) override {
    if (Tag == "div" || Tag == "td" || Tag == "tr" || Tag == "caption") return std::make_unique<TLoggedTag>(Doc, &Log);
    return nullptr;
  }
};

TEST(RenderTableTest, PaintsAndHitsCaptionsAndCellsFromTheGrid) {
  TPaintLog container;
  const auto doc = TTesseloDocument::CreateFromString(
      std::string(kHead) +
          "<table id=t style='border-spacing:0;margin-left:100px'><caption id=cap><div id=cd class=x></div></caption>"
          "<tr id=r1><td id=a rowspan=2><div id=ad class=x style='width:10px'></div></td><td id=b><div id=bd "
          "class=x style='width:20px'></div></td></tr><tr id=r2><td id=c><div id=cd2 class=x></div></td></tr></table>",
      &container, {}, {});
  doc->Render(600);
  container.Log.clear();
  doc->Draw(0, 0, 0, nullptr);
  std::vector<std::string> log;
  for (const std::string& line : container.Log)
    if (line.find("draw") == std::string::npos) log.push_back(line);
  // The caption, then each row's background and the cells starting in it; the rowspan cell
  // once. The cell content starts at its cell: table at x 100, second column at 10.
  EXPECT_EQ(log, (std::vector<std::string>{"cap 100,0", "cd 100,0", "bg r1", "a 100,10", "ad 100,15", "b 110,10",
                                           "bd 110,10", "bg r2", "c 110,20", "cd2 110,20"}));
  TTesseloRenderItem* root = doc->RootRender();
  const auto hit = [&](float X, float Y) {
    const TTesseloElement* el = root->GetElementByPoint(nullptr, X, Y, X, Y);
    return el ? el->GetAttr("id", "-") : std::string("none");
  };
  EXPECT_EQ(hit(101, 5), "cd");    // caption content
  EXPECT_EQ(hit(115, 12), "bd");   // cell content
  EXPECT_EQ(hit(125, 22), "cd2");  // a cell spanning no rows, in the last row
  EXPECT_EQ(hit(105, 27), "a");    // the row-spanning cell below its centred content
  EXPECT_EQ(hit(50, 5), "-");      // left of the table: the body
}

TEST(RenderTableTest, TextRunsOfCellsArePicked) {
  const auto b = test::Build(std::string(kHead) +
                             "<table id=t style='border-spacing:0;margin:50px'><tr><td>aa</td><td>bb</td></tr>"
                             "<tr><td>cc</td><td>dd</td></tr></table>");
  b.Doc->Render(600);
  TTesseloRenderItem* root = b.Doc->RootRender();
  const auto text = [](const TTesseloElement* El) {
    std::string t;
    if (El) El->GetText(t);
    return t;
  };
  // Below and right of the table: the last cell's run; above it: the first row's nearest run.
  EXPECT_EQ(text(root->GetNearestTextByPoint(590, 590)), "dd");
  EXPECT_EQ(text(root->GetNearestTextByPoint(0, 0)), "aa");
  const TTesseloRenderItem* t = b.ById("t").GetRenderItem();
  ASSERT_NE(t, nullptr);
  // The first cell's run starts at the table's content origin.
  float x = 0;
  float y = 0;
  for (const TTesseloRenderItem* i = t; i; i = i->GetParentItem()) {
    x += i->Pos.X;
    y += i->Pos.Y;
  }
  EXPECT_EQ(text(root->GetTextByPoint(x + 1, y + 1)), "aa");
  EXPECT_EQ(root->GetTextByPoint(5, 5), nullptr);
}

}  // namespace
}  // namespace orv::tesselo
