// Hostile and very large pages through the steps the view takes: build, lay out, hover and
// leave, lay out again and paint, here over the recording container (as the document fuzz
// target does, so the sanitizer build runs them too). Each class is scaled up to where the
// old code crashed or took seconds to minutes, and must end cleanly within ten times the CPU
// time an ordinary page of the same size takes (the exact figures are in
// bench/LayoutHostileBench).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/layout/Tesselo.RenderGrid.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"
#include "tests/html/DocumentSupport.h"
#include "tests/html/HostilePages.h"
#include "tests/support/TwinRuns.h"

namespace orv::tesselo::test {
namespace {

// Builds Html, lays it out, moves the pointer over a column of points and off the page, lays
// it out and paints it again: what a user's pointer does to a page in the view.
void UsePage(const std::string& Html) {
  TBuiltDocument built = Build(Html);
  TTesseloDocument& doc = *built.Doc;
  doc.Render(800);
  std::vector<TTesseloPosition> redraw;
  for (float y = 5; y < std::min(doc.Height, 2000.0f); y += 97) (void)doc.OnMouseOver(20, y, 20, y, redraw);
  (void)doc.OnMouseLeave(redraw);
  doc.Render(800);
  doc.Draw(0, 0, 0, nullptr);
}

// The CPU time of a plain page of the same size through the same steps is counted as at
// least a quarter of a second, so that small pages do not make the bound flaky. The
// sanitizers slow the hostile pages' work (allocations, var() substitution) far more than a
// small plain page, which stays below the floor: there the floor is five seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kNormalFloorSeconds = 5;
#else
constexpr double kNormalFloorSeconds = 0.25;
#endif

// Runs Work and checks it ends within Factor times the CPU time of Twin through the same steps.
void ExpectWithinTwin(const std::string& Twin, double Factor, const std::function<void()>& Work) {
  EXPECT_TRUE(orv::test::RunAgainstTwin([&] { return orv::test::CpuSecondsTaken([&] { UsePage(Twin); }); },
                                        [&] { return orv::test::CpuSecondsTaken(Work); }, {Factor, kNormalFloorSeconds})
                  .Within())
      << "a twin of " << Twin.size() << " bytes";
}

// Runs Work on a page of Bytes bytes and checks it ends within ten times the CPU time of a
// plain page of that size.
void ExpectWithinNormalBound(size_t Bytes, const std::function<void()>& Work) {
  ExpectWithinTwin(TesseloPlainPage(Bytes), 10, Work);
}

// The first item of class T in the render tree below Root (Root included), or null.
template <class T>
const T* FindItem(const TTesseloRenderItem* Root) {
  std::vector<const TTesseloRenderItem*> work{Root};
  while (!work.empty()) {
    const TTesseloRenderItem* item = work.back();
    work.pop_back();
    if (const auto* found = dynamic_cast<const T*>(item)) return found;
    for (const TTesseloRenderItem* c : item->GetChildren()) work.push_back(c);
  }
  return nullptr;
}

// The text pieces that the render tree shows below Item, in tree order.
void CollectTexts(const TTesseloRenderItem* Item, std::string& Out) {
  for (const TTesseloRenderItem* c : Item->GetChildren()) {
    if (c->GetElement() && c->GetElement()->IsText()) Out += c->GetElement()->GetDisplayText();
    CollectTexts(c, Out);
  }
}

TEST(LayoutHostile, GeneratedContentReplacedOnHoverOnEveryParagraph) {
  for (const THostilePage& page : TesseloHostilePages()) {
    if (page.Name != std::string("hover-generated-content")) continue;
    ExpectWithinNormalBound(page.Html.size(), [&] { UsePage(page.Html); });
  }
  // The page a user sees shows the content of the state it is in.
  TBuiltDocument built = Build(
      "<style>p::before{content:'AAAA'} p:hover::before{content:'BBBB'}</style><body style='margin:0'><p "
      "id=p style='margin:0'>text</p>");
  TTesseloDocument& doc = *built.Doc;
  doc.Render(800);
  std::vector<TTesseloPosition> redraw;
  ASSERT_TRUE(doc.OnMouseOver(5, 5, 5, 5, redraw));
  doc.Render(800);
  std::string shown;
  CollectTexts(doc.RootRender(), shown);
  EXPECT_EQ(shown, "BBBBtext");
  ASSERT_TRUE(doc.OnMouseLeave(redraw));
  doc.Draw(0, 0, 0, nullptr);  // the old tree may be painted before the next layout
  doc.Render(800);
  shown.clear();
  CollectTexts(doc.RootRender(), shown);
  EXPECT_EQ(shown, "AAAAtext");
}

TEST(LayoutHostile, EveryPageClassEndsWithinTenPlainPages) {
  for (const THostilePage& page : TesseloHostilePages()) {
    SCOPED_TRACE(page.Name);
    ExpectWithinTwin(TesseloTwinOf(page), page.Factor, [&] { UsePage(page.Html); });
  }
}

TEST(LayoutHostile, VarSubstitutionSharesOneBudgetPerDocument) {
  const std::string html = TesseloDoublingVarPage(16, 200);
  TBuiltDocument built = Build(html);
  TTesseloDocument& doc = *built.Doc;
  EXPECT_GE(doc.VarTokenBudget, -1);
  EXPECT_LE(doc.GeneratedPieces, kMaxGeneratedPieces);
  const int64_t left = doc.VarTokenBudget;
  EXPECT_LT(left, kCssMaxVarTokensPerDocument);  // the page drew on it
  // Hovering restyles draw on the same budget: what was spent stays spent.
  std::vector<TTesseloPosition> redraw;
  doc.Render(800);
  for (int i = 0; i < 20; ++i) {
    (void)doc.OnMouseOver(5, 5 + float(i), 5, 5 + float(i), redraw);
    (void)doc.OnMouseLeave(redraw);
  }
  EXPECT_LE(doc.VarTokenBudget, left);
  // Short values cost nothing, so an ordinary page keeps its budget through any restyle.
  TBuiltDocument plain = Build(
      "<style>:root{--c:red;--w:10px} p{color:var(--c);width:var(--w)} p:hover{color:var(--c)}</style>"
      "<body style='margin:0'><p>a</p><p>b</p>");
  plain.Doc->Render(800);
  for (int i = 0; i < 20; ++i) {
    (void)plain.Doc->OnMouseOver(5, 5, 5, 5, redraw);
    (void)plain.Doc->OnMouseLeave(redraw);
  }
  EXPECT_EQ(plain.Doc->VarTokenBudget, kCssMaxVarTokensPerDocument);
}

TEST(LayoutHostile, GeneratedContentPiecesAreBoundedPerDocument) {
  // The page's own elements include the words of its style text: the content adds at most
  // as many pieces again, however many elements use it.
  TBuiltDocument built = Build(TesseloLongContentPage(15'000, 2'000));
  const auto own = [&] { return int64_t(built.Doc->Registry().size()) - built.Doc->GeneratedPieces; };
  EXPECT_GT(built.Doc->GeneratedPieces, 0);
  EXPECT_LE(built.Doc->GeneratedPieces, std::max(kMaxGeneratedPieces, own()));
  const int64_t pieces = built.Doc->GeneratedPieces;
  // A rebuild gives the pieces back before it makes them anew.
  built.Doc->Rebuild();
  EXPECT_EQ(built.Doc->GeneratedPieces, pieces);
  // A page with more elements of its own may have as many pieces: every cell keeps its ::before.
  TBuiltDocument table = Build(TesseloLongTablePage(8'000, true));
  EXPECT_EQ(table.Doc->GeneratedPieces, 3 * 8'000);
  // An ordinary page keeps all of its content.
  TBuiltDocument plain = Build("<style>p::before{content:'a b'}</style><p>x</p><p>y</p>");
  EXPECT_EQ(plain.Doc->GeneratedPieces, 6);
  plain.Doc->Rebuild();
  EXPECT_EQ(plain.Doc->GeneratedPieces, 6);
}

TEST(LayoutHostile, TableStoresTheCellsGivenNotTheSlotsTheySpan) {
  TBuiltDocument built = Build(TesseloSpanningTablePage(40, 1000, 100));
  built.Doc->Render(800);
  const auto* table = FindItem<TTesseloRenderTable>(built.Doc->RootRender());
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->Grid, nullptr);
  size_t cells = 0;
  for (const auto& row : table->Grid->Cells) cells += row.size();
  EXPECT_EQ(cells, 40u * 100u);
  EXPECT_EQ(table->Grid->ColsCount, 40 * 1000);
  EXPECT_EQ(table->Grid->RowsCount, 100);
}

TEST(LayoutHostile, GridAutoPlacementStaysWithinTheTrackLimit) {
  TBuiltDocument built = Build(TesseloSpanningGridPage(100, 1000));
  built.Doc->Render(800);
  const auto* grid = FindItem<TTesseloRenderGrid>(built.Doc->RootRender());
  ASSERT_NE(grid, nullptr);
  EXPECT_LE(grid->RowTracks.size(), size_t(kGridMaxTracks));
  EXPECT_LE(grid->ColTracks.size(), size_t(kGridMaxTracks));
  for (const auto& item : grid->Items) {
    EXPECT_LE(item->Placement.RowEnd, kGridMaxTracks);
    EXPECT_LE(item->Placement.ColEnd, kGridMaxTracks);
  }
}

TEST(LayoutHostile, LargeOrdinaryPagesStayLinear) {
  // Removing a long table frees each of its elements once.
  {
    const std::string html = TesseloLongTablePage(32'000, false);
    ExpectWithinNormalBound(html.size(), [&] {
      TBuiltDocument built = Build(html);
      built.Doc->Render(800);
      built.Doc->RemoveElement(built.Doc->GetElementById("t"));
      built.Doc->Render(800);
    });
  }
  // A rebuild takes out and makes anew a ::before on every cell.
  {
    const std::string html = TesseloLongTablePage(16'000, true);
    ExpectWithinNormalBound(html.size(), [&] {
      TBuiltDocument built = Build(html);
      built.Doc->Rebuild();
      built.Doc->Render(800);
    });
  }
  // One click in a long text field finds the caret without measuring every prefix.
  {
    const std::string html = "<body style='margin:0'><input id=f style='width:700px' value='" +
                             std::string(8000, 'x') + "'>";
    ExpectWithinNormalBound(html.size(), [&] {
      TBuiltDocument built = Build(html);
      built.Doc->Render(800);
      std::vector<TTesseloPosition> redraw;
      (void)built.Doc->OnLButtonDown(400, 5, 400, 5, redraw);
      (void)built.Doc->OnLButtonUp(400, 5, 400, 5, redraw);
      const auto* field = dynamic_cast<const TTesseloElTextBase*>(built.Doc->Focused);
      ASSERT_NE(field, nullptr);
      EXPECT_GT(field->CaretPos, 0);
    });
  }
}

}  // namespace
}  // namespace orv::tesselo::test
