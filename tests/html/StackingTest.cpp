// Paint order of stacking contexts, clipping and opacity groups, hit testing, text picking,
// document extent, scroll views and redraw boxes, on laid-out documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.ScrollView.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

using test::TRecordingContainer;

// A div that logs its own painting: "draw <id> at x,y" (its content box on the canvas).
class TLoggedTag : public TTesseloHtmlTag {
 public:
  TLoggedTag(TTesseloDocument* Doc, std::vector<std::string>* Log) : TTesseloHtmlTag(Doc), FLog(Log) {}
  void Draw(uint64_t, float X, float Y, const TTesseloPosition*, TTesseloRenderItem* Item) override {
    FLog->push_back("draw " + GetAttr("id", "?") + " at " + TRecordingContainer::Num(X + Item->Pos.X) + "," +
                    TRecordingContainer::Num(Y + Item->Pos.Y));
  }

 private:
  std::vector<std::string>* FLog;
};

// Logs clips and opacity groups and makes every div a logged tag.
class TPaintLogContainer : public TRecordingContainer {
 public:
  void SetClip(const TTesseloPosition& P, const TTesseloBorderRadiuses& R) override {
    Log.push_back("clip " + Box(P) + " r " + Num(R.TopLeftX));
  }
  void DelClip() override { Log.push_back("unclip"); }
  void PushOpacity(float Opacity) override { Log.push_back("opacity " + Num(Opacity)); }
  void PopOpacity() override { Log.push_back("end opacity"); }
  std::unique_ptr<TTesseloElement> CreateElement(const std::string& Tag, const TTesseloAttributes*,
                                                 TTesseloDocument* Doc) override {
    if (Tag == "div") return std::make_unique<TLoggedTag>(Doc, &Log);
    return nullptr;
  }
};

struct TPage {
  std::unique_ptr<TPaintLogContainer> Container = std::make_unique<TPaintLogContainer>();
  std::unique_ptr<TTesseloDocument> Doc;

  explicit TPage(const std::string& Body, float Width = 600) {
    Doc = TTesseloDocument::CreateFromString("<html><body style='margin:0'>" + Body + "</body></html>",
                                             Container.get(), {}, {});
    Doc->Render(Width);
  }
  // The paint log of the whole page.
  std::vector<std::string> Paint() {
    Container->Log.clear();
    Doc->Draw(0, 0, 0, nullptr);
    return Container->Log;
  }
  TTesseloRenderItem* Root() const { return Doc->RootRender(); }
  std::string HitId(float X, float Y, float ScrollX = 0, float ScrollY = 0) const {
    const TTesseloElement* el = Root()->GetElementByPoint(nullptr, X + ScrollX, Y + ScrollY, X, Y);
    for (; el; el = el->Parent()) {
      const std::string id = el->GetAttr("id", "");
      if (!id.empty()) return id;
    }
    return "-";
  }
  TTesseloRenderItem& Item(const std::string& Id) const {
    for (const auto& el : Doc->Registry())
      if (el->GetAttr("id", "") == Id && el->GetRenderItem()) return *el->GetRenderItem();
    throw std::runtime_error("no render item for " + Id);
  }
};

std::vector<std::string> Draws(const std::vector<std::string>& Log) {
  std::vector<std::string> r;
  for (const std::string& line : Log)
    if (line.rfind("draw ", 0) == 0) r.push_back(line.substr(5, line.find(" at") - 5));
  return r;
}

TEST(StackingTest, PaintOrderFollowsLayersThenTreeOrder) {
  TPage page(
      "<div id=z2 style='position:relative;z-index:2;height:10px'></div>"
      "<div id=z1 style='position:relative;z-index:1;height:10px'></div>"
      "<div id=neg style='position:absolute;z-index:-1;width:5px;height:5px'></div>"
      "<div id=fl style='float:left;width:10px;height:10px'></div>"
      "<div id=blk style='height:10px'><div id=inner style='height:5px'></div></div>"
      "<div id=auto style='position:relative;height:10px'></div>"
      "<div id=z1b style='position:relative;z-index:1;height:10px'></div>");
  EXPECT_EQ(Draws(page.Paint()),
            (std::vector<std::string>{"neg", "blk", "inner", "fl", "auto", "z1", "z1b", "z2"}));
}

TEST(StackingTest, PositionedDescendantsPaintWithTheirStackingContext) {
  // The z-index 5 box inside a z-index 1 box paints with that box, below the z-index 2 sibling.
  TPage page(
      "<div id=a style='position:relative;z-index:1;height:10px'>"
      "<div id=a5 style='position:absolute;z-index:5;width:5px;height:5px'></div></div>"
      "<div id=b style='position:relative;z-index:2;height:10px'></div>"
      "<div id=c style='height:10px'><div id=c3 style='position:absolute;z-index:3'></div></div>");
  EXPECT_EQ(Draws(page.Paint()), (std::vector<std::string>{"c", "a", "a5", "b", "c3"}));
}

TEST(StackingTest, InlineFlexItemsPaintOnceInTheInlinePhase) {
  TPage page(
      "<div id=c>aa <span style='display:inline-flex'><div id=i1 style='width:10px;height:10px'></div>"
      "<div id=i2 style='width:10px;height:10px'></div></span> bb</div><div id=after style='height:5px'></div>");
  // Blocks first (also the one after the line), then the inline content with the flex items.
  EXPECT_EQ(Draws(page.Paint()), (std::vector<std::string>{"c", "after", "i1", "i2"}));
}

TEST(StackingTest, VisibilityOpacityAndClips) {
  TPage page(
      "<div id=hidden style='visibility:hidden;height:10px'><div id=shown style='visibility:visible'></div></div>"
      "<div id=none style='display:none'></div>"
      "<div id=half style='opacity:0.5;height:10px'><div id=kid style='height:5px'></div></div>"
      "<div id=full style='opacity:1;height:10px'></div>"
      "<div id=clip style='overflow:hidden;padding:10px;border:2px solid;border-radius:15px;height:20px'>"
      "<div id=cc style='height:5px'></div></div>"
      "<p><span style='overflow:hidden'>x</span></p>");
  // The opacity group is clipped to where the box paints (its 600 x 10 border box at 0,10,
  // with 4 px for overhanging glyphs), so its layer need not cover the page.
  const std::vector<std::string> expected = {
      "clip -4,6 608x18 r 0", "opacity 0.50", "draw half at 0,10", "draw kid at 0,10", "end opacity", "unclip",
      "draw full at 0,20",
      "draw clip at 12,42", "clip 12,42 576x20 r 3", "draw cc at 12,42", "unclip",
  };
  std::vector<std::string> log = page.Paint();
  // The clip of the overflow box encloses the painting of its children in every phase.
  std::vector<std::string> firstPhase(log.begin(), log.begin() + std::min<size_t>(log.size(), expected.size()));
  EXPECT_EQ(firstPhase, expected);
  int clips = 0, unclips = 0;
  for (const std::string& line : log) {
    clips += line.rfind("clip ", 0) == 0;
    unclips += line == "unclip";
  }
  // One clip per phase walk of the div (three phases) and the opacity group's; the inline
  // span sets none.
  EXPECT_EQ(clips, 4);
  EXPECT_EQ(unclips, 4);
}

TEST(StackingTest, BoxesOutsideTheRepaintedAreaAreSkipped) {
  TPage page(
      "<div id=top style='height:100px'><div id=topkid style='height:10px'></div></div>"
      "<div id=mid style='height:100px'></div>"
      "<div id=low style='height:100px;padding-top:1px'><div id=up style='height:10px;margin-top:-60px'></div>"
      "<div id=rel style='position:relative;top:-40px;height:10px'></div></div>"
      "<div id=clip style='height:100px;overflow:hidden'><div id=out style='height:10px;margin-top:-200px'></div></div>"
      "<div id=far style='height:100px'></div>"
      "<div id=abs style='position:absolute;top:150px;height:10px;width:10px'></div>"
      "<div id=fix style='position:fixed;top:0;height:10px;width:10px'></div>");
  // The page scrolled by 50, repainting canvas y 51..149 (page y 101..199): a box whose own
  // box misses the area is still painted when a child of it reaches into it (low, through
  // up); a clipping box's overflow does not count (clip); positioned boxes are always asked.
  page.Container->Log.clear();
  const TTesseloPosition clip{0, 51, 600, 98};
  page.Doc->Draw(0, 0, -50, &clip);
  EXPECT_EQ(Draws(page.Container->Log), (std::vector<std::string>{"mid", "low", "up", "rel", "abs", "fix"}));
  // Without an area everything is painted.
  page.Container->Log.clear();
  page.Doc->Draw(0, 0, -50, nullptr);
  EXPECT_EQ(Draws(page.Container->Log).size(), 11u);

  // A table above the area whose cell content overflows into it is painted.
  TPage table(
      "<table style='border-spacing:0'><tr><td style='padding:0'><div id=cell style='height:10px;padding-top:1px'>"
      "<div id=gc style='height:5px;margin-top:130px'></div></div></td></tr></table>"
      "<div id=after style='height:400px'></div><table><tr><td><div id=below></div></td></tr></table>");
  table.Container->Log.clear();
  table.Doc->Draw(0, 0, -50, &clip);
  EXPECT_EQ(Draws(table.Container->Log), (std::vector<std::string>{"cell", "gc", "after"}));
  // Inside a table, cells outside the area are passed over.
  TPage rows(
      "<table style='border-spacing:0'><tr><td style='padding:0'><div id=r1 style='height:100px'></div></td></tr>"
      "<tr><td style='padding:0'><div id=r2 style='height:100px'></div></td></tr>"
      "<tr><td style='padding:0'><div id=r3 style='height:100px'></div></td></tr></table>");
  rows.Container->Log.clear();
  rows.Doc->Draw(0, 0, -50, &clip);
  EXPECT_EQ(Draws(rows.Container->Log), (std::vector<std::string>{"r2"}));
}

TEST(StackingTest, HitTestingIsThePaintOrderReversed) {
  TPage page(
      "<div id=under style='position:absolute;z-index:-1;left:0;top:0;width:300px;height:300px'></div>"
      "<div id=block style='height:50px'></div>"
      "<div id=low style='position:absolute;z-index:1;left:0;top:100px;width:100px;height:50px'></div>"
      "<div id=low2 style='position:absolute;z-index:1;left:50px;top:100px;width:100px;height:50px'></div>"
      "<div id=high style='position:absolute;z-index:2;left:80px;top:120px;width:10px;height:10px'></div>"
      "<div id=fl style='float:right;width:20px;height:20px'></div>"
      "<div id=clip style='position:absolute;left:0;top:200px;width:60px;height:40px;padding:10px;"
      "overflow:hidden'><div id=wide style='width:200px;height:100px;margin-top:-10px'></div></div>"
      "<div id=fixed style='position:fixed;left:400px;top:0;width:50px;height:50px'></div>");
  struct TCase {
    float X, Y, ScrollY;
    const char* Id;
  } cases[] = {
      {10, 10, 0, "block"},    // in-flow block over the negative layer
      {10, 60, 0, "under"},    // only the negative layer (and the root) under the point
      {20, 110, 0, "low"},     // z-index 1 alone
      {70, 110, 0, "low2"},    // equal z-index: the later one is hit first
      {85, 125, 0, "high"},    // the highest layer
      {590, 60, 0, "fl"},      // float (placed below the block)
      {20, 215, 0, "wide"},    // inside the clip box's content
      {75, 205, 0, "clip"},    // padding area: the children cannot be hit there
      {150, 220, 0, "under"},  // beyond the clip box, the child's overflow is not hit
      {410, 10, 500, "fixed"}, // fixed: hit by the client point whatever the scroll
      {410, 510, 0, "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(page.HitId(c.X, c.Y, 0, c.ScrollY), c.Id) << c.X << "," << c.Y;
  }
}

// Positioned boxes of one stacking context with many z-indexes (ties and negatives among
// them), some inside boxes that clip, table cells and floats.
std::string ManyLayersPage(int Boxes, std::vector<int>& ZOf) {
  std::string html = "<div id=ctx style='position:relative;z-index:0;height:300px'>";
  for (int i = 0; i < Boxes; ++i) {
    const int z = (i * 7) % 11 - 5;
    ZOf.push_back(z);
    std::string box = "<div id=b" + std::to_string(i) + " style='position:absolute;z-index:" + std::to_string(z) +
                      ";left:" + std::to_string(i * 37 % 300) + "px;top:" + std::to_string(i * 23 % 200) +
                      "px;width:40px;height:40px'></div>";
    if (i % 3 == 0) box = "<div style='overflow:hidden;height:30px;border-radius:5px'>" + box + "</div>";
    if (i % 5 == 0) box = "<table><tr><td>" + box + "</td></tr></table>";
    if (i % 7 == 0) box = "<div style='float:left;width:20px'>" + box + "</div>";
    html += box;
  }
  return html + "</div><p>text after</p>";
}

TEST(StackingTest, ManyLayersPaintInLayerThenTreeOrder) {
  std::vector<int> z;
  TPage page(ManyLayersPage(120, z));
  // Layer by layer from the lowest z-index, within a layer in tree order.
  std::vector<int> order(z.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return z[size_t(A)] < z[size_t(B)]; });
  std::vector<std::string> expected;
  for (const int i : order) expected.push_back("b" + std::to_string(i));
  std::vector<std::string> painted;
  int open = 0;
  for (const std::string& line : page.Paint()) {
    if (line.rfind("clip ", 0) == 0) ++open;
    if (line == "unclip") --open;
    if (line.rfind("draw b", 0) != 0) continue;
    const std::string id = line.substr(5, line.find(" at") - 5);
    painted.push_back(id);
    // Every box paints inside the clip of the box around it, and only there.
    SCOPED_TRACE(id);
    EXPECT_EQ(open, std::stoi(id.substr(1)) % 3 == 0 ? 1 : 0);
  }
  EXPECT_EQ(open, 0);
  EXPECT_EQ(painted, expected);
}

bool AcceptEveryBox(TTesseloRenderItem*) { return true; }

TEST(StackingTest, ManyLayersHitLikeOneSearchPerLayer) {
  // The search of every layer in turn, the reverse of the paint order, is what a filter that
  // accepts every box still makes; without a filter the same answers come from one walk.
  std::vector<int> z;
  TPage page(ManyLayersPage(120, z));
  int hits = 0;
  for (float y = 1; y < 320; y += 6) {
    for (float x = 1; x < 360; x += 6) {
      const TTesseloElement* fast = page.Root()->GetElementByPoint(nullptr, x, y, x, y);
      const TTesseloElement* layered = page.Root()->GetElementByPoint(AcceptEveryBox, x, y, x, y);
      ASSERT_EQ(fast, layered) << x << "," << y;
      hits += fast && fast->GetAttr("id", "").rfind("b", 0) == 0;
    }
  }
  EXPECT_GT(hits, 500);
}

TEST(StackingTest, TextRunsUnderAndNearestToThePoint) {
  // Runs placed by hand, as inline layout places them: two lines of two runs.
  const auto built = test::Build("<p id=p>aa bb cc dd</p>");
  TTesseloElement& p = built.ById("p");
  std::vector<TTesseloElement*> words;
  for (TTesseloElement* el : p.Children())
    if (!el->IsWhiteSpace()) words.push_back(el);
  ASSERT_EQ(words.size(), 4u);
  TTesseloRenderItem root(&p);
  root.Pos = {10, 10, 200, 40};
  const TTesseloPosition boxes[] = {{0, 0, 20, 20}, {30, 0, 20, 20}, {0, 20, 20, 20}, {30, 20, 20, 20}};
  for (size_t i = 0; i < 4; ++i) {
    root.AddChild(std::make_unique<TTesseloRenderItem>(words[i]))->Pos = boxes[i];
  }
  EXPECT_EQ(root.GetTextByPoint(45, 15), words[1]);
  EXPECT_EQ(root.GetTextByPoint(35, 15), nullptr);  // between the runs
  EXPECT_EQ(root.GetNearestTextByPoint(35, 15), words[0]);   // 5 px from aa, 5 px from bb: the earlier
  EXPECT_EQ(root.GetNearestTextByPoint(100, 200), words[3]); // below the last line: its nearest run
  EXPECT_EQ(root.GetNearestTextByPoint(11, 31), words[2]);
  root.GetChildren()[3]->Skip = true;
  EXPECT_EQ(root.GetNearestTextByPoint(100, 200), words[2]);
}

TEST(StackingTest, DocumentSizeScrollViewsAndRedrawBoxes) {
  TPage page(
      "<div id=scroll style='overflow:auto;height:200px;margin-bottom:7px'><div style='height:500px'></div></div>"
      "<div id=pad style='padding-left:10px;padding-right:2px;width:50px;height:10px'></div>"
      "<div id=wide style='padding-left:10px;padding-right:2px;width:50px;height:10px'>"
      "<div style='width:80px;height:5px'></div></div>"
      "<div id=fixed style='position:fixed;top:1000px;height:10px'></div>");
  EXPECT_EQ(page.Doc->Height, 227);  // the overflow box's margin box, not its content
  TTesseloRenderItem& scroll = page.Item("scroll");
  ASSERT_NE(scroll.GetScrollView(), nullptr);
  EXPECT_EQ(scroll.GetScrollView()->GetMaxVScroll(), 300);
  EXPECT_EQ(scroll.GetScrollView()->GetMaxHScroll(), 0);
  // A later layout updates the view it made.
  TTesseloScrollView* view = scroll.GetScrollView();
  page.Doc->Render(600);
  EXPECT_EQ(scroll.GetScrollView(), view);

  // Each side grows by its own padding: 2 px on the right, not the left's 10.
  TTesseloRenderItem& pad = page.Item("pad");
  TTesseloPosition box = pad.Pos;
  pad.GetRedrawBox(box, 0, 0);
  EXPECT_EQ(box.X, 0);
  EXPECT_EQ(box.Right(), 62);
  // A child overflowing the content box widens it.
  TTesseloRenderItem& wide = page.Item("wide");
  box = wide.Pos;
  wide.GetRedrawBox(box, 0, 0);
  EXPECT_EQ(box.Right(), 90);
}

TEST(StackingTest, ScrollViewClampsItsOffsets) {
  TTesseloScrollView view({0, 0, 100, 200}, {150, 500});
  view.ScrollLeft = 80;
  view.ScrollTop = -5;
  view.SetViewport({0, 0, 100, 200}, {150, 500});
  EXPECT_EQ(view.GetLeft(), 50);
  EXPECT_EQ(view.GetTop(), 0);
  view.ScrollTop = 250;
  view.SetViewport({0, 0, 100, 400}, {150, 500});
  EXPECT_EQ(view.GetTop(), 100);
}

}  // namespace
}  // namespace orv::tesselo
