#include "ui/GUI.TilesView.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"

namespace orv {
namespace {

void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void Enter(QWidget* w) {
  const QPointF at(5, 5);
  QEnterEvent e(at, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &e);
}

void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// The colour of the painted card at a point left of the badge.
QColor CardPixel(TTileControl* tile) {
  tile->EnsureCache();
  return tile->CachedImage().pixelColor(12, tile->CachedImage().height() / 2);
}

class TilesViewTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void SetUp() override {
    // Hosts go through the real manager into a fresh database of this test's own.
    Ids.push_back(HostManager().Add("alpha.example", 443, "Alpha Shop").ID);
    Ids.push_back(HostManager().Add("beta.example", 8443, "").ID);
    Ids.push_back(HostManager().Add("10.1.2.3", 443, "Gamma").ID);
    Ids.push_back(HostManager().Add("delta.test", 443, "Delta").ID);
    HostManager().Lock();
    HostManager().FindByID(Ids[2])->CertInfo.SubjectCN = "secret-cn.example";
    HostManager().FindByID(Ids[3])->Status = TCertStatus::csExpired;
    HostManager().Unlock();
    Page.resize(800, 500);
    Page.show();
  }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  // Display text of each visible tile, in display order.
  std::vector<std::string> Shown(const TTilesViewHelper& view, const std::vector<THostSnapshot>& hosts) {
    std::vector<std::string> out;
    for (int32_t i : view.GetVisibleIndices()) out.push_back(hosts[i].GetDisplayText());
    return out;
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::vector<int32_t> Ids;
  QWidget Page;
  QMenu Popup;
};

TEST_F(TilesViewTest, FilterKeepsNameAndAddressMatchesAndShowsTheHintForNone) {
  TTilesViewHelper view(&Page, &Popup);
  // Before the first update there is nothing to show: only the two-line hint.
  EXPECT_TRUE(view.GetEmptyLabel()->isVisible());
  EXPECT_FALSE(view.GetScrollBox()->isVisible());
  EXPECT_EQ(view.GetEmptyLabel()->text(), "No hosts configured.\nClick Add Host to add one.");

  const std::vector<THostSnapshot> hosts = HostManager().GetSnapshot();
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_FALSE(view.GetEmptyLabel()->isVisible());
  EXPECT_TRUE(view.GetScrollBox()->isVisible());
  ASSERT_EQ(view.GetTileControls().size(), 4u);

  const struct {
    const char* Filter;
    std::vector<std::string> Want;
  } cases[] = {
      {"", {"Alpha Shop", "beta.example", "Gamma", "Delta"}},
      {"  ALPHA\t", {"Alpha Shop"}},                   // trimmed, any case, by address
      {"shop", {"Alpha Shop"}},                        // by display name
      {"EXAMPLE", {"Alpha Shop", "beta.example"}},     // part of an address
      {"10.1.", {"Gamma"}},
      {"secret", {}},                                  // never the certificate's name
      {"Expired", {}},                                 // nor the status label
      {"8443", {}},                                    // nor the port
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    view.SetFilter(c.Filter);
    EXPECT_EQ(Shown(view, hosts), c.Want);
    EXPECT_EQ(view.GetTileControls().size(), c.Want.size());
    EXPECT_EQ(view.GetEmptyLabel()->isVisible(), c.Want.empty());
    EXPECT_EQ(view.GetScrollBox()->isVisible(), !c.Want.empty());
    for (size_t i = 0; i < view.GetTileControls().size(); ++i) EXPECT_EQ(view.GetTileControls()[i]->Tag, int32_t(i));
  }
  // An empty host list shows the hint as well.
  view.SetFilter("");
  view.UpdateFromSnapshots({});
  EXPECT_TRUE(view.GetEmptyLabel()->isVisible());
  EXPECT_TRUE(view.GetTileControls().empty());
}

TEST_F(TilesViewTest, SelectionFollowsItsHostAcrossRefreshesAndFilters) {
  TTilesViewHelper view(&Page, &Popup);
  int events = 0;
  view.OnSelectionChanged = [&events](TTilesViewHelper&) { ++events; };
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_EQ(view.GetTileControls().size(), 4u);
  EXPECT_EQ(view.GetSelectedSnapshot(), nullptr);

  Click(view.GetTileControls()[2]);
  EXPECT_EQ(events, 1);
  ASSERT_NE(view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[2]);
  // The selected tile wears the ring.
  view.GetTileControls()[2]->EnsureCache();
  EXPECT_EQ(view.GetTileControls()[2]->CachedImage().pixelColor(1, 50).rgb(), TileHighlightColor().rgb());
  Click(view.GetTileControls()[2]);  // clicking it again keeps it
  EXPECT_EQ(view.GetSelectedIndex(), 2);
  EXPECT_EQ(events, 2);

  // A right click selects the tile under the pointer, then opens the popup: the host
  // commands act on that tile.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), view.GetTileControls()[0]->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view.GetTileControls()[0], &menu);
  EXPECT_TRUE(Popup.isVisible());
  Popup.hide();
  EXPECT_EQ(view.GetSelectedIndex(), 0);
  EXPECT_EQ(events, 3);
  Click(view.GetTileControls()[2]);
  EXPECT_EQ(view.GetSelectedIndex(), 2);
  EXPECT_EQ(events, 4);

  // Refreshes keep the host selected, also when hosts before it go; tile controls are reused.
  TTileControl* first = view.GetTileControls()[0];
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[2]);
  HostManager().RemoveByID(Ids[0]);
  HostManager().RemoveByID(Ids[1]);
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_EQ(view.GetTileControls().size(), 2u);
  EXPECT_EQ(view.GetTileControls()[0], first);
  EXPECT_EQ(view.GetSelectedIndex(), 0);
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[2]);
  EXPECT_EQ(events, 4);  // updates raise no selection event

  // A filter that hides it drops the selection, and clearing the filter does not bring it back.
  view.SetFilter("delta");
  EXPECT_EQ(view.GetSelectedSnapshot(), nullptr);
  view.SetFilter("");
  EXPECT_EQ(view.GetSelectedIndex(), -1);

  // Removing the selected host drops the selection.
  Click(view.GetTileControls()[1]);
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[3]);
  HostManager().RemoveByID(Ids[3]);
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(view.GetSelectedIndex(), -1);

  // Edited to another address, the host stays selected: it is the host the user chose. A copy
  // of it on that address and port does not take its place once it is removed.
  Click(view.GetTileControls()[0]);
  test::MoveHost(Ids[2], "moved.example");
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_NE(view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[2]);
  HostManager().Add("moved.example", 443, "");
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_NE(view.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(view.GetSelectedSnapshot()->ID, Ids[2]);
  HostManager().RemoveByID(Ids[2]);
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(view.GetSelectedSnapshot(), nullptr);
}

TEST_F(TilesViewTest, TilesWrapIntoRowsThatScroll) {
  for (int i = 0; i < 16; ++i) HostManager().Add("host" + std::to_string(i) + ".example", 443, "");
  Page.resize(400, 300);
  TTilesViewHelper view(&Page, &Popup);
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  QApplication::processEvents();
  ASSERT_EQ(view.GetTileControls().size(), 20u);
  // Tiles of 180 by 110 points with 4 points around each: two to a row in 400 points.
  const auto& tiles = view.GetTileControls();
  EXPECT_EQ(tiles[0]->geometry(), QRect(4, 4, 180, 110));
  EXPECT_EQ(tiles[1]->geometry(), QRect(192, 4, 180, 110));
  EXPECT_EQ(tiles[2]->geometry(), QRect(4, 122, 180, 110));
  EXPECT_EQ(tiles[19]->geometry().bottom() + 1 + 4, 10 * 118);
  // The rows go below the page: the scroll area scrolls down to the last one.
  EXPECT_EQ(view.GetScrollBox()->verticalScrollBar()->maximum(),
            10 * 118 - view.GetScrollBox()->viewport()->height());
}

TEST_F(TilesViewTest, HoverLightensTheTileUnderTheMouseOnly) {
  Settings().SetString("COLOR_SCHEME", "Retro");
  TTilesViewHelper view(&Page, &Popup);
  EXPECT_EQ(view.GetScheme().Name, "Retro");
  view.UpdateFromSnapshots(HostManager().GetSnapshot());
  TTileControl* a = view.GetTileControls()[0];
  TTileControl* b = view.GetTileControls()[1];
  const QColor plain = CardPixel(a);
  EXPECT_EQ(plain, ColorToQColor(view.GetScheme().Background));  // a pending host keeps the background
  Enter(a);
  EXPECT_EQ(view.GetHoverIndex(), 0);
  EXPECT_EQ(CardPixel(a), QColor(std::min(255, plain.red() + 15), std::min(255, plain.green() + 15),
                                 std::min(255, plain.blue() + 15)));
  EXPECT_EQ(CardPixel(b), plain);
  Leave(a);
  Enter(b);
  EXPECT_EQ(view.GetHoverIndex(), 1);
  EXPECT_EQ(CardPixel(a), plain);
  Leave(b);
  EXPECT_EQ(view.GetHoverIndex(), -1);
  EXPECT_EQ(CardPixel(b), plain);

  // A new saved scheme repaints every tile.
  Settings().SetString("COLOR_SCHEME", "Sunset");
  view.UpdateColorScheme();
  EXPECT_EQ(CardPixel(a), QColor(0, 0, 0));
}

}  // namespace
}  // namespace orv
