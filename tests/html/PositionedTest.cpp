// Placement of absolutely and fixed positioned boxes: registration, static position, the
// equations for offsets, size and auto margins, relayout at a new width, fixed boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

struct TPage {
  std::unique_ptr<test::TRecordingContainer> Container = std::make_unique<test::TRecordingContainer>();
  std::unique_ptr<TTesseloDocument> Doc;

  // The recording container's viewport is 800 × 600; the page is laid out 600 px wide.
  explicit TPage(const std::string& Body) {
    Doc = TTesseloDocument::CreateFromString("<html><body style='margin:0'>" + Body + "</body></html>",
                                             Container.get(), {}, {});
    Doc->Render(600);
  }
  TTesseloRenderItem& Item(const std::string& Id) const {
    for (const auto& el : Doc->Registry())
      if (el->GetAttr("id", "") == Id && el->GetRenderItem()) return *el->GetRenderItem();
    throw std::runtime_error("no render item for " + Id);
  }
  // The border box of Id in document coordinates (viewport coordinates for a fixed box).
  TTesseloPosition BorderBox(const std::string& Id) const {
    const TTesseloRenderItem& item = Item(Id);
    TTesseloPosition box = item.Pos;
    box.AddMargins(item.Padding());
    box.AddMargins(item.Borders());
    if (item.GetElement()->Css().Position == 3) return box;
    for (const TTesseloRenderItem* p = item.GetParentItem(); p; p = p->GetParentItem()) {
      box.X += p->Pos.X;
      box.Y += p->Pos.Y;
    }
    return box;
  }
};

// Inside a relative container at (0, 20) with padding 5 (its padding box: 0, 20, 310 × 210).
TEST(PositionedTest, PlacementEquations) {
  struct TCase {
    const char* Style;
    float X, Y, W, H;                 // the border box in document coordinates
    float MarginLeft, MarginRight, MarginTop, MarginBottom;
  } cases[] = {
      {"top:10px;left:20px;width:30px;height:40px", 20, 30, 30, 40, 0, 0, 0, 0},
      {"right:10px;bottom:10px;width:30px;height:40px", 270, 180, 30, 40, 0, 0, 0, 0},
      {"width:30px;height:40px", 5, 35, 30, 40, 0, 0, 0, 0},  // static position (after the 10 px block)
      {"left:0;right:0;width:100px;height:10px;margin:0 auto", 105, 35, 100, 10, 105, 105, 0, 0},
      {"top:0;bottom:0;height:100px;width:10px;margin:auto 0", 5, 75, 10, 100, 0, 0, 55, 55},
      {"top:0;bottom:0;height:250px;width:10px;margin:auto 0", 5, 0, 10, 250, 0, 0, -20, -20},
      {"left:0;right:0;width:400px;height:10px;margin:0 auto", 0, 35, 400, 10, 0, -90, 0, 0},
      {"left:10px;right:10px;height:10px", 10, 35, 290, 10, 0, 0, 0, 0},
      {"left:10px;right:10px;max-width:50%;height:10px;margin:0 auto", 77.5, 35, 155, 10, 67.5, 67.5, 0, 0},
      {"left:0;right:0;top:0;bottom:0;margin:3px", 3, 23, 304, 204, 3, 3, 3, 3},
      {"top:10%;left:10%;width:50%;height:50%;padding:1px", 31, 41, 157, 107, 0, 0, 0, 0},
      {"left:0;width:10px;min-width:40px;max-width:20px;height:5px", 0, 35, 40, 5, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Style);
    TPage page(std::string("<div style='height:20px'></div>"
                           "<div id=cb style='position:relative;padding:5px;width:300px;height:200px'>"
                           "<div style='height:10px'></div><div id=box style='position:absolute;") +
               c.Style + "'></div></div>");
    const TTesseloPosition box = page.BorderBox("box");
    EXPECT_FLOAT_EQ(box.X, c.X);
    EXPECT_FLOAT_EQ(box.Y, c.Y);
    EXPECT_FLOAT_EQ(box.Width, c.W);
    EXPECT_FLOAT_EQ(box.Height, c.H);
    const TTesseloMargins& m = page.Item("box").Margins();
    EXPECT_FLOAT_EQ(m.Left, c.MarginLeft);
    EXPECT_FLOAT_EQ(m.Right, c.MarginRight);
    EXPECT_FLOAT_EQ(m.Top, c.MarginTop);
    EXPECT_FLOAT_EQ(m.Bottom, c.MarginBottom);
  }
}

TEST(PositionedTest, ResizedBoxIsLaidOutAgainAtItsNewWidth) {
  TPage page(
      "<div style='position:relative;width:300px;height:100px'>"
      "<div id=box style='position:absolute;left:10px;right:10px'><div id=kid style='height:5px'></div></div></div>");
  EXPECT_FLOAT_EQ(page.Item("box").Pos.Width, 280);
  EXPECT_FLOAT_EQ(page.Item("kid").Pos.Width, 280);  // the child follows the new width
  // Width auto with one offset: the content's width (shrink-to-fit), not the containing block's.
  TPage fit(
      "<div style='position:relative;width:300px;height:100px'>"
      "<div id=box style='position:absolute;left:5px;top:0'><div style='width:50px;height:5px'></div></div></div>");
  EXPECT_FLOAT_EQ(fit.Item("box").Pos.Width, 50);
  EXPECT_FLOAT_EQ(fit.BorderBox("box").X, 5);
}

TEST(PositionedTest, ContainingBlocksAndRegistration) {
  TPage page(
      "<div style='height:50px'></div>"
      "<div id=rel style='position:relative;height:100px'>"
      "<div id=plain><div id=abs style='position:absolute;top:5px;left:5px;width:10px;height:10px'></div></div>"
      "<div id=z style='position:absolute;z-index:9;top:5px;left:5px;width:10px;height:10px'></div></div>"
      "<div id=noanc style='position:absolute;right:0;bottom:0;width:10px;height:10px'></div>"
      "<div id=fixed style='position:fixed;bottom:0;left:0;width:20px;height:10px;padding:2px'></div>");
  const TTesseloRenderItem& rel = page.Item("rel");
  ASSERT_EQ(rel.GetPositioned().size(), 2u);  // registered with the nearest positioned ancestor
  EXPECT_EQ(rel.GetPositioned()[0], &page.Item("abs"));
  EXPECT_TRUE(page.Item("abs").IsPositioned);
  EXPECT_FALSE(page.Item("plain").IsPositioned);
  // z-index does not change placement.
  EXPECT_FLOAT_EQ(page.BorderBox("abs").X, page.BorderBox("z").X);
  EXPECT_FLOAT_EQ(page.BorderBox("abs").Y, 55);
  EXPECT_FLOAT_EQ(page.BorderBox("z").Y, 55);
  // No positioned ancestor: the viewport (800 × 600), not the 600 px layout width.
  EXPECT_FLOAT_EQ(page.BorderBox("noanc").Right(), 800);
  EXPECT_FLOAT_EQ(page.BorderBox("noanc").Bottom(), 600);
  // Fixed: on the viewport's bottom edge, in viewport coordinates, and reported for redraws.
  const TTesseloPosition fixed = page.BorderBox("fixed");
  EXPECT_FLOAT_EQ(fixed.Bottom(), 600);
  ASSERT_EQ(page.Doc->FixedBoxes.size(), 1u);
  EXPECT_FLOAT_EQ(page.Doc->FixedBoxes[0].Y, fixed.Y);
  EXPECT_FLOAT_EQ(page.Doc->FixedBoxes[0].Height, 14);
  // A second layout rebuilds the registrations and the fixed boxes rather than adding to them.
  page.Doc->Render(600);
  EXPECT_EQ(rel.GetPositioned().size(), 2u);
  EXPECT_EQ(page.Doc->FixedBoxes.size(), 1u);
}

TEST(PositionedTest, RelativeBoxesAloneNeedNoPlacement) {
  TPage page("<div id=r style='position:relative;top:7px;height:10px'></div>");
  EXPECT_FALSE(page.Doc->RootRender()->FetchPositioned());
  EXPECT_TRUE(page.Item("r").IsPositioned);
  EXPECT_FLOAT_EQ(page.BorderBox("r").Y, 7);  // the relative shift of the normal layout stays
}

}  // namespace
}  // namespace orv::tesselo
