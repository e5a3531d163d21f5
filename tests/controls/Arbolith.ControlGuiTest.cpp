// The tree as a real widget (offscreen): its client area is the viewport, the scroll bars
// mirror the offsets both ways, the header strip takes its height off the rows, and the
// delayed change notification runs on the widget's window timers.
#include "controls/tree/Arbolith.Control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <functional>

#include "tests/support/QtApplication.h"

namespace orv::arbolith {
namespace {

using enum TVTAutoOption;

class ControlGuiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }

  void SetUp() override {
    TVTAutoOptions options = Tree.TreeOptions().AutoOptions();
    options.Exclude(toAutoSort);
    Tree.TreeOptions().SetAutoOptions(options);
    Tree.resize(300, 200);
    Tree.show();
    QApplication::processEvents();
  }

  TVetraTreeControl Tree;
};

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
  explicit TPaintCounter(QWidget* Widget) { Widget->installEventFilter(this); }
  int Paints = 0;
  bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// The paints that Change brings about once every earlier request is painted.
int PaintsAfter(QWidget* Widget, const std::function<void()>& Change) {
  TPaintCounter counter(Widget);
  QApplication::processEvents();
  counter.Paints = 0;
  Change();
  QApplication::processEvents();
  return counter.Paints;
}

bool ProcessUntil(const std::function<bool()>& Done) {
  QElapsedTimer clock;
  clock.start();
  while (!Done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  return Done();
}

TEST_F(ControlGuiTest, ScrollBarsMirrorTheOffsets) {
  QScrollBar* bar = Tree.verticalScrollBar();
  EXPECT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);  // nothing to scroll yet

  Tree.SetRootNodeCount(100);  // 2,500 pixels of rows
  QApplication::processEvents();
  ASSERT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QApplication::processEvents();
  const int32_t client = Tree.ClientHeight();
  EXPECT_EQ(client, Tree.viewport()->height());
  EXPECT_EQ(bar->pageStep(), client);
  EXPECT_EQ(bar->maximum(), 2500 - client);  // Qt's maximum is the range less the page

  for (int32_t offset : {-100, -2500, 0, -777}) {
    Tree.SetOffsetY(offset);
    const int32_t expected = std::max(offset, client - 2500);
    EXPECT_EQ(Tree.GetOffsetY(), expected);
    EXPECT_EQ(bar->value(), -Tree.GetOffsetY()) << offset;
  }
  bar->setValue(333);  // the user moves the bar
  EXPECT_EQ(Tree.GetOffsetY(), -333);

  // A visible header takes its strip off the client height the bar measures against.
  TVTHeader& header = Tree.Header();
  header.SetOptions(header.Options() + TVTHeaderOptions{TVTHeaderOption::hoVisible});
  Tree.UpdateHeaderRect();
  Tree.UpdateScrollBars(true);
  EXPECT_EQ(Tree.ClientHeight(), Tree.viewport()->height() - header.Height());
  EXPECT_EQ(bar->pageStep(), Tree.ClientHeight());
  EXPECT_EQ(bar->maximum(), 2500 - Tree.ClientHeight());
  EXPECT_EQ(bar->value(), -Tree.GetOffsetY());

  // Shrinking the content clamps the offset and hides the bar.
  Tree.SetRootNodeCount(3);
  EXPECT_EQ(Tree.GetOffsetY(), 0);
  EXPECT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(ControlGuiTest, AutomaticScrollBarStylesShowNoBar) {
  Tree.SetRootNodeCount(100);
  ASSERT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  Tree.SetOffsetY(-200);
  Tree.ScrollBarOptions().SetScrollBars(TScrollStyle::ssAutoBoth);
  EXPECT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(Tree.GetOffsetY(), -200);  // the offset stays, still clamped
  Tree.ScrollBarOptions().SetScrollBars(TScrollStyle::ssBoth);
  Tree.ScrollBarOptions().SetAlwaysVisible(true);
  Tree.SetRootNodeCount(1);  // nothing to scroll: the bar stays, disabled
  EXPECT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(Tree.verticalScrollBar()->isEnabled());
}

TEST_F(ControlGuiTest, ScrollIntoViewOnTheWidget) {
  Tree.SetRootNodeCount(50);
  PVetraNode parent = Tree.GetRoot()->LastChild;
  Tree.SetChildCount(parent, 4);
  PVetraNode target = parent->LastChild;
  ASSERT_TRUE(Tree.ScrollIntoView(target, false));
  EXPECT_TRUE(Tree.GetExpanded(parent));
  const TRect r = Tree.GetDisplayRect(target, NoColumn, false);
  EXPECT_EQ(r.Bottom, Tree.ClientHeight());  // scrolled just far enough
  EXPECT_EQ(Tree.verticalScrollBar()->value(), -Tree.GetOffsetY());
  EXPECT_EQ(Tree.GetBottomNode(), target);
}

TEST_F(ControlGuiTest, AutoSizeColumnFollowsTheWidgetWidth) {
  TVTHeader& header = Tree.Header();
  for (int i = 0; i < 3; ++i) header.Columns().Add().SetWidth(60);
  header.SetOptions(header.Options() + TVTHeaderOptions{TVTHeaderOption::hoAutoResize});
  EXPECT_EQ(header.Columns()[2].Width(), Tree.ClientWidth() - 120);
  Tree.resize(500, 200);
  ASSERT_TRUE(ProcessUntil([&] { return Tree.viewport()->width() > 400; }));
  EXPECT_EQ(header.Columns()[2].Width(), Tree.ClientWidth() - 120);
  EXPECT_EQ(Tree.GetHeaderRect().Width(), Tree.ClientWidth());
}

TEST_F(ControlGuiTest, DelayedChangeRunsOnTheWidgetsTimer) {
  int changes = 0;
  Tree.OnChange = [&](TBaseVetraTree&, PVetraNode) { ++changes; };
  Tree.SetChangeDelay(30);
  Tree.SetRootNodeCount(3);
  Tree.SetSelected(Tree.GetFirst(), true);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(ProcessUntil([&] { return changes > 0; }));
  EXPECT_EQ(changes, 1);
}

// Assign carries the widget's own settings over too, not only the tree's.
TEST_F(ControlGuiTest, AssignCopiesTheWidgetsSettings) {
  TVetraTreeControl source;
  source.SetCheckImageKind(TCheckImageKind::ckDark);
  source.DragMode = TVetraTreeControl::TDragMode::dmAutomatic;
  source.HintMode = TVTHintMode::hmHint;
  source.ShowHint = false;
  source.HotCursor = TCursor::crHandPoint;
  source.SetBiDiMode(TBiDiMode::bdRightToLeft);
  source.setEnabled(false);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(17);
  source.setFont(font);
  TCustomImageList images(16, 16);
  source.SetImages(&images);
  source.SetStateImages(&images);
  // The widths the lists are drawn at reach what is painted.
  source.SetImagesWidth(32);
  source.SetStateImagesWidth(24);
  source.SetEmptyListMessage("Nothing here");
  source.DefaultPasteMode = TVTNodeAttachMode::amInsertBefore;
  source.SetNodeAlignment(TVTNodeAlignment::naFromTop);
  QMenu menu;
  source.PopupMenu = &menu;
  source.SetSelectionCurveRadius(3);
  source.SelectionBlendFactor = 77;
  source.AutoScrollDelay = 250;
  source.AutoScrollInterval = 9;
  source.SetChangeDelay(40);
  QPalette palette = source.palette();
  palette.setColor(QPalette::Base, QColor(1, 2, 3));
  source.setPalette(palette);
  source.setMinimumSize(50, 40);
  source.setFocusPolicy(Qt::NoFocus);
  source.setFrameShape(QFrame::NoFrame);
  source.hide();

  Tree.Assign(source);
  EXPECT_EQ(Tree.GetImagesWidth(), 32);
  EXPECT_EQ(Tree.GetRealImagesWidth(), 32);
  EXPECT_EQ(Tree.GetRealStateImagesWidth(), 24);
  EXPECT_EQ(Tree.GetEmptyListMessage(), "Nothing here");
  EXPECT_EQ(Tree.DefaultPasteMode, TVTNodeAttachMode::amInsertBefore);
  EXPECT_EQ(Tree.GetNodeAlignment(), TVTNodeAlignment::naFromTop);
  EXPECT_EQ(Tree.PopupMenu, &menu);
  EXPECT_EQ(Tree.GetSelectionCurveRadius(), 3);
  EXPECT_EQ(Tree.SelectionBlendFactor, 77);
  EXPECT_EQ(Tree.AutoScrollDelay, 250u);
  EXPECT_EQ(Tree.AutoScrollInterval, 9u);
  EXPECT_EQ(Tree.GetChangeDelay(), 40u);
  EXPECT_EQ(Tree.palette().color(QPalette::Base), QColor(1, 2, 3));
  EXPECT_EQ(Tree.minimumSize(), QSize(50, 40));
  EXPECT_EQ(Tree.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Tree.frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(Tree.isHidden());
  EXPECT_EQ(Tree.CheckImageKind(), TCheckImageKind::ckDark);
  EXPECT_EQ(Tree.CheckImages(), source.CheckImages());
  EXPECT_EQ(Tree.DragMode, TVetraTreeControl::TDragMode::dmAutomatic);
  EXPECT_EQ(Tree.HintMode, TVTHintMode::hmHint);
  EXPECT_FALSE(Tree.ShowHint);
  EXPECT_EQ(Tree.HotCursor, TCursor::crHandPoint);
  EXPECT_EQ(Tree.BiDiMode(), TBiDiMode::bdRightToLeft);
  EXPECT_FALSE(Tree.isEnabled());
  EXPECT_EQ(Tree.font().pixelSize(), 17);
  EXPECT_EQ(Tree.GetImages(), &images);
  EXPECT_EQ(Tree.GetStateImages(), &images);
  Tree.SetImages(nullptr);
  Tree.SetStateImages(nullptr);
}


// A new tree draws its expand buttons as triangles while ButtonStyle reads bsRectangle; the
// property reaches the renderer once it is set, and the buttons change with it.
TEST_F(ControlGuiTest, ButtonStyleReachesTheRenderer) {
  EXPECT_EQ(Tree.ButtonStyle(), TVTButtonStyle::bsRectangle);
  EXPECT_EQ(Tree.Renderer().ButtonStyle, TVTButtonStyle::bsTriangle);
  Tree.TreeOptions().SetPaintOptions({TVTPaintOption::toShowButtons, TVTPaintOption::toShowRoot});
  Tree.SetRootNodeCount(2);
  Tree.SetChildCount(Tree.GetFirst(), 2);
  auto paint = [&] {
    QImage image(Tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    Tree.PaintWindow(painter, Rect(0, 0, image.width(), image.height()));
    return image;
  };
  const QImage triangles = paint();
  Tree.SetButtonStyle(TVTButtonStyle::bsTriangle);
  EXPECT_EQ(paint(), triangles);
  Tree.SetButtonStyle(TVTButtonStyle::bsRectangle);
  EXPECT_EQ(Tree.Renderer().ButtonStyle, TVTButtonStyle::bsRectangle);
  EXPECT_NE(paint(), triangles);
}

// The cache validation's state message: bits 0 to 3 stand for four tree states.
TEST_F(ControlGuiTest, TheChangeStateMessageEntersAndLeavesTheValidationStates) {
  using enum TVetraTreeState;
  std::vector<std::pair<TVetraTreeStates, TVetraTreeStates>> seen;
  Tree.OnStateChange = [&](TBaseVetraTree&, const TVetraTreeStates& Enter, const TVetraTreeStates& Leave) {
    seen.emplace_back(Enter, Leave);
  };
  Tree.WMChangeState(0b1010, 0);
  EXPECT_TRUE(Tree.GetTreeStates().Contains(tsUseCache));
  EXPECT_TRUE(Tree.GetTreeStates().Contains(tsValidationNeeded));
  Tree.WMChangeState(0b0101, 0b1000);
  EXPECT_TRUE(Tree.GetTreeStates().Contains(tsStopValidation));
  EXPECT_TRUE(Tree.GetTreeStates().Contains(tsValidating));
  EXPECT_FALSE(Tree.GetTreeStates().Contains(tsValidationNeeded));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, (TVetraTreeStates{tsStopValidation, tsValidating}));
  EXPECT_EQ(seen[1].second, TVetraTreeStates{tsValidationNeeded});
  Tree.OnStateChange = nullptr;
  Tree.WMChangeState(0, 0b1111);
}

// The painting properties repaint when they change, and only then.
TEST_F(ControlGuiTest, PaintingSettersRepaintOnAChangeOnly) {
  Tree.SetRootNodeCount(3);
  const struct {
    const char* Name;
    std::function<void()> Set;
  } setters[] = {
      {"LineMode", [&] { Tree.SetLineMode(TVTLineMode::lmBands); }},
      {"Margin", [&] { Tree.SetMargin(9); }},
      {"SelectionCurveRadius", [&] { Tree.SetSelectionCurveRadius(5); }},
      {"NodeAlignment", [&] { Tree.SetNodeAlignment(TVTNodeAlignment::naFromTop); }},
      {"Alignment", [&] { Tree.SetAlignment(TAlignment::taCenter); }},
      {"TextMargin", [&] { Tree.SetTextMargin(7); }},
  };
  for (const auto& setter : setters) {
    SCOPED_TRACE(setter.Name);
    EXPECT_GT(PaintsAfter(Tree.viewport(), setter.Set), 0);
    EXPECT_EQ(PaintsAfter(Tree.viewport(), setter.Set), 0) << "the same value again";
  }
  EXPECT_EQ(Tree.GetLineMode(), TVTLineMode::lmBands);
  EXPECT_EQ(Tree.GetSelectionCurveRadius(), 5);
  EXPECT_EQ(Tree.GetNodeAlignment(), TVTNodeAlignment::naFromTop);
  EXPECT_EQ(Tree.GetAlignment(), TAlignment::taCenter);
}

// A tree is told when an image list it shows changes (it repaints) and when the list is freed
// (the property reads nil, nothing draws from it); a freed menu reads nil too. A tree freed
// before its list leaves nothing behind at the list.
TEST_F(ControlGuiTest, ImageListsAndMenusFreedFirstAreLetGo) {
  Tree.SetRootNodeCount(3);
  auto images = std::make_unique<TCustomImageList>(16, 16);
  Tree.SetImages(images.get());
  Tree.SetStateImages(images.get());
  Tree.SetHeaderImages(images.get());
  QPixmap picture(16, 16);
  picture.fill(Qt::red);
  EXPECT_GT(PaintsAfter(Tree.viewport(), [&] { images->Add({picture}); }), 0);
  {
    TVetraTreeControl other;
    other.SetImages(images.get());
  }
  EXPECT_GT(PaintsAfter(Tree.viewport(), [&] { images.reset(); }), 0);
  EXPECT_EQ(Tree.GetImages(), nullptr);
  EXPECT_EQ(Tree.GetStateImages(), nullptr);
  EXPECT_EQ(Tree.GetHeaderImages(), nullptr);
  QImage image(Tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  Tree.PaintWindow(painter, Rect(0, 0, image.width(), image.height()));

  auto* menu = new QMenu;
  Tree.PopupMenu = menu;
  Tree.HeaderPopupMenu = menu;
  delete menu;
  EXPECT_EQ(Tree.PopupMenu, nullptr);
  EXPECT_EQ(Tree.HeaderPopupMenu, nullptr);
  EXPECT_FALSE(Tree.HasPopupMenu(Tree.GetFirst(), NoColumn, {5, 5}));
}

// A size change applies the header's fixed-area limits anew: a fixed column of 200 pixels that
// may take at most half the width becomes 150 pixels wide in a tree 300 pixels wide.
TEST_F(ControlGuiTest, ResizingAppliesTheFixedColumnsWidthLimit) {
  Tree.setFrameStyle(QFrame::NoFrame);
  Tree.resize(500, 200);
  ASSERT_TRUE(ProcessUntil([&] { return Tree.viewport()->width() == 500; }));
  TVetraTreeColumn& fixed = Tree.Header().Columns().Add();
  fixed.SetWidth(200);
  fixed.SetOptions(fixed.Options() + TVTColumnOptions{TVTColumnOption::coFixed});
  Tree.Header().Columns().Add().SetWidth(100);
  Tree.Header().FixedAreaConstraints().SetConstraints(1, 50);  // the width maximum
  ASSERT_EQ(fixed.Width(), 200);
  Tree.resize(300, 200);
  ASSERT_TRUE(ProcessUntil([&] { return Tree.viewport()->width() == 300; }));
  EXPECT_EQ(fixed.Width(), 150);
  EXPECT_EQ(Tree.GetHeaderRect().Width(), 300);
}

// A density change sets every row, the default row height and the header: twice the row height
// in a grouped header.
TEST_F(ControlGuiTest, DensitySetsRowsAndTheHeaderHeight) {
  const int32_t heights[] = {18, 24, 30};  // compact, standard, expanded at 96 dpi
  const TVTDensity densities[] = {TVTDensity::vdCompact, TVTDensity::vdStandard, TVTDensity::vdExpanded};
  for (bool grouped : {false, true}) {
    for (size_t i : {0u, 1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "grouped " << grouped << ", density " << i);
      TVetraTreeControl tree;
      tree.resize(300, 200);
      tree.show();
      tree.SetRootNodeCount(3);
      if (grouped) tree.Header().SetOptions(tree.Header().Options() + TVTHeaderOptions{TVTHeaderOption::hoGroupView});
      tree.SetDensity(densities[(i + 1) % 3]);  // a real change to each density
      tree.SetDensity(densities[i]);
      const int32_t h = tree.Scale96ToFont(heights[i]);
      EXPECT_EQ(tree.GetDefaultNodeHeight(), static_cast<uint32_t>(h));
      EXPECT_EQ(tree.GetNodeHeight(tree.GetFirst()), static_cast<uint32_t>(h));
      EXPECT_EQ(tree.Header().Height(), grouped ? 2 * h : h);
    }
  }
}

}  // namespace
}  // namespace orv::arbolith
