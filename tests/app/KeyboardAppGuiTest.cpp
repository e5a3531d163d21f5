// The program driven by the keyboard alone on a real X server with a window manager, as a
// user without a mouse meets it: the menus open with Alt and a letter, a window a command
// opens takes the keyboard (a window manager gives none to a tool window of its own accord),
// and Esc closes it at once.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::WithProgramOnX;

// View > Legend by its access keys: the legend has the keyboard as soon as it shows, and Esc
// closes it without a click into it first.
TEST(KeyboardAppTest, TheLegendOpenedByTheKeyboardHasItAndEscClosesIt) {
  const std::string out = WithProgramOnX(R"sh(
xdotool key alt+v
sleep 0.5
xdotool key l
xsearch 30 --onlyvisible --name '^Legend' >/dev/null || true
sleep 1
echo "active: $(xdotool getactivewindow getwindowname 2>/dev/null || true)"
xdotool key Escape
sleep 1
echo "legends shown: $(xsearch 0 --onlyvisible --name '^Legend' | wc -l)"
echo "active: $(xdotool getactivewindow getwindowname 2>/dev/null || true)"
)sh");
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("active: Legend"), std::string::npos);
  EXPECT_NE(out.find("legends shown: 0\nactive: Orvanta\n"), std::string::npos);
}

// Return opens the Edit dialog of the host the keyboard is at; its display name becomes
// "Renamed".
const std::string kRenameInTheEditDialog = R"sh(
xdotool key Return
xsearch 30 --onlyvisible --name '^Edit Host' >/dev/null && echo "edit opened"
sleep 0.5
xdotool key Tab ctrl+a
xdotool type Renamed
xdotool key Return
sleep 1
)sh";

// A home of the test's own with seven hosts, Host 1 to Host 7, on closed ports of the
// loopback (each check ends at once, unreachable).
class KeyboardAppHostsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 1; i <= 7; ++i) HostManager().Add("127.0.0.1", Closed[i - 1].Port(), "Host " + std::to_string(i));
    FreeHostManager();
    File = DB().FileName();
    FreeDB();
  }
  // The hosts' display names in their order.
  std::string Names() const {
    return test::RawValue(File,
                          "SELECT GROUP_CONCAT(DISPLAY_NAME, ',') FROM "
                          "(SELECT DISPLAY_NAME FROM HOST ORDER BY SORT_ORDER, ID)");
  }
  // Every host's display name and port, in their order.
  test::TRows Hosts() const {
    return test::RawQuery(File, "SELECT DISPLAY_NAME, PORT FROM HOST ORDER BY SORT_ORDER, ID");
  }
  static std::filesystem::path Screenshots() {
    const std::filesystem::path dir = std::filesystem::current_path() / "artifacts" / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path File;
  test::TLoopbackPort Closed[7];  // the hosts' ports, held so that they stay closed
};

// The tiles from the keyboard alone: Tab reaches them, the arrows select across a row and
// down to the next (four tiles a row in the window's first size), Delete removes the selected
// host once the question is answered Yes, Return opens the Edit dialog of the tile that took its place, the
// menu key opens the host menu for it; after each dialog the keyboard is back in the tiles.
TEST_F(KeyboardAppHostsTest, TheTilesFromTheKeyboard) {
  const std::string before =
      test::RawValue(File, "SELECT GROUP_CONCAT(PORT, ',') FROM (SELECT PORT FROM HOST ORDER BY SORT_ORDER, ID)");
  const std::string out = WithProgramOnX(R"sh(
shots=')sh" + Screenshots().string() + R"sh('
sleep 2
xdotool key ctrl+2
sleep 0.5
xdotool key Tab
sleep 0.5
xdotool key Right
sleep 0.3
xdotool key Down
sleep 1
import -window root "$shots/tiles-keyboard-1x.png"
xdotool key Delete
xsearch 30 --onlyvisible --name '^Remove Host' >/dev/null && echo "asked to remove"
sleep 0.5
xdotool key alt+y
sleep 1
)sh" + kRenameInTheEditDialog + R"sh(
xdotool key Menu
sleep 0.5
xdotool key u
xsearch 30 --onlyvisible --name '^Duplicate Host' >/dev/null && echo "duplicate opened"
sleep 0.5
xdotool key Tab ctrl+a
xdotool type Copy
xdotool key Return
sleep 1
import -window root "$shots/tiles-keyboard-after-dialogs-1x.png"
)sh",
                                         Home.Path(), "", 120);
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("asked to remove"), std::string::npos);
  EXPECT_NE(out.find("edit opened"), std::string::npos);
  EXPECT_NE(out.find("duplicate opened"), std::string::npos);
  // Host 6 (the second tile of the second row) is gone; Host 7, which took its place, was
  // renamed and then duplicated.
  EXPECT_EQ(Names(), "Host 1,Host 2,Host 3,Host 4,Host 5,Renamed,Copy");
  const test::TRows hosts = Hosts();
  ASSERT_EQ(hosts.size(), 7u);
  EXPECT_EQ(hosts[6][1], hosts[5][1]) << "the copy has the port of the host it copies";
  EXPECT_EQ(hosts[5][1], before.substr(before.rfind(',') + 1)) << "Renamed was Host 7";
}

// The detail panel's History tab and the table's Return from the keyboard: Tab goes from the
// filter to the table, Down selects the second row, Tab goes on to the panel, whose tabs
// Right and Left, Ctrl+Tab, Ctrl+Page Down and Ctrl+Page Up switch; back in the table, Return
// opens the row's Edit dialog.
TEST_F(KeyboardAppHostsTest, TheHistoryTabAndTheTablesReturnFromTheKeyboard) {
  const std::string dir = Home.Path().string();
  const std::string out = WithProgramOnX(R"sh(
sleep 2
shot() { import -window root ')sh" + dir + R"sh(/'$1.png; }
eval $(xdotool getactivewindow getwindowgeometry --shell)
echo "window $X $Y $WIDTH $HEIGHT"
xdotool key Tab
sleep 0.3
xdotool key Down
sleep 1
xdotool key Tab
sleep 1
shot a
xdotool key Right
sleep 1
shot b
xdotool key Left
sleep 1
shot c
xdotool key ctrl+Tab
sleep 1
shot d
xdotool key ctrl+Next
sleep 1
shot e
xdotool key ctrl+Prior
sleep 1
shot f
xdotool key shift+Tab
sleep 0.5
)sh" + kRenameInTheEditDialog,
                                         Home.Path(), "", 120);
  SCOPED_TRACE(out);
  std::istringstream geometry(out.substr(out.find("window ") + 7));
  int x = 0, y = 0, width = 0, height = 0;
  geometry >> x >> y >> width >> height;
  ASSERT_GT(height, 300);
  // The panel: the lower quarter of the window above the status bar.
  std::map<char, QImage> panel;
  for (char shot : {'a', 'b', 'c', 'd', 'e', 'f'}) {
    const QImage image(QString::fromStdString(dir + "/" + shot + ".png"));
    ASSERT_FALSE(image.isNull()) << shot;
    panel[shot] = image.copy(x, y + height * 3 / 4, width, height / 4 - 40);
  }
  EXPECT_NE(panel['a'], panel['b']) << "Right did not open the History tab";
  EXPECT_EQ(panel['c'], panel['a']) << "Left did not go back to the Certificate tab";
  EXPECT_EQ(panel['d'], panel['b']) << "Ctrl+Tab";
  EXPECT_EQ(panel['e'], panel['a']) << "Ctrl+Page Down";
  EXPECT_EQ(panel['f'], panel['b']) << "Ctrl+Page Up";
  EXPECT_NE(out.find("edit opened"), std::string::npos);
  EXPECT_EQ(Names(), "Host 1,Renamed,Host 3,Host 4,Host 5,Host 6,Host 7");
}

}  // namespace
}  // namespace orv
