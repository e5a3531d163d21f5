// Check boxes on the real widget (offscreen): the picture of each type and state, where the
// box is painted, and a box held down by the mouse or the space bar until the release.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum TCheckType;
using enum TCheckState;
using enum THitPosition;

// Six rows of check boxes under a tree with check support; row 5 has no box.
class CheckWidget : public TTreeProbe<TVetraStringTree> {
public:
  // The nodes in row order, so Rows[i] has Index i. The tree owns them.
  std::vector<PVetraNode> Rows;
  // One entry per completed change, written by OnChecked; a press that comes to nothing must leave
  // it as it was.
  std::vector<std::string> Log;
  CheckWidget() {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetPaintOptions({});
    TreeOptions().SetMiscOptions({TVTMiscOption::toCheckSupport});
    SetDefaultNodeHeight(20);
    resize(300, 200);
    // The handlers are set before SetRootNodeCount below, so they are in place when the rows are
    // created and initialized.
    OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex, TVSTTextType, std::string& Text) {
      Text = "host " + std::to_string(Node->Index);
    };
    OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode Node, TVetraNodeInitStates&) {
      Node->CheckType = Node->Index == 5 ? ctNone : ctCheckBox;
    };
    OnChecked = [this](TBaseVetraTree&, PVetraNode Node) { Log.push_back("checked " + std::to_string(Node->Index)); };
    SetRootNodeCount(6);
    for (PVetraNode n = GetFirst(); n != nullptr; n = GetNext(n)) Rows.push_back(n);
    // Showing the widget and handling the waiting events lets it settle before a test sends input
    // or renders it.
    show();
    QApplication::processEvents();
  }
  // The middle of row Row's check box, found by hit testing along the row.
  QPoint BoxPoint(int Row) {
    // The rectangle only supplies the height of the row's middle. The horizontal position comes
    // from the tree's own hit test, so the tests do not repeat its layout sums.
    const TRect r = GetDisplayRect(Rows[static_cast<size_t>(Row)], NoColumn, false);
    const int y = (r.Top + r.Bottom) / 2;
    int first = -1;
    int last = -1;
    // Takes the first and last x that hit the box and returns the point halfway: hits from 4 to 19
    // give 11. Without a box the expectation below fails and the returned x is -1.
    for (int x = 0; x < 100; ++x) {
      THitInfo hit;
      GetHitTestInfoAt(x, y, true, hit);
      if (!hit.HitPositions.Contains(hiOnItemCheckbox)) continue;
      if (first < 0) first = x;
      last = x;
    }
    EXPECT_GE(first, 0) << "no check box in row " << Row;
    return {(first + last) / 2, y};
  }
  QImage Render() { return RenderTree(*this); }
};

class CheckBoxesGuiTest : public ::testing::Test {
protected:
  // Qt needs the application object before the first widget is constructed.
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

TEST_F(CheckBoxesGuiTest, PictureOfEachTypeAndState) {
  struct Case {
    TCheckType Type;
    TCheckState State;
    int Enabled;
    int Hot;
    int Disabled;
  };
  // Pictures come in fours: normal, hot, pressed, disabled. Radio buttons take 1 to 4 unchecked
  // and 5 to 8 checked; check boxes take 9 to 12 unchecked, 13 to 16 checked and 17 to 20 mixed. A
  // pressed box looks the same hot or not, a mixed radio button borrows the check box pictures,
  // and -1 means no picture.
  const Case cases[] = {
      {ctCheckBox, csUncheckedNormal, 9, 10, 12},    {ctCheckBox, csUncheckedPressed, 11, 11, 12},
      {ctCheckBox, csCheckedNormal, 13, 14, 16},     {ctCheckBox, csCheckedPressed, 15, 15, 16},
      {ctCheckBox, csMixedNormal, 17, 18, 20},       {ctCheckBox, csMixedPressed, 19, 19, 20},
      {ctTriStateCheckBox, csMixedNormal, 17, 18, 20},
      {ctRadioButton, csUncheckedNormal, 1, 2, 4},   {ctRadioButton, csUncheckedPressed, 3, 3, 4},
      {ctRadioButton, csCheckedNormal, 5, 6, 8},     {ctRadioButton, csCheckedPressed, 7, 7, 8},
      {ctRadioButton, csMixedNormal, 17, 18, 20},    {ctRadioButton, csMixedPressed, 19, 19, 20},
      {ctNone, csCheckedNormal, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Type)) + "/" + std::to_string(static_cast<int>(c.State)));
    EXPECT_EQ(CheckImageIndex(c.Type, c.State, true, false), c.Enabled);
    EXPECT_EQ(CheckImageIndex(c.Type, c.State, true, true), c.Hot);
    // Hot is passed as true here to show that disabled wins over it.
    EXPECT_EQ(CheckImageIndex(c.Type, c.State, false, true), c.Disabled);
  }
  CheckWidget tree;
  tree.Rows[1]->States.Include(vsDisabled);
  EXPECT_EQ(tree.GetCheckImage(tree.Rows[0]), 9);
  EXPECT_EQ(tree.GetCheckImage(tree.Rows[1]), 12) << "a disabled node";
  // Without a node, the type, state and enabled flag come from the arguments: a checked, enabled
  // radio button is picture 5.
  EXPECT_EQ(tree.GetCheckImage(nullptr, ctRadioButton, csCheckedNormal, true), 5);
}

TEST_F(CheckBoxesGuiTest, TheBoxIsPaintedWhereTheMouseFindsIt) {
  for (TCheckImageKind kind : {TCheckImageKind::ckSystem, TCheckImageKind::ckLight, TCheckImageKind::ckDark}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CheckWidget tree;
    tree.SetCheckImageKind(kind);
    EXPECT_EQ(tree.GetRealCheckImagesWidth(), 16);
    // Only row 2's state changes between the two renderings, so the rectangle around the differing
    // pixels shows where its box is painted.
    const QImage unchecked = tree.Render();
    tree.SetCheckState(tree.Rows[2], csCheckedNormal);
    const QImage checked = tree.Render();
    QRect changed;
    for (int y = 0; y < checked.height(); ++y)
      for (int x = 0; x < checked.width(); ++x)
        if (checked.pixel(x, y) != unchecked.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    // The edges of an empty rectangle would say nothing, so the test stops here if the pictures
    // are alike.
    ASSERT_FALSE(changed.isEmpty());
    // Row 2's box: margin 4, then 16 pixels; the rows are 20 pixels high.
    EXPECT_GE(changed.left(), 4);
    EXPECT_LE(changed.right(), 4 + 16 - 1);
    // Row 2 covers the pixels from 2 * 20 = 40 to 59; right and bottom of a QRect are the last
    // pixels inside it.
    EXPECT_GE(changed.top(), 40);
    EXPECT_LE(changed.bottom(), 59);
    const QPoint box = tree.BoxPoint(2);
    // Ties painting to hit testing: the point that the mouse tests click must lie within the
    // painted change.
    EXPECT_TRUE(changed.contains(box)) << box.x() << "," << box.y();
  }
}

TEST_F(CheckBoxesGuiTest, TheMouseHoldsTheBoxDownUntilTheRelease) {
  CheckWidget tree;
  QWidget* port = tree.viewport();
  // Press and release on the box: pressed in between, checked after.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(1));
  // The press only changes the look. The new state and the OnChecked call wait for the release
  // over the same box.
  EXPECT_EQ(tree.Rows[1]->CheckState, csUncheckedPressed);
  EXPECT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsMouseCheckPending));
  EXPECT_EQ(tree.GetCheckImage(tree.Rows[1]), 11);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(1));
  EXPECT_EQ(tree.Rows[1]->CheckState, csCheckedNormal);
  EXPECT_EQ(tree.Log, std::vector<std::string>{"checked 1"});
  // After the release the tree must no longer hold a node as pressed, or a later release could act
  // on it.
  EXPECT_EQ(tree.CheckNode(), nullptr);

  // Released over another row: the box springs back and nothing changes.
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(1));
  // The box is checked by now, so it is held down in its checked form and must return to that
  // form.
  EXPECT_EQ(tree.Rows[1]->CheckState, csCheckedPressed);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(3));
  EXPECT_EQ(tree.Rows[1]->CheckState, csCheckedNormal);
  EXPECT_EQ(tree.Log.size(), 1u);

  // The right button presses nothing; a disabled node's box does not move.
  QTest::mousePress(port, Qt::RightButton, Qt::NoModifier, tree.BoxPoint(0));
  EXPECT_EQ(tree.Rows[0]->CheckState, csUncheckedNormal);
  QTest::mouseRelease(port, Qt::RightButton, Qt::NoModifier, tree.BoxPoint(0));
  tree.Rows[4]->States.Include(vsDisabled);
  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(4));
  EXPECT_EQ(tree.Rows[4]->CheckState, csUncheckedNormal);

  // A handler that refuses keeps the box up from the start.
  tree.OnChecking = [](TBaseVetraTree&, PVetraNode, TCheckState&, bool& Allowed) { Allowed = false; };
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(2));
  // OnChecking is asked at the press already, so a refused box does not even show the pressed
  // state.
  EXPECT_EQ(tree.Rows[2]->CheckState, csUncheckedNormal);
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, tree.BoxPoint(2));
  EXPECT_EQ(tree.Rows[2]->CheckState, csUncheckedNormal);
  EXPECT_EQ(tree.Log.size(), 1u);
}

TEST_F(CheckBoxesGuiTest, TheSpaceBarHoldsTheFocusedBoxDownUntilItsRelease) {
  CheckWidget tree;
  tree.setFocus();
  // The space bar acts on the focused node, wherever the mouse is.
  tree.SetFocusedNode(tree.Rows[2]);
  QTest::keyPress(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.Rows[2]->CheckState, csUncheckedPressed);
  EXPECT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsKeyCheckPending));
  QTest::keyRelease(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.Rows[2]->CheckState, csCheckedNormal);
  EXPECT_EQ(tree.Log, std::vector<std::string>{"checked 2"});

  // Holding the key down repeats it; the box changes once, on the real release.
  QTest::keyPress(&tree, Qt::Key_Space);
  // A held key can arrive as pairs of release and press. The last argument, true, marks them as
  // automatic repeats, and the tree must not take such a release for the real one, or the box
  // would flip with each pair.
  for (int i = 0; i < 3; ++i) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(&tree, &release);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(&tree, &press);
  }
  EXPECT_EQ(tree.Rows[2]->CheckState, csCheckedPressed);
  QTest::keyRelease(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.Rows[2]->CheckState, csUncheckedNormal);
  EXPECT_EQ(tree.Log, (std::vector<std::string>{"checked 2", "checked 2"}));
  // Checks the box again for the next part, which adds a third entry to the log. Cutting the log
  // back to one entry lets the count at the end of that part show that a cancelled press logs
  // nothing.
  QTest::keyClick(&tree, Qt::Key_Space);
  ASSERT_EQ(tree.Rows[2]->CheckState, csCheckedNormal);
  tree.Log.resize(1);

  // Another key in between cancels: the box springs back unchanged.
  QTest::keyPress(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.Rows[2]->CheckState, csCheckedPressed);
  QTest::keyClick(&tree, Qt::Key_Down);
  EXPECT_EQ(tree.Rows[2]->CheckState, csCheckedNormal);
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsKeyCheckPending));
  // The space bar comes up after the cancel, so this release has no pending box: neither row 2 nor
  // the row below it may change.
  QTest::keyRelease(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.Rows[2]->CheckState, csCheckedNormal);
  EXPECT_EQ(tree.Rows[3]->CheckState, csUncheckedNormal);
  EXPECT_EQ(tree.Log.size(), 1u);

  // Without a box the space bar is typed into the incremental search.
  tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
  // Row 5 is the one that OnInitNode gave ctNone, so there is nothing to hold down and the key
  // goes on to the search.
  tree.SetFocusedNode(tree.Rows[5]);
  std::string searched;
  tree.OnIncrementalSearch = [&](TBaseVetraTree&, PVetraNode, const std::string& Text, int32_t& Result) {
    searched = Text;
    Result = 1;
  };
  QTest::keyClick(&tree, Qt::Key_Space, Qt::NoModifier);
  EXPECT_EQ(searched, " ");
  EXPECT_EQ(tree.Rows[5]->CheckState, csUncheckedNormal);
}

}  // namespace
}  // namespace orv::arbolith::test
