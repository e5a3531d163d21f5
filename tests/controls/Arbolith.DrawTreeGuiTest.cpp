// The draw tree hands painting, measuring, content margins and node hints to its owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <set>

#include "controls/tree/Arbolith.DrawTree.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

// Checks the calls by which a draw tree asks its owner for widths, margins, hints and cell
// painting. Without a handler the tree's own default comes back; with one, the handler receives
// that default in a reference parameter and what it leaves there is the result. The tests call the
// Do... methods directly, except the last, which paints into an image and collects the cells
// passed to the draw handler.
class DrawTreeGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

// The using declaration lets the tests call DoPaintNode directly, without going through a window
// paint.
class TDrawTree : public TCustomVetraDrawTree {
public:
  using TCustomVetraDrawTree::DoPaintNode;
  TDrawTree() {
    setFrameStyle(QFrame::NoFrame);
    resize(300, 200);
    show();
    QApplication::processEvents();
  }
};

TEST_F(DrawTreeGuiTest, WithoutHandlersTheDefaultsHold) {
  TDrawTree tree;
  tree.SetTextMargin(7);
  PVetraNode node = tree.AddChild(nullptr);
  // The default width is the text margin on both sides: 2 * 7 = 14.
  EXPECT_EQ(tree.DoGetNodeWidth(node, NoColumn), 14);
  for (int type : {0, 1, 2}) {
    const TPoint margin = tree.DoGetCellContentMargin(node, NoColumn, type);
    EXPECT_EQ(margin.X, 0);
    EXPECT_EQ(margin.Y, 0);
  }
  EXPECT_EQ(tree.GetDefaultHintKind(), TVTHintKind::vhkOwnerDraw);
  // Starts from a value other than the default, so the check below proves that the call resets the
  // style even when no handler is set.
  TVTTooltipLineBreakStyle style = TVTTooltipLineBreakStyle::hlbForceMultiLine;
  EXPECT_EQ(tree.DoGetNodeHint(node, NoColumn, style), "");
  EXPECT_EQ(style, TVTTooltipLineBreakStyle::hlbDefault);
  TVTPaintInfo info;
  info.Node = node;
  tree.DoPaintNode(info);  // no handler: nothing happens
}

TEST_F(DrawTreeGuiTest, HandlersStartFromTheDefaultsAndTheirAnswerCounts) {
  TDrawTree tree;
  tree.SetTextMargin(5);
  PVetraNode node = tree.AddChild(nullptr);
  // A width the tree would not pass, so a handler that was never called shows up in the check
  // below.
  int32_t seenWidth = -1;
  tree.OnMeasureNodeWidth = [&](TCustomVetraDrawTree& Sender, TCanvas&, PVetraNode Node, TColumnIndex Column,
                                int32_t& Width) {
    EXPECT_EQ(&Sender, &tree);
    EXPECT_EQ(Node, node);
    // The tree has no columns here; the index given to DoGetNodeWidth reaches the handler
    // unchanged.
    EXPECT_EQ(Column, 2);
    seenWidth = Width;
    Width = 77;
  };
  EXPECT_EQ(tree.DoGetNodeWidth(node, 2), 77);
  // The handler saw the default of 2 * 5 = 10 before replacing it with 77.
  EXPECT_EQ(seenWidth, 10);

  std::vector<int> seenTypes;
  tree.OnGetContentMargin = [&](TCustomVetraDrawTree&, TCanvas&, PVetraNode Node, TColumnIndex, int MarginType,
                                TPoint& Margin) {
    EXPECT_EQ(Node, node);
    // The margin is back at zero for each call, so the answer to one type does not carry over to
    // the next. The results for X are 3, 4 and 5.
    EXPECT_EQ(Margin.X, 0);
    EXPECT_EQ(Margin.Y, 0);
    seenTypes.push_back(MarginType);
    Margin = {3 + MarginType, 4};
  };
  for (int type : {0, 1, 2}) EXPECT_EQ(tree.DoGetCellContentMargin(node, NoColumn, type).X, 3 + type);
  EXPECT_EQ(seenTypes, (std::vector<int>{0, 1, 2}));
}

TEST_F(DrawTreeGuiTest, TheOwnersNodeHintOnlyWhenTheControlHasNone) {
  struct Case {
    const char* ControlHint;
    bool Handler;
    const char* Expected;
    // Kept apart from the expected text, because the control's own hint must win without the
    // handler being asked at all.
    bool HandlerCalled;
  } cases[] = {
      {"", false, "", false},
      {"", true, "node hint", true},
      {"control hint", true, "control hint", false},
      {"control hint", false, "control hint", false},
  };
  for (const Case& c : cases) {
    TDrawTree tree;
    PVetraNode node = tree.AddChild(nullptr);
    tree.SetHint(c.ControlHint);
    bool called = false;
    // The handler is installed only for the rows that want one; the others test the unset
    // callback.
    if (c.Handler)
      tree.OnGetHint = [&](TBaseVetraTree&, PVetraNode Node, TColumnIndex Column, TVTTooltipLineBreakStyle& Style,
                           std::string& Text) {
        called = true;
        EXPECT_EQ(Node, node);
        EXPECT_EQ(Column, 1);
        // The handler sees the default style and not the caller's hlbForceMultiLine, so the reset
        // happens before it is called.
        EXPECT_EQ(Style, TVTTooltipLineBreakStyle::hlbDefault);
        Style = TVTTooltipLineBreakStyle::hlbForceSingleLine;
        Text = "node hint";
      };
    TVTTooltipLineBreakStyle style = TVTTooltipLineBreakStyle::hlbForceMultiLine;
    EXPECT_EQ(tree.DoGetNodeHint(node, 1, style), c.Expected) << c.ControlHint << " " << c.Handler;
    EXPECT_EQ(called, c.HandlerCalled);
    // The handler's style comes back to the caller; when the handler is not called, the reset
    // default does.
    EXPECT_EQ(style, called ? TVTTooltipLineBreakStyle::hlbForceSingleLine : TVTTooltipLineBreakStyle::hlbDefault);
  }
}

// Painting the window asks the owner to draw each visible cell, with its node and column.
TEST_F(DrawTreeGuiTest, PaintingHandsEveryVisibleCellToTheOwner) {
  TDrawTree tree;
  // Two columns of 100 pixels leave the right third of the 300 pixel image empty, and that part
  // must not produce a draw call.
  tree.Header().Columns().Add().SetWidth(100);
  tree.Header().Columns().Add().SetWidth(100);
  PVetraNode a = tree.AddChild(nullptr);
  PVetraNode b = tree.AddChild(nullptr);
  // A set ignores order and repeats: the test asks which cells are drawn, not how often or in what
  // sequence.
  std::set<std::pair<PVetraNode, TColumnIndex>> drawn;
  tree.OnDrawNodeContent = [&](TCustomVetraDrawTree& Sender, TVTPaintInfo& PaintInfo) {
    EXPECT_EQ(&Sender, &tree);
    EXPECT_NE(PaintInfo.Canvas, nullptr);
    drawn.insert({PaintInfo.Node, PaintInfo.Column});
  };
  QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // Paints straight into the image, so the handler has run by the time the call returns. The
  // rectangle covers the whole image, which makes both rows visible in both columns: four pairs.
  tree.PaintWindow(painter, Rect(0, 0, 300, 200));
  EXPECT_EQ(drawn, (std::set<std::pair<PVetraNode, TColumnIndex>>{{a, 0}, {a, 1}, {b, 0}, {b, 1}}));
}

}  // namespace
}  // namespace orv::arbolith::test
