// View > Refresh (F5) as the user meets it: the real program on an X server with a window
// manager and a private HOME, its hosts listeners of the test's own that take a connection and
// never answer, so that each check lasts its whole time-out and every check is counted where it
// arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/Core.Storage.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/SilentListeners.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class RefreshAppTest : public test::TAppDataTest {};

// F5, twice, at once after the start, while the first check cycle is due or under way: the
// program checks each host once, not a second time after that cycle; the history holds one
// run of one check for each.
TEST_F(RefreshAppTest, F5WhileTheFirstCycleRunsChecksNoHostTwice) {
  test::TSilentListeners listeners;
  (void)DB();
  FreeDB();
  // The shortest time-out the settings offer: each check ends after it.
  test::RawExec(File, listeners.HostsSql(5000));
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TProcess app = StartOn(x);
  const std::string window =
      x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
  ASSERT_FALSE(window.empty()) << HowItEnded(app) << test::ReadFile(Errors);
  x.X("xdotool windowactivate --sync " + window + " key F5 F5");

  // The first cycle's end: the worker waits for its next one.
  ASSERT_NE(test::ThreadNamed(app.Pid, "wait "), "") << "the first cycle did not end";
  EXPECT_EQ(listeners.Taken(), "1,1");
  // A cycle queued behind the first would connect again at once.
  for (auto until = std::chrono::steady_clock::now() + 3s;
       listeners.Taken() == "1,1" && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(listeners.Taken(), "1,1") << "a host was checked twice";
  EXPECT_EQ(test::RawValue(File, "SELECT GROUP_CONCAT(CHECK_COUNT, ',') FROM CHECK_HISTORY"), "1,1");
  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
}

}  // namespace
}  // namespace orv
