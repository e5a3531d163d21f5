// The table's filter box as the user meets it across the checks: the real program on an X
// server with a window manager, hosts served by local openssl s_server peers that go down and
// come back, the keyboard's Ctrl+A and Delete in the table, and Remove's question read as a
// screen reader reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/Common.Types.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class TableFilterAppTest : public test::TAppDataTest {
protected:
  // The keys given in the table (which has the keyboard), and the question Remove then asks,
  // answered with Return (its default, No); "no question" when none came within 5 s.
  std::string Question(const test::TXvfb& x, const std::string& keys) const {
    x.X("xdotool key " + keys);
    const std::string boxes = test::TAccessibleSession::MessageBoxesCommand(std::to_string(Pid)) + "; true";
    std::string asked;
    for (auto until = std::chrono::steady_clock::now() + 5s; asked.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
      asked = test::RunCommand(boxes);
    if (asked.empty()) return "no question";
    (void)test::AnswerShownBox(x, Pid, "Return");
    return asked;
  }
  // Asks as Question does until the question is want (the window shows a check's result at
  // its next refresh), for up to a minute; the last question asked.
  std::string QuestionOnceItIs(const test::TXvfb& x, const std::string& keys, const std::string& want) const {
    std::string asked;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         (asked = Question(x, keys)) != want && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(500ms);
    return asked;
  }
  // Waits until the last stored run of host id says whether it was unreachable as wanted; false
  // when it does not within a minute. Before the host's first run is stored it says neither.
  bool WaitUntilUnreachable(int id, bool unreachable) const {
    const std::string last =
        "SELECT IFNULL((SELECT STATUS = " + std::to_string(static_cast<int>(TCertStatus::csUnreachable)) +
        " FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id) + " ORDER BY ID DESC LIMIT 1), 'none')";
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
      if (test::RawValue(File, last) == (unreachable ? "1" : "0")) return true;
    return false;
  }

  // Starts the program on x, read through session: its process (in Pid too), and its main
  // window in window (empty when none showed within a minute).
  test::TProcess Start(const test::TXvfb& x, const test::TAccessibleSession& session, std::string& window) {
    test::TProcess app = test::Spawn(Environment(x.Display, session), Errors);
    Pid = app.Pid;
    window = x.FirstWindow(60, "--onlyvisible --pid " + std::to_string(Pid) + " --name '^Orvanta$'");
    return app;
  }

  pid_t Pid = 0;
};

// "unreachable" typed in the filter box: the table shows the hosts whose status says so after
// every check, not only after a keystroke. A host whose server goes down joins them at the
// refresh after its check (Ctrl+A and Delete then ask about both); once its server is back it
// leaves them, and the selection too, so that Delete asks about the host that is still
// unreachable alone. A host the filter never shows is never in the question.
TEST_F(TableFilterAppTest, AStatusFilterFollowsEachCheckAndRemoveTakesOnlyTheRowsItShows) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const std::vector<std::string> serve = {"-cert", (certs.Path() / "cert.pem").string(), "-key",
                                          (certs.Path() / "key.pem").string(), "-quiet"};
  test::TOpenSSLServer served(serve), steady(serve);
  test::TRefusingPort refusing;
  (void)DB();
  FreeDB();
  test::RawExec(File,
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (1, '127.0.0.1', "
                "'Served', " +
                    std::to_string(served.Port()) + ", 1), (2, '127.0.0.1', 'Refusing', " +
                    std::to_string(refusing.Port) + ", 2), (3, '127.0.0.1', 'Steady', " +
                    std::to_string(steady.Port()) + ", 3)");
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  std::string window;
  test::TProcess app = Start(x, session, window);
  ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
  ASSERT_TRUE(WaitUntilUnreachable(1, false) && WaitUntilUnreachable(2, true) && WaitUntilUnreachable(3, false));

  // The filter box has the keyboard; Tab goes on to the table.
  x.X("xdotool windowactivate --sync " + window + " type --delay 50 unreachable");
  x.X("xdotool key Tab");
  const std::string refusingAlone = "Remove the host \"Refusing\" and its whole check history?\n";
  EXPECT_EQ(QuestionOnceItIs(x, "ctrl+a Delete", refusingAlone), refusingAlone);

  // F5 once the cycle under way has ended: it starts no other before.
  served.Down();
  ASSERT_NE(test::ThreadNamed(Pid, "wait "), "");
  x.X("xdotool key F5");
  ASSERT_TRUE(WaitUntilUnreachable(1, true));
  const std::string both = "Remove 2 hosts and their whole check history?\n";
  EXPECT_EQ(QuestionOnceItIs(x, "ctrl+a Delete", both), both) << "the host that went down is not shown";

  // Both selected; the server comes back.
  served.Up();
  ASSERT_NE(test::ThreadNamed(Pid, "wait "), "");
  x.X("xdotool key F5");
  ASSERT_TRUE(WaitUntilUnreachable(1, false));
  EXPECT_EQ(QuestionOnceItIs(x, "Delete", refusingAlone), refusingAlone) << "the recovered host is still selected";

  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawValue(File, "SELECT group_concat(DISPLAY_NAME) FROM HOST"), "Served,Refusing,Steady");
}

// "unreachable" typed in the filter box, both hosts unreachable and selected; a check cycle
// begins in which the first host's check lasts (its server now takes the connection and says
// nothing) and the second waits its turn: both rows say "Checking...". A host added then, which
// makes the rows anew, and the filter typed again, leave both rows shown and selected until
// their results come: the filter takes a host being checked by its last result, so Delete asks
// about both.
TEST_F(TableFilterAppTest, RowsBeingCheckedStayAsTheFilterFoundThemWhenTheRowsAreMadeAnew) {
  test::TLoopbackPort gone;
  test::TRefusingPort refusing, added;
  (void)DB();
  FreeDB();
  // A time-out long enough for what the test does while the first host's check lasts.
  test::RawExec(File,
                "INSERT INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '90000'); "
                "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (1, '127.0.0.1', "
                "'Gone', " +
                    std::to_string(gone.Port()) + ", 1), (2, '127.0.0.1', 'Refusing', " +
                    std::to_string(refusing.Port) + ", 2)");
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  std::string window;
  test::TProcess app = Start(x, session, window);
  ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
  ASSERT_TRUE(WaitUntilUnreachable(1, true) && WaitUntilUnreachable(2, true));
  ASSERT_NE(test::ThreadNamed(Pid, "wait "), "") << "the first cycle did not end";
  x.X("xdotool windowactivate --sync " + window + " type --delay 50 unreachable");
  x.X("xdotool key Tab");
  const std::string both = "Remove 2 hosts and their whole check history?\n";
  ASSERT_EQ(QuestionOnceItIs(x, "ctrl+a Delete", both), both);

  gone.Listen(false);
  x.X("xdotool key F5");
  ASSERT_NE(test::ThreadNamed(Pid, "check cycle"), "") << "F5 started no cycle";
  // Add Host: 127.0.0.1 at a port that refuses connections.
  x.X("xdotool key ctrl+n");
  const std::string add =
      x.FirstWindow(60, "--all --onlyvisible --pid " + std::to_string(Pid) + " --name '^Add Host$'");
  ASSERT_FALSE(add.empty()) << "Add Host did not open";
  x.X("xdotool windowactivate --sync " + add + " >/dev/null; sleep 0.5; xdotool type 127.0.0.1; xdotool key " +
      "Tab Tab ctrl+a; xdotool type " + std::to_string(added.Port) + "; xdotool key Return");
  for (auto until = std::chrono::steady_clock::now() + 20s;
       test::RawValue(File, "SELECT COUNT(*) FROM HOST") != "3" && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(test::RawValue(File, "SELECT COUNT(*) FROM HOST"), "3");
  x.X("xdotool windowactivate --sync " + window);
  EXPECT_EQ(Question(x, "Delete"), both) << "the rows being checked left the selection";
  // The filter typed anew: the rows being checked are taken by their last result.
  x.X("xdotool key shift+Tab ctrl+a BackSpace; xdotool type --delay 50 unreachable; xdotool key Tab");
  EXPECT_EQ(Question(x, "ctrl+a Delete"), both) << "the rows being checked are not shown";
  EXPECT_EQ(test::RawValue(File, "SELECT SUM(CHECK_COUNT) FROM CHECK_HISTORY WHERE HOST_ID = 1"), "1")
      << "the first host's second check ended before the test did";

  EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
  EXPECT_EQ(test::RawValue(File, "SELECT group_concat(DISPLAY_NAME) FROM HOST"), "Gone,Refusing");
}

}  // namespace
}  // namespace orv
