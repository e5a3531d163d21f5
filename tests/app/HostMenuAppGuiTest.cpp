// Remove and the host table's right click as a user meets them: the real program on an X
// server with a window manager, hosts with history laid in its database, the X server's mouse
// and keys, and the questions read as a screen reader reads them.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class HostMenuAppTest : public test::TAppDataTest {
protected:
  // Five hosts, Host 1 to Host 5, at a port that refuses connections, each with two runs of
  // history from two days ago (which no check of the test's merges into).
  void SetUp() override {
    TAppDataTest::SetUp();
    (void)DB();
    FreeDB();
    test::RawExec(File,
                  "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                  "INSERT INTO HOST (ADDRESS, PORT, DISPLAY_NAME, SORT_ORDER) SELECT '127.0.0.1', " +
                      std::to_string(Refusing.Port) +
                      ", 'Host ' || x, x FROM n;"
                      "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) "
                      "SELECT ID, datetime('now', 'localtime', '-2 days', '-' || k || ' hours'), "
                      "datetime('now', 'localtime', '-2 days', '-' || k || ' hours'), 0 "
                      "FROM HOST, (SELECT 1 AS k UNION ALL SELECT 2)");
  }

  // Each host's name and how many of the runs laid before the start it still has.
  test::TRows HostsAndOldRuns() const {
    return test::RawQuery(File,
                          "SELECT DISPLAY_NAME, (SELECT COUNT(*) FROM CHECK_HISTORY C WHERE C.HOST_ID = H.ID AND "
                          "C.FIRST_SEEN < datetime('now', 'localtime', '-1 days')) FROM HOST H ORDER BY SORT_ORDER");
  }

  // The middles of the table's rows on the screen, found by their status pictures down the
  // first column (the red disc of an unreachable host) once every host was checked; empty when
  // the five do not show within 60 s.
  std::vector<int> Rows(const test::TXvfb& x, int left, int top) const {
    const std::string shot = (Runtime.Path() / "shot.png").string();
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(500ms)) {
      x.X("import -window root '" + shot + "'");
      const QImage image(QString::fromStdString(shot));
      std::vector<int> rows;
      for (int y = top + 40, run = -1; y < image.height(); ++y) {
        bool dot = false;
        for (int px = left + 4; px < left + 30 && !dot; ++px) dot = (image.pixel(px, y) & 0xFFFFFFu) == 0xE75329u;
        if (dot && run < 0) run = y;
        if (!dot && run >= 0) {
          rows.push_back((run + y - 1) / 2);
          run = -1;
        }
      }
      if (rows.size() == 5) return rows;
    }
    return {};
  }

  // The windows of the process that show (its main window, and a menu while one is open).
  static int ShownWindows(const test::TXvfb& x, pid_t pid) {
    return std::stoi(x.X("xsearch 0 --onlyvisible --pid " + std::to_string(pid) + " | wc -l"));
  }

  // The question the program asks now, read as a screen reader reads it, and answered with
  // key; empty when none came.
  static std::string Answer(const test::TXvfb& x, pid_t pid, const std::string& key) {
    const std::string asked = test::TAccessibleSession::MessageBoxesOf(pid);
    if (asked.empty()) return asked;
    x.X("xdotool key " + key);
    const std::string boxes = test::TAccessibleSession::MessageBoxesCommand(std::to_string(pid)) + "; true";
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !test::RunCommand(boxes).empty() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    return asked;
  }

  test::TRefusingPort Refusing;
};

// Delete, then Return, keeps the host and its history: the question names the host (or the
// number of hosts) and that its history goes with it, and its default is No. A right click on
// a row of a selection keeps the selection (Edit then acts on that row), on another row selects
// that row alone, and on the space after the rows opens no menu.
TEST_F(HostMenuAppTest, RemoveAsksByNameAndARightClickKeepsTheSelectionItFallsIn) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  std::vector<std::string> env = Environment(x.Display, session);
  test::TProcess app = test::Spawn(env, Errors);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  const std::string window =
      x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
  ASSERT_FALSE(window.empty());
  x.X("xdotool windowactivate --sync " + window);
  const std::string geometry = x.X("xdotool getwindowgeometry --shell " + window);
  const int left = std::stoi(geometry.substr(geometry.find("X=") + 2));
  const int top = std::stoi(geometry.substr(geometry.find("Y=") + 2));
  const std::vector<int> rows = Rows(x, left, top);
  ASSERT_EQ(rows.size(), 5u) << "the five hosts were not shown checked";
  const auto at = [&](int y) { return "mousemove " + std::to_string(left + 80) + " " + std::to_string(y); };
  const int alone = ShownWindows(x, app.Pid);

  // One row, by the keyboard's Delete: the question names it; Return keeps it.
  x.X("xdotool " + at(rows[0]) + " click 1 sleep 0.3 key Delete");
  EXPECT_EQ(Answer(x, app.Pid, "Return"), "Remove the host \"Host 1\" and its whole check history?\n");

  // Host 2 and Host 3 selected, a right click on Host 3: the menu opens for both.
  x.X("xdotool " + at(rows[1]) + " click 1 sleep 0.3 " + at(rows[2]) +
      " keydown shift click 1 keyup shift sleep 0.3 click 3");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ShownWindows(x, app.Pid), alone + 1) << "no menu opened";
  x.X("xdotool key r");
  EXPECT_EQ(Answer(x, app.Pid, "Return"), "Remove 2 hosts and their whole check history?\n");

  // A right click on Host 5, which is not selected: it alone is.
  x.X("xdotool " + at(rows[4]) + " click 3 sleep 1 key r");
  EXPECT_EQ(Answer(x, app.Pid, "Return"), "Remove the host \"Host 5\" and its whole check history?\n");

  // A right click after the last row: no menu.
  x.X("xdotool " + at(rows[4] + 3 * (rows[4] - rows[3])) + " click 3");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ShownWindows(x, app.Pid), alone) << "a menu opened with no host to act on";
  x.X("xdotool key Escape");

  // Host 2 and Host 3 selected, a right click on Host 3, Edit: the dialog is Host 3's, the row
  // under the pointer (not the first of the selection), renamed here.
  x.X("xdotool " + at(rows[1]) + " click 1 sleep 0.3 " + at(rows[2]) + " keydown shift click 1 keyup shift sleep 0.3 " +
      at(rows[2]) + " click 3 sleep 1 key e");
  ASSERT_FALSE(x.FirstWindow(30, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Edit Host'").empty());
  x.X("xdotool sleep 0.5 key Tab ctrl+a type Edited");
  x.X("xdotool key Return");
  for (auto until = std::chrono::steady_clock::now() + 20s;
       HostsAndOldRuns()[2][0] != "Edited" && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);

  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(20s), 0) << test::ReadFile(Errors);
  EXPECT_EQ(HostsAndOldRuns(),
            (test::TRows{{"Host 1", "2"}, {"Host 2", "2"}, {"Edited", "2"}, {"Host 4", "2"}, {"Host 5", "2"}}));
}

}  // namespace
}  // namespace orv
