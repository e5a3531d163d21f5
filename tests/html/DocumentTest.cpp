// Document construction: the element builder, element classes, text splitting, the font
// cache and length conversion.
#include "html/dom/Tesselo.Document.h"

#include <gtest/gtest.h>

#include "html/dom/Tesselo.ElMisc.h"
#include "html/dom/Tesselo.ElTable.h"
#include "html/dom/Tesselo.ElText.h"
#include "html/dom/Tesselo.HtmlParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/BoxFontContainer.h"
#include "tests/html/DocumentSupport.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo::test {
namespace {

// Turns the callbacks of SplitText into one string, so a single comparison checks the order, the
// kind and the exact bytes of the pieces. "ab c" becomes "[w:ab][s: ][w:c]".
std::string Pieces(TTesseloContainer& C, const std::string& Text) {
  std::string out;
  C.SplitText(Text, [&](const std::string& Piece, bool IsSpace) { out += (IsSpace ? "[s:" : "[w:") + Piece + "]"; });
  return out;
}

// Letters run together into one word, but each whitespace character and each ideograph is a piece
// of its own: two spaces give two space pieces, and a tab or newline keeps its own character. The
// ideographs are three bytes each, so a cut has to fall between code points, not bytes. Empty text
// makes no callback at all.
TEST(DocumentTest, SplitTextCutsWordsSpacesAndIdeographs) {
  TRecordingContainer c;
  const struct {
    std::string In, Out;
  } cases[] = {
      {"ab  c", "[w:ab][s: ][s: ][w:c]"},
      {"\xE4\xB8\x80\xE4\xBA\x8Cx", "[w:\xE4\xB8\x80][w:\xE4\xBA\x8C][w:x]"},
      {"\ta\n", "[s:\t][w:a][s:\n]"},
      {"", ""},
      // The last ideograph of the block that is cut (U+9FCC) and the first one after it.
      {"a\xE9\xBF\x8C\xE9\xBF\x8D", "[w:a][w:\xE9\xBF\x8C][w:\xE9\xBF\x8D]"},
  };
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.In);
    EXPECT_EQ(Pieces(c, c2.In), c2.Out);
  }
}

// The boundaries of "abc" lie at 0, 8, 16 and 24 px, and the result is the nearest one as an
// offset into the string. 13 is 5 away from 8 but 3 from 16, so it gives 2; an x left of the text
// gives 0.
TEST(DocumentTest, TextOffsetAtXKeepsTheEarlierBoundaryOnATie) {
  TRecordingContainer c;  // 8 px per code point
  EXPECT_EQ(c.TextOffsetAtX("abc", 0, 12), 1);  // 4 from 8 and 4 from 16
  EXPECT_EQ(c.TextOffsetAtX("abc", 0, 13), 2);
  EXPECT_EQ(c.TextOffsetAtX("abc", 0, -3), 0);
  // The first character takes bytes 0 and 1 and ends at 8 px. 9 is nearest to that boundary, whose
  // offset is 2 because offsets count bytes and not characters.
  EXPECT_EQ(c.TextOffsetAtX("\xC3\xA9x", 0, 9), 2);  // a boundary after the two-byte character
  EXPECT_EQ(c.TextOffsetAtX("", 0, 50), 0);
}

// "a b" becomes three children, a word, a space and a word, while the script's text is kept whole
// in ScriptText and makes no child elements.
TEST(DocumentTest, TextIsSplitIntoWordAndSpaceElementsExceptInScripts) {
  const auto built = Build("<p id=p>a b</p><script id=s>x y</script>");
  const TTesseloElement& p = built.ById("p");
  ASSERT_EQ(p.Children().size(), 3u);
  EXPECT_NE(dynamic_cast<const TTesseloElText*>(p.Children()[0]), nullptr);
  EXPECT_TRUE(p.Children()[1]->IsSpace());
  EXPECT_EQ(ChildText(p), "a b");
  EXPECT_EQ(p.Children()[2]->GetTextContent(), "b");
  // The registry holds the elements of the whole document, so the script is found by its class
  // wherever the parser placed it. The pointer stays null if there is none, which the assertion
  // after the loop catches before it is followed.
  const TTesseloElScript* script = nullptr;
  for (const auto& el : built.Doc->Registry())
    if (auto* s = dynamic_cast<const TTesseloElScript*>(el.get())) script = s;
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->ScriptText, "x y");
  EXPECT_TRUE(script->Children().empty());
}

// The container does the splitting, through SplitText. With a null container there is nothing to
// cut the text, so the same markup that gives three children elsewhere gives one here.
TEST(DocumentTest, WithoutAContainerATextNodeStaysOneElement) {
  const auto built = Build("<p id=p>a b</p>", {}, false);
  ASSERT_EQ(built.ById("p").Children().size(), 1u);
  EXPECT_EQ(built.ById("p").Children()[0]->GetTextContent(), "a b");
}

// CreateElement compares the name as it is given, so "TABLE" becomes a plain tag while "table"
// gets the table class, and td and th share one class. The plain cases compare typeid, because a
// dynamic_cast to TTesseloHtmlTag would also accept classes derived from it.
TEST(DocumentTest, ElementsAreChosenByExactTagName) {
  TTesseloDocument doc(nullptr);
  const struct {
    const char* Tag;
    bool (*Is)(TTesseloElement*);
  } cases[] = {
      {"table", [](TTesseloElement* e) { return dynamic_cast<TTesseloElTable*>(e) != nullptr; }},
      {"td", [](TTesseloElement* e) { return dynamic_cast<TTesseloElTd*>(e) != nullptr; }},
      {"th", [](TTesseloElement* e) { return dynamic_cast<TTesseloElTd*>(e) != nullptr; }},
      {"hr", [](TTesseloElement* e) { return dynamic_cast<TTesseloElHr*>(e) != nullptr; }},
      {"style", [](TTesseloElement* e) { return dynamic_cast<TTesseloElStyle*>(e) != nullptr; }},
      {"TABLE", [](TTesseloElement* e) { return typeid(*e) == typeid(TTesseloHtmlTag); }},
      {"section", [](TTesseloElement* e) { return typeid(*e) == typeid(TTesseloHtmlTag); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tag);
    // The attribute is stored as "id" and read back as "ID", so the check below also shows that
    // GetAttr ignores the case of the name.
    TTesseloAttributes attrs{{"id", "x"}};
    TTesseloElement* el = doc.CreateElement(c.Tag, &attrs);
    EXPECT_TRUE(c.Is(el));
    // Style elements take no attributes.
    EXPECT_EQ(el->GetAttr("ID", ""), std::string(c.Tag) == "style" ? "" : "x");
  }
  // Creating an element registers it at once, even though none of these was ever put into a tree,
  // and each call adds exactly one entry.
  EXPECT_EQ(doc.Registry().size(), std::size(cases));
}

// The parser supplies the html element that the markup leaves out, so even a lone paragraph has a
// proper root. Empty text creates no root, and then there is no render tree either.
TEST(DocumentTest, RootIsTheLastTopLevelElementAndAnEmptyPageHasNone) {
  const auto built = Build("<p>x</p>");
  ASSERT_NE(built.Doc->Root, nullptr);
  EXPECT_EQ(built.Doc->Root->GetTagName(), "html");
  EXPECT_NE(built.Doc->RootRender(), nullptr);
  // The render tree already exists before this call; laying it out at 500 px is what gives the
  // root its width.
  built.Doc->Render(500);
  EXPECT_EQ(built.Doc->RootRender()->Pos.Width, 500);  // the root block fills the layout width
  const auto empty = Build("");
  EXPECT_EQ(empty.Doc->Root, nullptr);
  EXPECT_EQ(empty.Doc->RootRender(), nullptr);
  // This document was never given any HTML. Render has to return 0 here and not follow the null
  // root.
  TTesseloDocument none(nullptr);
  EXPECT_EQ(none.Render(100), 0);
}

// Absolute units count 96 px to the inch: 2in is 192, 12pt is 16 and 1pc is 16. The last argument
// of ToPixels is the base for percentages, so 50% of 200 is 100.
TEST(DocumentTest, ToPixelsConvertsAbsoluteFontAndViewportUnits) {
  TTesseloDocument bare(nullptr);
  TRecordingContainer container;
  TTesseloDocument withContainer(&container);
  // Viewport units read the document's Media: 10vmin is a tenth of 600 and 10vmax a tenth of 800.
  // The bare document keeps its default Media and gets 0 for both.
  withContainer.Media = container.Media;  // 800 x 600
  // The three sizes differ so that a mix-up of units shows: 2em is 40, 2ex is 18 and 2ch is 14.
  // 2rem does not use them and is 32 in both documents.
  TTesseloFontMetrics metrics;
  metrics.FontSize = 20;
  metrics.XHeight = 9;
  metrics.ChWidth = 7;
  using U = TTesseloCssUnits;
  const struct {
    float V;
    U Units;
    float Bare, Container;
  } cases[] = {
      {2, U::cssUnitsIn, 192, 192}, {12, U::cssUnitsPt, 16, 16},   {1, U::cssUnitsPc, 16, 16},
      {2, U::cssUnitsEm, 40, 40},   {2, U::cssUnitsEx, 18, 18},   {2, U::cssUnitsCh, 14, 14},
      {2, U::cssUnitsRem, 32, 32},  {10, U::cssUnitsVmin, 0, 60}, {10, U::cssUnitsVmax, 0, 80},
      {50, U::cssUnitsPercentage, 100, 100}, {7, U::cssUnitsPx, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Units));
    const TTesseloCssLength l = TTesseloCssLength::Create(c.V, c.Units);
    EXPECT_FLOAT_EQ(bare.ToPixels(l, metrics, 200), c.Bare);
    EXPECT_FLOAT_EQ(withContainer.ToPixels(l, metrics, 200), c.Container);
  }
  // A predefined value stands for a keyword and has no length, so the result is 0 and not the
  // keyword's number.
  EXPECT_EQ(bare.ToPixels(TTesseloCssLength::PredefValue(1), metrics, 200), 0);
  // A calc() length keeps its percentage part: 10px + 50% of 200.
  const TTesseloCssLength calc = TTesseloCssLength::CreateCalc(10, 50);
  EXPECT_FLOAT_EQ(bare.ToPixels(calc, metrics, 200), 110);
  EXPECT_FLOAT_EQ(withContainer.ToPixels(calc, metrics, 200), 110);
}

TEST(DocumentTest, TheFontCacheCreatesOneFontPerDescriptionAndDeletesEachOnce) {
  TRecordingContainer container;
  {
    // The inner block ends the document's life before the counts are read, since its fonts are
    // given back when it goes. The container is declared outside because the document calls it
    // until then.
    TTesseloDocument doc(&container);
    TTesseloFontDescription d;
    d.Init();
    d.Family = "serif";
    d.Size = 12;
    TTesseloFontMetrics m1, m2;
    const uint64_t first = doc.GetFont(d, m1);
    // The second look-up returns the handle already made, but it still has to fill the metrics it
    // was passed; m2 is fresh, so its size of 12 can only come from this call.
    EXPECT_EQ(doc.GetFont(d, m2), first);
    EXPECT_EQ(m2.FontSize, 12);
    // Adding a description that the cache already holds gives 0 and makes no second font, as the
    // count of CreateFont calls at the end confirms.
    EXPECT_EQ(doc.AddFont(d, m2), 0u);
    // A font of size 0 gets handle 0 and metrics of size 0 without the container being asked, so
    // the count of created fonts stays at one.
    d.Size = 0;
    EXPECT_EQ(doc.GetFont(d, m1), 0u);
    EXPECT_EQ(m1.FontSize, 0);
  }
  EXPECT_EQ(container.Count("CreateFont"), 1);
  EXPECT_EQ(container.Count("DeleteFont"), 1);
}

TEST(DocumentTest, EachFieldOfTheFontKeyGetsItsOwnFontWhileDecorationsShareOne) {
  // Lookups that alternate between more descriptions than the document remembers as its
  // latest ones: each must still get the font of its own description.
  TRecordingContainer container;
  TTesseloDocument doc(&container);
  TTesseloFontDescription base;
  base.Init();
  base.Family = "serif";
  base.Size = 12;
  using TChange = void (*)(TTesseloFontDescription&);
  // Each case changes one field of the base description. SameFont tells whether the changed
  // description must still map to the base font, which holds when the field is not part of the key
  // or when its new value writes the same key.
  const struct {
    const char* Name;
    TChange Change;
    bool SameFont;
  } cases[] = {
      {"family", [](TTesseloFontDescription& d) { d.Family = "monospace"; }, false},
      {"size", [](TTesseloFontDescription& d) { d.Size = 12.5f; }, false},
      {"style", [](TTesseloFontDescription& d) { d.Style = 1; }, false},
      {"variant", [](TTesseloFontDescription& d) { d.Variant = 1; }, false},
      {"weight", [](TTesseloFontDescription& d) { d.Weight = 700; }, false},
      {"emphasis style", [](TTesseloFontDescription& d) { d.EmphasisStyle = "dot"; }, false},
      {"emphasis colour", [](TTesseloFontDescription& d) { d.EmphasisColor = TTesseloWebColor::Create(1, 0, 0, 255); },
       false},
      {"emphasis colour alpha", [](TTesseloFontDescription& d) { d.EmphasisColor.A = 7; }, false},
      {"emphasis position", [](TTesseloFontDescription& d) { d.EmphasisPosition = 2; }, false},
      {"decoration line", [](TTesseloFontDescription& d) { d.DecorationLine = 1; }, true},
      {"decoration colour", [](TTesseloFontDescription& d) { d.DecorationColor = TTesseloWebColor::Black(); }, true},
      // The key writes currentColor as the opaque black it holds.
      {"emphasis colour black", [](TTesseloFontDescription& d) { d.EmphasisColor = TTesseloWebColor::Black(); }, true},
  };
  TTesseloFontMetrics metrics;
  const uint64_t baseFont = doc.GetFont(base, metrics);
  std::vector<uint64_t> fonts;
  // The first round records the handle of each case and the second asks for them all again. A
  // look-up that answered from a wrong remembered entry would give a different handle in the
  // second round.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].Name);
      TTesseloFontDescription d = base;
      cases[i].Change(d);
      const uint64_t font = doc.GetFont(d, metrics);
      EXPECT_EQ(font == baseFont, cases[i].SameFont);
      // The metrics must belong to the description just asked for, also when its font came from
      // the cache: 12.5 in the size case and 12 in the others.
      EXPECT_EQ(metrics.FontSize, d.Size);
      if (round == 0)
        fonts.push_back(font);
      else
        EXPECT_EQ(font, fonts[i]);
      // Going back to the base after each case makes the look-ups alternate, and shows that the
      // changed description did not take over the base's entry.
      EXPECT_EQ(doc.GetFont(base, metrics), baseFont);
    }
}

// The doctype decides the mode: the two pages that have one use the same master sheet object, and
// the page without one is in quirks mode and uses another.
TEST(DocumentTest, PagesOfOneModeShareTheParsedMasterSheetAndOutliveEachOther) {
  // Held by pointer so that this page can be destroyed in the middle of the test while the second
  // one lives on.
  auto first = std::make_unique<TBuiltDocument>(Build("<!DOCTYPE html><p id=p>a</p>"));
  const TBuiltDocument second = Build("<!DOCTYPE html><p id=p>b</p>");
  const TBuiltDocument quirks = Build("<p id=p>c</p>");
  EXPECT_EQ(first->Doc->MasterSheet, second.Doc->MasterSheet);
  EXPECT_NE(first->Doc->MasterSheet, quirks.Doc->MasterSheet);
  // Another master text is parsed for itself; one with media-guarded rules is never shared,
  // as their flags follow each document's media.
  TRecordingContainer container;
  // Build leaves the master text empty, so this helper calls CreateFromString itself to pass its
  // own. The container is declared first and thereby outlives the documents made here.
  const auto make = [&](std::string_view master) {
    return TTesseloDocument::CreateFromString("<!DOCTYPE html><p>d</p>", &container, master, {});
  };
  const auto plain1 = make("p { margin: 1px }"), plain2 = make("p { margin: 1px }");
  EXPECT_EQ(plain1->MasterSheet, plain2->MasterSheet);
  EXPECT_NE(plain1->MasterSheet, second.Doc->MasterSheet);
  const auto media1 = make("@media screen { p { margin: 1px } }"), media2 = make("@media screen { p { margin: 1px } }");
  EXPECT_NE(media1->MasterSheet, media2->MasterSheet);
  // The page made first goes; the second one's cascade still reads the shared sheet.
  first.reset();
  EXPECT_EQ(second.ById("p").GetDisplay(), kDisplayBlock);
  // The rebuild runs the cascade again after the first page is gone, so the second page must
  // itself keep the shared sheet alive.
  second.Doc->Rebuild();
  EXPECT_EQ(second.ById("p").GetDisplay(), kDisplayBlock);
}

// The sheet is shared only when the style texts, their order, their media attributes and the
// page's mode all agree. The text in the body does not matter: the first two pages differ in
// nothing else.
TEST(DocumentTest, PagesWithTheSameStyleSheetsShareTheirParsedAuthorSheet) {
  const std::string style = "<style>p { display: inline-block }</style>";
  const auto page = [](const std::string& head, const std::string& text) {
    return "<!DOCTYPE html><html><head>" + head + "</head><body><p id=p>" + text + "</p></body></html>";
  };
  auto first = std::make_unique<TBuiltDocument>(Build(page(style, "a")));
  const TBuiltDocument same = Build(page(style, "b"));
  EXPECT_EQ(first->Doc->AuthorSheet, same.Doc->AuthorSheet);
  const struct {
    const char* Name;
    std::string Html;
  } others[] = {
      {"another text", page("<style>p { display: inline }</style>", "c")},
      {"one more sheet", page(style + "<style>p { color: red }</style>", "c")},
      {"the sheets the other way round", page("<style>p { color: red }</style>" + style, "c")},
      {"quirks mode", "<html><head>" + style + "</head><body><p id=p>c</p></body></html>"},
      {"a media attribute", page("<style media=screen>p { display: inline-block }</style>", "c")},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.Name);
    const TBuiltDocument built = Build(other.Html);
    // The page compared with lives through the whole loop, so a new sheet cannot end up at the
    // address of a freed one and look shared.
    EXPECT_NE(built.Doc->AuthorSheet, same.Doc->AuthorSheet);
    EXPECT_NE(built.Doc->AuthorSheet, built.Doc->MasterSheet);
  }
  // A sheet guarded by media is each page's own.
  const std::string guarded = page("<style>@media screen { p { display: inline-block } }</style>", "d");
  // Both temporary pages live until the end of this statement, so the two sheets exist side by
  // side when they are compared.
  EXPECT_NE(Build(guarded).Doc->AuthorSheet, Build(guarded).Doc->AuthorSheet);
  // The page made first goes; the second one's cascade still reads the shared sheet, and a
  // rebuild parses a sheet of the page's own with the same rules.
  first.reset();
  // Inline-block is not the usual display of a paragraph, so this value shows that the author rule
  // was applied and not just the master sheet.
  EXPECT_EQ(same.ById("p").GetDisplay(), kDisplayInlineBlock);
  same.Doc->Rebuild();
  EXPECT_EQ(same.ById("p").GetDisplay(), kDisplayInlineBlock);
}

TEST(DocumentTest, AFontThatCannotBeMadeGetsTheFallbackMetrics) {
  // The host makes no font: its metrics are the fallback ones (a line 1.2 em high, an ex of
  // half an em), not nothing.
  struct TNoFontContainer : TBoxFontContainer {
    // A handle of 0 means that no font was made. The metrics argument is left untouched, so the
    // values checked below are filled in by the document.
    uint64_t CreateFont(const TTesseloFontDescription&, TTesseloDocument*, TTesseloFontMetrics&) override { return 0; }
  };
  TBuiltDocument built = Build(
      "<body style='margin:0'><p id=p style='margin:0;font:20px serif;width:4ex;height:3ex'></p>",
      {}, true, std::make_unique<TNoFontContainer>());
  built.Doc->Render(400);
  const auto boxes = TessElementBoxes(*built.Doc);
  // Half of the 20 px em makes an ex of 10 px, so 4ex is 40 wide and 3ex is 30 high.
  EXPECT_EQ(boxes.at("p").Width, 40);
  EXPECT_EQ(boxes.at("p").Height, 30);
  const TTesseloFontMetrics& m = built.Css("p").FontMetrics;
  // 1.2 times 20 is 24, divided into 16 above the baseline and 8 below it.
  EXPECT_EQ(m.Height, 24);
  EXPECT_EQ(m.Ascent, 16);
  EXPECT_EQ(m.Descent, 8);
  EXPECT_EQ(m.XHeight, 10);
}

// Hovered points to the removed element itself and Focused to the text inside it, so the pointers
// have to be cleared for the whole subtree and not only for its top.
TEST(DocumentTest, UnregisteringAnElementFreesItsSubtreeAndClearsPointers) {
  auto built = Build("<div id=d><p id=p>x</p></div>");
  TTesseloDocument& doc = *built.Doc;
  TTesseloHtmlTag& p = built.ById("p");
  doc.Hovered = &p;
  doc.Focused = p.Children()[0];
  const size_t before = doc.Registry().size();
  TTesseloHtmlTag& div = built.ById("d");
  // This only detaches the element. The registry still owns it, which keeps the reference p valid
  // for the next call.
  ASSERT_TRUE(div.RemoveChild(&p));
  EXPECT_EQ(doc.Registry().size(), before);  // removing from the tree frees nothing
  doc.UnregisterElement(&p);
  // Two entries go, the paragraph and its single word "x". From here on p refers to a freed
  // element and must not be used.
  EXPECT_EQ(doc.Registry().size(), before - 2);
  EXPECT_EQ(doc.Hovered, nullptr);
  EXPECT_EQ(doc.Focused, nullptr);
}

// An element with display none gets no render item, so GetRenderItem may return null and callers
// have to allow for it.
TEST(DocumentTest, RenderItemsFollowTheComputedDisplay) {
  const auto built = Build("<div id=d style='display:none'><p>x</p></div><p id=p>y</p>");
  EXPECT_EQ(built.ById("d").GetRenderItem(), nullptr);
  TTesseloRenderItem* root = built.Doc->RootRender();
  ASSERT_NE(root, nullptr);
  // html -> head (display none, no box) and body.
  ASSERT_EQ(root->GetChildren().size(), 1u);
  const TTesseloRenderItem* body = root->GetChildren()[0];
  EXPECT_EQ(body->GetParentItem(), root);
  EXPECT_EQ(body->GetElement()->GetTagName(), "body");
}

TEST(DocumentTest, APageNestedToTheParserDepthCapBuildsAndRestyles) {
  // The rules combine hover, generated content, counters and long combinator chains, so that
  // restyling has to deal with the whole depth of ancestors.
  std::string html = "<style>div:hover { color: red } div::before { content: counter(x) } div { counter-increment: x }"
                     " div div div > div + div ~ span { width: 1px }</style>";
  for (size_t i = 0; i < kMaxOpenElements + 50; ++i) html += "<div class=d id=x" + std::to_string(i) + ">";
  html += "deep";
  auto built = Build(html);
  ASSERT_NE(built.Doc->Root, nullptr);
  // This element was opened 50 past the cap. It must still exist with its id, though the cap may
  // keep it from nesting any deeper, so the depth below is only bounded from beneath.
  TTesseloHtmlTag& deepest = built.ById("x" + std::to_string(kMaxOpenElements + 49));
  int depth = 0;
  for (TTesseloElement* e = &deepest; e; e = e->Parent()) ++depth;
  EXPECT_GE(depth, int(kMaxOpenElements) - 2);
  // Setting the pseudo-class only marks the element; FindStylesChanges then recomputes the styles
  // and reports whether any changed, after which the hover rule's red shows.
  deepest.SetPseudoClass(tsid_hover, true);
  std::vector<TTesseloPosition> boxes;
  EXPECT_TRUE(built.Doc->Root->FindStylesChanges(boxes));
  EXPECT_EQ(deepest.Css().Color, TTesseloWebColor::Create(255, 0, 0, 255));
}

TEST(DocumentTest, APageNestedToTheParserDepthCapLaysOut) {
  std::string html = "<style>div { padding-left: 1px; margin-top: 1px }</style>";
  for (size_t i = 0; i < kMaxOpenElements + 50; ++i) html += "<div id=x" + std::to_string(i) + ">";
  html += "deep";
  auto built = Build(html);
  built.Doc->Render(5000);
  // Every box the parser kept sits one pixel further right than its parent and holds the text.
  const TTesseloRenderItem* outer = built.ById("x0").GetRenderItem();
  ASSERT_NE(outer, nullptr);
  EXPECT_GT(outer->Pos.Height, 0);
  const TTesseloRenderItem* item = outer;
  int levels = 0;
  // Follows the first child down as long as it is a div, and so stops at the innermost one, whose
  // child is the text.
  while (!item->GetChildren().empty() && item->GetChildren().front()->GetElement()->GetTagName() == "div") {
    const TTesseloRenderItem* child = item->GetChildren().front();
    // Positions are relative to the parent, so the 1 px of padding gives 1 at each level and does
    // not add up.
    EXPECT_EQ(child->Pos.X, 1);
    item = child;
    ++levels;
  }
  // The html and body elements also use up some of the parser's depth, so a few levels fewer than
  // the cap are accepted.
  EXPECT_GE(levels, int(kMaxOpenElements) - 10);
}

}  // namespace
}  // namespace orv::tesselo::test
