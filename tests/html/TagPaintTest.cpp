// What element boxes paint of themselves through the container: background layers, borders
// of every style with radii, line fragments of inline boxes, text decoration around replaced
// boxes and list markers of every type. The call logs were reviewed once and are kept in
// tag-painting.golden.txt; set ORV_TAG_PAINT_GOLDEN_OUT to a file name to write the logs
// this build produces.
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/ParityOutcomes.h"
#include "tests/support/Golden.h"
#include "tests/support/TestSupport.h"

namespace orv::tesselo::test {
namespace {

constexpr const char* kGoldenFile = "tests/html/tag-painting.golden.txt";

// A render item with given line fragments, so inline painting is tested without the inline
// layout.
class TFragmentItem : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  std::vector<TTesseloPosition> Fragments;
  // Assigning replaces whatever the caller had in Boxes, so painting sees exactly the fragments
  // the test chose.
  void GetInlineBoxes(std::vector<TTesseloPosition>& Boxes) override { Boxes = Fragments; }
};

// One parsed document plus boxes made by hand for its elements. A case builds the run, creates an
// item with the geometry it wants, and gets back the container calls that drawing the element with
// that item makes.
struct TPaintRun {
  // Members are destroyed in reverse order, so the items go first, while the elements they were
  // created for still exist. Keep Built above Items.
  TBuiltDocument Built;
  std::vector<std::unique_ptr<TTesseloRenderItem>> Items;  // owned here, not by the tree

  explicit TPaintRun(const std::string& Html) : Built(Build(Html)) {
    // Sizes are registered by file name after the document is built and before anything is drawn.
    // A name without an entry, such as missing.png, plays the unknown image in the marker cases.
    Built.Container->ImageSizes["a.png"] = {30, 20};
    Built.Container->ImageSizes["b.png"] = {12, 10};
  }
  template <class T = TTesseloRenderItem>
  T& Item(TTesseloElement& El, TTesseloPosition Pos, float Padding = 0, float Border = 0) {
    // The new item is not attached to the element; it reaches painting through the Item argument
    // of Draw.
    auto item = std::make_unique<T>(&El);
    item->Pos = Pos;
    item->EditPadding() = {Padding, Padding, Padding, Padding};
    // Padding, border and margin come from the arguments, not from the element's style. A case
    // with a 2px border in its CSS must therefore pass 2 here as well, or the box is painted as if
    // it had no border width.
    item->EditBorders() = {Border, Border, Border, Border};
    item->EditMargins() = {};
    // The reference is taken before the pointer is moved away. It stays usable after later calls
    // too, since growing Items moves the pointers and not the items.
    T& ref = *item;
    Items.push_back(std::move(item));
    return ref;
  }
  // A list item's box at Pos with the number the document's layout gave the item.
  TTesseloRenderBlock& ListItem(TTesseloElement& El, TTesseloPosition Pos, float Padding, float Border) {
    auto& item = Item<TTesseloRenderBlock>(El, Pos, Padding, Border);
    // The cast gives null when the element has no layout item or one of another class; the number
    // then falls back to 0.
    const auto* laidOut = dynamic_cast<const TTesseloRenderBlock*>(El.GetRenderItem());
    item.ListIndex = laidOut ? laidOut->ListIndex : 0;
    return item;
  }
  std::vector<std::string> Draw(TTesseloElement& El, TTesseloRenderItem& Item, float X, float Y,
                                const TTesseloPosition* Clip = nullptr) {
    // Clearing first limits the result to this one draw, so a run can be drawn several times. The
    // log is returned as a copy and is not changed by the next call.
    Built.Container->Log.clear();
    El.Draw(0, X, Y, Clip, &Item);
    return Built.Container->Log;
  }
};

using TLogs = std::map<std::string, std::vector<std::string>>;

// ---- the cases

void BlockBackgrounds(TLogs& Logs) {
  // Three layers, listed from the top down: an unrepeated image at the right edge, a gradient
  // limited to the content box, and the colour, which CSS allows in the last layer alone.
  const std::string layered =
      "background: url(b.png) no-repeat 100% 0, linear-gradient(red, blue) content-box, #00ff00;"
      "border: 2px solid #000; border-radius: 6px";
  const TTesseloPosition box = TTesseloPosition::Create(20, 30, 100, 40);
  {
    TPaintRun run("<div id=e style='" + layered + "'>x</div>");
    TTesseloElement& e = run.Built.ById("e");
    TTesseloRenderItem& item = run.Item(e, box, 5, 2);
    Logs["block: three layers and a border"] = run.Draw(e, item, 10.4f, 10);
    const TTesseloPosition away = TTesseloPosition::Create(300, 300, 10, 10);
    Logs["block: outside the repainted area"] = run.Draw(e, item, 10, 10, &away);
    // Drawn at offset 10, the box starts at 30, 40, so an area reaching to 40, 50 meets just its
    // top left corner.
    const TTesseloPosition part = TTesseloPosition::Create(0, 0, 40, 50);
    Logs["block: meeting the repainted area"] = run.Draw(e, item, 10, 10, &part);
  }
  {
    // A tile larger than the clip box stays at its background position (0 0): pulling its
    // right and bottom edges back to the clip's would show the wrong part of the picture.
    TPaintRun run("<div id=e style='background: url(a.png) no-repeat; background-size: 300px 90px'>x</div>");
    TTesseloElement& e = run.Built.ById("e");
    // The box is 100 by 40 and the tile 300 by 90, so the tile reaches past the clip on the right
    // and at the bottom.
    Logs["block: a tile larger than its clip box"] = run.Draw(e, run.Item(e, box), 0, 0);
  }
  const TTesseloPosition canvas = TTesseloPosition::Create(0, 0, 800, 600);
  for (const auto& [name, html] : std::vector<std::pair<std::string, std::string>>{
           {"root: the body's background painted by the root", "<html id=h><body id=b style='background:yellow'>x"},
           {"root: own background, the body keeps its own",
            "<html id=h style='background:red'><body id=b style='background:yellow'>x"},
           {"root: a fixed image is placed against the repainted area at its own size",
            "<html id=h style='background: url(a.png) fixed no-repeat 10px 5px'><body id=b>x"},
       }) {
    TPaintRun run(html);
    TTesseloElement& h = run.Built.ById("h");
    TTesseloElement& b = run.Built.ById("b");
    TTesseloRenderItem& hi = run.Item(h, TTesseloPosition::Create(0, 0, 800, 50));
    TTesseloRenderItem& bi = run.Item(b, TTesseloPosition::Create(8, 8, 784, 20));
    // The root paints even when its box lies outside the repainted area.
    const TTesseloPosition below = TTesseloPosition::Create(0, 100, 800, 500);
    // The three draws share one log. The prefixes tell them apart in the golden file, and a draw
    // that paints nothing leaves no line of its own.
    std::vector<std::string> log = run.Draw(h, hi, 0, 0, &canvas);
    for (const std::string& line : run.Draw(h, hi, 0, 0, &below)) log.push_back("(area below) " + line);
    for (const std::string& line : run.Draw(b, bi, 0, 0, &canvas)) log.push_back("(body) " + line);
    Logs[name] = log;
  }
}

void BorderStyles(TLogs& Logs) {
  const TTesseloPosition box = TTesseloPosition::Create(10, 10, 100, 60);
  for (const char* style : {"none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset",
                            "outset"}) {
    TPaintRun run(std::string("<div id=e style='border: 4px ") + style +
                  " rgb(1,2,3); border-radius: 8px 25%'>x</div>");
    TTesseloElement& e = run.Built.ById("e");
    // The box gets border widths of 4 for all styles, including none and hidden, so differences
    // between these logs come from the style and not from the geometry.
    Logs[std::string("border: ") + style] = run.Draw(e, run.Item(e, box, 0, 4), 0, 0);
  }
  // The top right radius has to follow the border-radius shorthand, which would otherwise set that
  // corner again. The slash form gives 10 px horizontal and 5 px vertical radii.
  TPaintRun run(
      "<div id=e style='border-left: 1px dotted red; border-top: 2px dashed green; border-right: 3px double blue;"
      "border-bottom: 4px groove #888; border-radius: 10px / 5px; border-top-right-radius: 0'>x</div>");
  TTesseloElement& e = run.Built.ById("e");
  TTesseloRenderItem& item = run.Item(e, box);
  // Order is left, right, top, bottom, matching the 1, 3, 2 and 4 px in the style. Item() was
  // called without a border and had set all four to 0.
  item.EditBorders() = {1, 3, 2, 4};
  Logs["border: four sides, elliptical radii"] = run.Draw(e, item, 0, 0);
}

void InlineFragments(TLogs& Logs) {
  {
    TPaintRun run(
        "<p><span id=e style='border: 1px solid red; background: #ff0; border-radius: 4px'>one two three</span>");
    TTesseloElement& e = run.Built.ById("e");
    auto& item = run.Item<TFragmentItem>(e, {}, 0, 1);
    item.Fragments = {TTesseloPosition::Create(50, 0, 60, 22), TTesseloPosition::Create(0, 22, 100, 22),
                      TTesseloPosition::Create(0, 44, 40, 22)};
    Logs["inline: three line fragments"] = run.Draw(e, item, 5, 5);
    // With the drawing offset of 5 the first fragment covers y 5 to 27 and the second starts at
    // 27, so an area ending at y 10 meets the first alone.
    const TTesseloPosition firstLine = TTesseloPosition::Create(0, 0, 200, 10);
    Logs["inline: only the first line repainted"] = run.Draw(e, item, 5, 5, &firstLine);
  }
  {
    TPaintRun run("<table><tr id=e style='background: red'><td>x</td></tr></table>");
    TTesseloElement& e = run.Built.ById("e");
    auto& item = run.Item<TFragmentItem>(e, {});
    item.Fragments = {TTesseloPosition::Create(2, 2, 300, 20)};
    Logs["table row: painted as one fragment"] = run.Draw(e, item, 0, 0);
  }
}

// A span on one line whose children sit side by side at the given widths; an img child is a
// replaced box.
void Decorated(TLogs& Logs, const std::string& Name, const std::string& Style, const std::string& Children) {
  TPaintRun run("<p><span id=e style='" + Style + "'>" + Children + "</span>");
  TTesseloElement& e = run.Built.ById("e");
  auto& item = run.Item<TFragmentItem>(e, {});
  // The running x position, shared by all levels of place() and moved on by each leaf. Nested
  // children therefore continue on the same line instead of starting from their parent's edge.
  float x = 10;
  // Stored in a std::function because the lambda calls itself for inline children.
  const std::function<void(TTesseloElement&, TTesseloRenderItem&)> place = [&](TTesseloElement& Parent,
                                                                                TTesseloRenderItem& ParentItem) {
    for (TTesseloElement* child : Parent.Children()) {
      std::string text;
      child->GetText(text);
      // An image takes 30 px, the width registered for a.png. Other children take a fixed width
      // per character, so line ends can be worked out by hand.
      const float width = child->IsReplaced() ? 30 : TRecordingContainer::kCharWidth * float(text.size());
      auto owned = std::make_unique<TTesseloRenderItem>(child);
      owned->Pos = TTesseloPosition::Create(x, 0, width, 20);
      // These child items belong to their parent item, unlike the outer one, which the run owns.
      TTesseloRenderItem* childItem = ParentItem.AddChild(std::move(owned));
      if (child->GetDisplay() == kDisplayInline && !child->Children().empty()) {
        place(*child, *childItem);
        // An inline parent is as wide as what was placed inside it, which is known after the
        // recursion. For ab<b><img></b>cd, b starts at 26 and the image moves x to 56, so b
        // becomes 30 wide and cd starts at 56.
        childItem->Pos.Width = x - childItem->Pos.X;
      } else {
        x += width;
      }
    }
  };
  place(e, item);
  // The single fragment spans from the starting x of 10 to the final x, so it can be set after
  // placing the children and not before. With "ab <img> cd" x ends at 88 and the fragment is 78
  // wide.
  item.Fragments = {TTesseloPosition::Create(10, 0, x - 10, 20)};
  Logs["decoration: " + Name] = run.Draw(e, item, 0, 100);
}

void Decorations(TLogs& Logs) {
  // The line colour differs from the text colour, so the log shows which of the two was used. The
  // next case names no line colour and covers the fallback to the text colour.
  const std::string all = "text-decoration: underline overline line-through blue dashed; color: red";
  Decorated(Logs, "three lines around an image", all, "ab <img src=a.png> cd");
  Decorated(Logs, "current colour", "text-decoration: underline; color: #00ff00", "ab cd");
  Decorated(Logs, "image at the end", "text-decoration: underline", "ab <img src=a.png>");
  Decorated(Logs, "image inside an inline child", "text-decoration: line-through", "ab<b><img src=a.png></b>cd");
  Decorated(Logs, "only an image: nothing to decorate", "text-decoration: underline", "<img src=a.png>");
}

void ListMarkers(TLogs& Logs) {
  for (const char* type :
       {"none", "circle", "disc", "square", "armenian", "cjk-ideographic", "decimal", "decimal-leading-zero",
        "georgian", "hebrew", "hiragana", "hiragana-iroha", "katakana", "katakana-iroha", "lower-alpha", "lower-greek",
        "lower-latin", "lower-roman", "upper-alpha", "upper-latin", "upper-roman"}) {
    std::vector<std::string> log;
    for (const char* position : {"outside", "inside"}) {
      // The list starts at 3, and ListItem copies the number from the document's layout, so
      // numbered types have a value other than the default to print.
      TPaintRun run(std::string("<ol start=3><li id=e style='list-style: ") + type + " " + position +
                    "'>x</li></ol>");
      TTesseloElement& e = run.Built.ById("e");
      TTesseloRenderItem& item = run.ListItem(e, TTesseloPosition::Create(40, 10, 200, 20), 2, 1);
      item.EditMargins().Top = 4;
      // Both positions go into one log per type, told apart by the prefix.
      for (const std::string& line : run.Draw(e, item, 0, 0)) log.push_back(std::string(position) + ": " + line);
    }
    Logs[std::string("marker: ") + type] = log;
  }
  for (const auto& [name, style] : std::vector<std::pair<std::string, std::string>>{
           {"image outside", "list-style: url(b.png) outside"},
           {"image inside, numbered type", "list-style: decimal url(b.png) inside"},
           {"unknown image falls back to the type", "list-style: square url(missing.png)"},
           {"item with hidden overflow is clipped", "overflow: hidden; border-radius: 12px; list-style: disc"},
           {"none without image", "list-style: none"},
       }) {
    // Starting at 12 gives the numbered type a marker of two digits.
    TPaintRun run("<ol start=12><li id=e style='" + style + "'>x</li></ol>");
    TTesseloElement& e = run.Built.ById("e");
    TTesseloRenderItem& item = run.ListItem(e, TTesseloPosition::Create(40, 10, 200, 20), 2, 1);
    Logs["marker: " + name] = run.Draw(e, item, 0, 0);
  }
}

// Cases are stored by name and assigned, so a repeated name would replace the earlier log. The map
// also sorts them, which keeps the written file in the same order however the calls here are
// arranged.
TLogs AllLogs() {
  TLogs logs;
  BlockBackgrounds(logs);
  BorderStyles(logs);
  InlineFragments(logs);
  Decorations(logs);
  ListMarkers(logs);
  return logs;
}

// "== name" lines open a case; the lines after it are its log.
TLogs LoadGoldenLogs() {
  TLogs logs;
  std::ifstream in(orv::test::SourceDir() / kGoldenFile);
  // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
  // value. If the file cannot be opened, the result is an empty map.
  EXPECT_TRUE(in) << kGoldenFile;
  std::vector<std::string>* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("== ", 0) == 0) {
      // The heading alone creates the entry, so a case that paints nothing is kept as an empty log
      // and can be compared. The pointer stays valid while further entries are added, as std::map
      // does not move its elements.
      current = &logs[line.substr(3)];
    } else if (!line.empty() && line[0] != '#') {
      // A line before the first heading belongs to no case: it is reported and dropped.
      EXPECT_NE(current, nullptr) << line;
      if (current) current->push_back(line);
    }
  }
  return logs;
}

TEST(TagPaintTest, CallLogsMatchTheReviewedGoldens) {
  const TLogs logs = AllLogs();
  std::string written = "# Container calls of element painting, one block per case (see TagPaintTest.cpp).\n";
  for (const auto& [name, log] : logs) {
    written += "== " + name + "\n";
    for (const std::string& line : log) written += line + "\n";
  }
  // Written before the golden file is read, so the new logs are available even when the comparison
  // below does not pass.
  WriteOutcomes("ORV_TAG_PAINT_GOLDEN_OUT", written);
  const TLogs golden = LoadGoldenLogs();
  for (const auto& [name, log] : logs) {
    SCOPED_TRACE(name);
    const auto it = golden.find(name);
    // Fatal, since the next line reads through the iterator. The first name without a golden log
    // ends the test, and the cases after it are not compared.
    ASSERT_NE(it, golden.end()) << "no golden log";
    EXPECT_EQ(log, it->second);
  }
  // At this point every produced name was found in the golden file, so a difference in size means
  // the file holds names no case produces.
  EXPECT_EQ(logs.size(), golden.size()) << "golden cases without a test case";
}

// The rules the goldens show, checked directly as well.
TEST(TagPaintTest, FragmentsSplitTheSideBordersAndDecorationStopsAtImages) {
  TLogs logs;
  InlineFragments(logs);
  Decorations(logs);
  const std::vector<std::string>& lines = logs["inline: three line fragments"];
  std::vector<std::string> borders;
  for (const std::string& line : lines)
    if (line.rfind("DrawBorders", 0) == 0) borders.push_back(line);
  // Fatal because the checks below index all three entries. It also catches a renamed case:
  // operator[] would then give an empty log.
  ASSERT_EQ(borders.size(), 3u);
  // Left border on the first fragment only, right border on the last only, top and bottom on all.
  EXPECT_NE(borders[0].find(" L 1/4/"), std::string::npos);
  // The slash after the number makes the match cover the whole width, so 0 cannot match the start
  // of a longer number.
  EXPECT_NE(borders[0].find(" R 0/"), std::string::npos);
  EXPECT_NE(borders[1].find(" L 0/"), std::string::npos);
  EXPECT_NE(borders[1].find(" R 0/"), std::string::npos);
  EXPECT_NE(borders[2].find(" L 0/"), std::string::npos);
  EXPECT_NE(borders[2].find(" R 1/4/"), std::string::npos);
  for (const std::string& b : borders) {
    EXPECT_NE(b.find(" T 1/4/"), std::string::npos) << b;
    EXPECT_NE(b.find(" B 1/4/"), std::string::npos) << b;
  }
  // ab (16 px) and a space (8 px) from x 10, the image 30 px wide, then a space and cd: the
  // underline runs up to the image and resumes at the space after it.
  std::vector<std::string> underline;
  // The span is drawn at y 100 and its underline lies at 118, so this text picks the underline out
  // of the three kinds of line in the log.
  for (const std::string& line : logs["decoration: three lines around an image"])
    if (line.find(",118 to ") != std::string::npos) underline.push_back(line);
  EXPECT_EQ(underline, (std::vector<std::string>{"DrawLine 0,0,255,255 style 3 10,118 to 34,118 width 1",
                                                 "DrawLine 0,0,255,255 style 3 64,118 to 88,118 width 1"}));
}

}  // namespace
}  // namespace orv::tesselo::test
