// Hints and tooltips on the real widget (offscreen): a clipped cell text gets a tooltip window
// lying exactly over the text with the whole text, a fitting one gets none, the hint goes
// when the mouse leaves the text or the node is deleted; header column hints and the
// control's own hint below the rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum THitPosition;

const std::string kLong = "certificate-transparency.monitoring.example.org";

// Two 100-pixel columns under a header; row 1's first cell is far too long for its column.
class HintTree : public TTreeProbe<TVetraStringTree> {
public:
  std::vector<PVetraNode> Rows;
  HintTree() {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetPaintOptions({});
    TreeOptions().SetSelectionOptions({});
    SetDefaultNodeHeight(20);
    resize(300, 200);
    for (int i = 0; i < 2; ++i) Header().Columns().Add().SetWidth(100);
    Header().Columns()[0].Hint = "Host name";
    TVTHeaderOptions options = Header().Options();
    options.Include(TVTHeaderOption::hoVisible).Include(TVTHeaderOption::hoShowHint);
    Header().SetOptions(options);
    Header().SetHeight(24);
    OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = Column == 0 && Node->Index == 1 ? kLong : "ok " + std::to_string(Node->Index);
    };
    SetRootNodeCount(4);
    for (PVetraNode n = GetFirst(); n != nullptr; n = GetNext(n)) Rows.push_back(n);
    viewport()->installEventFilter(this);
    show();
    activateWindow();
    QApplication::setActiveWindow(this);
    QApplication::processEvents();
  }
  // The mouse comes to P and rests there: Qt's tool-tip timer then sends its request. The
  // test decides when the mouse rests; the real timer is held off (a slow run would let it
  // fire between the steps).
  void Rest(QPoint P) {
    QTest::mouseMove(viewport(), P);
    QHelpEvent help(QEvent::ToolTip, P, viewport()->mapToGlobal(P));
    FResting = true;
    QApplication::sendEvent(viewport(), &help);
    FResting = false;
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == viewport() && Event->type() == QEvent::ToolTip && !FResting) return true;
    return TTreeProbe<TVetraStringTree>::eventFilter(Watched, Event);
  }
  bool FResting = false;
  QPoint TextPoint(int Row, int Dx = 10) {
    const TRect r = GetDisplayRect(Rows[static_cast<size_t>(Row)], 0, true);
    return {r.Left + Dx, (r.Top + r.Bottom) / 2};
  }
  bool HintShown() { return HintWindow() != nullptr && HintWindow()->isVisible(); }
};

class HintsGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

TEST_F(HintsGuiTest, AClippedTextGetsATooltipExactlyOverIt) {
  HintTree tree;
  tree.Rest(tree.TextPoint(1));
  ASSERT_TRUE(tree.HintShown());
  EXPECT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsHint));
  TVetraTreeHintWindow& window = *tree.HintWindow();
  EXPECT_EQ(window.Text(), kLong);
  // The text rectangle of the cell, unclipped: the window starts at its top-left corner and
  // is at least as large, so the whole text shows where the cell's text is.
  const TRect text = tree.GetDisplayRect(tree.Rows[1], 0, true, true);
  EXPECT_EQ(window.geometry().topLeft(), tree.viewport()->mapToGlobal(QPoint(text.Left, text.Top)));
  EXPECT_GE(window.width(), text.Width());
  EXPECT_GE(window.height(), text.Height());
  const int needed = QFontMetrics(window.font()).horizontalAdvance(QString::fromStdString(kLong));
  EXPECT_GE(window.width(), needed) << "the whole text fits";
  EXPECT_GT(needed, 100) << "the text really is clipped by its 100-pixel column";
  EXPECT_EQ(tree.LastHintRect(), Rect(text.Left, text.Top, text.Right + 1, text.Bottom));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::ToolTip));

  // Moving over the text keeps it; leaving the text hides it.
  QTest::mouseMove(tree.viewport(), tree.TextPoint(1, 40));
  EXPECT_TRUE(tree.HintShown());
  QTest::mouseMove(tree.viewport(), tree.TextPoint(2));
  EXPECT_FALSE(tree.HintShown());
  EXPECT_TRUE(tree.LastHintRect().IsEmpty());
}

TEST_F(HintsGuiTest, AFittingTextGetsNone) {
  HintTree tree;
  for (int row : {0, 2, 3}) {
    SCOPED_TRACE(row);
    tree.Rest(tree.TextPoint(row));
    EXPECT_FALSE(tree.HintShown());
    EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsHint));
  }
  // The second column's short text neither.
  const TRect cell = tree.GetDisplayRect(tree.Rows[1], 1, true);
  tree.Rest(QPoint(cell.Left + 5, (cell.Top + cell.Bottom) / 2));
  EXPECT_FALSE(tree.HintShown());
}

TEST_F(HintsGuiTest, TheHintGoesWithItsNode) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "tree cleared" : "node deleted");
    HintTree tree;
    tree.Rest(tree.TextPoint(1));
    ASSERT_TRUE(tree.HintShown());
    if (clear)
      tree.Clear();
    else
      tree.DeleteNode(tree.Rows[1]);
    EXPECT_FALSE(tree.HintShown());
    EXPECT_TRUE(tree.LastHintRect().IsEmpty());
  }
}

// With animated toggling a showing hint goes before a row opens or closes; without it the hint
// of another row stays.
TEST_F(HintsGuiTest, AnAnimatedToggleCancelsAShowingHint) {
  for (bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    HintTree tree;
    tree.SetChildCount(tree.Rows[3], 2);
    if (animated) tree.TreeOptions().SetAnimationOptions({TVTAnimationOption::toAnimatedToggle});
    for (int toggle = 0; toggle < 2; ++toggle) {  // expand, then collapse
      tree.Rest(tree.TextPoint(1));
      ASSERT_TRUE(tree.HintShown());
      tree.ToggleNode(tree.Rows[3]);
      EXPECT_EQ(tree.GetExpanded(tree.Rows[3]), toggle == 0);
      EXPECT_EQ(tree.HintShown(), !animated);
    }
  }
}

TEST_F(HintsGuiTest, NoHintWhileARowIsPressedForADrag) {
  HintTree tree;
  tree.DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.TextPoint(1));
  ASSERT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragPending));
  tree.Rest(tree.TextPoint(1));
  EXPECT_FALSE(tree.HintShown());
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.TextPoint(1));
  tree.Rest(tree.TextPoint(1));
  EXPECT_TRUE(tree.HintShown());
}

TEST_F(HintsGuiTest, HeaderColumnHintsAndTheControlsOwnHint) {
  HintTree tree;
  tree.Rest(QPoint(30, 10));
  ASSERT_TRUE(tree.HintShown());
  EXPECT_EQ(tree.HintWindow()->Text(), "Host name");
  EXPECT_EQ(tree.LastHintRect(), Rect(0, 0, 100, 24)) << "it stays while the mouse is over that column";
  tree.Rest(QPoint(150, 10));
  EXPECT_FALSE(tree.HintShown()) << "the second column has no hint";

  // Below the rows the control's own hint (its short part) with hmHintAndDefault; nothing
  // there in tooltip mode.
  tree.SetHint("Monitored hosts|Double-click a row to edit it");
  tree.Rest(QPoint(50, 180));
  EXPECT_FALSE(QToolTip::isVisible());
  tree.HintMode = TVTHintMode::hmHintAndDefault;
  tree.Rest(QPoint(50, 180));
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), "Monitored hosts");
  // Over a row the node's hint: OnGetHint's text in the tree's hint window, below the row.
  tree.OnGetHint = [](TBaseVetraTree&, PVetraNode Node, TColumnIndex, TVTTooltipLineBreakStyle&, std::string& Text) {
    Text = "row " + std::to_string(Node->Index);
  };
  tree.Rest(tree.TextPoint(2));
  ASSERT_TRUE(tree.HintShown());
  EXPECT_EQ(tree.HintWindow()->Text(), "row 2");
  const TRect row = tree.GetDisplayRect(tree.Rows[2], 0, false);
  EXPECT_GE(tree.HintWindow()->geometry().top(), tree.viewport()->mapToGlobal(QPoint(0, row.Bottom)).y() + 2);
  QToolTip::hideText();
}

// Right to left a node hint hangs left of the pointer (its right edge 20 pixels right of it),
// while left to right it starts at the pointer; a clipped text's tooltip still reaches the
// text's right edge.
TEST_F(HintsGuiTest, RightToLeftHintsHangLeftOfThePointer) {
  for (bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    HintTree tree;
    if (rightToLeft) {
      tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
      for (int i = 0; i < 2; ++i) tree.Header().Columns()[i].SetBiDiMode(TBiDiMode::bdRightToLeft);
    }
    tree.Rest(tree.TextPoint(1));
    ASSERT_TRUE(tree.HintShown());
    const QRect tip = tree.HintWindow()->geometry();
    const TRect text = tree.LastHintRect();
    const int textRight = tree.viewport()->mapToGlobal(QPoint(std::min(text.Right, tree.ClientWidth()), 0)).x();
    EXPECT_GE(tip.x() + tip.width(), textRight);
    EXPECT_EQ(tree.HintWindow()->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);

    tree.HintMode = TVTHintMode::hmHint;
    tree.OnGetHint = [](TBaseVetraTree&, PVetraNode, TColumnIndex, TVTTooltipLineBreakStyle&, std::string& Text) {
      Text = "expires in 12 days";
    };
    const QPoint at = tree.TextPoint(2);
    tree.Rest(at);
    ASSERT_TRUE(tree.HintShown());
    const QRect hint = tree.HintWindow()->geometry();
    const int pointer = tree.viewport()->mapToGlobal(at).x();
    if (rightToLeft)
      EXPECT_EQ(hint.x() + hint.width(), pointer + 20);
    else
      EXPECT_EQ(hint.x(), pointer);
  }
}

}  // namespace
}  // namespace orv::arbolith::test
