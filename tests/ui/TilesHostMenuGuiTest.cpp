// The host menu of the tiles as the user meets it: the real main window, the mouse on its
// tiles, the menu's Remove, and the database file it removes from.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include <string>
#include <utility>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

class TilesHostMenuTest : public test::TUiTest {
protected:
  void SetUp() override {
    // Checks fail at once: there are no servers here, and no result may change a row.
    HostManager().SetCheckFunction(
        [](const std::string&, int32_t, int32_t) -> TCertCheckResult { throw Exception("no peer in this test"); });
    for (const char* address : {"alpha.example", "beta.example", "gamma.example"}) {
      const int32_t id = HostManager().Add(address, 443, "").ID;
      TCertificateInfo info;
      info.Fingerprint = address;
      HostManager().SaveCheckHistory(id, TCertStatus::csOK, 'A', info, "", Now());
    }
  }
  void TearDown() override {
    FreeHostManager();
    TUiTest::TearDown();
  }
  // Each stored host with the number of its history rows, in the order they were added.
  static std::string StoredHosts() {
    return test::RawValue(DB().FileName(),
                          "SELECT GROUP_CONCAT(ADDRESS || ':' || N, ',') FROM (SELECT ADDRESS, (SELECT COUNT(*) FROM "
                          "CHECK_HISTORY WHERE HOST_ID = HOST.ID) AS N FROM HOST ORDER BY ID)");
  }
  // A right click at a point of a widget of the window, as the window system delivers it to
  // the window (which turns it into the widget's context menu request).
  static void RightClick(TfmMain& window, QWidget* widget, QPoint at) {
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, widget->mapTo(&window, at));
  }
  static std::string Active(const TfmMain& window) {
    const THostSnapshot* s = window.GetActiveSnapshot();
    return s != nullptr ? s->Address : "(none)";
  }
};

// With alpha's tile selected, a right click on gamma's tile selects gamma and opens the host
// menu; its Remove asks about one host while gamma is the one selected, and removes gamma with
// its history, alpha and beta staying. A right click on empty space, between two tiles or
// after the last, opens no menu and leaves the selection as it is.
TEST_F(TilesHostMenuTest, ARightClickActsOnTheTileUnderThePointerAndEmptySpaceOpensNoMenu) {
  TfmMain window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.Action("Tiles")->trigger();
  const std::vector<TTileControl*>& tiles = window.Tiles()->GetTileControls();
  ASSERT_EQ(tiles.size(), 3u);
  QTest::mouseClick(tiles[0], Qt::LeftButton);
  ASSERT_EQ(Active(window), "alpha.example");

  RightClick(window, tiles[2], tiles[2]->rect().center());
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no menu opened";
  EXPECT_EQ(Active(window), "gamma.example");
  std::vector<std::pair<int, std::string>> asked;
  window.ConfirmRemove = [&](int count) {
    asked.emplace_back(count, Active(window));
    return true;
  };
  QAction* remove = window.Action("Remove");
  ASSERT_TRUE(menu->actions().contains(remove));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
  EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{{1, "gamma.example"}}));
  EXPECT_EQ(StoredHosts(), "alpha.example:1,beta.example:1");
  ASSERT_EQ(tiles.size(), 2u);

  QTest::mouseClick(tiles[0], Qt::LeftButton);
  ASSERT_EQ(Active(window), "alpha.example");
  QWidget* flow = tiles[0]->parentWidget();
  const QRect first = tiles[0]->geometry(), last = tiles[1]->geometry();
  ASSERT_EQ(first.top(), last.top()) << "the tiles are in one row";
  ASSERT_LT(last.right() + 40, flow->width());
  ASSERT_LT(first.bottom() + 40, flow->height());
  const struct {
    const char* Name;
    QPoint At;
  } empty[] = {
      {"between the two tiles", QPoint((first.right() + last.left()) / 2, first.center().y())},
      {"after the last tile", QPoint(last.right() + 30, last.center().y())},
      {"below the tiles", QPoint(first.center().x(), first.bottom() + 30)},
  };
  for (const auto& e : empty) {
    SCOPED_TRACE(e.Name);
    ASSERT_EQ(flow->childAt(e.At), nullptr);
    RightClick(window, flow, e.At);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    EXPECT_EQ(Active(window), "alpha.example");
  }
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(StoredHosts(), "alpha.example:1,beta.example:1");
  HostManager().StopChecking();
}

}  // namespace
}  // namespace orv
