// Word and white-space pieces: what they display and measure under each white-space rule and
// text transform, and what they paint.
#include <string>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.ElText.h"
#include "html/layout/Tesselo.RenderInline.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo::test {
namespace {

// One piece and what it must show. Space picks the class that is built, and Text is both its input
// and what GetText has to give back unchanged. A row with Break set expects neither width nor
// height.
struct TPieceCase {
  const char* Style;  // of the parent p
  bool Space;
  const char* Text;
  const char* Display;
  bool Break;
  float Width;  // the recording container measures 8 px per code point
};

// Widths follow from Display at 8 px a code point: a tab kept under pre becomes four spaces, 4 * 8
// = 32, and the last word is 8 + 4 + 3 = 15 code points, 120 px. Breaks are the exception: under
// pre-line the newline displays as a space yet measures 0. A word drops its line breaks under the
// normal rule, so the first word row has two code points, while nowrap keeps the newline as a
// third.
const TPieceCase kPieces[] = {
    {"", true, "\t", " ", false, 8},
    {"", true, "\n", " ", false, 8},
    {"", true, "  \n ", " ", false, 8},
    {"white-space:nowrap", true, "\n", " ", false, 8},
    {"white-space:pre-line", true, "\n", " ", true, 0},
    {"white-space:pre", true, "\t", "    ", false, 32},
    {"white-space:pre", true, "\n", "\n", true, 0},
    {"white-space:pre-wrap", true, "\n", "\n", true, 0},
    {"white-space:pre", true, "  ", "  ", false, 16},
    {"", false, "a\r\nb", "ab", false, 16},
    {"white-space:nowrap", false, "a\nb", "a\nb", false, 24},
    {"", false, "a\tb", "a    b", false, 48},
    {"text-transform:uppercase", false, "abc", "ABC", false, 24},
    // Words about the length a piece keeps in place (11 bytes), shown as they are or otherwise.
    {"", false, "certificate", "certificate", false, 88},
    {"", false, "certificates", "certificates", false, 96},
    {"text-transform:uppercase", false, "certificate", "CERTIFICATE", false, 88},
    {"text-transform:uppercase", false, "certificates", "CERTIFICATES", false, 96},
    {"", false, "certific\tate", "certific    ate", false, 120},
};

TEST(ElTextTest, DisplayTextBreakAndSizeFollowTheParentsWhiteSpaceAndTransform) {
  for (const TPieceCase& c : kPieces) {
    SCOPED_TRACE(std::string(c.Style) + " / " + (c.Space ? "space" : "word") + " / " + c.Text);
    TBuiltDocument built = Build(std::string("<p id=p style=\"") + c.Style + "\">x</p>");
    TTesseloHtmlTag& p = built.ById("p");
    // The arms of the conditional have different pointer types. It compiles because the space's
    // converts to the text's, so the cast is right for either. Ownership passes to
    // RegisterElement; piece only borrows.
    auto* piece = static_cast<TTesseloElText*>(built.Doc->RegisterElement(
        c.Space ? std::make_unique<TTesseloElSpace>(c.Text, built.Doc.get())
                : std::make_unique<TTesseloElText>(c.Text, built.Doc.get())));
    p.AppendChild(piece);
    // Styling has to follow AppendChild, because the display text depends on the parent's
    // white-space and text-transform.
    piece->ComputeStyles(true);
    EXPECT_EQ(piece->GetDisplayText(), c.Display);
    EXPECT_EQ(piece->IsBreak(), c.Break);
    TTesseloSize size;
    piece->GetContentSize(size, 0);
    EXPECT_FLOAT_EQ(size.Width, c.Width);
    EXPECT_FLOAT_EQ(size.Height, c.Break ? 0 : p.Css().FontMetrics.Height);
    // The source must survive the styling: "abc" under uppercase displays ABC but still yields abc
    // here.
    std::string source;
    piece->GetText(source);
    EXPECT_EQ(source, c.Text);
  }
}

// A piece moved under a parent of another style and styled again shows what the new style
// makes of its text, whatever the old one made of it.
TEST(ElTextTest, APieceStyledAgainUnderAnotherParentShowsWhatTheNewStyleMakesOfItsText) {
  struct TCase {
    const char* From;
    const char* To;
    bool Space;
    const char* Text;
    const char* Display;  // under To
  };
  // Rows that go back to a plain style show that the display text must be made from the source
  // each time: once "a\nb" has become "ab" or "abc" has become "ABC", the old display text no
  // longer tells what was there.
  const TCase cases[] = {
      {"text-transform:uppercase", "", false, "abc", "abc"},
      {"", "text-transform:uppercase", false, "abc", "ABC"},
      {"", "white-space:nowrap", false, "a\nb", "a\nb"},
      {"white-space:nowrap", "", false, "a\nb", "ab"},
      {"white-space:pre", "", true, "\t", " "},
      {"", "white-space:pre", true, "\t", "    "},
      {"text-transform:uppercase", "white-space:pre", true, "  ", "  "},
      {"text-transform:uppercase", "", false, "certificates", "certificates"},
      {"", "text-transform:uppercase", false, "certificates", "CERTIFICATES"},
      {"text-transform:uppercase", "white-space:pre", false, "certific\tate", "certific    ate"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " -> " + c.To + " / " + c.Text);
    TBuiltDocument built =
        Build(std::string("<p id=a style=\"") + c.From + "\">x</p><p id=b style=\"" + c.To + "\">y</p>");
    auto* piece = static_cast<TTesseloElText*>(built.Doc->RegisterElement(
        c.Space ? std::make_unique<TTesseloElSpace>(c.Text, built.Doc.get())
                : std::make_unique<TTesseloElText>(c.Text, built.Doc.get())));
    built.ById("a").AppendChild(piece);
    // This first styling leaves behind the display text that the second one must replace; without
    // it the row would only test a fresh piece.
    piece->ComputeStyles(true);
    // The piece is used again after its removal, so RemoveChild must leave the element alive.
    built.ById("a").RemoveChild(piece);
    built.ById("b").AppendChild(piece);
    piece->ComputeStyles(true);
    EXPECT_EQ(piece->GetDisplayText(), c.Display);
  }
}

TEST(ElTextTest, APieceWhoseParentIsNoHtmlTagIsNeitherMeasuredNorTransformed) {
  TBuiltDocument built = Build("<p id=p style=\"text-transform:uppercase\">x</p>");
  // An element without a container.
  auto* parent = built.Doc->RegisterElement(std::make_unique<TTesseloElText>("parent", built.Doc.get()));
  // The parent gets a real font and the uppercase transform, so the untouched "abc" and the zero
  // width come from the kind of parent and not from a lack of style. Under the p itself the word
  // would be "ABC", 24 px wide.
  parent->CssW().FontHandle = built.ById("p").Css().FontHandle;
  parent->CssW().TextTransform = built.ById("p").Css().TextTransform;
  auto* word = static_cast<TTesseloElText*>(
      built.Doc->RegisterElement(std::make_unique<TTesseloElText>("abc", built.Doc.get())));
  word->SetParent(parent);
  word->ComputeStyles(true);
  EXPECT_EQ(word->GetDisplayText(), "abc");
  EXPECT_FLOAT_EQ(word->Width(), 0);
}

TEST(ElTextTest, DumpNamesEscapeLineBreaksAndTabs) {
  TBuiltDocument built = Build("<p>x</p>");
  // Neither piece has a parent or computed styles: the name is built from the constructor's text
  // alone.
  const TTesseloElSpace space("\n", built.Doc.get());
  const TTesseloElText word("a\tb\r", built.Doc.get());
  EXPECT_EQ(space.DumpGetName(), "space: \"\\n\"");
  EXPECT_EQ(word.DumpGetName(), "word: \"a\\tb\\r\"");
}

TEST(ElTextTest, DrawPaintsTheDisplayTextInTheRoundedBoxInsideTheClipOnly) {
  TBuiltDocument built = Build("<p id=p style=\"color:#102030; text-transform:uppercase\">ab <b>c</b></p>");
  TTesseloHtmlTag& p = built.ById("p");
  // The markup is split into the word "ab", the space after it and the b element, so the first two
  // children are the pieces to draw.
  auto* word = dynamic_cast<TTesseloElText*>(p.Children()[0]);
  auto* space = dynamic_cast<TTesseloElText*>(p.Children()[1]);
  ASSERT_NE(word, nullptr);
  ASSERT_NE(space, nullptr);
  TTesseloRenderInline item(word);
  // The fractions show the rounding: with the offset of 5 passed to Draw, 10.4 and 20.6 come to
  // 15.4 and 25.6, logged as 15 and 26. The space is drawn with this same item, hence its 16x20
  // box.
  item.Pos = TTesseloPosition::Create(10.4f, 20.6f, 16, 20);
  const TTesseloPosition inside = TTesseloPosition::Create(0, 0, 100, 100);
  const TTesseloPosition outside = TTesseloPosition::Create(200, 200, 10, 10);

  struct TDrawCase {
    const char* Name;
    TTesseloElText* Piece;
    const TTesseloPosition* Clip;
    bool DrawSpaces;
    const char* Logged;  // empty: nothing painted
  };
  const TDrawCase cases[] = {
      {"word without clip", word, nullptr, true, "DrawText AB 16,32,48,255 at 15,26 16x20"},
      {"word inside the clip", word, &inside, true, "DrawText AB 16,32,48,255 at 15,26 16x20"},
      {"word outside the clip", word, &outside, true, ""},
      {"space while spaces are drawn", space, nullptr, true, "DrawText   16,32,48,255 at 15,26 16x20"},
      {"space while spaces are not drawn", space, nullptr, false, ""},
  };
  for (const TDrawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Piece->DrawSpaces = c.DrawSpaces;
    // Clearing here makes the log hold just what this Draw call paints, so the size check below
    // counts one call.
    built.Container->Log.clear();
    c.Piece->Draw(0, 5, 5, c.Clip, &item);
    if (*c.Logged) {
      ASSERT_EQ(built.Container->Log.size(), 1u);
      EXPECT_EQ(built.Container->Log[0], c.Logged);
    } else {
      EXPECT_TRUE(built.Container->Log.empty());
    }
  }
}

}  // namespace
}  // namespace orv::tesselo::test
