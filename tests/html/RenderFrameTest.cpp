/*
 * Checks what the base render item does around the layout of its content: passing on or creating
 * the formatting context, resolving margins and padding, and giving a default baseline. It also
 * covers splitting an inline item into the parts before, at and after a block, and walking the
 * inline content of a tree. The splitting and walking tests use trees of plain items that mirror
 * the element tree, with no layout run. Splitting moves children out of the source item, so a test
 * that needs the tree again builds a new one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "html/layout/Tesselo.FormattingContext.h"
#include "html/layout/Tesselo.Iterators.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

// Records what its layout was handed.
class TProbeItem : public TTesseloRenderItem {
 public:
  using TTesseloRenderItem::TTesseloRenderItem;
  // Render calls this for the content. The position is copied here because Render takes its offset
  // back before it returns; the 77 shows that the result reaches the caller unchanged.
  float DoRender(float, float, const TTesseloContainingBlockContext&, TTesseloFormattingContext* Fmt, bool) override {
    SeenFmt = Fmt;
    // -1 marks a missing context, which a real position of 0 could not.
    SeenLeft = Fmt ? Fmt->CurrentLeft : -1;
    SeenTop = Fmt ? Fmt->CurrentTop : -1;
    return 77;
  }
  TTesseloFormattingContext* SeenFmt = nullptr;
  float SeenLeft = 0, SeenTop = 0;
};

// Only the width varies between the tests. The height differs from it, so a percentage taken from
// the wrong side would show.
TTesseloContainingBlockContext Context(float Width) {
  TTesseloContainingBlockContext cb;
  cb.Init();
  cb.Width = TTesseloTypedPixel::Create(Width, TTesseloCbcValueType::cbcvAbsolute);
  cb.Height = TTesseloTypedPixel::Create(600, TTesseloCbcValueType::cbcvAbsolute);
  return cb;
}

// While a sharing box is laid out, the context is moved to its content origin: 10 + 4 + 2 + 6 = 22
// across and 20 + 12 = 32 down. The move must be undone afterwards, or later siblings would see
// floats at the wrong place.
TEST(RenderFrameTest, FloatContextIsSharedUnlessTheBoxOwnsOne) {
  const auto built = test::Build(
      "<div id=plain style='margin:4px;padding:6px;border:2px solid #000'></div>"
      "<div id=root style='overflow:hidden;margin:4px'></div>");
  TTesseloFormattingContext outer;
  TProbeItem plain(&built.ById("plain"));
  EXPECT_EQ(plain.Render(10, 20, Context(300), &outer, false), 77);
  EXPECT_EQ(plain.SeenFmt, &outer);
  EXPECT_EQ(plain.SeenLeft, 22);  // 10 + margin, border and padding
  EXPECT_EQ(plain.SeenTop, 32);
  EXPECT_EQ(outer.CurrentLeft, 0);  // popped again
  EXPECT_EQ(outer.CurrentTop, 0);
  EXPECT_EQ(plain.Pos.X, 22);
  EXPECT_EQ(plain.Pos.Y, 32);

  // No context given: one is made even for a box that would share.
  TProbeItem alone(&built.ById("plain"));
  alone.Render(0, 0, Context(300), nullptr, false);
  EXPECT_NE(alone.SeenFmt, nullptr);
  EXPECT_EQ(alone.SeenLeft, 0);

  // overflow:hidden makes the box keep its floats to itself, so it gets a new context starting at
  // 0 although one was passed in.
  TProbeItem owner(&built.ById("root"));
  owner.Render(0, 0, Context(300), &outer, false);
  EXPECT_NE(owner.SeenFmt, &outer);
  EXPECT_EQ(owner.SeenTop, 0);
}

// Percentages refer to the width of 300 even for top and bottom, so 10% is 30, not 60 from the
// height. An auto margin counts as 0 here, and calc(10px + 10%) gives 10 + 30 = 40. Table cells
// lose their margins but keep their padding.
TEST(RenderFrameTest, OutlinesResolveAgainstTheContainingBlockWidth) {
  struct TCase {
    const char* Style;
    // The initialisers run left, right, top, bottom, unlike the CSS order.
    TTesseloMargins Margins, Padding;
  };
  const TCase cases[] = {
      {"padding-top:10%", {}, {0, 0, 30, 0}},
      {"margin:10%  auto 5px calc(10px + 10%)", {40, 0, 30, 5}, {}},
      {"display:table-cell;margin:10px;padding:1em", {}, {16, 16, 16, 16}},
      {"display:table-row;margin:10px", {}, {}},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=b style='font-size:16px;") + c.Style + "'></div>");
    TTesseloRenderItem item(&built.ById("b"));
    item.Render(0, 0, Context(300), nullptr, false);
    EXPECT_EQ(item.Margins().Left, c.Margins.Left) << c.Style;
    EXPECT_EQ(item.Margins().Right, c.Margins.Right) << c.Style;
    EXPECT_EQ(item.Margins().Top, c.Margins.Top) << c.Style;
    EXPECT_EQ(item.Margins().Bottom, c.Margins.Bottom) << c.Style;
    EXPECT_EQ(item.Padding().Left, c.Padding.Left) << c.Style;
    EXPECT_EQ(item.Padding().Top, c.Padding.Top) << c.Style;
  }
}

// Counted from the top of the margin box: 8 + 1 + 5 + 20 + 5 + 1 = 40. The bottom margin is left
// out.
TEST(RenderFrameTest, BaselineDefaultsToTheBorderBoxBottom) {
  const auto built = test::Build("<div id=b style='margin:8px;padding:5px;border:1px solid #000'></div>");
  TTesseloRenderItem item(&built.ById("b"));
  // Set by hand, as no Render runs; the margins, border and padding are known without one.
  item.Pos.Height = 20;
  EXPECT_EQ(item.GetFirstBaseline(), 40);
  EXPECT_EQ(item.GetLastBaseline(), 40);
}

// Items for an element and its children, recursively.
std::unique_ptr<TTesseloRenderItem> Items(TTesseloElement* El) {
  // Makes a plain item per element, whatever its display, so nothing has been split or wrapped
  // yet. The items point to the elements without owning them, so the document must outlive the
  // tree.
  auto item = std::make_unique<TTesseloRenderItem>(El);
  for (TTesseloElement* child : El->Children()) item->AddChild(Items(child));
  return item;
}

std::vector<TTesseloElement*> ElementsOf(const TTesseloRenderItem* Item) {
  std::vector<TTesseloElement*> out;
  for (const TTesseloRenderItem* c : Item->GetChildren()) out.push_back(c->GetElement());
  return out;
}

// The block may lie several inlines deep. Each inline on the way to it appears on both sides, as
// two items for the same element, so the styles go on after the block.
TEST(RenderFrameTest, SplitInlinesAroundTheFirstBlock) {
  const auto built = test::Build(
      "<div><span id=s><i id=a></i><em id=e><i id=b></i><div id=blk></div><i id=d></i></em><i id=x></i></span>"
      "<span id=flat><i id=f1></i><p id=p></p><i id=f2></i></span>"
      "<span id=none><i></i><b style='float:left;display:block'></b></span></div>");
  {
    // The tree s[a e[b blk d] x] must come apart as s[a e[b]], then blk, then s[e[d] x].
    std::unique_ptr<TTesseloRenderItem> span = Items(&built.ById("s"));
    TTesseloSplitResult r = span->SplitInlines();
    // A null Before means that nothing was split, so this has to hold before the parts are used.
    ASSERT_NE(r.Before, nullptr);
    std::unique_ptr<TTesseloRenderItem> before = std::move(r.Before), after = std::move(r.After);
    EXPECT_EQ(r.Block->GetElement(), &built.ById("blk"));
    ASSERT_EQ(before->GetChildren().size(), 2u);
    EXPECT_EQ(before->GetChildren()[0]->GetElement(), &built.ById("a"));
    EXPECT_EQ(before->GetChildren()[1]->GetElement(), &built.ById("e"));  // em clone holding b
    EXPECT_EQ(ElementsOf(before->GetChildren()[1]), std::vector<TTesseloElement*>{&built.ById("b")});
    ASSERT_EQ(after->GetChildren().size(), 2u);
    EXPECT_EQ(after->GetChildren()[0]->GetElement(), &built.ById("e"));  // em clone holding d
    EXPECT_EQ(ElementsOf(after->GetChildren()[0]), std::vector<TTesseloElement*>{&built.ById("d")});
    EXPECT_EQ(after->GetChildren()[1]->GetElement(), &built.ById("x"));
    EXPECT_EQ(before->GetElement(), &built.ById("s"));
    EXPECT_TRUE(span->GetChildren().empty());  // everything moved into the result
  }
  {
    std::unique_ptr<TTesseloRenderItem> span = Items(&built.ById("flat"));
    TTesseloSplitResult r = span->SplitInlines();
    std::unique_ptr<TTesseloRenderItem> before = std::move(r.Before), block = std::move(r.Block),
                                        after = std::move(r.After);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(ElementsOf(before.get()), std::vector<TTesseloElement*>{&built.ById("f1")});
    EXPECT_EQ(block->GetElement(), &built.ById("p"));
    EXPECT_EQ(ElementsOf(after.get()), std::vector<TTesseloElement*>{&built.ById("f2")});
    EXPECT_TRUE(span->GetChildren().empty());
  }
  {
    // Nothing is split here, so the three parts must be null together; a caller can test any one
    // of them.
    std::unique_ptr<TTesseloRenderItem> span = Items(&built.ById("none"));  // a floated block does not split
    const TTesseloSplitResult r = span->SplitInlines();
    EXPECT_EQ(r.Before, nullptr);
    EXPECT_EQ(r.Block, nullptr);
    EXPECT_EQ(r.After, nullptr);
    auto empty = std::make_unique<TTesseloRenderItem>(&built.ById("a"));
    EXPECT_EQ(empty->SplitInlines().Before, nullptr);
  }
}

// An item and its descendants as text: the element's id (or tag) and its children in brackets.
std::string Shape(const TTesseloRenderItem* Item) {
  const TTesseloElement* el = Item->GetElement();
  // The id comes first, so that elements with the same tag can be told apart in a failure message.
  std::string s = el ? el->GetAttr("id", el->GetTagName()) : "?";
  if (Item->GetChildren().empty()) return s;
  s += "[";
  // The last child is found by comparing pointers, which is enough because an item occurs once
  // among its siblings.
  for (const TTesseloRenderItem* c : Item->GetChildren()) s += Shape(c) + (c == Item->GetChildren().back() ? "" : " ");
  return s + "]";
}

// The first case should give s[a], b1, s[c], b2, s[d]. Each block adds itself and the part before
// it, and the remainder comes last, so n blocks make 2n + 1 parts; with no block there are none.
TEST(RenderFrameTest, SplittingAroundEveryBlockAtOnceMatchesSplittingAgainAfterEach) {
  // The parts the one-pass split gives are those of splitting around the first block and
  // splitting the part after it again, as long as it holds a block.
  const char* const inlines[] = {
      "<span id=s><i id=a></i><div id=b1></div><i id=c></i><div id=b2></div><i id=d></i></span>",
      "<span id=s><div id=b1></div><div id=b2></div></span>",
      "<span id=s><i id=a></i><em id=e><i id=b></i><p id=p1></p><i id=c></i><p id=p2></p></em><i id=x></i>"
      "<div id=b3></div></span>",
      "<span id=s><em id=e><b id=f><p id=p1></p></b><p id=p2></p></em><b id=g style='float:left;display:block'>"
      "</b></span>",
      "<span id=s><i id=a></i><b id=g style='float:left;display:block'></b></span>",
  };
  for (const char* html : inlines) {
    SCOPED_TRACE(html);
    const auto built = test::Build(std::string("<div>") + html + "</div>");
    std::vector<std::string> expected;
    // Splitting empties its source, so the repeated split and the one-pass split each work on a
    // tree of their own.
    std::unique_ptr<TTesseloRenderItem> rest = Items(&built.ById("s"));
    for (;;) {
      TTesseloSplitResult r = rest->SplitInlines();
      if (!r.Before) break;
      expected.push_back(Shape(r.Before.get()));
      expected.push_back(Shape(r.Block.get()));
      // The remainder is split again in the next round, so After must be set whenever Before is.
      rest = std::move(r.After);
    }
    if (!expected.empty()) expected.push_back(Shape(rest.get()));
    std::unique_ptr<TTesseloRenderItem> span = Items(&built.ById("s"));
    // Taken before the split, to show below that a span without blocks is left as it was.
    const std::string unsplit = Shape(span.get());
    std::vector<std::string> parts;
    for (const auto& part : span->SplitAroundBlocks()) parts.push_back(Shape(part.get()));
    EXPECT_EQ(parts, expected);
    // Checks the source in both outcomes: with no parts its shape must be unchanged, otherwise its
    // children must have moved out, which makes both sides the empty string.
    EXPECT_EQ(parts.empty() ? Shape(span.get()) : std::string(span->GetChildren().empty() ? "" : "left"),
              parts.empty() ? unsplit : "");
  }
}

// In the recorded names the digit is the kind: 0 for an item reported as a whole, 1 on entering an
// inline and 2 on leaving it. The empty u therefore gives u1 and u2 with nothing between.
TEST(RenderFrameTest, InlineWalkReportsAtomsAndInlineBoundaries) {
  const auto built = test::Build(
      "<div id=root><span id=s><i id=a style='display:inline-block'></i>"
      "<em id=e><b id=f style='float:left'></b><u id=u></u></em></span>"
      "<p id=blk></p><i id=t style='display:inline-table'></i></div>");
  std::unique_ptr<TTesseloRenderItem> root(Items(&built.ById("root")));
  std::vector<std::string> seen;
  TesseloIterateElements(root.get(), true, TesseloGoInsideInline, TesseloSelectInline,
                         [&](TTesseloRenderItem* Item, uint8_t Kind) {
                           // The cast throws for anything but a tag. The HTML above has no text or
                           // spaces between its tags, so that does not happen.
                           const auto& tag = dynamic_cast<const TTesseloHtmlTag&>(*Item->GetElement());
                           seen.push_back(tag.GetAttr("id", "?") + std::to_string(Kind));
                         });
  // The floated b is reported, the empty inline u is entered, the block p is passed over.
  const std::vector<std::string> expected = {"s1", "a0", "e1", "f0", "u1", "u2", "e2", "s2", "t0"};
  EXPECT_EQ(seen, expected);
  seen.clear();
  // Without boundaries the inlines are walked through but not reported, so the empty u leaves no
  // trace. Without a selector the block p is reported as well.
  TesseloIterateElements(root.get(), false, TesseloGoInsideInline, nullptr,
                         [&](TTesseloRenderItem* Item, uint8_t Kind) {
                           const auto& tag = dynamic_cast<const TTesseloHtmlTag&>(*Item->GetElement());
                           seen.push_back(tag.GetAttr("id", "?") + std::to_string(Kind));
                         });
  const std::vector<std::string> all = {"a0", "f0", "blk0", "t0"};
  EXPECT_EQ(seen, all);
}

}  // namespace
}  // namespace orv::tesselo
