// Inline layout parity with Chromium: every page of oracle/inline-pages is laid out in the
// box test font (each character a square of 1 em, ascent 0.8 em, descent 0.2 em, x-height
// 0.5 em) at 800 px, and the boxes of every element with an id (one per line for an inline
// box, the border box otherwise) must lie within 1 px of the client rectangles Chromium
// reported when the golden was made (scripts/oracle/inline-layout.mjs), except where the
// engine's own rules differ (kPrescribed): there the engine's numbers are checked.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "html/dom/Tesselo.HtmlTag.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/BoxFontContainer.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/InlineLayoutSupport.h"
#include "tests/support/Golden.h"

namespace orv::tesselo::test {
namespace {

using TJson = orv::test::TJson;

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<TTesseloPosition> ClientRects(TTesseloElement& El) {
  TTesseloRenderItem* item = El.GetRenderItem();
  if (!item) return {};
  std::vector<TTesseloPosition> boxes;
  if (El.Css().Display == kDisplayInline) {
    item->GetInlineBoxes(boxes);
  } else {
    TTesseloPosition b = item->Pos;
    b.X -= item->Padding().Left + item->Borders().Left;
    b.Y -= item->Padding().Top + item->Borders().Top;
    b.Width += item->Padding().Left + item->Borders().Left + item->Padding().Right + item->Borders().Right;
    b.Height += item->Padding().Top + item->Borders().Top + item->Padding().Bottom + item->Borders().Bottom;
    boxes.push_back(b);
  }
  for (TTesseloPosition& b : boxes) b = PageBox(*item, b);
  return boxes;
}

std::string Text(const std::vector<TTesseloPosition>& Boxes) {
  std::string s;
  for (const TTesseloPosition& b : Boxes)
    s += "[" + TRecordingContainer::Num(b.X) + "," + TRecordingContainer::Num(b.Y) + " " +
         TRecordingContainer::Num(b.Width) + "x" + TRecordingContainer::Num(b.Height) + "]";
  return s;
}

// Boxes the engine's rules place elsewhere than Chromium, with the rule. The line of the
// vertical-align page has its baseline at 30 (Chromium's text top 14 + ascent 16) in a 20 px
// font: ascent 16, x-height 10.
struct TPrescribed {
  const char* Page;
  const char* Id;
  TTesseloPosition Box;
};
const TPrescribed kPrescribed[] = {
    // super raises the baseline by the parent's SuperShift, 0.35 x ascent.
    {"vertical-align.html", "sup", TTesseloPosition::Create(120, 30 - 0.35f * 16 - 16, 40, 20)},
    // middle puts an inline box's baseline half the parent's x-height above the line's; the
    // box's font (10 px) has ascent 8.
    {"vertical-align.html", "mid", TTesseloPosition::Create(260, 30 - 5 - 8, 20, 10)},
    // vertical-align takes keywords only: a length or percentage leaves the box on the baseline.
    {"vertical-align.html", "len", TTesseloPosition::Create(500, 30 - 16, 40, 20)},
    {"vertical-align.html", "pct", TTesseloPosition::Create(560, 30 - 16, 40, 20)},
    // Top-aligned items are measured as one group on a shared baseline: the 10 px span (2 below
    // its baseline) and the 60 px inline-block (ending on its baseline) make the line 62 high,
    // and the bottom-aligned span sits at its bottom.
    {"vertical-align.html", "d", TTesseloPosition::Create(0, 50, 700, 62)},
    {"vertical-align.html", "ibot", TTesseloPosition::Create(180, 50 + 62 - 10, 20, 10)},
    // An inline-table's baseline is the bottom of its border box (54 x 34 here, its line starts
    // at 124): the words sit 34 - 16 below the line's top and the line is 34 + 4 high.
    {"inline-block.html", "e", TTesseloPosition::Create(0, 124, 300, 38)},
    {"inline-block.html", "e0", TTesseloPosition::Create(0, 124 + 18, 40, 20)},
    {"inline-block.html", "e1", TTesseloPosition::Create(134, 124 + 18, 40, 20)},
    // With line-height normal, a line of atomic boxes alone is as high as the boxes: no room
    // is kept for the container font's descent below the baseline.
    {"strut.html", "f", TTesseloPosition::Create(0, 34, 300, 30)},
    // Lines break by the container's white-space: the words of a nowrap span inside a normal
    // container wrap like the container's (200 wide, "cccc ddd" fill the second line).
    {"ws-nowrap.html", "n2", TTesseloPosition::Create(0, 60, 40, 20)},
    {"ws-nowrap.html", "n3", TTesseloPosition::Create(60, 60, 20, 20)},
    {"ws-nowrap.html", "v20", TTesseloPosition::Create(100, 60, 40, 20)},
    {"ws-nowrap.html", "v21", TTesseloPosition::Create(160, 60, 40, 20)},
};

// Justification spreads the free room over every gap between items (words, spaces and the
// boundaries of inline boxes), the last line too: only the lines and heights are Chromium's.
// The engine's own numbers are checked by InlineLayoutTest.
const char* const kJustifiedPage = "justify.html";

bool Near(float A, float B) { return std::fabs(A - B) <= 1; }

TEST(InlineLayoutParityTest, PagesLayOutAsInChromium) {
  const TJson golden = orv::test::LoadGolden("tests/html/oracle/inline-layout.golden.json");
  const float width = float(golden["viewport"]["width"].Num());
  for (const TJson& page : golden["results"].Arr()) {
    const std::string name = page["page"].Str();
    SCOPED_TRACE(name);
    TBoxFontContainer container;
    const std::string html = ReadFile(orv::test::SourceDir() / "tests/html/oracle/inline-pages" / name);
    auto doc = TTesseloDocument::CreateFromString(html, &container, {}, {});
    doc->Render(width);
    for (const TJson& expected : page["elements"].Arr()) {
      const std::string id = expected["id"].Str();
      TTesseloElement* el = doc->GetElementById(id);
      ASSERT_NE(el, nullptr) << id;
      std::vector<TTesseloPosition> want;
      for (const TJson& r : expected["rects"].Arr())
        want.push_back(TTesseloPosition::Create(float(r.Arr()[0].Num()), float(r.Arr()[1].Num()),
                                                float(r.Arr()[2].Num()), float(r.Arr()[3].Num())));
      const std::vector<TTesseloPosition> got = ClientRects(*el);
      const char* source = "Chromium";
      for (const TPrescribed& p : kPrescribed)
        if (name == p.Page && id == p.Id) {
          want = {p.Box};
          source = "the engine's rule";
        }
      const bool justified = name == kJustifiedPage && el->Css().Display == kDisplayInline;
      bool same = got.size() == want.size();
      for (size_t i = 0; same && i < got.size(); ++i)
        same = Near(got[i].Y, want[i].Y) && Near(got[i].Height, want[i].Height) &&
               (justified || (Near(got[i].X, want[i].X) && Near(got[i].Width, want[i].Width)));
      EXPECT_TRUE(same) << id << ": got " << Text(got) << ", " << source << " " << Text(want);
    }
  }
}

}  // namespace
}  // namespace orv::tesselo::test
