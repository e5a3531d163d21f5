// Pointer, focus and selection input of laid-out documents over the recording container
// (every code point 8 px wide): hover and active along the ancestor chain, the click chain
// and the container's hooks, elements removed by a click handler, focus order, and text
// selection by drag, by word and over the whole page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.WebColor.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElText.h"
#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

using test::TRecordingContainer;

// An element that takes the keyboard focus, made by the container for tag "x-f".
class TFocusTag : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;
  [[nodiscard]] bool IsFocusable() const override { return true; }
};

class TInputContainer : public TRecordingContainer {
 public:
  // Answers the element-click hook; may edit the page. Unset: logs and answers false.
  std::function<bool(TTesseloElement* El)> ClickHandler;

  bool OnElementClick(TTesseloElement* El) override {
    Log.push_back("click " + El->GetAttr("id", El->GetTagName()));
    return ClickHandler ? ClickHandler(El) : false;
  }
  void OnElementHover(TTesseloElement* El, bool Left) override {
    Log.push_back(std::string(Left ? "leave " : "hover ") + El->GetAttr("id", El->GetTagName()));
  }
  std::unique_ptr<TTesseloElement> CreateElement(const std::string& Tag, const TTesseloAttributes*,
                                                 TTesseloDocument* Doc) override {
    if (Tag == "x-f") return std::make_unique<TFocusTag>(Doc);
    return nullptr;
  }
};

struct TPage {
  std::unique_ptr<TInputContainer> Container = std::make_unique<TInputContainer>();
  std::unique_ptr<TTesseloDocument> Doc;
  std::vector<TTesseloPosition> Redraw;

  explicit TPage(const std::string& Html) {
    Doc = TTesseloDocument::CreateFromString(Html, Container.get(), {}, "body{margin:0} p{margin:0}");
    Doc->Render(800);
  }
  [[nodiscard]] TTesseloElement* Id(const std::string& Id) const {
    TTesseloElement* el = Doc->GetElementById(Id);
    EXPECT_NE(el, nullptr) << Id;
    return el;
  }
  // The document box of El's first render item.
  [[nodiscard]] static TTesseloPosition Box(const TTesseloElement* El) {
    TTesseloPosition box = El->GetRenderItem()->Pos;
    for (const TTesseloRenderItem* r = El->GetRenderItem()->GetParentItem(); r; r = r->GetParentItem()) {
      box.X += r->Pos.X;
      box.Y += r->Pos.Y;
    }
    return box;
  }
  // A point inside El's box, X moved by Dx from its left edge.
  static void At(const TTesseloElement* El, float Dx, float& X, float& Y) {
    const TTesseloPosition b = Box(El);
    X = b.X + Dx;
    Y = b.Y + b.Height / 2;
  }
  bool Move(const TTesseloElement* El, float Dx = 1) {
    float x = 0, y = 0;
    At(El, Dx, x, y);
    return Doc->OnMouseOver(x, y, x, y, Redraw);
  }
  bool Down(const TTesseloElement* El, float Dx = 1) {
    float x = 0, y = 0;
    At(El, Dx, x, y);
    return Doc->OnLButtonDown(x, y, x, y, Redraw);
  }
  bool Up(const TTesseloElement* El, float Dx = 1) {
    float x = 0, y = 0;
    At(El, Dx, x, y);
    return Doc->OnLButtonUp(x, y, x, y, Redraw);
  }
  // The piece of El's text children holding Word.
  [[nodiscard]] TTesseloElement* Piece(const std::string& Word) const {
    for (const auto& el : Doc->Registry())
      if (el->IsText() && el->GetDisplayText() == Word && el->GetRenderItem()) return el.get();
    ADD_FAILURE() << "no piece " << Word;
    return nullptr;
  }
  // Drags from byte From of piece A to byte To of piece B (8 px per code point).
  void Drag(const std::string& A, int From, const std::string& B, int To) {
    float x = 0, y = 0;
    At(Piece(A), float(From) * TRecordingContainer::kCharWidth + 1, x, y);
    Doc->SelectionStart(x, y, x, y);
    At(Piece(B), float(To) * TRecordingContainer::kCharWidth + 1, x, y);
    Doc->SelectionMove(x, y, x, y);
    Doc->SelectionEnd();
  }
  std::vector<std::string> TakeLog(const std::string& Prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : Container->Log)
      if (line.compare(0, Prefix.size(), Prefix) == 0) lines.push_back(line);
    Container->Log.clear();
    return lines;
  }
};

bool Has(const TTesseloElement* El, int32_t Cls) {
  const auto& p = static_cast<const TTesseloHtmlTag*>(El)->PseudoClasses;
  return std::find(p.begin(), p.end(), Cls) != p.end();
}

using TLog = std::vector<std::string>;

// ---- hover and active

TEST(DocumentInteractionTest, HoverFollowsThePointerAlongTheAncestorChainAndRestylesWhatChanged) {
  TPage page(R"(<style>#a:hover{color:rgb(255,0,0)} #p:hover{color:rgb(0,0,255)}</style>
<div id=d><a id=a href="#x" style="display:inline-block;padding:20px"><span id=s>link</span></a></div>
<p id=p>para</p>)");
  TTesseloElement* d = page.Id("d");
  TTesseloElement* a = page.Id("a");
  TTesseloElement* s = page.Id("s");
  TTesseloElement* p = page.Id("p");
  const TTesseloWebColor plain = a->Css().Color;

  EXPECT_TRUE(page.Move(a, -10));  // in the link's padding
  EXPECT_TRUE(Has(a, tsid_hover) && Has(d, tsid_hover) && Has(page.Doc->Root, tsid_hover));
  EXPECT_FALSE(Has(s, tsid_hover));
  EXPECT_EQ(a->Css().Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_FALSE(page.Move(a, -12)) << "the same element again changes nothing";
  page.TakeLog("");

  // Onto the link's own child: the link keeps hover, the container hears one leave and one hover.
  EXPECT_TRUE(page.Move(s));
  EXPECT_TRUE(Has(s, tsid_hover) && Has(a, tsid_hover));
  EXPECT_EQ(page.TakeLog(""), (TLog{"leave a", "hover s", "SetCursor pointer"}));
  EXPECT_EQ(a->Css().Color, TTesseloWebColor::Create(255, 0, 0, 255));

  // Onto an unrelated paragraph: the chain below body is cleared, body and html keep hover.
  EXPECT_TRUE(page.Move(p));
  EXPECT_FALSE(Has(s, tsid_hover) || Has(a, tsid_hover) || Has(d, tsid_hover));
  EXPECT_TRUE(Has(p, tsid_hover) && Has(p->Parent(), tsid_hover));
  EXPECT_EQ(a->Css().Color, plain);
  EXPECT_EQ(p->Css().Color, TTesseloWebColor::Create(0, 0, 255, 255));

  // Leaving the view clears hover and the press.
  EXPECT_TRUE(page.Down(p));
  EXPECT_TRUE(Has(p, tsid_active));
  EXPECT_TRUE(page.Doc->OnMouseLeave(page.Redraw));
  EXPECT_FALSE(Has(p, tsid_hover) || Has(p, tsid_active) || Has(page.Doc->Root, tsid_hover));
  EXPECT_EQ(page.Doc->Hovered, nullptr);
  EXPECT_EQ(page.Doc->Pressed, nullptr);
}

TEST(DocumentInteractionTest, AHoverRestyleCascadesAsTheBuildDid) {
  // Presentational attributes come after the master sheet, whose td rule inherits
  // vertical-align and whose th rule centres: restyled on hover, the cells keep what their
  // attributes say, and after the pointer leaves they are as they were built.
  TPage page(R"(<style>td:hover,th:hover{color:rgb(255,0,0)}</style><table cellpadding=0>
<tr><td id=tall style="height:100px">a</td><td id=c valign=top>b</td><th id=h align=left style="width:200px">h</th>
</tr></table>)");
  TTesseloElement* c = page.Id("c");
  TTesseloElement* h = page.Id("h");
  const TTesseloPosition text = TPage::Box(page.Piece("b"));
  const TTesseloPosition head = TPage::Box(page.Piece("h"));
  const uint8_t valign = c->Css().VerticalAlign;
  const uint8_t align = h->Css().TextAlign;
  for (TTesseloElement* cell : {c, h, page.Id("tall")}) {
    SCOPED_TRACE(cell->GetAttr("id", ""));
    EXPECT_TRUE(page.Move(cell));
    page.Doc->Render(800);
    EXPECT_TRUE(Has(cell, tsid_hover));
    EXPECT_EQ(cell->Css().Color, TTesseloWebColor::Create(255, 0, 0, 255));
    EXPECT_EQ(c->Css().VerticalAlign, valign);
    EXPECT_EQ(h->Css().TextAlign, align);
    EXPECT_EQ(TPage::Box(page.Piece("b")).Y, text.Y);
    EXPECT_EQ(TPage::Box(page.Piece("h")).X, head.X);
  }
  EXPECT_TRUE(page.Doc->OnMouseLeave(page.Redraw));
  page.Doc->Render(800);
  EXPECT_EQ(TPage::Box(page.Piece("b")).Y, text.Y);
  EXPECT_EQ(TPage::Box(page.Piece("h")).X, head.X);
}

// ---- clicks

TEST(DocumentInteractionTest, ClicksBubbleFromTheReleasedElementUpToButNotIntoTheRoot) {
  const std::string html = R"(<div id=d><a id=a href="#x" style="display:inline-block;padding:20px"><span id=s>link</span></a></div>
<div id=q><span id=t>plain</span></div><p id=p>para</p>)";
  struct TCase {
    const char* Name;
    const char* Press;
    float PressDx;
    const char* Release;
    float ReleaseDx;
    TLog Clicks;  // hook and anchor reports, in order
  };
  const TCase cases[] = {
      {"on the text of a link", "s", 1, "s", 2, {"click s", "OnAnchorClick #x"}},
      {"pressed on the link, released on its text", "a", -10, "s", 2, {"click s", "OnAnchorClick #x"}},
      {"pressed on the text, released on the link", "s", 1, "a", -10, {"OnAnchorClick #x"}},
      {"released on an unrelated element", "s", 1, "p", 2, {}},
      {"plain elements bubble to body, never html", "t", 1, "t", 2, {"click t", "click q", "click body"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPage page(html);
    TTesseloElement* pressed = page.Id(c.Press);
    page.Down(pressed, c.PressDx);
    EXPECT_TRUE(Has(pressed, tsid_active) && Has(page.Doc->Root, tsid_active));
    page.TakeLog("");
    page.Up(page.Id(c.Release), c.ReleaseDx);
    TLog clicks;
    for (const std::string& line : page.Container->Log)
      if (line.rfind("click", 0) == 0 || line.rfind("OnAnchorClick", 0) == 0) clicks.push_back(line);
    EXPECT_EQ(clicks, c.Clicks);
    EXPECT_FALSE(Has(pressed, tsid_active) || Has(page.Doc->Root, tsid_active));
    EXPECT_EQ(page.Doc->Pressed, nullptr);
  }
}

TEST(DocumentInteractionTest, AHookAnsweringTrueEndsTheChain) {
  TPage page("<div id=q><span id=t>plain</span></div>");
  page.Container->ClickHandler = [](TTesseloElement*) { return true; };
  page.Down(page.Id("t"));
  page.TakeLog("");
  page.Up(page.Id("t"));
  EXPECT_EQ(page.TakeLog("click"), (TLog{"click t"}));
}

TEST(DocumentInteractionTest, AHandlerMayRemoveTheClickedElementAndTheChainStopsThere) {
  // Each way a handler takes the clicked element (or the card around it) out of the page,
  // answering false or true; the chain must not go on into freed elements.
  for (const bool answer : {false, true})
    for (const char* victim : {"inner", "card"}) {
      SCOPED_TRACE(std::string(victim) + (answer ? " / true" : " / false"));
      TPage page(R"(<div id=list><div id=card><span id=inner>remove me</span></div><p id=p>stays</p></div>)");
      TTesseloDocument* doc = page.Doc.get();
      page.Container->ClickHandler = [&](TTesseloElement* El) {
        if (El->GetAttr("id", "") == "inner") doc->RemoveElement(doc->GetElementById(victim));
        return answer;
      };
      page.Down(page.Id("inner"));
      page.TakeLog("");
      page.Up(page.Id("inner"));
      EXPECT_EQ(page.TakeLog("click"), (TLog{"click inner"}));
      EXPECT_EQ(doc->GetElementById(victim), nullptr);
      EXPECT_NE(doc->GetElementById("p"), nullptr);
      // The page still works after the removal.
      page.Container->ClickHandler = nullptr;
      doc->Render(800);
      page.Down(page.Id("p"));
      page.Up(page.Id("p"));
      EXPECT_EQ(page.TakeLog("click"), (TLog{"click p", "click list", "click body"}));
    }
}

// ---- focus

TEST(DocumentInteractionTest, FocusMovesInDocumentOrderAndWraps) {
  TPage page(R"(<x-f id=f1>a</x-f><p>text</p><x-f id=f2>b</x-f><div><x-f id=f3>c</x-f></div>)");
  TTesseloDocument& doc = *page.Doc;
  // Created last but placed first: focus order is the page's order, not creation order.
  TTesseloElement* f0 = doc.CreateElement("x-f", nullptr);
  f0->SetAttr("id", "f0");
  page.Id("f1")->Parent()->InsertBefore(f0, page.Id("f1"));
  doc.Changed();
  doc.Render(800);

  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(doc.FocusNext());
    order.push_back(doc.FocusedElement()->GetAttr("id", ""));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"f0", "f1", "f2", "f3", "f0"}));
  EXPECT_TRUE(Has(doc.Focused, tsid_focus));
  order.clear();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(doc.FocusPrev());
    order.push_back(doc.FocusedElement()->GetAttr("id", ""));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"f3", "f2", "f1"}));
  EXPECT_FALSE(Has(page.Id("f0"), tsid_focus));

  // Pressing on an element that takes no focus takes it away.
  page.Down(page.Piece("text")->Parent());
  EXPECT_EQ(doc.FocusedElement(), nullptr);
  EXPECT_FALSE(Has(page.Id("f1"), tsid_focus));
}

TEST(DocumentInteractionTest, FocusWithOneOrNoFocusableElement) {
  TPage one("<p>x</p><x-f id=f>a</x-f><p>y</p>");
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(one.Doc->FocusNext());
    EXPECT_EQ(one.Doc->FocusedElement(), one.Id("f"));
    EXPECT_TRUE(one.Doc->FocusPrev());
    EXPECT_EQ(one.Doc->FocusedElement(), one.Id("f"));
  }
  TPage none("<p>x</p>");
  EXPECT_FALSE(none.Doc->FocusNext());
  EXPECT_FALSE(none.Doc->FocusPrev());
  EXPECT_FALSE(none.Doc->DispatchKeyDown(37, 0));
  EXPECT_FALSE(none.Doc->DispatchUTF8KeyPress("a"));
}

// ---- selection

const char* const kSelectionPage = R"(<html><head><style>td{padding:0}</style></head><body>
<p>alpha beta</p><p>gamma</p><table><tr><td>cell1</td><td>cell2</td></tr></table><p>omega</p></body></html>)";

TEST(DocumentInteractionTest, DragSelectionAcrossBlocksAndTableCells) {
  struct TCase {
    const char* A;
    int From;
    const char* B;
    int To;
    const char* Text;
  };
  // The expected texts are the page's own words; pieces of one block join without a
  // separator, different blocks (a table is one) with one line feed.
  const TCase cases[] = {
      {"alpha", 1, "beta", 2, "lpha be"},
      {"beta", 2, "alpha", 1, "lpha be"},  // dragged backwards
      {"beta", 0, "gamma", 3, "beta\ngam"},
      {"gamma", 3, "beta", 0, "beta\ngam"},
      {"alpha", 0, "cell2", 5, "alpha beta\ngamma\ncell1cell2"},
      {"cell1", 2, "omega", 2, "ll1cell2\nom"},
      {"gamma", 1, "gamma", 4, "amm"},
      {"gamma", 4, "gamma", 1, "amm"},
      {"gamma", 2, "gamma", 2, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " -> " + c.B);
    TPage page(kSelectionPage);
    page.Drag(c.A, c.From, c.B, c.To);
    EXPECT_EQ(page.Doc->GetSelectedText(), c.Text);
    EXPECT_FALSE(page.Doc->Selecting);
  }
}

TEST(DocumentInteractionTest, SelectionHighlightRangesFollowDocumentOrder) {
  TPage page(kSelectionPage);
  page.Drag("gamma", 3, "alpha", 1);
  struct TRange {
    const char* Piece;
    bool Selected;
    int32_t Start, End;
  };
  const TRange ranges[] = {{"alpha", true, 1, 5}, {"beta", true, 0, 4}, {"gamma", true, 0, 3}, {"omega", false, 0, 0}};
  for (const TRange& r : ranges) {
    SCOPED_TRACE(r.Piece);
    int32_t start = -1, end = -1;
    EXPECT_EQ(page.Doc->IsSelectedPartial(page.Piece(r.Piece), start, end), r.Selected);
    EXPECT_EQ(start, r.Start);
    EXPECT_EQ(end, r.End);
  }
}

TEST(DocumentInteractionTest, WordSelectionAndWordWiseDrag) {
  TPage page(kSelectionPage);
  TTesseloDocument& doc = *page.Doc;
  float x = 0, y = 0;
  // A double click on a space selects nothing.
  const TTesseloElement* space = page.Piece("beta")->Parent()->Children()[1];
  ASSERT_TRUE(space->IsSpace());
  page.At(space, 2, x, y);
  EXPECT_FALSE(doc.SelectWord(x, y));
  EXPECT_FALSE(doc.HasSelection());

  page.At(page.Piece("beta"), 10, x, y);
  ASSERT_TRUE(doc.SelectWord(x, y));
  EXPECT_EQ(doc.GetSelectedText(), "beta");
  struct TCase {
    const char* Over;
    const char* Text;
  };
  const TCase drags[] = {
      {"gamma", "beta\ngamma"}, {"alpha", "alpha beta"}, {"cell2", "beta\ngamma\ncell1cell2"}, {"beta", "beta"}};
  for (const TCase& c : drags) {
    SCOPED_TRACE(c.Over);
    page.At(page.Piece(c.Over), 1, x, y);
    EXPECT_TRUE(doc.SelectionMoveWord(x, y, x, y));
    EXPECT_EQ(doc.GetSelectedText(), c.Text);
  }
  doc.SelectionEnd();
  EXPECT_FALSE(doc.SelectionMoveWord(x, y, x, y));
  doc.ClearSelection();
  EXPECT_FALSE(doc.HasSelection());
  EXPECT_EQ(doc.GetSelectedText(), "");
}

TEST(DocumentInteractionTest, SelectAllTakesTheTextOfTheTreeOnly) {
  struct TCase {
    const char* Html;
    const char* Text;
  };
  // The style and script texts are registered but are no part of the page's tree.
  const TCase cases[] = {
      {"<style>p{color:red}</style><p>one two</p><p>three</p><script>var x;</script>", "one two\nthree"},
      {"<p>word</p>", "word"},
      {"<p></p>", ""},
      {"<style>p{}</style><p style='display:none'>hidden</p><p>shown</p>", "shown"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    TPage page(c.Html);
    page.Doc->SelectAll();
    EXPECT_EQ(page.Doc->GetSelectedText(), c.Text);
    EXPECT_EQ(page.Doc->HasSelection(), *c.Text != 0);
  }
}

TEST(DocumentInteractionTest, SelectionAfterContentInsertedInTheMiddle) {
  TPage page("<p>first</p><div id=slot></div><p>last</p>");
  page.Doc->SetInnerHtml(page.Id("slot"), "<p>inserted text</p>");
  page.Doc->Render(800);
  page.Drag("first", 0, "last", 4);
  EXPECT_EQ(page.Doc->GetSelectedText(), "first\ninserted text\nlast");
  page.Doc->SelectAll();
  EXPECT_EQ(page.Doc->GetSelectedText(), "first\ninserted text\nlast");
  // A rebuild ends the selection.
  page.Doc->Changed();
  EXPECT_FALSE(page.Doc->HasSelection());
}

TEST(DocumentInteractionTest, RemovingSelectedPiecesLeavesNoStaleSelection) {
  TPage page("<p>first</p><div id=slot><p>middle words</p></div><p>last</p>");
  page.Drag("first", 0, "last", 4);
  ASSERT_TRUE(page.Doc->HasSelection());
  page.Doc->RemoveElement(page.Id("slot"));
  EXPECT_FALSE(page.Doc->HasSelection());
  EXPECT_EQ(page.Doc->SelStart, nullptr);
  EXPECT_EQ(page.Doc->GetSelectedText(), "");
}

}  // namespace
}  // namespace orv::tesselo
