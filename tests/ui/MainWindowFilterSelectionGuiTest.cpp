// The main window's commands under a filter: a row or tile the filter hides is not part of
// the selection the commands act on (Remove above all), through the real window, its keys
// and its database file.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "engine/Core.Host.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

using arbolith::PVetraNode;

class MainWindowFilterSelectionTest : public test::TUiTest {
protected:
  void SetUp() override {
    // Checks fail at once: there are no servers here, and no result may change a row.
    HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      throw Exception("no peer in this test");
    });
    for (const char* address : {"alpha.example", "beta.example", "gamma.example", "delta.example"})
      HostManager().Add(address, 443, "");
  }
  void TearDown() override {
    FreeHostManager();
    TUiTest::TearDown();
  }

  // The addresses in the database file, in the order they were added.
  static std::string StoredHosts() {
    return test::RawValue(DB().FileName(),
                          "SELECT GROUP_CONCAT(ADDRESS, ',') FROM (SELECT ADDRESS FROM HOST ORDER BY ID)");
  }

  static PVetraNode RowOf(TfmMain& window, const std::string& address) {
    TVetraStringTree& tree = *window.HostList();
    for (PVetraNode node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node))
      if (tree.GetText(node, 1) == address) return node;
    return nullptr;
  }

  // A click on a row's host cell, as the user makes it.
  static void ClickRow(TfmMain& window, const std::string& address, Qt::KeyboardModifiers modifiers = {}) {
    TVetraStringTree& tree = *window.HostList();
    PVetraNode node = RowOf(window, address);
    ASSERT_NE(node, nullptr) << address;
    const arbolith::TRect r = tree.GetDisplayRect(node, 1, true);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, modifiers, QPoint(r.Left + 3, (r.Top + r.Bottom) / 2));
  }

  static std::vector<std::string> SelectedAddresses(TfmMain& window) {
    std::vector<std::string> out;
    for (PVetraNode node : window.HostList()->SelectedNodes()) out.push_back(window.HostList()->GetText(node, 1));
    return out;
  }

  // Typed into the table's filter box key by key, each key filtering as the user sees it.
  static void TypeFilter(TfmMain& window, const char* text) {
    window.TableFilterEdit()->setFocus();
    QTest::keyClicks(window.TableFilterEdit(), text);
  }

  static void ShowAndFocusTable(TfmMain& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

// Two rows selected, a filter that hides one: the hidden one leaves the selection, Ctrl+A
// adds only the rows shown, and Remove asks for and takes exactly those.
TEST_F(MainWindowFilterSelectionTest, RemoveAfterSelectAllTakesOnlyTheRowsShownAndCountsThem) {
  TfmMain window;
  ShowAndFocusTable(window);
  TVetraStringTree& tree = *window.HostList();
  ClickRow(window, "alpha.example");
  ClickRow(window, "beta.example", Qt::ControlModifier);
  ASSERT_EQ(SelectedAddresses(window), (std::vector<std::string>{"alpha.example", "beta.example"}));

  TypeFilter(window, "beta");
  ASSERT_EQ(tree.GetVisibleCount(), 1u);
  EXPECT_EQ(SelectedAddresses(window), std::vector<std::string>{"beta.example"});
  ASSERT_NE(window.GetActiveSnapshot(), nullptr);
  EXPECT_EQ(window.GetActiveSnapshot()->Address, "beta.example");

  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedAddresses(window), std::vector<std::string>{"beta.example"});
  std::vector<int> asked;
  window.ConfirmRemove = [&](int count) {
    asked.push_back(count);
    return true;
  };
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(StoredHosts(), "alpha.example,gamma.example,delta.example");

  // The hidden host comes back with the filter cleared, and not selected.
  window.TableFilterEdit()->clear();
  EXPECT_EQ(tree.GetVisibleCount(), 3u);
  EXPECT_TRUE(SelectedAddresses(window).empty());
  HostManager().StopChecking();
}

// The focused row hidden by the filter: the focus moves to a row that is shown (or to none),
// so the keys never act from a row the user cannot see.
TEST_F(MainWindowFilterSelectionTest, TheFocusLeavesARowTheFilterHides) {
  TfmMain window;
  ShowAndFocusTable(window);
  TVetraStringTree& tree = *window.HostList();
  ClickRow(window, "gamma.example");
  ASSERT_EQ(tree.GetFocusedNode(), RowOf(window, "gamma.example"));
  const struct {
    const char* Filter;
    const char* Focused;  // nullptr: no row is focused
  } cases[] = {
      {"beta", "beta.example"},    // the only row shown, before the hidden one
      {"delta", "delta.example"},  // a row after it
      {"zzz", nullptr},            // nothing shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    window.TableFilterEdit()->clear();
    ClickRow(window, "gamma.example");
    TypeFilter(window, c.Filter);
    EXPECT_TRUE(SelectedAddresses(window).empty());
    PVetraNode focused = tree.GetFocusedNode();
    if (c.Focused == nullptr)
      EXPECT_EQ(focused, nullptr);
    else
      EXPECT_EQ(focused, RowOf(window, c.Focused));
  }
  HostManager().StopChecking();
}

// A filter that shows nothing leaves nothing to act on, in the table and in the tiles:
// Remove asks nothing and removes nothing, there is no host to edit, Ctrl+C copies nothing,
// and clearing the filter brings no selection back.
TEST_F(MainWindowFilterSelectionTest, AFilterThatShowsNothingLeavesNothingToActOn) {
  TfmMain window;
  ShowAndFocusTable(window);
  TVetraStringTree& tree = *window.HostList();
  int asked = 0;
  window.ConfirmRemove = [&](int) {
    ++asked;
    return false;
  };
  ClickRow(window, "alpha.example");
  ClickRow(window, "gamma.example", Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_NE(window.Detail()->Snapshot(), nullptr);
  TypeFilter(window, "zzz");
  ASSERT_EQ(tree.GetVisibleCount(), 0u);
  EXPECT_EQ(window.GetActiveSnapshot(), nullptr);
  // The detail panel no longer shows a host the table hides.
  QApplication::processEvents();
  EXPECT_EQ(window.Detail()->Snapshot(), nullptr);
  tree.setFocus();
  QApplication::clipboard()->setText("untouched");
  QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "untouched");
  QTest::keyClick(&tree, Qt::Key_Delete);
  window.Action("Remove")->trigger();
  EXPECT_EQ(asked, 0);
  window.TableFilterEdit()->clear();
  EXPECT_EQ(tree.GetVisibleCount(), 4u);
  EXPECT_TRUE(SelectedAddresses(window).empty());

  // The tiles keep one selected tile; hidden, it is no longer the one commands act on.
  window.SwitchToView(1);
  TTilesViewHelper& tiles = *window.Tiles();
  ASSERT_EQ(tiles.GetTileControls().size(), 4u);
  QTest::mouseClick(tiles.GetTileControls()[0], Qt::LeftButton);
  ASSERT_NE(window.GetActiveSnapshot(), nullptr);
  ASSERT_NE(window.Detail()->Snapshot(), nullptr);
  QTest::keyClicks(window.TilesFilterEdit(), "zzz");
  EXPECT_EQ(window.GetActiveSnapshot(), nullptr);
  QApplication::processEvents();
  EXPECT_EQ(window.Detail()->Snapshot(), nullptr);
  window.Action("Remove")->trigger();
  EXPECT_EQ(asked, 0);
  window.TilesFilterEdit()->clear();
  EXPECT_EQ(tiles.GetSelectedIndex(), -1);
  EXPECT_EQ(StoredHosts(), "alpha.example,beta.example,gamma.example,delta.example");
  HostManager().StopChecking();
}

// Results a test hands out, one status an address, and a check of beta.example that can be
// held until the test lets it end; shared with the check worker, which may outlive a failed
// test's locals until the manager is freed.
struct TScriptedChecks {
  std::mutex Lock;
  std::map<std::string, TCertStatus> Status;
  bool HoldBeta = false;
  std::condition_variable Released;

  TCertCheckResult Check(const std::string& address) {
    std::unique_lock guard(Lock);
    if (address == "beta.example") Released.wait(guard, [this] { return !HoldBeta; });
    TCertCheckResult r;
    r.Status = Status.count(address) != 0 ? Status[address] : TCertStatus::csOK;
    if (r.Status == TCertStatus::csUnreachable) r.ErrorMessage = "Connection refused";
    return r;
  }
  void Set(const std::string& address, TCertStatus status) {
    std::lock_guard guard(Lock);
    Status[address] = status;
  }
  void Hold(bool hold) {
    {
      std::lock_guard guard(Lock);
      HoldBeta = hold;
    }
    Released.notify_all();
  }
};

// "unreachable" in the table's filter box follows every check, not only the keys typed: a
// host whose check finds it unreachable shows at the next refresh (Ctrl+A then takes it too),
// a host being checked keeps its row and its place in the selection until its result comes
// (also when a host added meanwhile makes the rows anew, and when the filter is typed again:
// it takes the host by its last result), and a host found reachable again goes, out of the
// selection too: Delete asks about and removes the one still unreachable alone.
TEST_F(MainWindowFilterSelectionTest, AStatusFilterFollowsEveryCheckAndTheSelectionWithIt) {
  auto checks = std::make_shared<TScriptedChecks>();
  checks->Set("alpha.example", TCertStatus::csUnreachable);
  HostManager().SetCheckFunction(
      [checks](const std::string& address, int32_t, int32_t) { return checks->Check(address); });
  struct TLetGo {
    std::shared_ptr<TScriptedChecks> Checks;
    ~TLetGo() { Checks->Hold(false); }
  } letGo{checks};
  TfmMain window;
  ShowAndFocusTable(window);
  TVetraStringTree& tree = *window.HostList();
  // Until alpha.example is unreachable and beta.example's status is beta (after a new check
  // cycle when asked for, once the one under way has ended), and the cycle is over unless beta's
  // check is held; then the window's refresh.
  const auto refreshed = [&](TCertStatus beta, bool newCycle = true) {
    if (newCycle && !(QTest::qWaitFor([] { return !HostManager().Checking(); }, 60000) && HostManager().RefreshAll()))
      return false;
    const bool done = QTest::qWaitFor(
        [&] {
          for (const THostSnapshot& s : HostManager().GetSnapshot())
            if ((s.Address == "alpha.example" && s.Status != TCertStatus::csUnreachable) ||
                (s.Address == "beta.example" && s.Status != beta))
              return false;
          return beta == TCertStatus::csChecking || !HostManager().Checking();
        },
        60000);
    window.RefreshHosts();
    return done;
  };
  const auto shown = [&] {
    std::vector<std::string> out;
    for (PVetraNode node = tree.GetFirstVisible(); node != nullptr; node = tree.GetNextVisible(node))
      out.push_back(tree.GetText(node, 1));
    return out;
  };
  using TNames = std::vector<std::string>;
  ASSERT_TRUE(refreshed(TCertStatus::csOK));
  TypeFilter(window, "unreachable");
  EXPECT_EQ(shown(), TNames{"alpha.example"});

  checks->Set("beta.example", TCertStatus::csUnreachable);
  ASSERT_TRUE(refreshed(TCertStatus::csUnreachable));
  EXPECT_EQ(shown(), (TNames{"alpha.example", "beta.example"}));
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedAddresses(window), (TNames{"alpha.example", "beta.example"}));

  checks->Set("beta.example", TCertStatus::csOK);
  checks->Hold(true);
  ASSERT_TRUE(refreshed(TCertStatus::csChecking));
  EXPECT_EQ(shown(), (TNames{"alpha.example", "beta.example"}));
  EXPECT_EQ(SelectedAddresses(window), (TNames{"alpha.example", "beta.example"}));
  HostManager().Add("epsilon.example", 443, "");
  window.RefreshHosts();
  EXPECT_EQ(shown(), (TNames{"alpha.example", "beta.example"})) << "the rows made anew";
  EXPECT_EQ(SelectedAddresses(window), (TNames{"alpha.example", "beta.example"})) << "the rows made anew";
  window.TableFilterEdit()->clear();
  TypeFilter(window, "unreachable");
  EXPECT_EQ(shown(), (TNames{"alpha.example", "beta.example"})) << "the filter typed again";
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
  // The held check ends.
  checks->Hold(false);
  ASSERT_TRUE(refreshed(TCertStatus::csOK, false));
  EXPECT_EQ(shown(), TNames{"alpha.example"});
  EXPECT_EQ(SelectedAddresses(window), TNames{"alpha.example"});

  std::vector<int> asked;
  window.ConfirmRemove = [&](int count) {
    asked.push_back(count);
    return true;
  };
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(StoredHosts(), "beta.example,gamma.example,delta.example,epsilon.example");
  HostManager().StopChecking();
}

}  // namespace
}  // namespace orv
