// What a column's new width and a new font do to the real widget (offscreen): the rows are
// repainted from the resized column on (at once while the user drags its edge), multi-line
// rows are measured again, the owner hears of a resize but not of each step the header takes
// while it spreads a width over its columns; a font taller than the rows makes the rows
// taller and repaints, and a tree being loaded leaves both for later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "controls/tree/Arbolith.StringTree.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/controls/TreeTestSupport.h"
#include "tests/support/QtApplication.h"

namespace orv::arbolith::test {
namespace {

// Every region the widget's viewport is painted in, in order.
class TPaintRecorder : public QObject {
public:
  explicit TPaintRecorder(QWidget* Target) { Target->installEventFilter(this); }
  std::vector<QRegion> Regions;
  [[nodiscard]] QRegion Painted() const {
    QRegion all;
    for (const QRegion& r : Regions) all += r;
    return all;
  }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) Regions.push_back(static_cast<QPaintEvent*>(Event)->region());
    return false;
  }
};

// A string tree of four 100-pixel columns under a visible header, 40 rows.
template <class Base>
class TGridTree : public TTreeProbe<Base> {
public:
  explicit TGridTree(int Width = 460) {
    this->setFrameStyle(QFrame::NoFrame);
    this->setFont(TestFont());
    this->TreeOptions().SetAutoOptions({});
    for (int i = 0; i < 4; ++i) this->Header().Columns().Add().SetWidth(100);
    TVTHeaderOptions options = this->Header().Options();
    options.Include(TVTHeaderOption::hoVisible);
    this->Header().SetOptions(options);
    this->resize(Width, 300);
  }
  void Fill() {
    this->SetRootNodeCount(40);
    this->show();
    QApplication::processEvents();
  }
  QRect RowsArea() {
    const int top = this->Header().Height();
    return QRect(0, top, this->viewport()->width(), this->viewport()->height() - top);
  }
};

class TGridStringTree : public TGridTree<TVetraStringTree> {
public:
  explicit TGridStringTree(int Width = 460) : TGridTree<TVetraStringTree>(Width) {
    OnGetText = [](TVetraStringTree&, PVetraNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
      Text = "row " + std::to_string(Node->Index) + " cell " + std::to_string(Column);
    };
  }
};

class ColumnResizeFontGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { orv::test::EnsureQApplication(); }
};

// The rows from the resized column on are repainted while the edge is dragged, before the
// drag's mouse move returns; the columns before it are left as they are. The edge is the one
// the rows show (scrolled, or mirrored right to left); with auto-spanned columns a text may
// run into any column, so the whole width is repainted.
TEST_F(ColumnResizeFontGuiTest, DraggingAColumnEdgeRepaintsTheRowsFromThatColumnOnAtOnce) {
  const struct {
    const char* Name;
    int Width;  // of the widget
    int ScrollX;
    bool RightToLeft;
    bool AutoSpan;
  } cases[] = {
      {"left to right", 460, 0, false, false},
      {"scrolled", 300, 40, false, false},
      {"right to left", 460, 0, true, false},
      {"auto-spanned columns", 460, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGridStringTree tree(c.Width);
    if (c.RightToLeft) tree.SetBiDiMode(TBiDiMode::bdRightToLeft);
    if (c.AutoSpan) tree.TreeOptions().SetAutoOptions({TVTAutoOption::toAutoSpanColumns});
    tree.Fill();
    if (c.ScrollX != 0) {
      tree.SetOffsetX(-c.ScrollX);
      QApplication::processEvents();
    }
    // Column 1's dragged edge in its header cell: its right edge, or its left edge right to
    // left.
    const TRect header = tree.Header().ColumnClientRect(1);
    const int edge = c.RightToLeft ? header.Left : header.Right - 1;
    const int y = tree.Header().Height() / 2;
    const int shrink = c.RightToLeft ? 40 : -40;
    TPaintRecorder recorder(tree.viewport());
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    QTest::mouseMove(tree.viewport(), QPoint(edge + shrink / 40, y));
    recorder.Regions.clear();
    QTest::mouseMove(tree.viewport(), QPoint(edge + shrink, y));
    // No event loop ran since: whatever was painted was painted by the move itself.
    const QRegion painted = recorder.Painted();
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + shrink, y));
    ASSERT_LT(tree.Header().Columns()[1].Width(), 100);
    const TRect after = tree.GetDisplayRect(tree.GetFirst(), 1, false);
    QRect changed = tree.RowsArea();
    QRect unchanged;
    if (c.AutoSpan) {
      // the whole width
    } else if (c.RightToLeft) {
      // (The rows' cells lie a scroll bar's width left of the header's, so the columns after
      // column 1 are not checked.)
      changed.setRight(after.Right - 1);
    } else {
      changed.setLeft(after.Left);
      unchanged = QRect(tree.RowsArea().topLeft(), QPoint(after.Left - 1, changed.bottom()));
    }
    EXPECT_TRUE((QRegion(changed) - painted).isEmpty()) << "rows left unpainted: " << (QRegion(changed) - painted).boundingRect().x();
    if (!unchanged.isEmpty()) {
      EXPECT_FALSE(painted.intersects(unchanged));
    }
  }
}

// A multi-line row wraps to its column: a new width measures it again (and only it).
TEST_F(ColumnResizeFontGuiTest, ANewColumnWidthMeasuresTheMultiLineRowsAgain) {
  TGridStringTree tree;
  tree.TreeOptions().SetMiscOptions({TVTMiscOption::toVariableNodeHeight});
  tree.OnInitNode = [](TBaseVetraTree&, PVetraNode, PVetraNode Node, TVetraNodeInitStates& States) {
    if (Node->Index % 2 == 0) States.Include(TVetraNodeInitState::ivsMultiline);
  };
  std::map<uint32_t, int> measured;
  tree.OnMeasureItem = [&](TBaseVetraTree&, PVetraNode Node, int32_t&) { ++measured[Node->Index]; };
  tree.Fill();
  ASSERT_GT(measured.size(), 4u);
  measured.clear();
  tree.Header().Columns()[0].SetWidth(60);
  QApplication::processEvents();
  const TRect area = tree.GetClientRect();
  int multiLine = 0;
  for (PVetraNode n = tree.GetFirstVisible(); n != nullptr; n = tree.GetNextVisible(n)) {
    if (tree.GetDisplayRect(n, NoColumn, false).Top >= area.Bottom) break;
    SCOPED_TRACE(n->Index);
    if (n->Index % 2 == 0) {
      EXPECT_EQ(measured[n->Index], 1);
      ++multiLine;
    } else {
      EXPECT_EQ(measured[n->Index], 0);
    }
  }
  EXPECT_GT(multiLine, 2);
}

// The header spreading a width over its columns (as an owner filling its width asks) is one
// change for the owner, who hears of the columns' own resizes, not of the spreading's steps.
TEST_F(ColumnResizeFontGuiTest, SpreadingAWidthOverTheColumnsRaisesNoResizeEvent) {
  TGridStringTree tree;
  tree.Fill();
  std::vector<TColumnIndex> resized;
  tree.OnColumnResize = [&](TVTHeader&, TColumnIndex Column) { resized.push_back(Column); };
  TPaintRecorder recorder(tree.viewport());
  EXPECT_EQ(tree.Header().ResizeColumns(40, 0, 3, {TVTColumnOption::coVisible}), 40);
  EXPECT_EQ(tree.Header().Columns()[0].Width() + tree.Header().Columns()[3].Width(), 220);
  EXPECT_TRUE(resized.empty());
  // The new widths are painted all the same.
  QApplication::processEvents();
  EXPECT_TRUE((QRegion(tree.RowsArea()) - recorder.Painted()).isEmpty());
  tree.Header().Columns()[2].SetWidth(90);
  EXPECT_EQ(resized, std::vector<TColumnIndex>{2});
}

// A font whose "Tg" is taller than the rows raises the default row height and repaints, in
// the plain control as in the string tree; a smaller font keeps the height; a tree being
// loaded changes nothing yet.
TEST_F(ColumnResizeFontGuiTest, ATallerFontRaisesTheDefaultRowHeightAndRepaints) {
  const auto tallFont = [] {
    QFont f = TestFont();
    f.setPixelSize(48);
    return f;
  };
  const auto check = [&](auto& tree) {
    tree.TreeOptions().SetAutoOptions({TVTAutoOption::toAutoChangeScale});
    tree.Fill();
    const uint32_t height = tree.GetDefaultNodeHeight();
    // The height of a line of text ("Tg") as Qt measures the font, not as the tree does.
    const auto tg = static_cast<uint32_t>(std::ceil(QFontMetricsF(tallFont()).height()));
    ASSERT_GT(tg, height);
    TPaintRecorder recorder(tree.viewport());
    QFont small = TestFont();
    small.setPixelSize(9);
    tree.setFont(small);
    EXPECT_EQ(tree.GetDefaultNodeHeight(), height);
    QApplication::processEvents();
    EXPECT_FALSE(recorder.Regions.empty());

    // (Qt repaints a widget whose font changes in any case: only the rows' height can show
    // that the tree waits for its loading to end.)
    tree.BeginLoading();
    tree.setFont(tallFont());
    EXPECT_EQ(tree.GetDefaultNodeHeight(), height);
    tree.Loaded();
    tree.setFont(TestFont());
    QApplication::processEvents();

    recorder.Regions.clear();
    tree.setFont(tallFont());
    EXPECT_EQ(tree.GetDefaultNodeHeight(), tg);
    // Rows made from then on take the new height; the existing rows keep theirs.
    tree.SetRootNodeCount(41);
    EXPECT_EQ(tree.GetNodeHeight(tree.GetLast()), tg);
    EXPECT_EQ(tree.GetNodeHeight(tree.GetFirst()), height);
    QApplication::processEvents();
    EXPECT_TRUE((QRegion(tree.viewport()->rect()) - recorder.Painted()).isEmpty());
  };
  {
    SCOPED_TRACE("plain control");
    TGridTree<TVetraTreeControl> tree;
    check(tree);
  }
  {
    SCOPED_TRACE("string tree");
    TGridStringTree tree;
    check(tree);
  }
}

}  // namespace
}  // namespace orv::arbolith::test
