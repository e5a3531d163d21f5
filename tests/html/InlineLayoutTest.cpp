/*
 * Lays out small pages at a fixed 8 px a character and 20 px a line, so that the place of a word,
 * space or line can be worked out by hand and compared exactly. Most tests build a page, let
 * LaidOut render it and return the element's inline context, then read line boxes from that
 * context and word positions through WordBoxes. The line breaking test instead fills line boxes
 * directly, with widths it sets itself. Positions belong to the last rendering, so a test that
 * renders again or moves lines keeps copies of the earlier values.
 */
#include "html/layout/Tesselo.RenderInlineContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"
#include "html/layout/Tesselo.RenderInline.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/InlineLayoutSupport.h"

namespace orv::tesselo {
namespace {

// The boxes of the words (text pieces that are not white space) under El, in page coordinates.
std::vector<TTesseloPosition> WordBoxes(const TTesseloElement& El) {
  // Walks the tree with its own stack instead of recursion, so the nesting depth of a page costs
  // no call stack; the test at the parser's depth cap relies on this.
  std::vector<TTesseloPosition> boxes;
  std::vector<const TTesseloElement*> pending{&El};
  while (!pending.empty()) {
    const TTesseloElement* e = pending.back();
    pending.pop_back();
    // Spaces and items that layout marked as skipped are left out, since neither has a word's
    // place to report.
    if (e->IsText() && !e->IsSpace() && e->GetRenderItem() && !e->GetRenderItem()->Skip)
      boxes.push_back(test::PageBox(*e->GetRenderItem(), e->GetRenderItem()->Pos));
    // Children are pushed last to first, so the first child is popped next and the boxes come out
    // in document order. Callers depend on it when they take front() and back() as the first and
    // last word.
    for (auto it = e->Children().rbegin(); it != e->Children().rend(); ++it) pending.push_back(*it);
  }
  return boxes;
}

// The test container measures 8 px a character; the default font is 20 px high.
constexpr float kChar = test::TRecordingContainer::kCharWidth;

// Renders before looking up the item, so what is read through the result belongs to this width.
// The reference points into Built's document and must not outlive it. An element that has no
// render item, or one that is not an inline context, makes the cast null and ends the test with an
// exception naming the id.
TTesseloRenderInlineContext& LaidOut(const test::TBuiltDocument& Built, const std::string& Id, float Width = 800) {
  Built.Doc->Render(Width);
  auto* ctx = dynamic_cast<TTesseloRenderInlineContext*>(Built.ById(Id).GetRenderItem());
  if (!ctx) throw std::runtime_error(Id + " is not an inline formatting context");
  return *ctx;
}

std::vector<float> Xs(const std::vector<TTesseloPosition>& Boxes) {
  std::vector<float> xs;
  for (const TTesseloPosition& b : Boxes) xs.push_back(b.X);
  return xs;
}

TEST(InlineLayoutTest, LineBreakingRule) {
  const auto built = test::Build(
      "<body><p id=p><span id=s>aaaaa bbbbb</span><br id=br><br id=brl clear=left><br id=brb clear=all></p>"
      "<div id=blk></div>");
  TTesseloElement& s = built.ById("s");
  TTesseloRenderItem* word1 = s.Children()[0]->GetRenderItem();
  TTesseloRenderItem* space = s.Children()[1]->GetRenderItem();
  TTesseloRenderItem* word2 = s.Children()[2]->GetRenderItem();
  // The test itself never calls Render, so it gives the items the widths their text would have:
  // five characters of 8 px are 40, one space is 8.
  word1->Pos.Width = word2->Pos.Width = 40;
  space->Pos.Width = 8;
  const auto el = [&](const char* Id) { return built.ById(Id).GetRenderItem(); };
  struct TCase {
    const char* Name;
    TTesseloRenderItem* First;  // null: an empty line
    TTesseloRenderItem* Next;
    uint8_t WhiteSpace;
    float Right;
    bool Holds;
  };
  // With the 40 px first word on the line, the second word would end at 80: a right edge of 80
  // holds it and 79 does not. The space would end at 48, so an edge of 40 refuses it under normal
  // and only the white-space value lets it stay under pre-wrap. The cases with an edge of 1000
  // leave ample room, so a refusal there comes from the kind of item.
  const TCase cases[] = {
      {"anything fits an empty line", nullptr, word1, wsNormal, 10, true},
      {"exactly the room left", word1, word2, wsNormal, 80, true},
      {"one pixel short", word1, word2, wsNormal, 79, false},
      {"nowrap holds every item", word1, word2, wsNowrap, 10, true},
      {"pre holds every item", word1, word2, wsPre, 10, true},
      {"pre-wrap holds every space", word1, space, wsPreWrap, 40, true},
      {"a space that does not fit under normal", word1, space, wsNormal, 40, false},
      {"a plain break ends the line", el("br"), word1, wsNormal, 1000, false},
      {"a clearing break leaves it to the width", el("brl"), word1, wsNormal, 1000, true},
      {"a clearing break starts a line of its own", word1, el("brb"), wsNormal, 1000, false},
      {"a block-level box is never held", word1, el("blk"), wsNormal, 1000, false},
  };
  const TTesseloCssProperties& css = built.ById("p").Css();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs a fresh line, because AddItem changes what the line holds and so what
    // CanHold answers.
    TTesseloLineBox line(css.LineHeight, css.LineHeightPx, css.FontMetrics, kTaLeft, false, 0, 0, c.Right);
    if (c.First) line.AddItem(std::make_unique<TTesseloLineBoxItem>(c.First));
    TTesseloLineBoxItem next(c.Next);
    EXPECT_EQ(line.CanHold(next, c.WhiteSpace), c.Holds);
  }
  // Markers always fit; a collapsible space opening a line is dropped and marked skipped.
  TTesseloLineBox line(css.LineHeight, css.LineHeightPx, css.FontMetrics, kTaLeft, false, 0, 0, 10);
  line.AddItem(std::make_unique<TTesseloLineBoxItem>(word1));
  // The 40 px word already overruns this line's right edge of 10, so the marker is not accepted
  // for want of checking a full line: it fits although no room is left.
  TTesseloLbiStart start(el("s"));
  EXPECT_TRUE(line.CanHold(start, wsNormal));
  TTesseloLineBox empty(css.LineHeight, css.LineHeightPx, css.FontMetrics, kTaLeft, false, 0, 0, 100);
  empty.AddItem(std::make_unique<TTesseloLbiStart>(el("s")));
  // The start marker before it does not count as content, so the space still opens the line. The
  // line discards its item, but the Skip flag is set on the render item, where WordBoxes and the
  // other readers look for it.
  empty.AddItem(std::make_unique<TTesseloLineBoxItem>(space));
  EXPECT_TRUE(space->Skip);
  EXPECT_EQ(empty.Items().size(), 1u);
  empty.AddItem(std::make_unique<TTesseloLbiEnd>(el("s")));
  EXPECT_TRUE(empty.IsEmpty());  // markers alone make no content
}

TEST(InlineLayoutTest, TextAlignMovesTheItemsOfALine) {
  // Words of 7, 9 and 7 characters and two spaces: 200 px used.
  const char* text = "aaaaaaa bbbbbbbbb ccccccc";
  struct TCase {
    const char* Align;
    float Width;
    // Left edges of the three words only; the spaces between them are not listed.
    std::vector<float> Words;
  };
  // Packed to the left, the words start at 0, 56 + 8 = 64 and 64 + 72 + 8 = 144. Right alignment
  // in 300 px adds all 100 free pixels to each, centring adds half. Justified in 240 px, the
  // second word is two gaps along and the third four, giving 64 + 20 and 144 + 40.
  const TCase cases[] = {
      {"left", 300, {0, 64, 144}},
      {"right", 300, {100, 164, 244}},
      {"-webkit-right", 300, {100, 164, 244}},
      {"center", 300, {50, 114, 194}},
      // 40 free (at most a quarter of 200): four gaps of 10, the last word against the right edge.
      {"justify", 240, {0, 84, 184}},
      // 60 free is more than a quarter of the used width: left as it is.
      {"justify", 260, {0, 64, 144}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Align) + " " + std::to_string(c.Width));
    const auto built = test::Build(std::string("<body style='margin:0'><p id=p style='margin:0;width:") +
                                   std::to_string(int(c.Width)) + "px;text-align:" + c.Align + "'>" + text);
    const TTesseloRenderInlineContext& ctx = LaidOut(built, "p");
    // The expected edges hold for a single line; a wrapped word would start again from the left.
    ASSERT_EQ(ctx.GetLineBoxes().size(), 1u);
    EXPECT_EQ(Xs(WordBoxes(built.ById("p"))), c.Words);
  }
}

TEST(InlineLayoutTest, JustifiedItemsMoveByEqualSteps) {
  // The spaces are items too: five items, 200 used, 40 free.
  const auto built = test::Build(
      "<body style='margin:0'><p id=p style='margin:0;width:240px;text-align:justify'>aaaaaaa bbbbbbbbb ccccccc");
  const TTesseloRenderInlineContext& ctx = LaidOut(built, "p");
  std::vector<float> xs;
  // Reads the placed items rather than WordBoxes, because the spaces have to be seen here too.
  // Unjustified they start at 0, 56, 64, 136 and 144, and the item at index n moves by n times 10.
  for (const TTesseloPlacedItem item : ctx.GetLineBoxes()[0]->Placed()) xs.push_back(item.GetEl()->Pos.X);
  EXPECT_EQ(xs, (std::vector<float>{0, 56 + 10, 64 + 20, 136 + 30, 240 - 56}));
}

TEST(InlineLayoutTest, ALineEndedByAnItemThatDoesNotFitLosesItsTrailingSpaces) {
  // "aaa bbb" fits in 60 px with its space (64 would not); the space before "ccc" ends the line.
  const auto built = test::Build("<body style='margin:0'><p id=p style='margin:0;width:60px'>aaa bbb ccc");
  const TTesseloRenderInlineContext& ctx = LaidOut(built, "p");
  ASSERT_EQ(ctx.GetLineBoxes().size(), 2u);
  const TTesseloLineBox& first = *ctx.GetLineBoxes()[0];
  // 56 px: the space after "bbb" is gone from the line's width as well as from its items,
  // otherwise this would be 64.
  EXPECT_EQ(first.UsedWidth(), 7 * kChar);
  EXPECT_FALSE(first.Placed().back().GetEl()->GetElement()->IsWhiteSpace());
  const TTesseloElement& p = built.ById("p");
  // The children alternate word and space, so index 3 is the second space.
  EXPECT_TRUE(p.Children()[3]->GetRenderItem()->Skip);  // the space after "bbb"
  EXPECT_EQ(WordBoxes(p).back().Y, 20);
}

TEST(InlineLayoutTest, AnInlineBoxOverThreeLinesGetsAFragmentPerLine) {
  const auto built = test::Build(
      "<body style='margin:0'><p id=p style='margin:0;width:100px'>"
      "<span id=s style='padding:0 3px;border:2px solid black'>aaaaaaaaa bbbbbbbbbbb cccccc</span> dd");
  // The left edge of 2 + 3 and nine characters take 77 px, and the next word does not fit in the
  // 23 left. The second word's 88 px leave no room for the third, which takes 48 + 5 and still has
  // room for "dd", so there are three lines and not four.
  const TTesseloRenderInlineContext& ctx = LaidOut(built, "p");
  ASSERT_EQ(ctx.GetLineBoxes().size(), 3u);
  std::vector<TTesseloPosition> frags;
  built.ById("s").GetRenderItem()->GetInlineBoxes(frags);
  ASSERT_EQ(frags.size(), 3u);
  const TTesseloLineBox& second = *ctx.GetLineBoxes()[1];
  // A line that starts inside an open inline box begins with a continuation marker for the same
  // render item, which is how the box gets a fragment there.
  EXPECT_EQ(second.Placed()[0].GetItemType(), TTesseloLineBoxItemType::lbitContinue);
  EXPECT_EQ(second.Placed()[0].GetEl(), built.ById("s").GetRenderItem());
  // The left edge (border and padding) opens the first fragment only, the right edge closes the last.
  EXPECT_EQ(frags[0].X, 0);
  EXPECT_EQ(frags[0].Width, 5 + 9 * kChar);
  EXPECT_EQ(frags[1].X, 0);
  EXPECT_EQ(frags[1].Width, 11 * kChar);
  EXPECT_EQ(frags[2].Width, 6 * kChar + 5);
  // The top border reaches 2 px above the line's top; with no vertical padding, that is the whole
  // difference.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(frags[i].Y, ctx.GetLineBoxes()[i]->Top() - 2) << i;
  // The first word starts after the left border and padding, while the fragment itself starts at
  // 0.
  EXPECT_EQ(WordBoxes(built.ById("p")).front().X, 5);
}

TEST(InlineLayoutTest, BottomAlignedCellMovesLinesAndFragmentsDown) {
  const auto built = test::Build(
      "<body style='margin:0'><div id=c style='width:100px;vertical-align:bottom'>"
      "<span id=s>aaaaaaaaa bbbbbbbbb ccccccccc</span></div>");
  TTesseloRenderInlineContext& ctx = LaidOut(built, "c");
  ASSERT_EQ(ctx.GetLineBoxes().size(), 3u);
  ASSERT_EQ(ctx.GetLineBoxes().back()->Bottom(), 60);
  // The tops are copied as numbers because ApplyVerticalAlign moves these same line boxes.
  std::vector<float> tops;
  for (const auto& line : ctx.GetLineBoxes()) tops.push_back(line->Top());
  std::vector<TTesseloPosition> before;
  built.ById("s").GetRenderItem()->GetInlineBoxes(before);
  const std::vector<TTesseloPosition> wordsBefore = WordBoxes(built.ById("c"));
  // Three lines fill 60 px. Raising the height to 100 by hand leaves 40 free, and bottom alignment
  // must move lines, fragments and words by that amount, each exactly once.
  ctx.Pos.Height = 100;
  ctx.ApplyVerticalAlign();
  for (size_t i = 0; i < tops.size(); ++i) EXPECT_EQ(ctx.GetLineBoxes()[i]->Top(), tops[i] + 40) << i;
  std::vector<TTesseloPosition> after;
  built.ById("s").GetRenderItem()->GetInlineBoxes(after);
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].Y, before[i].Y + 40) << i;
  const std::vector<TTesseloPosition> wordsAfter = WordBoxes(built.ById("c"));
  for (size_t i = 0; i < wordsAfter.size(); ++i) EXPECT_EQ(wordsAfter[i].Y, wordsBefore[i].Y + 40) << i;
}

TEST(InlineLayoutTest, RepeatedSpacesCollapseUnlessPreserved) {
  struct TCase {
    const char* WhiteSpace;
    size_t Kept;  // spaces between the words that keep a place
  };
  const TCase cases[] = {{"normal", 1}, {"nowrap", 1}, {"pre-line", 1}, {"pre", 3}, {"pre-wrap", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.WhiteSpace);
    const auto built = test::Build(std::string("<body><p id=p style='white-space:") + c.WhiteSpace + "'>a   b");
    LaidOut(built, "p");
    size_t spaces = 0;
    size_t kept = 0;
    for (const TTesseloElement* child : built.ById("p").Children()) {
      if (!child->IsSpace()) continue;
      ++spaces;
      if (!child->GetRenderItem()->Skip) ++kept;
    }
    // The tree keeps one element per space whatever white-space says; collapsing happens in
    // layout, through the Skip flag counted above.
    EXPECT_EQ(spaces, 3u);
    EXPECT_EQ(kept, c.Kept);
    // From one word's left edge to the other's lies the 8 px of "a" plus the kept spaces: 16 px
    // with one, 32 with three. A skipped space must take no width.
    EXPECT_EQ(WordBoxes(built.ById("p")).back().X - WordBoxes(built.ById("p")).front().X, kChar * (1 + c.Kept));
  }
}

TEST(InlineLayoutTest, ContainerHeightsAndFirstLineOffsets) {
  struct TCase {
    const char* Name;
    const char* Html;
    float Height;  // of #p's content box
    float FirstWordX;  // relative to #p's content box
    float LastWordY;   // likewise
  };
  // Heights are whole lines of 20 px. After "aaa", two breaks give 40 although the last word stays
  // at 0, since the second line holds no word. The inside marker pushes the first word 16 px in,
  // and a 10% indent of 400 px adds 40 to that.
  const TCase cases[] = {
      // "aaaa" fills the 32 px line; the space after it opens a line that stays empty and goes.
      {"an empty last line is removed", "<p id=p style='width:32px'>aaaa </p>", 20, 0, 0},
      {"a trailing break adds no line", "<p id=p>aaa<br></p>", 20, 0, 0},
      {"a last line holding only a break stays", "<p id=p>aaa<br><br></p>", 40, 0, 0},
      {"a space after a break is dropped", "<p id=p>aaa<br> bbb</p>", 40, 0, 20},
      {"a list item's inside marker", "<ul><li id=p style='list-style-position:inside'>aaa</ul>", 20, 16, 0},
      {"an inside marker and 10% indent", "<ul><li id=p style='list-style-position:inside;width:400px;"
                                          "text-indent:10%'>aaa</ul>", 20, 16 + 40, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto built = test::Build(std::string("<body style='margin:0'>") + c.Html);
    const TTesseloRenderInlineContext& ctx = LaidOut(built, "p");
    EXPECT_EQ(ctx.Pos.Height, c.Height);
    const std::vector<TTesseloPosition> words = WordBoxes(built.ById("p"));
    ASSERT_FALSE(words.empty());
    // The paragraph and list keep their default margins and padding, so the content box's own page
    // position is subtracted to leave offsets inside it.
    EXPECT_EQ(words.front().X - test::PageBox(ctx, ctx.Pos).X, c.FirstWordX);
    EXPECT_EQ(words.back().Y - test::PageBox(ctx, ctx.Pos).Y, c.LastWordY);
  }
}

TEST(InlineLayoutTest, AtomicBoxesAndFloatsAmongLines) {
  // A container of floats only has no lines: the floats' need is its shrink-to-fit width.
  const auto floats = test::Build(
      "<body style='margin:0'><div><span id=ib style='display:inline-block'>"
      "<span style='float:left;width:50px;height:10px'></span><span style='float:left;width:70px;height:10px'>"
      "</span></span></div>");
  TTesseloRenderInlineContext& ib = LaidOut(floats, "ib");
  EXPECT_TRUE(ib.GetLineBoxes().empty());
  // The floats stand side by side: 50 + 70.
  EXPECT_EQ(ib.Pos.Width, 120);
  EXPECT_EQ(ib.Pos.Height, 10);  // an inline-block holds its floats

  // An inline-block too wide for the room beside a float goes below it.
  const auto beside = test::Build(
      "<body style='margin:0'><div id=d style='width:200px'><span style='float:left;width:150px;height:30px'>"
      "</span><span id=ib style='display:inline-block;width:100px;height:10px'></span></div>");
  // Called for the rendering and the check that the container is an inline context; the result is
  // not needed.
  LaidOut(beside, "d");
  const TTesseloRenderItem& box = *beside.ById("ib").GetRenderItem();
  // The float leaves 200 - 150 = 50 px, too little for the 100 px box, so it drops to the float's
  // bottom edge at 30 and returns to the left.
  EXPECT_EQ(box.Pos.X, 0);
  EXPECT_EQ(box.Pos.Y, 30);

  // Without lines an inline-block's first baseline is the bottom of its border box, its last
  // the bottom of its margin box.
  const auto noLines = test::Build(
      "<body style='margin:0'><div><span id=ib style='display:inline-block;width:10px;height:20px;margin:3px;"
      "padding:2px;border:1px solid'></span></div>");
  TTesseloRenderInlineContext& empty = LaidOut(noLines, "ib");
  // Baselines are measured from the top of the margin box: 29 to the bottom border edge, and 32
  // once the bottom margin is included.
  EXPECT_EQ(empty.GetFirstBaseline(), 3 + 1 + 2 + 20 + 2 + 1);
  EXPECT_EQ(empty.GetLastBaseline(), 3 + 1 + 2 + 20 + 2 + 1 + 3);
}

TEST(InlineLayoutTest, ARelativeInlineBoxIsShiftedOnceWhateverItsLinesAndLayouts) {
  const auto built = test::Build(
      "<body style='margin:0'><p id=p style='margin:0;width:100px'>"
      "<span id=r style='position:relative;left:10px;top:5px'>aaaaaaaaa bbbbbbbbb ccccccccc</span>");
  // Reads the geometry afresh at each call, the fragments first and the words after them, so index
  // 3 + i is the word inside fragment i.
  const auto boxes = [&] {
    std::vector<TTesseloPosition> frags;
    built.ById("r").GetRenderItem()->GetInlineBoxes(frags);
    for (const TTesseloPosition& w : WordBoxes(built.ById("p"))) frags.push_back(w);
    return frags;
  };
  // The paragraph is 100 px wide at either page width, so the lines stay the same. Rendering twice
  // before the first reading exposes an offset that adds up: it would show as 20 and 10 instead of
  // 10 and 5.
  LaidOut(built, "p", 300);
  LaidOut(built, "p", 500);
  const std::vector<TTesseloPosition> first = boxes();
  ASSERT_EQ(first.size(), 6u);  // three fragments, three words
  for (size_t i = 0; i < 3; ++i) {
    // One word of 72 px fills each line, so fragment and word share a left edge at the 10 px
    // offset, and their tops are 5, 25 and 45.
    EXPECT_EQ(first[i].X, 10) << i;
    EXPECT_EQ(first[i].Y, 5 + 20 * float(i)) << i;
    EXPECT_EQ(first[3 + i].X, 10) << i;
    EXPECT_EQ(first[3 + i].Y, 5 + 20 * float(i)) << i;
  }
  // The same width again: a repeated layout must leave the positions where they were.
  LaidOut(built, "p", 500);
  const std::vector<TTesseloPosition> again = boxes();
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].X, first[i].X) << i;
    EXPECT_EQ(again[i].Y, first[i].Y) << i;
  }
}

TEST(InlineLayoutTest, InlineBoxesNestedToTheParserDepthCapLayOut) {
  std::string html = "<body><p id=p>";
  // The spans are never closed, so each opens inside the one before until the parser's cap is
  // reached, with 50 more tags after that.
  for (size_t i = 0; i < kMaxOpenElements + 50; ++i) html += "<span>w ";
  const auto built = test::Build(html);
  built.Doc->Render(300);
  const std::vector<TTesseloPosition> words = WordBoxes(*built.Doc->Root);
  // A lower bound with some slack rather than an exact count of the words.
  EXPECT_GE(words.size(), kMaxOpenElements - 10);
  // Every word got a place of its own on some line: a line holds 30 words of one character.
  EXPECT_GT(words.back().Y, words.front().Y + 300);
}

}  // namespace
}  // namespace orv::tesselo
