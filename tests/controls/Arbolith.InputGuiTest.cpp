// Mouse, wheel and keyboard on the real widget (offscreen): clicks with modifiers, a press on
// a selected row, right clicks, keyboard navigation, select-all, the wheel, incremental search,
// hit testing, a double-click handler that deletes nodes, presses that lose the mouse to a
// modal box, a menu or another window, and the horizontal thumb and header right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <map>
#include <set>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

using enum TVTPaintOption;
using enum TVTSelectionOption;
using enum TVTMiscOption;
using enum TVTHeaderOption;
using enum THitPosition;

const char* const Hosts[] = {"mail.example.org", "intranet.example.org", "shop.example.com", "vpn.example.net",
                             "legacy.example.org", "api.example.com", "backup.example.net"};

// A five-column, 200-row string tree with a visible header.
class InputTree : public TTreeProbe<TVetraStringTree> {
public:
  std::vector<PVetraNode> Rows;
  explicit InputTree(QWidget* Parent = nullptr) : TTreeProbe<TVetraStringTree>(Parent) {
    setFrameStyle(QFrame::NoFrame);
    setFont(TestFont());
    TreeOptions().SetAutoOptions({});
    TreeOptions().SetSelectionOptions({toMultiSelect});
    resize(560, 300);
    for (int i = 0; i < 5; ++i) Header().Columns().Add().SetWidth(100);
    TVTHeaderOptions options = Header().Options();
    options.Include(hoVisible);
    Header().SetOptions(options);
    OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = Column == 0 ? std::string(Hosts[Node->Index % 7]) + " " + std::to_string(Node->Index)
                         : "cell " + std::to_string(Column);
    };
    SetRootNodeCount(200);
    for (PVetraNode n = GetFirstVisible(); n != nullptr; n = GetNextVisible(n)) Rows.push_back(n);
    show();
    QApplication::processEvents();
  }
  // Counts the beeps of searches that found nothing.
  int Beeps = 0;
  void Beep() override { ++Beeps; }
  // Records the menu requests (the tree itself has no menu to show).
  std::function<void(TVetraTreeControl&, PVetraNode, TColumnIndex, TPoint)> OnPopupMenu;
  void DoPopupMenu(PVetraNode Node, TColumnIndex Column, TPoint Position) override {
    TVetraStringTree::DoPopupMenu(Node, Column, Position);
    if (OnPopupMenu) OnPopupMenu(*this, Node, Column, Position);
  }
  int Row(PVetraNode Node) const {
    auto it = std::find(Rows.begin(), Rows.end(), Node);
    return it == Rows.end() ? -1 : static_cast<int>(it - Rows.begin());
  }
  std::string Selection() {
    std::string out;
    for (size_t i = 0; i < Rows.size(); ++i)
      if (GetSelected(Rows[i])) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  }
  // The viewport point of the middle of a row's first-column text.
  QPoint LabelPoint(int Row) {
    const TRect r = GetDisplayRect(Rows[static_cast<size_t>(Row)], 0, false);
    const int y = r.Top + r.Height() / 2;  // client coordinates: below the header already
    for (int x = 0; x < 100; ++x) {
      THitInfo hit;
      GetHitTestInfoAt(x, y, true, hit);
      if (hit.HitPositions.Contains(hiOnItemLabel)) return {x + 5, y};
    }
    ADD_FAILURE() << "no label found in row " << Row;
    return {};
  }
  void Click(int Row, Qt::KeyboardModifiers Mods = Qt::NoModifier, Qt::MouseButton Button = Qt::LeftButton) {
    QTest::mouseClick(viewport(), Button, Mods, LabelPoint(Row));
  }
};

class InputGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

TEST_F(InputGuiTest, ClickShiftClickAndControlClick) {
  InputTree tree;
  tree.Click(3);
  EXPECT_EQ(tree.Selection(), "3");
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 3);
  tree.Click(6, Qt::ShiftModifier);
  EXPECT_EQ(tree.Selection(), "3,4,5,6");
  tree.Click(9, Qt::ControlModifier);
  EXPECT_EQ(tree.Selection(), "3,4,5,6,9");
  tree.Click(4, Qt::ControlModifier);
  EXPECT_EQ(tree.Selection(), "3,5,6,9");
  tree.Click(8);
  EXPECT_EQ(tree.Selection(), "8");
  EXPECT_EQ(tree.Row(tree.GetRangeAnchor()), 8);
}

TEST_F(InputGuiTest, APressOnASelectedRowKeepsTheSelectionUntilTheRelease) {
  InputTree tree;
  tree.DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
  tree.Click(2);
  tree.Click(5, Qt::ShiftModifier);
  ASSERT_EQ(tree.Selection(), "2,3,4,5");
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(4));
  EXPECT_EQ(tree.Selection(), "2,3,4,5") << "a drag may still start";
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(4));
  EXPECT_EQ(tree.Selection(), "4");

  // Without a possible drag the press itself reduces the selection.
  tree.DragMode = TVetraTreeControl::TDragMode::dmManual;
  tree.Click(7, Qt::ShiftModifier);
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(6));
  EXPECT_EQ(tree.Selection(), "6");
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(6));
}

TEST_F(InputGuiTest, ARightClickSelectsTheRowAndAsksForTheMenu) {
  InputTree tree;
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toRightClickSelect});
  int menuRow = -1;
  tree.OnPopupMenu = [&](TVetraTreeControl&, PVetraNode Node, TColumnIndex, TPoint) { menuRow = tree.Row(Node); };
  tree.Click(2);
  tree.Click(7, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(tree.Selection(), "7");
  EXPECT_EQ(menuRow, 7);
}

// The tree answers Qt's context-menu request itself (its menu comes from the right button and
// the menu key), so a window around it shows no second menu; a request from the keyboard
// ends a pending drag.
TEST_F(InputGuiTest, TheTreeKeepsContextMenuRequestsFromItsParent) {
  struct Parent : QWidget {
    int Requests = 0;
    void contextMenuEvent(QContextMenuEvent* Event) override {
      ++Requests;
      Event->accept();
    }
  } parent;
  InputTree tree;
  tree.setParent(&parent);
  parent.resize(600, 320);
  parent.show();
  QApplication::processEvents();
  int menus = 0;
  tree.OnPopupMenu = [&](TVetraTreeControl&, PVetraNode, TColumnIndex, TPoint) { ++menus; };
  tree.Click(3, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(menus, 1);
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, tree.LabelPoint(3), tree.viewport()->mapToGlobal(tree.LabelPoint(3)));
  QApplication::sendEvent(tree.viewport(), &mouse);
  EXPECT_EQ(parent.Requests, 0);
  EXPECT_EQ(menus, 1) << "the request itself shows nothing more";

  tree.DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(5));
  ASSERT_TRUE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragPending));
  QContextMenuEvent key(QContextMenuEvent::Keyboard, tree.LabelPoint(5), tree.viewport()->mapToGlobal(tree.LabelPoint(5)));
  QApplication::sendEvent(tree.viewport(), &key);
  EXPECT_FALSE(tree.GetTreeStates().Contains(TVetraTreeState::tsDragPending));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(5));
  EXPECT_EQ(parent.Requests, 0);
  tree.setParent(nullptr);
}

TEST_F(InputGuiTest, KeyboardMovesTheFocusAndExtendsTheSelection) {
  InputTree tree;
  tree.setFocus();
  tree.Click(0);
  QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&tree, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(tree.Selection(), "0,1,2");
  QTest::keyClick(&tree, Qt::Key_Down);
  EXPECT_EQ(tree.Selection(), "3");

  // PageDown moves by the client height: to the last row that still fits below the focus.
  const int rowHeight = static_cast<int>(tree.GetDefaultNodeHeight());
  const int fits = tree.ClientHeight() / rowHeight;
  QTest::keyClick(&tree, Qt::Key_PageDown);
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 3 + fits - 1);
  QTest::keyClick(&tree, Qt::Key_End);
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 199);
  EXPECT_EQ(tree.GetOffsetY(), -(200 * rowHeight - tree.ClientHeight()));
  QTest::keyClick(&tree, Qt::Key_Home);
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 0);
  EXPECT_EQ(tree.GetOffsetY(), 0);
  QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(tree.GetSelectedCount(), 200u);
}

TEST_F(InputGuiTest, TheWheelScrollsDefaultNodeHeightTimesLinesAndAddsUpSmallSteps) {
  InputTree tree;
  const int step = static_cast<int>(tree.GetDefaultNodeHeight()) * QApplication::wheelScrollLines();
  auto wheel = [&](int Delta) {
    const QPointF pos(50, 100);
    QWheelEvent event(pos, tree.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, Delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree.viewport(), &event);
  };
  wheel(-120);
  EXPECT_EQ(tree.GetOffsetY(), -step);
  for (int i = 0; i < 12; ++i) wheel(-10);  // a touchpad: twelve small steps make one notch
  EXPECT_EQ(tree.GetOffsetY(), -2 * step);
  wheel(240);
  EXPECT_EQ(tree.GetOffsetY(), 0);
}

TEST_F(InputGuiTest, TypingSearchesTheTexts) {
  InputTree tree;
  tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
  tree.OnIncrementalSearch = [](TBaseVetraTree& Sender, PVetraNode Node, const std::string& Text, int32_t& Result) {
    const std::string s = static_cast<TVetraStringTree&>(Sender).GetText(Node, 0);
    Result = s.compare(0, Text.size(), Text) == 0 ? 0 : 1;
  };
  tree.setFocus();
  QTest::keyClicks(&tree, "vpn");
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 3);
  EXPECT_EQ(tree.Selection(), "3");
  QTest::keyClick(&tree, Qt::Key_Backspace);
  EXPECT_EQ(tree.SearchBuffer(), "vp");
  tree.clearFocus();
  QApplication::processEvents();
  EXPECT_EQ(tree.SearchBuffer(), "") << "focus loss ends the search";
}

TEST_F(InputGuiTest, HitPositionsAcrossARowWithButtons) {
  InputTree tree;
  tree.TreeOptions().SetPaintOptions({toShowButtons, toShowRoot, toShowTreeLines});
  tree.TreeOptions().SetMiscOptions({toNodeHeightResize});
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode Node, TVetraNodeInitStates& States) {
    if (Node->Index == 0) States.Include(ivsHasChildren);
  };
  tree.Clear();
  tree.SetRootNodeCount(3);
  tree.Header().Columns()[0].SetWidth(250);  // wider than the text
  PVetraNode node = tree.GetFirst();
  const int h = static_cast<int>(node->NodeHeight);
  const int top = tree.Header().Height();
  const int indent = static_cast<int>(tree.GetIndent());
  const int margin = tree.GetMargin();
  const int text = tree.DoGetNodeWidth(node, 0);
  const int button = tree.GetButtonSize().cx;
  struct Case {
    const char* Name;
    int X, Y;
    THitPositions Expected;
  };
  const int mid = top + h / 2;
  const Case cases[] = {
      {"in the header", 10, top - 2, {hiAbove}},
      {"button step, left of the button", indent - button - 1, mid, {hiOnItem, hiOnItemButton}},
      {"on the button", indent - button, mid, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}},
      {"margin after the indent", indent + margin - 1, mid, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}},
      {"label start", indent + margin, mid, {hiOnItem, hiOnItemLabel}},
      {"label end", indent + margin + text - 1, mid, {hiOnItem, hiOnItemLabel}},
      {"right of the text", indent + margin + text, mid, {hiOnItem, hiOnItemRight}},
      {"upper splitter", 60, top + 1, {hiOnItem, hiOnItemLabel, hiUpperSplitter}},
      {"lower splitter", 60, top + h - 3, {hiOnItem, hiOnItemLabel, hiLowerSplitter}},
      {"inside, off the edges", 60, top + 2, {hiOnItem, hiOnItemLabel}},
      {"second row's indent (no children)", 2, top + h + h / 2, {hiOnItem, hiOnItemIndent}},
      {"below the rows", 60, top + 3 * h + 1, {hiNowhere}},
  };
  for (const Case& c : cases) {
    TVetraTreeControl::THitInfo hit;
    tree.GetHitTestInfoAt(c.X, c.Y, true, hit);
    EXPECT_TRUE(hit.HitPositions == c.Expected) << c.Name << " bits " << hit.HitPositions.ToBits();
  }
}

// Right to left the indentation, the button and the margin sit at the cell's right end and the
// text is aligned to them.
TEST_F(InputGuiTest, HitPositionsAcrossARightToLeftRow) {
  InputTree tree;
  tree.TreeOptions().SetPaintOptions({toShowButtons, toShowRoot, toShowTreeLines});
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode Node, TVetraNodeInitStates& States) {
    if (Node->Index == 0) States.Include(ivsHasChildren);
  };
  tree.Clear();
  tree.SetRootNodeCount(3);
  TVetraTreeColumns& columns = tree.Header().Columns();
  columns[0].SetWidth(200);
  for (int c = 1; c < 5; ++c) columns[c].SetWidth(50);
  tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  ASSERT_TRUE(columns[0].UseRightToLeftReading());
  int32_t left = 0;
  int32_t right = 0;
  columns.GetColumnBounds(0, left, right);
  PVetraNode node = tree.GetFirst();
  const int h = static_cast<int>(node->NodeHeight);
  const int mid = tree.Header().Height() + h / 2;
  const int indentEdge = right - static_cast<int>(tree.GetIndent());  // one level with toShowRoot
  const int textRight = indentEdge - tree.GetMargin();
  const int text = tree.DoGetNodeWidth(node, 0);
  const int button = tree.GetButtonSize().cx;
  struct Case {
    const char* Name;
    int X, Y;
    THitPositions Expected;
  };
  const Case cases[] = {
      {"button step, right of the button", indentEdge + button + 1, mid, {hiOnItem, hiOnItemButton}},
      {"on the button", indentEdge + button, mid, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}},
      {"button's left end", indentEdge, mid, {hiOnItem, hiOnItemButton, hiOnItemButtonExact}},
      {"margin before the indent", indentEdge - 1, mid, {hiOnItem}},
      {"label's right end", textRight, mid, {hiOnItem, hiOnItemLabel}},
      {"label's left end", textRight - text, mid, {hiOnItem, hiOnItemLabel}},
      {"left of the text", textRight - text - 1, mid, {hiOnItem, hiOnItemLeft}},
      {"second row's indent (no children)", indentEdge + 3, mid + h, {hiOnItem, hiOnItemIndent}},
  };
  for (const Case& c : cases) {
    TVetraTreeControl::THitInfo hit;
    tree.GetHitTestInfoAt(c.X, c.Y, true, hit);
    EXPECT_TRUE(hit.HitPositions == c.Expected) << c.Name << " bits " << hit.HitPositions.ToBits();
    EXPECT_EQ(hit.HitColumn, 0) << c.Name;
  }
}

TEST_F(InputGuiTest, ADoubleClickHandlerThatClearsTheTreeStopsTheToggle) {
  InputTree tree;
  tree.TreeOptions().SetMiscOptions({toToggleOnDblClick});
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode, TVetraNodeInitStates& States) {
    States.Include(ivsHasChildren);
  };
  tree.OnInitChildren = [](TBaseVetraTree&, PVetraNode, uint32_t& Count) { Count = 2; };
  tree.Clear();
  tree.SetRootNodeCount(3);
  tree.Rows = {tree.GetFirst(), tree.GetNextSibling(tree.GetFirst())};
  // Without deletion the double click toggles the row.
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(1));
  EXPECT_TRUE(tree.Rows[1]->States.Contains(vsExpanded));
  // A handler that clears the table (as a dialog opened from it may) leaves nothing to toggle.
  tree.OnNodeDblClick = [](TVetraTreeControl& Sender, const TVetraTreeControl::THitInfo&) { Sender.Clear(); };
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(0));
  EXPECT_EQ(tree.GetRootNodeCount(), 0u);
  EXPECT_EQ(tree.GetVisibleCount(), 0u);
}

TEST_F(InputGuiTest, TheRubberBandSelectsExactlyTheRowsItTouches) {
  InputTree tree;
  auto rowMiddle = [&](int Row) {
    const TRect r = tree.GetDisplayRect(tree.Rows[static_cast<size_t>(Row)], 0, false);
    return r.Top + r.Height() / 2;
  };
  tree.Click(9);
  // From the indentation of row 2 (no text there) down over the text of row 5.
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, rowMiddle(2)));
  EXPECT_EQ(tree.Selection(), "") << "a press beside the text clears the selection";
  for (int row = 2; row <= 5; ++row) QTest::mouseMove(tree.viewport(), QPoint(60, rowMiddle(row)));
  EXPECT_EQ(tree.Selection(), "2,3,4,5");
  QTest::mouseMove(tree.viewport(), QPoint(60, rowMiddle(3)));  // back up: rows 4 and 5 leave
  EXPECT_EQ(tree.Selection(), "2,3");
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, rowMiddle(3)));
  EXPECT_FALSE(tree.IsMouseSelecting());
  EXPECT_EQ(tree.Selection(), "2,3");

  // Entirely left of the text (inside the indentation) the band touches no row's text.
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, rowMiddle(7)));
  for (int row = 7; row <= 10; ++row) QTest::mouseMove(tree.viewport(), QPoint(12, rowMiddle(row)));
  EXPECT_EQ(tree.Selection(), "");
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(12, rowMiddle(10)));
}

TEST_F(InputGuiTest, HeaderSplittersDragsAndClicksThroughTheWidget) {
  InputTree tree;
  TVTHeaderOptions options = tree.Header().Options();
  options += TVTHeaderOptions{hoDblClickResize, hoDrag, hoHeaderClickAutoSort};
  tree.Header().SetOptions(options);
  TVetraTreeColumns& columns = tree.Header().Columns();
  const int y = tree.Header().Height() / 2;
  // A double click on column 0's right edge fits the widest text of the column.
  int widest = 0;
  for (PVetraNode n : tree.Rows) widest = std::max(widest, tree.DoGetNodeWidth(n, 0));
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(101, y));
  EXPECT_EQ(columns[0].Width(), tree.GetMaxColumnWidth(0, false));
  EXPECT_GE(columns[0].Width(), widest);
  const int w0 = columns[0].Width();
  // Dragging column 1's edge by dx.
  const int edge1 = w0 + 100;
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge1, y));
  QTest::mouseMove(tree.viewport(), QPoint(edge1 + 1, y));
  QTest::mouseMove(tree.viewport(), QPoint(edge1 + 30, y));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge1 + 30, y));
  EXPECT_EQ(columns[1].Width(), 130);
  // A click on column 2's caption sorts by it; the rows keep their selection state.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w0 + 130 + 50, y));
  EXPECT_EQ(tree.Header().SortColumn(), 2);
  EXPECT_EQ(tree.Selection(), "") << "a header click is not a row click";
  // A caption dragged and released below the window is dragged out; the order stays.
  int draggedOut = -1;
  tree.OnHeaderDraggedOut = [&](TVTHeader&, TColumnIndex Column, TPoint) { draggedOut = Column; };
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w0 + 130 + 50, y));
  QTest::mouseMove(tree.viewport(), QPoint(w0 + 130 + 70, y));
  QTest::mouseMove(tree.viewport(), QPoint(w0 + 130 + 120, y));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(w0 + 130 + 120, 2000));
  EXPECT_EQ(draggedOut, 2);
  EXPECT_EQ(columns.ColumnFromPosition(TColumnPosition{2}), 2);
}

TEST_F(InputGuiTest, DraggingARowEdgeInAFixedColumnTracksItsHeight) {
  InputTree tree;
  tree.TreeOptions().SetMiscOptions({toNodeHeightResize, toNodeHeightDblClickResize});
  TVTColumnOptions fixed = tree.Header().Columns()[0].Options();
  fixed.Include(TVTColumnOption::coFixed);
  tree.Header().Columns()[0].SetOptions(fixed);
  const int h = static_cast<int>(tree.GetDefaultNodeHeight());
  const TRect row1 = tree.GetDisplayRect(tree.Rows[1], 0, false);
  const QPoint edge(60, row1.Bottom - 2);  // row 1's lower edge
  QTest::mouseMove(tree.viewport(), edge);
  EXPECT_EQ(tree.GetCursor(), TCursor::crVSplit);
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, edge);
  EXPECT_TRUE(tree.GetTreeStates().Contains(tsNodeHeightTrackPending));
  QTest::mouseMove(tree.viewport(), edge + QPoint(0, 1));  // the first move starts tracking
  QTest::mouseMove(tree.viewport(), QPoint(60, row1.Top + h + 12));
  EXPECT_EQ(tree.GetNodeHeight(tree.Rows[1]), static_cast<uint32_t>(h + 12));
  QTest::mouseMove(tree.viewport(), QPoint(60, row1.Top - 30));
  EXPECT_EQ(tree.GetNodeHeight(tree.Rows[1]), 1u) << "never below one pixel";
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, row1.Top - 30));
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsNodeHeightTracking));
  EXPECT_EQ(tree.Selection(), "") << "tracking selects nothing";
  // A double click on the edge gives the row its default height again.
  tree.SetNodeHeight(tree.Rows[1], static_cast<uint32_t>(h + 20));
  const TRect grown = tree.GetDisplayRect(tree.Rows[1], 0, false);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, grown.Bottom - 2));
  EXPECT_EQ(tree.GetNodeHeight(tree.Rows[1]), static_cast<uint32_t>(h));
  // Outside a fixed column the edge is not grabbed.
  const TRect cell = tree.GetDisplayRect(tree.Rows[2], 1, false);
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.Left + 30, cell.Bottom - 2));
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsNodeHeightTrackPending));
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(cell.Left + 30, cell.Bottom - 2));
}

TEST_F(InputGuiTest, AClickReportsItsColumnOnlyWhenPressAndReleaseHitIt) {
  InputTree tree;
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toFullRowSelect});
  std::vector<int> clicked;
  tree.OnColumnClick = [&](TVetraTreeControl&, TColumnIndex Column, TShiftState) { clicked.push_back(Column); };
  const TRect cell = tree.GetDisplayRect(tree.Rows[4], 2, false);
  const QPoint inside(cell.Left + 20, cell.Top + cell.Height() / 2);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, inside + QPoint(100, 0));  // column 3
  EXPECT_EQ(clicked, (std::vector<int>{2}));
}

TEST_F(InputGuiTest, HotTrackingFollowsTheLabelsAndEndsWhenTheMouseLeaves) {
  InputTree tree;
  tree.TreeOptions().SetPaintOptions({toHotTrack});
  tree.HotCursor = TCursor::crHandPoint;
  std::vector<std::pair<int, int>> changes;
  tree.OnHotChange = [&](TBaseVetraTree&, PVetraNode Old, PVetraNode New) {
    changes.emplace_back(tree.Row(Old), tree.Row(New));
  };
  QTest::mouseMove(tree.viewport(), tree.LabelPoint(1));
  QTest::mouseMove(tree.viewport(), tree.LabelPoint(1) + QPoint(3, 0));  // same label: no change
  QTest::mouseMove(tree.viewport(), tree.LabelPoint(3));
  EXPECT_EQ(tree.Row(tree.GetHotNode()), 3);
  EXPECT_EQ(tree.GetCursor(), TCursor::crHandPoint);
  const TRect r = tree.GetDisplayRect(tree.Rows[3], 0, false);
  QTest::mouseMove(tree.viewport(), QPoint(450, r.Top + 5));  // beside the text
  EXPECT_EQ(tree.GetHotNode(), nullptr);
  QTest::mouseMove(tree.viewport(), QPoint(452, r.Top + 5));  // the cursor follows the hot node
  EXPECT_EQ(tree.GetCursor(), TCursor::crDefault);
  QTest::mouseMove(tree.viewport(), tree.LabelPoint(5));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tree.viewport(), &leave);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{-1, 1}, {1, 3}, {3, -1}, {-1, 5}, {5, -1}}));
  // With full-row selection any point of a row makes it hot.
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toFullRowSelect});
  QTest::mouseMove(tree.viewport(), QPoint(450, r.Top + 5));
  EXPECT_EQ(tree.Row(tree.GetHotNode()), 3);
}

// The band nears the bottom edge: nothing scrolls until the timer's first (delay) period ends,
// then each step scrolls by min(client height, VerticalIncrement), more the further below the
// window the mouse is, and scrolling stops by itself at the end of the range.
TEST_F(InputGuiTest, ARubberBandNearTheBottomScrollsAfterTheDelay) {
  InputTree tree;
  tree.TreeOptions().SetAutoOptions({TVTAutoOption::toAutoScroll});
  auto timer = [&](uint32_t Id) { tree.WMTimer(Id); };
  const int bottom = tree.viewport()->height();
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 60));
  QTest::mouseMove(tree.viewport(), QPoint(60, 120));
  QTest::mouseMove(tree.viewport(), QPoint(60, bottom - 3));
  EXPECT_TRUE(tree.GetTreeStates().Contains(tsScrollPending));
  EXPECT_EQ(tree.GetOffsetY(), 0) << "waits for the delay";
  timer(ScrollTimer);  // the delay ends: first step
  EXPECT_TRUE(tree.GetTreeStates().Contains(tsScrolling));
  const int step = std::min<int>(tree.ClientHeight(), tree.ScrollBarOptions().VerticalIncrement);
  EXPECT_EQ(tree.GetOffsetY(), -step);
  timer(ScrollTimer);
  EXPECT_EQ(tree.GetOffsetY(), -2 * step);
  EXPECT_GT(tree.GetSelectedCount(), 0u);
  // Ten pixels below the window: ten times as far per step.
  QTest::mouseMove(tree.viewport(), QPoint(60, bottom + 10));
  timer(ScrollTimer);
  EXPECT_EQ(tree.GetOffsetY(), -2 * step - 10 * step);
  for (int i = 0; i < 200 && tree.GetTreeStates().Contains(tsScrolling); ++i) timer(ScrollTimer);
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsScrolling)) << "stops at the end of the range";
  EXPECT_EQ(tree.GetOffsetY(), tree.ClientHeight() - tree.GetRangeY());
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, bottom + 10));
  EXPECT_FALSE(tree.GetTreeStates().Contains(tsScrollPending));
}

TEST_F(InputGuiTest, ScrollBarStepsGoThroughTheScrollCodes) {
  InputTree tree;
  tree.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QScrollBar* bar = tree.verticalScrollBar();
  struct Case {
    QAbstractSlider::SliderAction Action;
    int Expected;
  };
  const int line = tree.ScrollBarOptions().VerticalIncrement;
  const int page = tree.ClientHeight();
  const int last = tree.ClientHeight() - tree.GetRangeY();
  const Case cases[] = {{QAbstractSlider::SliderSingleStepAdd, -line},
                        {QAbstractSlider::SliderPageStepAdd, -line - page},
                        {QAbstractSlider::SliderSingleStepSub, -page},
                        {QAbstractSlider::SliderToMaximum, last},
                        {QAbstractSlider::SliderPageStepSub, last + page},
                        {QAbstractSlider::SliderToMinimum, 0}};
  for (const Case& c : cases) {
    bar->triggerAction(c.Action);
    EXPECT_EQ(tree.GetOffsetY(), c.Expected) << "action " << c.Action;
    EXPECT_EQ(bar->value(), -tree.GetOffsetY()) << "action " << c.Action;
  }
}

TEST_F(InputGuiTest, ARightClickInTheHeaderOpensTheHeaderMenu) {
  InputTree tree;
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toRightClickSelect});
  bool rowMenu = false;
  tree.OnPopupMenu = [&](TVetraTreeControl&, PVetraNode, TColumnIndex, TPoint) { rowMenu = true; };
  QMenu menu;
  menu.addAction(QStringLiteral("Columns"));
  tree.HeaderPopupMenu = &menu;
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, tree.Header().Height() / 2));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_FALSE(rowMenu);
  EXPECT_EQ(tree.Selection(), "");
  menu.close();
}

// A row's menu comes from OnGetPopupMenu: asked for the row, then for each parent in turn (same
// column) until it gives a menu, clears AskParent or the top level is asked; without a row it is
// asked once, for no column; without a handler there is none.
TEST_F(InputGuiTest, PopupMenusAreAskedForTheRowThenItsParents) {
  InputTree tree;
  PVetraNode parent = tree.Rows[2];
  tree.SetChildCount(parent, 1);
  PVetraNode child = parent->FirstChild;
  tree.SetChildCount(child, 1);
  PVetraNode grandchild = child->FirstChild;
  QMenu parentMenu;
  QMenu ownMenu;
  std::vector<std::pair<PVetraNode, TColumnIndex>> asked;
  PVetraNode ownAt = nullptr;
  PVetraNode stopAt = nullptr;
  tree.OnGetPopupMenu = [&](TVetraTreeControl&, PVetraNode Node, TColumnIndex Column, TPoint, bool& AskParent,
                            QMenu*& Menu) {
    asked.emplace_back(Node, Column);
    if (Node == parent) Menu = &parentMenu;
    if (Node != nullptr && Node == ownAt) Menu = &ownMenu;
    if (Node != nullptr && Node == stopAt) AskParent = false;
  };
  const struct {
    const char* Name;
    PVetraNode Node;
    PVetraNode Own;
    PVetraNode Stop;
    QMenu* Menu;
    std::vector<PVetraNode> Asked;
  } cases[] = {
      {"the parent's menu", grandchild, nullptr, nullptr, &parentMenu, {grandchild, child, parent}},
      {"the row's own", grandchild, grandchild, nullptr, &ownMenu, {grandchild}},
      {"AskParent cleared", grandchild, nullptr, child, nullptr, {grandchild, child}},
      {"a top-level row without one", tree.Rows[5], nullptr, nullptr, nullptr, {tree.Rows[5]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    asked.clear();
    ownAt = c.Own;
    stopAt = c.Stop;
    EXPECT_EQ(tree.DoGetPopupMenu(c.Node, 3, {1, 1}), c.Menu);
    std::vector<std::pair<PVetraNode, TColumnIndex>> expected;
    for (PVetraNode n : c.Asked) expected.emplace_back(n, 3);
    EXPECT_EQ(asked, expected);
  }
  asked.clear();
  ownAt = stopAt = nullptr;
  EXPECT_EQ(tree.DoGetPopupMenu(nullptr, 3, {1, 1}), nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<PVetraNode, TColumnIndex>>{{nullptr, NoColumn}}));

  // A right click on a child row opens its parent's menu.
  tree.ToggleNode(parent);
  const TRect r = tree.GetDisplayRect(child, 0, true);
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(r.Left + 3, (r.Top + r.Bottom) / 2));
  EXPECT_TRUE(parentMenu.isVisible());
  parentMenu.close();

  tree.OnGetPopupMenu = nullptr;
  EXPECT_EQ(tree.DoGetPopupMenu(grandchild, 0, {1, 1}), nullptr);
  EXPECT_FALSE(tree.HasPopupMenu(grandchild, 0, {1, 1}));
}

TEST_F(InputGuiTest, TabWalksTheCellsAndTheMenuAndHelpKeysUseTheFocusedCell) {
  InputTree tree;
  tree.WantTabs = true;
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toExtendedFocus});
  TVTColumnOptions noFocus = tree.Header().Columns()[2].Options();
  noFocus.Exclude(TVTColumnOption::coAllowFocus);
  tree.Header().Columns()[2].SetOptions(noFocus);
  tree.setFocus();
  tree.Click(1);
  auto cell = [&] { return std::to_string(tree.Row(tree.GetFocusedNode())) + ":" + std::to_string(tree.GetFocusedColumn()); };
  std::vector<std::string> walk;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(&tree, Qt::Key_Tab);
    walk.push_back(cell());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"1:1", "1:3", "1:4", "2:0"})) << "column 2 takes no focus";
  QTest::keyClick(&tree, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(cell(), "1:4");

  // The menu key opens the menu in the middle of the focused cell's text.
  PVetraNode menuNode = nullptr;
  TPoint menuAt;
  tree.OnPopupMenu = [&](TVetraTreeControl&, PVetraNode Node, TColumnIndex, TPoint Position) {
    menuNode = Node;
    menuAt = Position;
  };
  QTest::keyClick(&tree, Qt::Key_Menu);
  ASSERT_EQ(menuNode, tree.Rows[1]);
  const TRect text = tree.GetDisplayRect(tree.Rows[1], 4, true);
  EXPECT_EQ(menuAt.X, text.Left + tree.DoGetNodeWidth(tree.Rows[1], 4) / 2);
  EXPECT_EQ(menuAt.Y, (text.Top + text.Bottom) / 2);

  // F1 asks the owner for the focused node's help context, then its parents'.
  std::vector<int> asked;
  int shown = 0;
  tree.OnGetHelpContext = [&](TBaseVetraTree&, PVetraNode Node, TColumnIndex Column, int32_t& Context) {
    asked.push_back(tree.Row(Node));
    EXPECT_EQ(Column, 4);
    Context = 42;
  };
  TVetraTreeControl::ShowApplicationHelp = [&](int32_t Context) { shown = Context; };
  QTest::keyClick(&tree, Qt::Key_F1);
  TVetraTreeControl::ShowApplicationHelp = nullptr;
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(shown, 42);

  // Characters whose codes are navigation or menu keys elsewhere are typed text here.
  tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
  tree.OnIncrementalSearch = [](TBaseVetraTree& Sender, PVetraNode Node, const std::string& Text, int32_t& Result) {
    Result = static_cast<TVetraStringTree&>(Sender).GetText(Node, 0).rfind(Text, 0) == 0 ? 0 : 1;
  };
  menuNode = nullptr;
  for (const char* typed : {"!", "(", "$", "]"}) {
    QTest::keyClicks(&tree, typed);
    EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 1) << typed;
  }
  EXPECT_EQ(menuNode, nullptr);
}

// The band is painted over the rows while it is drawn: blended inside, framed in the border
// colour, gone after the release.
TEST_F(InputGuiTest, TheRubberBandIsPaintedWhileItIsDrawn) {
  InputTree tree;
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toFullRowSelect});
  tree.DrawSelectionMode = TVetraTreeControl::TVTDrawSelectionMode::smBlendedRectangle;
  tree.Colors().SetColor(TVTColors::SelectionRectangleBlendColor, static_cast<TColor>(0x0000FF));  // red
  const TRect row2 = tree.GetDisplayRect(tree.Rows[2], 3, false);
  const TRect row6 = tree.GetDisplayRect(tree.Rows[6], 3, false);
  // Right of the cells' texts, so that the press starts a band.
  const QPoint from(row2.Left + 60, row2.Top + 5);
  const QPoint to(row6.Left + 90, row6.Top + 5);
  const QPoint inside(row2.Left + 75, row2.Top + 20);
  const QPoint outside(row2.Left + 95, row2.Top + 20);  // the same cell right of the band
  auto pixel = [&](QPoint P) { return tree.viewport()->grab().toImage().pixelColor(P); };
  const QColor before = pixel(inside);
  ASSERT_EQ(before, pixel(outside));
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(tree.viewport(), from + QPoint(8, 8));
  QTest::mouseMove(tree.viewport(), to);
  ASSERT_TRUE(tree.IsMouseSelecting());
  // The row is selected now; inside the band its highlight is blended with the band's colour.
  EXPECT_NE(pixel(inside), pixel(outside));
  const QColor border = ColorToQColor(ColorToRGB(tree.Colors().GetColor(TVTColors::SelectionRectangleBorderColor)));
  EXPECT_EQ(pixel(QPoint(to.x(), inside.y())), border) << "the band's right edge";
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(pixel(inside), pixel(outside)) << "the band is gone";
}

// Right to left the texts sit at the cells' right ends: a band touching them selects the rows, a
// band in the empty left part of the cells selects nothing.
TEST_F(InputGuiTest, ARightToLeftRubberBandMeetsTheTextsAtTheRight) {
  InputTree tree;
  TVetraTreeColumns& columns = tree.Header().Columns();
  columns[0].SetWidth(200);
  for (int c = 1; c < 5; ++c) columns[c].SetWidth(50);
  tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  int32_t left = 0;
  int32_t right = 0;
  columns.GetColumnBounds(0, left, right);
  auto rowMiddle = [&](int Row) {
    const TRect r = tree.GetDisplayRect(tree.Rows[static_cast<size_t>(Row)], 0, false);
    return r.Top + r.Height() / 2;
  };
  int widest = 0;
  for (int row = 2; row <= 5; ++row) widest = std::max(widest, tree.DoGetNodeWidth(tree.Rows[static_cast<size_t>(row)], 0));
  const int textLeft = right - tree.GetMargin() - widest;  // no indentation without toShowRoot
  ASSERT_GT(textLeft - left, 40) << "room left of the texts";
  // From the empty left part of row 2 into the texts of rows 2..5.
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(left + 5, rowMiddle(2)));
  for (int row = 2; row <= 5; ++row) QTest::mouseMove(tree.viewport(), QPoint(right - 20, rowMiddle(row)));
  EXPECT_EQ(tree.Selection(), "2,3,4,5");
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(right - 20, rowMiddle(5)));
  // Entirely in the empty left part.
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(left + 2, rowMiddle(8)));
  for (int row = 8; row <= 11; ++row) QTest::mouseMove(tree.viewport(), QPoint(left + 20, rowMiddle(row)));
  EXPECT_EQ(tree.Selection(), "");
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(left + 20, rowMiddle(11)));
}

// A header check box is painted where the click test finds it: a left click there advances its
// state and does not sort, a click beside it sorts, a right click leaves it alone.
TEST_F(InputGuiTest, AHeaderCheckBoxTogglesWhereItIsPaintedAndDoesNotSort) {
  InputTree tree;
  TVTHeaderOptions options = tree.Header().Options();
  options += TVTHeaderOptions{hoShowImages, hoHeaderClickAutoSort};
  tree.Header().SetOptions(options);
  TVetraTreeColumn& column = tree.Header().Columns()[1];
  column.CheckBox = true;
  int clicks = 0;
  TVTHeaderHitInfo last;
  tree.OnHeaderClick = [&](TVTHeader&, const TVTHeaderHitInfo& Info) {
    clicks += Info.Column == 1 ? 1 : 0;
    last = Info;
  };
  const QImage unchecked = RenderTree(tree);
  ASSERT_TRUE(column.ImageRectValid);
  const TRect box = column.ImageRect;
  EXPECT_GE(box.Left, 100);
  EXPECT_LE(box.Right, 200);
  EXPECT_LE(box.Bottom, tree.Header().Height());
  const QPoint centre(box.Left + box.Width() / 2, box.Top + box.Height() / 2);

  // The checked picture differs from the unchecked one only inside the box.
  column.CheckState = TCheckState::csCheckedNormal;
  const QImage checked = RenderTree(tree);
  column.CheckState = TCheckState::csUncheckedNormal;
  int changed = 0;
  for (int y = 0; y < unchecked.height(); ++y)
    for (int x = 0; x < unchecked.width(); ++x)
      if (unchecked.pixel(x, y) != checked.pixel(x, y)) {
        ++changed;
        EXPECT_TRUE(PtInRect(box, TPoint{x, y})) << x << "," << y;
      }
  EXPECT_GT(changed, 0);


  struct Step {
    TCheckType Type;
    TCheckState Before, After;
  };
  const Step steps[] = {
      {TCheckType::ctCheckBox, TCheckState::csUncheckedNormal, TCheckState::csCheckedNormal},
      {TCheckType::ctCheckBox, TCheckState::csCheckedNormal, TCheckState::csUncheckedNormal},
      {TCheckType::ctTriStateCheckBox, TCheckState::csUncheckedNormal, TCheckState::csCheckedNormal},
      {TCheckType::ctTriStateCheckBox, TCheckState::csCheckedNormal, TCheckState::csMixedNormal},
      {TCheckType::ctTriStateCheckBox, TCheckState::csMixedNormal, TCheckState::csUncheckedNormal},
      {TCheckType::ctRadioButton, TCheckState::csCheckedNormal, TCheckState::csCheckedNormal},
  };
  for (const Step& step : steps) {
    column.CheckType = step.Type;
    column.CheckState = step.Before;
    const int before = clicks;
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(tree.Header().Columns().CheckBoxHit);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(column.CheckState, step.After) << static_cast<int>(step.Type) << " " << static_cast<int>(step.Before);
    EXPECT_EQ(clicks, before + 1) << "the owner still hears of the click";
    EXPECT_EQ(last.HitPosition, (TVTHeaderHitPositions{TVTHeaderHitPosition::hhiOnColumn, TVTHeaderHitPosition::hhiOnIcon,
                                                         TVTHeaderHitPosition::hhiOnCheckbox}));
    EXPECT_EQ(tree.Header().SortColumn(), NoColumn) << "a click on the box does not sort";
  }

  // A right click on the box changes nothing; a left click on the caption beside it sorts.
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, centre);
  EXPECT_EQ(column.CheckState, TCheckState::csCheckedNormal);
  EXPECT_EQ(last.Button, TMouseButton::mbRight);
  EXPECT_TRUE(last.HitPosition.Contains(TVTHeaderHitPosition::hhiOnCheckbox));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(195, centre.y()));
  EXPECT_EQ(last.HitPosition, TVTHeaderHitPositions{TVTHeaderHitPosition::hhiOnColumn});
  EXPECT_EQ(last.Button, TMouseButton::mbLeft);
  // A right double click goes to OnHeaderDblClick, marked as double.
  TVTHeaderHitInfo dbl;
  tree.OnHeaderDblClick = [&](TVTHeader&, const TVTHeaderHitInfo& Info) { dbl = Info; };
  QTest::mouseDClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, centre.y()));
  EXPECT_EQ(dbl.Column, 1);
  EXPECT_EQ(dbl.Button, TMouseButton::mbRight);
  EXPECT_TRUE(dbl.Shift.Contains(TShiftStateItem::ssDouble));
  EXPECT_FALSE(tree.Header().Columns().CheckBoxHit);
  EXPECT_EQ(column.CheckState, TCheckState::csCheckedNormal);
  EXPECT_EQ(tree.Header().SortColumn(), 1);
}


// The keys act on what the user sees: Ctrl+A (Command-A) selects the rows shown, never a hidden
// one, and Delete deletes nothing in a tree that has no delete command of its own. Selecting
// every node and deleting the selection are edit actions an owner's command asks for.
TEST_F(InputGuiTest, SelectAllKeySelectsTheRowsShownAndDeleteKeyDeletesNothing) {
  InputTree tree;
  tree.setFocus();
  tree.SetVisible(tree.Rows[4], false);
  const QKeySequence selectAll(QKeySequence::SelectAll);
  const QKeySequence del(QKeySequence::Delete);
  ASSERT_FALSE(selectAll.isEmpty());
  ASSERT_FALSE(del.isEmpty());
  QTest::keySequence(&tree, selectAll);
  EXPECT_EQ(tree.GetSelectedCount(), 199u);
  EXPECT_FALSE(tree.GetSelected(tree.Rows[4])) << "a hidden node is never selected by a key";
  QTest::keySequence(&tree, del);
  EXPECT_EQ(tree.GetRootNodeCount(), 200u);
  EXPECT_EQ(tree.GetSelectedCount(), 199u);
  // Nor is it typed text: a running search keeps what was typed and finds nothing new.
  tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
  tree.Click(0);
  QTest::keyClicks(&tree, "vpn");
  const std::string typed = tree.SearchBuffer();
  ASSERT_EQ(typed, "vpn");
  PVetraNode found = tree.GetFocusedNode();
  // As an X11 keyboard sends them: Delete with the DEL character as its text, Return with CR.
  for (const auto& [key, character] : {std::pair{Qt::Key_Delete, 0x7F}, std::pair{Qt::Key_Return, 0x0D}}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(character)));
    const int beeps = tree.Beeps;
    QApplication::sendEvent(&tree, &press);
    EXPECT_EQ(tree.Beeps, beeps) << "no search for character " << character;
  }
  EXPECT_EQ(tree.SearchBuffer(), typed);
  EXPECT_EQ(tree.GetFocusedNode(), found);
  tree.WMTimer(SearchTimer);
  tree.SetIncrementalSearch(TVTIncrementalSearch::isNone);

  // The owner's edit actions: select all takes every node, delete the selected ones unless the
  // tree is read-only.
  EXPECT_TRUE(tree.ExecuteAction(TVetraTreeControl::TVTEditAction::eaSelectAll));
  EXPECT_EQ(tree.GetSelectedCount(), 200u);
  tree.TreeOptions().SetMiscOptions({toReadOnly});
  EXPECT_TRUE(tree.ExecuteAction(TVetraTreeControl::TVTEditAction::eaDelete));
  EXPECT_EQ(tree.GetRootNodeCount(), 200u);
  tree.TreeOptions().SetMiscOptions({});
  tree.Click(7);
  tree.Click(9, Qt::ShiftModifier);
  EXPECT_TRUE(tree.ExecuteAction(TVetraTreeControl::TVTEditAction::eaDelete));
  EXPECT_EQ(tree.GetRootNodeCount(), 197u);
  EXPECT_EQ(tree.GetSelectedCount(), 0u);
}

// Without OnIncrementalSearch the string tree finds a node whose focused cell starts with the
// typed text (bytes, case counts); a node that does not start with it is never taken.
TEST_F(InputGuiTest, TypingWithoutAHandlerFindsTheTextThatStartsWithIt) {
  InputTree tree;
  tree.SetIncrementalSearch(TVTIncrementalSearch::isAll);
  tree.setFocus();
  tree.Click(0);
  ASSERT_EQ(tree.GetFocusedColumn(), 0);
  QTest::keyClicks(&tree, "vpn");
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 3);
  tree.WMTimer(SearchTimer);  // the search times out
  QTest::keyClicks(&tree, "Shop");
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 3) << "no text starts with a capital S";
  tree.WMTimer(SearchTimer);
  QTest::keyClicks(&tree, "sho");
  EXPECT_EQ(tree.Row(tree.GetFocusedNode()), 9) << "the next match after the focused row";
}

// Focusing a node in a tree with columns makes an invalid focused column the main column, and
// focusing a column brings the focused cell into view, centred under toCenterScrollIntoView.
TEST_F(InputGuiTest, FocusTakesTheMainColumnAndAFocusedColumnIsScrolledIntoView) {
  InputTree tree;
  ASSERT_EQ(tree.GetFocusedColumn(), NoColumn);
  tree.SetFocusedNode(tree.Rows[2]);
  EXPECT_EQ(tree.GetFocusedColumn(), tree.Header().MainColumn());

  tree.resize(260, 300);
  QApplication::processEvents();
  tree.SetFocusedColumn(4);
  EXPECT_EQ(-tree.GetOffsetX(), 500 - tree.ClientWidth()) << "the least scrolling shows the cell";
  tree.TreeOptions().SetSelectionOptions({toMultiSelect, toCenterScrollIntoView});
  tree.SetOffsetX(0);
  tree.SetFocusedColumn(2);
  EXPECT_EQ(-tree.GetOffsetX(), 250 - tree.ClientWidth() / 2) << "the middle of column 2 in the middle";
}

// OnChange runs while the tree is still handling the click or key that changed the
// selection; a handler that deletes rows must not leave the tree using them.
TEST_F(InputGuiTest, AChangeHandlerThatDeletesRowsLeavesTheInputSound) {
  struct Case {
    const char* Name;
    std::function<void(InputTree&)> Act;
  } cases[] = {
      {"click", [](InputTree& T) { T.Click(5); }},
      {"control click", [](InputTree& T) { T.Click(5, Qt::ControlModifier); }},
      {"shift down", [](InputTree& T) { QTest::keyClick(&T, Qt::Key_Down, Qt::ShiftModifier); }},
      {"shift up", [](InputTree& T) { QTest::keyClick(&T, Qt::Key_Up, Qt::ShiftModifier); }},
      {"down", [](InputTree& T) { QTest::keyClick(&T, Qt::Key_Down); }},
      {"delete a selected row", [](InputTree& T) { T.DeleteNode(T.GetFirstSelected()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    InputTree tree;
    tree.setFocus();
    tree.Click(3);
    tree.Click(4, Qt::ShiftModifier);
    std::set<PVetraNode> freed;
    std::vector<PVetraNode> clicked;
    tree.OnFreeNode = [&](TBaseVetraTree&, PVetraNode Node) { freed.insert(Node); };
    tree.OnNodeClick = [&](TVetraTreeControl&, const TVetraTreeControl::THitInfo& Hit) { clicked.push_back(Hit.HitNode); };
    // The handler deletes the selected rows and the focused one, once.
    bool deleted = false;
    tree.OnChange = [&](TBaseVetraTree& Sender, PVetraNode) {
      if (deleted) return;
      deleted = true;
      Sender.DeleteSelectedNodes();
      if (Sender.GetFocusedNode() != nullptr) Sender.DeleteNode(Sender.GetFocusedNode());
      for (PVetraNode n : {tree.Rows[5], tree.Rows[6]})
        if (freed.count(n) == 0) Sender.DeleteNode(n);
    };
    c.Act(tree);
    EXPECT_TRUE(deleted);
    for (PVetraNode n : clicked) EXPECT_EQ(freed.count(n), 0u) << "OnNodeClick got a deleted node";
    // The tree is whole: its counts match a walk, and every selected node is one of its own.
    uint32_t walked = 0;
    for (PVetraNode n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
      EXPECT_EQ(freed.count(n), 0u);
      ++walked;
    }
    EXPECT_EQ(walked, tree.GetRootNodeCount());
    for (PVetraNode n : tree.SelectedNodes()) EXPECT_EQ(freed.count(n), 0u);
    EXPECT_EQ(freed.count(tree.GetFocusedNode()), 0u);
    tree.OnChange = nullptr;
    tree.OnFreeNode = nullptr;
  }
}

// The content moving under a resting mouse changes the hot node, as moving the mouse would;
// the wheel leaves that to the next mouse move.
TEST_F(InputGuiTest, ScrollingUnderARestingMouseMovesTheHotNode) {
  InputTree tree;
  tree.TreeOptions().SetPaintOptions({toHotTrack});
  const QPoint at = tree.LabelPoint(2);
  QCursor::setPos(tree.viewport()->mapToGlobal(at));
  QTest::mouseMove(tree.viewport(), at);
  ASSERT_EQ(tree.Row(tree.GetHotNode()), 2);
  const int32_t row = static_cast<int32_t>(tree.GetDefaultNodeHeight());
  tree.SetOffsetY(-row);
  EXPECT_EQ(tree.Row(tree.GetHotNode()), 3);
  QWheelEvent wheel(QPointF(at), QPointF(tree.viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(tree.viewport(), &wheel);
  EXPECT_EQ(tree.Row(tree.GetHotNode()), 3);
}

// The horizontal wheel moves the view the same way on screen in both reading directions: a
// turn down shows what lies further right (the offsets of a right-to-left tree count the
// other way).
TEST_F(InputGuiTest, TheHorizontalWheelMovesTheSameWayInBothReadingDirections) {
  for (const TBiDiMode mode : {TBiDiMode::bdLeftToRight, TBiDiMode::bdRightToLeft}) {
    SCOPED_TRACE(mode == TBiDiMode::bdLeftToRight ? "left to right" : "right to left");
    InputTree tree;
    tree.resize(260, 300);
    tree.SetBiDiMode(mode);
    QApplication::processEvents();
    tree.SetOffsetX(-100);
    const int32_t start = tree.GetEffectiveOffsetX();
    ASSERT_GT(start, 0);
    QWheelEvent wheel(QPointF(50, 100), QPointF(tree.viewport()->mapToGlobal(QPoint(50, 100))), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree.viewport(), &wheel);
    EXPECT_GT(tree.GetEffectiveOffsetX(), start);
  }
}


// A double click on a node's check box presses the box and raises no OnNodeDblClick; one on the
// node's text does.
TEST_F(InputGuiTest, ADoubleClickOnACheckBoxIsNoNodeDoubleClick) {
  InputTree tree;
  tree.TreeOptions().SetMiscOptions({toCheckSupport});
  tree.SetCheckType(tree.Rows[2], TCheckType::ctCheckBox);
  const TRect r = tree.GetDisplayRect(tree.Rows[2], 0, false);
  QPoint box;
  for (int x = 0; x < 100 && box.isNull(); ++x) {
    TVetraTreeControl::THitInfo hit;
    tree.GetHitTestInfoAt(x, (r.Top + r.Bottom) / 2, true, hit);
    if (hit.HitPositions.Contains(hiOnItemCheckbox)) box = QPoint(x + 2, (r.Top + r.Bottom) / 2);
  }
  ASSERT_FALSE(box.isNull());
  int doubleClicks = 0;
  tree.OnNodeDblClick = [&](TVetraTreeControl&, const TVetraTreeControl::THitInfo&) { ++doubleClicks; };
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, box);
  EXPECT_EQ(doubleClicks, 0);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(2));
  EXPECT_EQ(doubleClicks, 1);
}

// Asked to, the text rectangle leaves out the content margin the before-cell-paint event
// takes off in its margin mode.
TEST_F(InputGuiTest, TheDisplayRectCanLeaveOutTheCellsContentMargin) {
  InputTree tree;
  tree.OnBeforeCellPaint = [](TVetraTreeControl&, TCanvas&, PVetraNode, TColumnIndex, TVTCellPaintMode Mode,
                              const TRect&, TRect& Content) {
    if (Mode != TVTCellPaintMode::cpmGetContentMargin) return;
    Content.Left += 7;
    Content.Right -= 5;
  };
  const TRect plain = tree.GetDisplayRect(tree.Rows[1], 1, true);
  const TRect inner = tree.GetDisplayRect(tree.Rows[1], 1, true, false, true);
  EXPECT_EQ(inner.Left, plain.Left + 7);
  EXPECT_EQ(inner.Width(), plain.Width()) << "the text keeps its width";
  EXPECT_EQ(inner.Top, plain.Top);
}

// A press followed by the tree (a rubber band scrolling near the bottom, a row drag, a column
// edge dragged in the header) ends when the mouse is taken away before the release: a modal
// box or a menu opens and takes the release, another window becomes active, or the keyboard
// moves on. The pointer then moving over the tree, with the button up (or still held, after
// Tab), changes nothing, and no timer keeps scrolling.
TEST_F(InputGuiTest, APressEndsWhenAModalBoxAMenuAnotherWindowOrTheKeyboardTakesItAway) {
  struct TWindow {
    QWidget Window;
    QLineEdit* Edit = new QLineEdit(&Window);
    InputTree* Tree = new InputTree(&Window);
    std::vector<std::string> Dropped;
    TWindow() {
      Window.resize(600, 360);
      Edit->setGeometry(0, 0, 200, 24);
      Tree->move(0, 40);
      Tree->TreeOptions().SetAutoOptions({TVTAutoOption::toAutoScroll});
      Tree->OnDragOver = [](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TDragState, TPoint, TDropMode,
                            bool& Accept) { Accept = true; };
      Tree->OnDragDrop = [this](TVetraTreeControl&, TVetraTreeControl*, TShiftState, TPoint, TDropMode) {
        Dropped.push_back("drop");
      };
      Window.show();
      Window.activateWindow();
      QApplication::processEvents();
    }
    int RowMiddle(int Row) {
      const TRect r = Tree->GetDisplayRect(Tree->Rows[static_cast<size_t>(Row)], 0, false);
      return r.Top + r.Height() / 2;
    }
  };
  struct TGesture {
    const char* Name;
    // Starts the press (the button stays down) and returns what the user sees of it.
    std::function<void(TWindow&)> Start;
    std::function<std::string(TWindow&)> Seen;
  };
  const int headerY = 12;
  const TGesture gestures[] = {
      {"a rubber band near the bottom, waiting to scroll",
       [](TWindow& W) {
         InputTree& tree = *W.Tree;
         QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, W.RowMiddle(2)));
         QTest::mouseMove(tree.viewport(), QPoint(60, W.RowMiddle(4)));
         QTest::mouseMove(tree.viewport(), QPoint(60, tree.viewport()->height() - 3));
         ASSERT_TRUE(tree.IsMouseSelecting());
         ASSERT_TRUE(tree.GetTreeStates().Contains(tsScrollPending));
       },
       [](TWindow& W) { return W.Tree->Selection() + " at " + std::to_string(W.Tree->GetOffsetY()); }},
      {"a row drag",
       [](TWindow& W) {
         InputTree& tree = *W.Tree;
         tree.DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
         tree.Click(3);
         QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, tree.LabelPoint(3));
         QTest::mouseMove(tree.viewport(), tree.LabelPoint(3) + QPoint(0, 20));
         QTest::mouseMove(tree.viewport(), tree.LabelPoint(6));
         ASSERT_TRUE(tree.GetTreeStates().Contains(tsDragging));
       },
       [](TWindow& W) { return W.Tree->Selection() + " dropped " + std::to_string(W.Dropped.size()); }},
      // A tree that never takes the keyboard loses no focus to the modal box or the menu.
      {"a column edge in the header of a tree without focus",
       [headerY](TWindow& W) {
         InputTree& tree = *W.Tree;
         tree.setFocusPolicy(Qt::NoFocus);
         W.Edit->setFocus();
         QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, headerY));
         QTest::mouseMove(tree.viewport(), QPoint(101, headerY));
         QTest::mouseMove(tree.viewport(), QPoint(130, headerY));
         ASSERT_EQ(tree.Header().Columns()[0].Width(), 130);
         ASSERT_FALSE(tree.hasFocus());
       },
       [](TWindow& W) { return "width " + std::to_string(W.Tree->Header().Columns()[0].Width()); }},
  };
  struct TInterruption {
    const char* Name;
    // Takes the mouse or the keyboard away; the release goes elsewhere when it takes the mouse.
    std::function<void(TWindow&)> Run;
    bool TakesRelease;
  };
  const TInterruption interruptions[] = {
      {"a modal message box",
       [](TWindow& W) {
         QMessageBox box(QMessageBox::Warning, "Orvanta", "The database is read-only.", QMessageBox::Ok, &W.Window);
         QTimer::singleShot(0, &box, [&box] {
           QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
           box.accept();
         });
         box.exec();
       },
       true},
      {"a menu",
       [](TWindow& W) {
         QMenu menu;
         menu.addAction("Refresh");
         QTimer::singleShot(0, &menu, [&menu] {
           QTest::mouseRelease(&menu, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
           menu.close();
         });
         menu.exec(W.Window.mapToGlobal(QPoint(300, 200)));
       },
       true},
      {"another window",
       [](TWindow&) {
         QWidget other;
         other.resize(100, 100);
         other.show();
         other.activateWindow();
         QApplication::processEvents();
         QTest::mouseRelease(&other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
       },
       true},
      {"Tab to the next control", [](TWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, false},
  };
  for (const TGesture& gesture : gestures) {
    for (const TInterruption& interruption : interruptions) {
      SCOPED_TRACE(std::string(gesture.Name) + ", then " + interruption.Name);
      TWindow w;
      InputTree& tree = *w.Tree;
      TManualTimerHost timers(tree);
      tree.SetTimerHost(&timers);
      gesture.Start(w);
      // Tab moves the keyboard on only from the tree; from the edit box it comes to the tree,
      // and the press goes on as it should.
      const bool applies = interruption.TakesRelease || tree.hasFocus();
      if (!applies || ::testing::Test::HasFatalFailure()) {
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, headerY));
        tree.SetTimerHost(nullptr);
        continue;
      }
      const std::string seen = gesture.Seen(w);
      interruption.Run(w);
      for (const QPoint p : {QPoint(60, w.RowMiddle(1)), QPoint(200, headerY), QPoint(300, w.RowMiddle(9)),
                             QPoint(60, tree.viewport()->height() - 2)})
        QTest::mouseMove(tree.viewport(), p);
      EXPECT_EQ(gesture.Seen(w), seen);
      const TVetraTreeStates states = tree.GetTreeStates();
      for (TVetraTreeState s : {tsDrawSelPending, tsDrawSelecting, tsDragPending, tsDragging, tsScrollPending,
                                tsScrolling, tsLeftButtonDown})
        EXPECT_FALSE(states.Contains(s)) << "state " << static_cast<int>(s);
      EXPECT_FALSE(tree.Header().HasInputState());
      EXPECT_EQ(tree.DropTargetNode(), nullptr) << "no drop mark is left";
      EXPECT_FALSE(timers.Running(ScrollTimer));
      if (!interruption.TakesRelease) {
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, tree.viewport()->height() - 2));
        EXPECT_EQ(gesture.Seen(w), seen) << "after the release";
      }
      tree.SetTimerHost(nullptr);
    }
  }
}

// Right to left the horizontal bar still counts from the content's left end: its thumb moves
// the view the way it is dragged, as a plain scroll bar of the same size and range would.
TEST_F(InputGuiTest, TheHorizontalThumbMovesTheViewTheWayItIsDraggedInBothDirections) {
  for (const TBiDiMode mode : {TBiDiMode::bdLeftToRight, TBiDiMode::bdRightToLeft}) {
    const bool rtl = mode == TBiDiMode::bdRightToLeft;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    InputTree tree;
    TVetraTreeColumns& columns = tree.Header().Columns();
    for (int c = 0; c < 5; ++c) columns[c].SetWidth(80);  // 400 wide in a view of 250
    tree.resize(250 + tree.verticalScrollBar()->sizeHint().width(), 300);
    tree.SetBiDiMode(mode);
    QApplication::processEvents();
    ASSERT_EQ(tree.ClientWidth(), 250);
    ASSERT_EQ(tree.GetRangeX(), 400);
    QScrollBar* bar = tree.horizontalScrollBar();
    ASSERT_EQ(bar->maximum(), 150);
    EXPECT_EQ(bar->value(), rtl ? 150 : 0) << "right to left starts at the right end";

    QScrollBar plain(Qt::Horizontal);
    plain.setRange(0, 150);
    plain.setPageStep(250);
    plain.resize(bar->size());
    plain.setValue(bar->value());
    plain.show();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 150;
    option.pageStep = 250;
    option.sliderPosition = option.sliderValue = bar->value();
    const QPoint grip =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
    // Both bars get the same presses and moves, with the button state spelled out.
    auto send = [&](QEvent::Type Type, QPoint P, Qt::MouseButtons Buttons) {
      for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(&plain)}) {
        QMouseEvent event(Type, P, w->mapToGlobal(P), Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
      }
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    const int way = rtl ? -1 : 1;  // towards the other end
    for (const int dx : {4, 30, 55}) {
      SCOPED_TRACE(dx);
      send(QEvent::MouseMove, grip + QPoint(way * dx, 0), Qt::LeftButton);
      const int position = plain.sliderPosition();
      ASSERT_NE(position, rtl ? 150 : 0);
      EXPECT_EQ(bar->sliderPosition(), position);
      EXPECT_EQ(tree.GetEffectiveOffsetX(), position);
      // Right to left, offset 0 shows the right end: a thumb at p shows p + 250 - 400.
      EXPECT_EQ(tree.GetOffsetX(), rtl ? position + 250 - 400 : -position);
    }
    send(QEvent::MouseButtonRelease, grip + QPoint(way * 55, 0), Qt::NoButton);
    EXPECT_EQ(bar->value(), plain.value());
    EXPECT_EQ(tree.GetEffectiveOffsetX(), plain.value());
    EXPECT_FALSE(tree.GetTreeStates().Contains(tsThumbTracking));
  }
}

// A sideways wheel, and Alt with the wheel (which the toolkit hands on as a sideways turn),
// scroll horizontally by the columns' scroll width times the wheel lines per notch; a positive
// turn moves the view left on screen in both reading directions, and the rows stay.
TEST_F(InputGuiTest, ASidewaysWheelAndAltWithTheWheelScrollHorizontally) {
  struct Case {
    const char* Name;
    int Delta;
    Qt::KeyboardModifiers Modifiers;
  } cases[] = {
      {"sideways wheel to the left", 24, Qt::NoModifier},
      {"sideways wheel to the right", -24, Qt::NoModifier},
      {"Alt with the wheel up", 24, Qt::AltModifier},
  };
  for (const TBiDiMode mode : {TBiDiMode::bdLeftToRight, TBiDiMode::bdRightToLeft}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (mode == TBiDiMode::bdLeftToRight ? ", left to right" : ", right to left"));
      InputTree tree;
      tree.resize(260, 300);
      tree.SetBiDiMode(mode);
      QApplication::processEvents();
      tree.SetOffsetY(-100);
      tree.SetOffsetX(mode == TBiDiMode::bdLeftToRight ? -100 : 100 + tree.ClientWidth() - tree.GetRangeX());
      ASSERT_EQ(tree.GetEffectiveOffsetX(), 100);
      const int step = tree.Header().Columns().GetScrollWidth() * QApplication::wheelScrollLines() * c.Delta / 120;
      ASSERT_NE(step, 0);
      const QPoint p(50, 100);
      QWheelEvent wheel(p, tree.viewport()->mapToGlobal(p), QPoint(), QPoint(c.Delta, 0), Qt::NoButton, c.Modifiers,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(tree.viewport(), &wheel);
      EXPECT_EQ(tree.GetEffectiveOffsetX(), 100 - step);
      EXPECT_EQ(tree.GetOffsetY(), -100);
    }
  }
}

// Right to left, columns narrower than the window sit at its right end, beside the vertical
// scroll bar: the header's cells and the rows' cells line up, a click in a header cell or a
// row picks the column painted there, and the last caption is not cut.
TEST_F(InputGuiTest, RightToLeftHeaderAndRowCellsLineUpBesideTheScrollBar) {
  InputTree tree;
  TVTHeaderOptions options = tree.Header().Options();
  options.Include(hoOwnerDraw);
  tree.Header().SetOptions(options);
  TVetraTreeColumns& columns = tree.Header().Columns();
  auto colour = [](TColumnIndex C) { return QColor::fromHsv(60 * C, 255, 200); };
  for (TColumnIndex c = 0; c < 5; ++c) {
    columns[c].Style = TVetraTreeColumnStyle::vsOwnerDraw;
    columns[c].SetOptions(columns[c].Options() - TVTColumnOptions{TVTColumnOption::coParentColor});
    const QColor q = colour(c);
    columns[c].SetColor(
        RGBToColor(static_cast<uint8_t>(q.red()), static_cast<uint8_t>(q.green()), static_cast<uint8_t>(q.blue())));
  }
  std::map<TColumnIndex, TRect> painted;
  tree.OnHeaderDraw = [&](TVTHeader&, TCanvas& Canvas, TVetraTreeColumn& Column, const TRect& R, bool, bool,
                          TVTDropMarkMode) {
    painted[Column.Index()] = R;
    Canvas.Painter().fillRect(ToQRect(R), colour(Column.Index()));
  };
  TColumnIndex headerClicked = InvalidColumn;
  tree.OnHeaderClick = [&](TVTHeader&, const TVTHeaderHitInfo& Info) { headerClicked = Info.Column; };
  TColumnIndex rowClicked = InvalidColumn;
  tree.OnColumnClick = [&](TVetraTreeControl&, TColumnIndex Column, TShiftState) { rowClicked = Column; };
  tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
  QApplication::processEvents();
  ASSERT_TRUE(tree.verticalScrollBar()->isVisible());
  ASSERT_GT(tree.ClientWidth(), tree.GetRangeX()) << "the columns are narrower than the window";
  const QImage image = RenderTree(tree);
  ASSERT_EQ(painted.size(), 5u);
  const int headerY = tree.Header().Height() / 2;
  const int rowY = tree.GetDisplayRect(tree.Rows[3], 0, false).Top + 3;
  EXPECT_EQ(painted[4].Right, tree.ClientWidth()) << "the last column ends at the window's right edge";
  for (TColumnIndex c = 0; c < 5; ++c) {
    SCOPED_TRACE(c);
    int32_t left = 0;
    int32_t right = 0;
    columns.GetColumnBounds(c, left, right);
    EXPECT_EQ(painted[c].Left, left);
    EXPECT_EQ(painted[c].Right, right);
    // Near the cell's ends, beside the edges that resize columns: a header and rows apart by
    // the scroll bar's width disagree there.
    for (const int x : {left + 8, right - 8}) {
      SCOPED_TRACE(x);
      EXPECT_EQ(image.pixelColor(x, headerY).rgb(), colour(c).rgb()) << "header";
      EXPECT_EQ(image.pixelColor(x, rowY).rgb(), colour(c).rgb()) << "row";
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, headerY));
      EXPECT_EQ(headerClicked, c);
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, rowY));
      EXPECT_EQ(rowClicked, c);
    }
  }
}

}  // namespace
}  // namespace orv::arbolith::test
