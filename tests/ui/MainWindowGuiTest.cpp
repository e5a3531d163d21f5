#include "ui/GUI.Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/TestSupport.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

TEST_F(MainWindowTest, LoadsHostsStartsTheWorkerAndListsThem) {
  HostManager().Add("a.example", 443, "Alpha");
  HostManager().Add("b.example", 8443, "");
  HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
    throw Exception("no peer in this test");
  });
  TfmMain window;
  EXPECT_EQ(window.windowTitle(), "Orvanta");
  EXPECT_TRUE(HostManager().Running());
  // The host table lists them.
  TVetraStringTree& table = *window.HostList();
  ASSERT_EQ(table.GetRootNodeCount(), 2u);
  EXPECT_EQ(table.GetText(table.GetFirst(), 0), "Alpha");
  EXPECT_EQ(table.GetText(table.GetNext(table.GetFirst()), 1), "b.example:8443");
  EXPECT_TRUE(window.StatusLine()->text().startsWith("Total: 2"));
  // The second page shows the same hosts as tiles.
  ASSERT_EQ(window.Pages()->count(), 2);
  ASSERT_EQ(window.Tiles()->GetTileControls().size(), 2u);
  EXPECT_EQ(window.Tiles()->GetVisibleIndices(), (std::vector<int32_t>{0, 1}));
  HostManager().StopChecking();
}

TEST_F(MainWindowTest, CloseEndsTheWindowWithoutATray) {
  Settings().SetBoolean("MINIMISE_TO_TRAY", true);
  TfmMain window;
  window.show();
  // The offscreen platform has no tray: closing must not strand the user with a hidden window.
  EXPECT_TRUE(window.close());
  HostManager().StopChecking();
}

}  // namespace
}  // namespace orv
