// The anonymous row groups, rows and cells that complete a table's structure, shown as dumps
// of the render tree below the body.
#include <string>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.ElText.h"
#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// Dump indexes this table with the number GetDisplay() returns, so entry n must name the display
// whose enum value is n: 0 is "none", 8 is "table-cell", 14 is "table-row-group". A display added
// to the enum needs its name at the same position here, otherwise the dumps print a wrong name or
// read past the end.
const char* const kDisplays[] = {"none", "block", "inline", "inline-block", "inline-table", "list-item", "table",
                                 "table-caption", "table-cell", "table-column", "table-column-group",
                                 "table-footer-group", "table-header-group", "table-row", "table-row-group",
                                 "inline-text", "flex", "inline-flex", "grid", "inline-grid", "flow-root"};

// One line per item: the tag (or "anon" for a box made up here), its display and the kind of
// render item; words and spaces as their text.
void Dump(const TTesseloRenderItem& Item, int Depth, std::string& Out) {
  const TTesseloElement* el = Item.GetElement();
  Out += std::string(static_cast<size_t>(Depth) * 2, ' ');
  if (const auto* text = dynamic_cast<const TTesseloElText*>(el)) {
    // The quotes belong to the second branch only, so a space prints as a bare _ while a word
    // prints as 'a'. That keeps white space visible in the expected trees.
    Out += text->IsSpace() ? "_" : "'" + text->Text().Str() + "'";
  } else {
    const std::string tag = el->GetTagName();
    // An empty tag name is what marks a box as "anon". Boxes that do carry a name print it, which
    // is why some expected trees show "table_cell", "tbody" or "tr" for elements the case's markup
    // does not write out.
    Out += (tag.empty() ? "anon" : tag) + ":" + kDisplays[el->GetDisplay()];
    // The four tests are independent rather than a chain of else branches, so an item that is of
    // several of these classes would show several letters and fail the comparison. An item of none
    // of them, such as the inline b in the white space case, ends after its display.
    if (dynamic_cast<const TTesseloRenderTable*>(&Item)) Out += " T";
    if (dynamic_cast<const TTesseloRenderTableRow*>(&Item)) Out += " R";
    if (dynamic_cast<const TTesseloRenderTablePart*>(&Item)) Out += " P";
    if (dynamic_cast<const TTesseloRenderBlock*>(&Item)) Out += " B";
  }
  Out += "\n";
  for (const TTesseloRenderItem* child : Item.GetChildren()) {
    // The dump walks downwards only, so this checks the link back up for each child it passes.
    // EXPECT lets the walk go on after a mismatch, and the whole tree is still there to compare.
    // The items BodyTree starts from are not checked, since their parent is the body.
    EXPECT_EQ(child->GetParentItem(), &Item);
    Dump(*child, Depth + 1, Out);
  }
}

// The render tree of the body's children.
std::string BodyTree(const TBuiltDocument& Built) {
  const TTesseloRenderItem* root = Built.Doc->RootRender();
  // A missing tree comes back as text, so the comparison in the test fails with a readable message
  // instead of following a null pointer.
  if (!root) return "no render tree";
  // Only direct children of the root item are searched, so the body has to stand right below it.
  for (const TTesseloRenderItem* item : root->GetChildren())
    if (item->GetElement()->GetTagName() == "body") {
      std::string out;
      // Depth starts at 0 for the body's children and the body itself is not printed. A body
      // without render children gives an empty string, which differs from both failure texts.
      for (const TTesseloRenderItem* child : item->GetChildren()) Dump(*child, 0, out);
      return out;
    }
  return "no body";
}

// Html is placed between body tags before it is parsed. Tree has to match the dump byte for byte:
// two spaces for each level, and a line end after the last line too.
struct TAnonCase {
  const char* Name;
  const char* Html;
  const char* Tree;
};

// The trees follow from completing the structure from the inside out: stray cells get rows, then
// stray rows get row groups, then stray groups get a table. For a row u followed by a cell c, the
// cell is first put in an anonymous row. That row now stands beside u, so one row group takes both
// and one table takes the group. Were tables made first, u and c would end up in separate tables.
// A row group followed by a row differs: only the row needs a group, so the table holds two
// groups.
const TAnonCase kCases[] = {
    {"rows directly in a table get one row group",
     R"(<div style="display:table"><div style="display:table-row"><div style="display:table-cell">a</div></div><div style="display:table-row"><div style="display:table-cell">b</div></div></div>)",
     "div:table T\n"
     "  anon:table-row-group P\n"
     "    div:table-row R\n"
     "      div:table-cell B\n"
     "        'a'\n"
     "    div:table-row R\n"
     "      div:table-cell B\n"
     "        'b'\n"},
    {"a caption among rows stays a child of the table",
     R"(<div style="display:table"><div style="display:table-row"></div><div style="display:table-caption">c</div><div style="display:table-row"></div></div>)",
     "div:table T\n"
     "  anon:table-row-group P\n"
     "    div:table-row R\n"
     "    div:table-row R\n"
     "  div:table-caption B\n"
     "    'c'\n"},
    {"a lone cell in a block gets a row, a row group and a table",
     R"(<div><span style="display:table-cell">x</span></div>)",
     "div:block B\n"
     "  anon:table T\n"
     "    anon:table-row-group P\n"
     "      anon:table-row R\n"
     "        span:table-cell B\n"
     "          'x'\n"},
    {"white space between cells is left alone; after a non-cell child it joins that child's cell",
     "<div style=\"display:table-row-group\"><div style=\"display:table-row\"><i style=\"display:table-cell\">a</i> "
     "<i style=\"display:table-cell\">b</i><b>c</b> </div></div>",
     "anon:table T\n"
     "  div:table-row-group P\n"
     "    div:table-row R\n"
     "      i:table-cell B\n"
     "        'a'\n"
     "      _\n"
     "      i:table-cell B\n"
     "        'b'\n"
     "      table_cell:table-cell B\n"
     "        b:inline\n"
     "          'c'\n"
     "        _\n"},
    {"a row group inside an inline-table is not wrapped into a further table",
     R"(<span style="display:inline-table"><span style="display:table-row-group"><span style="display:table-row"><span style="display:table-cell">z</span></span></span></span>)",
     "span:inline-table T\n"
     "  span:table-row-group P\n"
     "    span:table-row R\n"
     "      span:table-cell B\n"
     "        'z'\n"},
    {"cells straight in a table get a row group and a row",
     "<table><td>1</td><td>2</td></table>",
     "table:table T\n"
     "  tbody:table-row-group P\n"
     "    tr:table-row R\n"
     "      td:table-cell B\n"
     "        '1'\n"
     "      td:table-cell B\n"
     "        '2'\n"},
    {"a column group stays a child of its table, without a row of its own",
     "<table><colgroup><col></colgroup><tr><td>1</td></tr></table>",
     "table:table T\n"
     "  colgroup:table-column-group P\n"
     "    col:table-column P\n"
     "  tbody:table-row-group P\n"
     "    tr:table-row R\n"
     "      td:table-cell B\n"
     "        '1'\n"},
    {"cells on either side of a row share its table: consecutive table parts make one table",
     "<div><i style=\"display:table-cell\">a</i><u style=\"display:table-row\"><i style=\"display:table-cell\">b</i>"
     "</u><i style=\"display:table-cell\">c</i></div>",
     "div:block B\n"
     "  anon:table T\n"
     "    anon:table-row-group P\n"
     "      anon:table-row R\n"
     "        i:table-cell B\n"
     "          'a'\n"
     "      u:table-row R\n"
     "        i:table-cell B\n"
     "          'b'\n"
     "      anon:table-row R\n"
     "        i:table-cell B\n"
     "          'c'\n"},
    {"cells with text between them each get a table; spaces go with the cells around them",
     "<div><i style=\"display:table-cell\">a</i> <i style=\"display:table-cell\">b</i>t<i "
     "style=\"display:table-cell\">c</i> </div>",
     "div:block B\n"
     "  anon:table T\n"
     "    anon:table-row-group P\n"
     "      anon:table-row R\n"
     "        i:table-cell B\n"
     "          'a'\n"
     "        _\n"
     "        i:table-cell B\n"
     "          'b'\n"
     "  anon:block B\n"
     "    't'\n"
     "  anon:table T\n"
     "    anon:table-row-group P\n"
     "      anon:table-row R\n"
     "        i:table-cell B\n"
     "          'c'\n"
     "        _\n"},
    {"a row then a cell share one table: cells get their rows before rows get their tables",
     "<div><u style=\"display:table-row\"><i style=\"display:table-cell\">b</i></u><i "
     "style=\"display:table-cell\">c</i></div>",
     "div:block B\n"
     "  anon:table T\n"
     "    anon:table-row-group P\n"
     "      u:table-row R\n"
     "        i:table-cell B\n"
     "          'b'\n"
     "      anon:table-row R\n"
     "        i:table-cell B\n"
     "          'c'\n"},
    {"a row group then a row share one table",
     "<div><s style=\"display:table-row-group\"><u style=\"display:table-row\">a</u></s><u "
     "style=\"display:table-row\">b</u></div>",
     "div:block B\n"
     "  anon:table T\n"
     "    s:table-row-group P\n"
     "      u:table-row R\n"
     "        table_cell:table-cell B\n"
     "          'a'\n"
     "    anon:table-row-group P\n"
     "      u:table-row R\n"
     "        table_cell:table-cell B\n"
     "          'b'\n"},
    {"header, body and footer row groups standing together share one table",
     "<div><b style=\"display:table-header-group\"><u style=\"display:table-row\">h</u></b> <s "
     "style=\"display:table-row-group\"><u style=\"display:table-row\">g</u></s><em "
     "style=\"display:table-footer-group\"><u style=\"display:table-row\">f</u></em></div>",
     "div:block B\n"
     "  anon:table T\n"
     "    b:table-header-group P\n"
     "      u:table-row R\n"
     "        table_cell:table-cell B\n"
     "          'h'\n"
     "    _\n"
     "    s:table-row-group P\n"
     "      u:table-row R\n"
     "        table_cell:table-cell B\n"
     "          'g'\n"
     "    em:table-footer-group P\n"
     "      u:table-row R\n"
     "        table_cell:table-cell B\n"
     "          'f'\n"},
};

TEST(AnonymousTableTest, RenderTreesOfIncompleteTables) {
  for (const TAnonCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A document is built afresh for each case, so nothing carries over from one tree to the next.
    // The trace above names the failing case, as the comparison alone would show only the two
    // trees.
    const TBuiltDocument built = Build(std::string("<body>") + c.Html + "</body>");
    EXPECT_EQ(BodyTree(built), c.Tree);
  }
}

// The lone cell needs a row, a row group and a table. In the render tree these are nested in one
// another, but as elements each must name the div as its parent, because that is the element whose
// children they complete.
TEST(AnonymousTableTest, AnonymousBoxesAreRegisteredAndPointToTheirParentElement) {
  const TBuiltDocument built = Build(R"(<body><div id="d"><span style="display:table-cell">x</span></div></body>)");
  int anonymous = 0;
  for (const auto& el : built.Doc->Registry()) {
    const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(el.get());
    // The tag id -1 is how this test tells anonymous boxes from elements that came from the
    // markup. Registry entries that are not TTesseloHtmlTag objects are passed over as well.
    if (!tag || tag->Tag != -1) continue;
    ++anonymous;
    EXPECT_EQ(tag->Parent(), &built.ById("d"));
    // Nobody's DOM child.
    for (const TTesseloElement* child : built.ById("d").Children()) EXPECT_NE(child, tag);
  }
  // Without this count the test would pass when no anonymous box is registered at all, because the
  // checks in the loop would never run.
  EXPECT_EQ(anonymous, 3);  // row, row group, table
}

}  // namespace
}  // namespace orv::tesselo::test
