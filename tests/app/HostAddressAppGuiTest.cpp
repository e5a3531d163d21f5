// Host addresses as DNS counts them, met as a user meets them: hosts the host dialogs take (a
// name of 253 characters with a final dot, a name beyond ASCII whose UTF-8 is longer than 253
// bytes but whose ASCII form fits), stored as this version stores them, and the program
// started on them twice on an X server of its own, its names resolved by a hosts file of the
// test's own to a local server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/HostsFile.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class HostAddressAppTest : public test::TAppDataTest {};

// The ASCII form of name as Python's idna package gives it (non-transitional UTS #46), an
// implementation independent of the program's.
std::string PythonAsciiForm(const std::string& name) {
  test::TTempDir dir;
  std::ofstream(dir.Path() / "name.txt", std::ios::binary) << name;
  std::string form = test::RunCommand(
      test::kPython + " -c 'import idna, sys; print(idna.encode(open(sys.argv[1], encoding=\"utf-8\").read(), "
      "uts46=True, transitional=False).decode())' '" +
      (dir.Path() / "name.txt").string() + "'");
  while (!form.empty() && form.back() == '\n') form.pop_back();
  return form;
}

// A name of 253 characters and a final dot, and one of 150 Cyrillic letters (304 bytes of
// UTF-8) whose ASCII form has 189 characters, as Add Host stores them: the start shows both
// (no message that leaves one out; the screenshots show the table) and checks both against
// the server their names lead to, after a restart as at the first start.
TEST_F(HostAddressAppTest, NamesTheDialogsTakeAreShownAndCheckedAfterARestart) {
  const std::string label63(63, 'c');
  const std::string longName = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c') + ".";
  ASSERT_EQ(longName.size(), 254u);
  std::string cyrillic;
  for (int i = 0; i < 5; ++i) cyrillic += (i > 0 ? "." : "") + std::string("домендомендомендомендомендомен");
  const std::string cyrillicForm = PythonAsciiForm(cyrillic);
  ASSERT_GT(cyrillic.size(), 253u);
  ASSERT_LE(cyrillicForm.size(), 253u) << cyrillicForm;
  ASSERT_EQ(cyrillicForm.substr(0, 4), "xn--");

  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const test::TOpenSSLServer server(
      {"-cert", (certs.Path() / "cert.pem").string(), "-key", (certs.Path() / "key.pem").string(), "-quiet"});
  const std::string port = std::to_string(server.Port());
  (void)DB();
  FreeDB();
  test::RawExec(File, "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (1, '" + longName +
                          "', 'Long', " + port + ", 0), (2, '" + cyrillic + "', 'Cyrillic', " + port + ", 1)");
  // In a child whose /etc/hosts is the test's: both names lead to the server. Two starts, the
  // history of the first cleared before the second; each says what it met, a line each.
  const std::string met = test::RunWithHostsFile(
      "127.0.0.1 " + longName + " " + longName.substr(0, 253) + "\n127.0.0.1 " + cyrillicForm + "\n", [&] {
        std::string said;
        for (int start = 1; start <= 2; ++start) {
          test::RawExec(File, "DELETE FROM CHECK_HISTORY");
          test::TXvfb x(1024, 768);
          test::TWindowManager wm(x);
          test::TProcess app = test::Spawn(Environment(x.Display), Errors);
          const std::string window =
              x.FirstWindow(120, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'");
          said += "start " + std::to_string(start) + ": window " + (window.empty() ? "none" : "shown");
          std::string checked;
          for (const auto until = std::chrono::steady_clock::now() + 90s;
               checked != "2" && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(200ms);
            checked = test::RawValue(File,
                                     "SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY WHERE FINGERPRINT "
                                     "IS NOT NULL");
          }
          said += ", hosts checked " + checked;
          // The window reads the engine every two seconds. A message at start (one that leaves
          // a host out) is a second window of the program's titled as its main window.
          std::this_thread::sleep_for(2500ms);
          const std::string windows =
              x.X("xsearch 0 --all --onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$' | wc -l");
          said += ", windows " + std::string(Trim(windows));
          const std::filesystem::path shots = std::filesystem::current_path() / "artifacts" / "screenshots";
          std::filesystem::create_directories(shots);
          x.X("import -window root '" + (shots / ("host-addresses-start-" + std::to_string(start) + ".png")).string() +
              "'");
          ::kill(app.Pid, SIGTERM);
          said += ", exit " + std::to_string(app.WaitExit(30s)) + "\n";
        }
        return said;
      });
  const std::string errors = test::ReadFile(Errors);
  EXPECT_EQ(met,
            "start 1: window shown, hosts checked 2, windows 1, exit 0\n"
            "start 2: window shown, hosts checked 2, windows 1, exit 0\n")
      << errors;
  EXPECT_EQ(errors.find("not loaded"), std::string::npos) << errors;
  // The rows stay as they were stored.
  EXPECT_EQ(test::RawValue(File, "SELECT ADDRESS FROM HOST WHERE ID = 1"), longName);
  EXPECT_EQ(test::RawValue(File, "SELECT ADDRESS FROM HOST WHERE ID = 2"), cyrillic);
}

// Stored hosts the dialogs would refuse, as another program or an imported configuration
// leaves them, met in the real program on an X server of its own at scales 1 and 2: an address
// with a NUL inside whose part before it names the local server, a web address naming it, a
// name of the server on its port plus 65536 (cut to 16 bits, the server's own), and a name of
// the server in brackets, which an earlier version took. The server
// logs each ClientHello it reads: it reads none. Each host's run says why in the dialogs'
// words (the panel shows it: the screenshots); Edit on each, opened from the table with the
// keyboard and read as a screen reader reads it, shows the reason, and Save (Return) leaves
// every row byte for byte.
TEST_F(HostAddressAppTest, StoredHostsTheDialogsRefuseAreNotContactedAndEditKeepsThem) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const std::string log = (certs.Path() / "server.log").string();
  const test::TOpenSSLServer server(
      {"-cert", (certs.Path() / "cert.pem").string(), "-key", (certs.Path() / "key.pem").string(), "-www", "-state"},
      log);
  const std::string port = std::to_string(server.Port()), beyond = std::to_string(server.Port() + 65536);
  const struct {
    std::string Address, Port;  // SQL
    std::string Message;        // the run's
    std::string Reason;         // under a field of Edit
  } rows[] = {
      {"'127.0.0.1' || char(0) || '.evil.example'", port, "Host address is not a host name; the host is not checked",
       "not a host name"},
      {"'https://127.0.0.1:" + port + "/'", port, "Host address is a web address; the host is not checked",
       "a web address: enter 127.0.0.1 as the host address and " + port + " as the port"},
      {"'localhost'", beyond, "Port " + beyond + " is outside 1-65535; the host is not checked",
       "port " + beyond + " is outside 1-65535"},
      {"'[localhost]'", port, "Host address is in brackets but is no IPv6 address; the host is not checked",
       "in brackets, which hold only an IPv6 address"},
  };
  (void)DB();
  FreeDB();
  for (size_t i = 0; i < std::size(rows); ++i)
    test::RawExec(File, "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (" +
                            std::to_string(i + 1) + ", " + rows[i].Address + ", 'Row " + std::to_string(i + 1) + "', " +
                            rows[i].Port + ", " + std::to_string(i) + ")");
  const std::string stored =
      "SELECT ID, hex(ADDRESS), quote(DISPLAY_NAME), typeof(PORT), quote(PORT), ENABLED, SORT_ORDER, CREATED_AT FROM "
      "HOST ORDER BY ID";
  const test::TRows before = test::RawQuery(File, stored);
  test::TAccessibleSession session;
  const std::filesystem::path shots = std::filesystem::current_path() / "artifacts" / "screenshots";
  std::filesystem::create_directories(shots);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    test::TXvfb x(1024 * scale, 768 * scale);
    test::TWindowManager wm(x);
    std::vector<std::string> env = Environment(x.Display, session);
    env.push_back("QT_SCALE_FACTOR=" + std::to_string(scale));
    test::TProcess app = test::Spawn(env, Errors);
    const std::string pid = std::to_string(app.Pid);
    const std::string window = x.FirstWindow(120, "--onlyvisible --pid " + pid + " --name '^Orvanta$'");
    ASSERT_FALSE(window.empty()) << test::ReadFile(Errors);
    x.X("xdotool windowactivate --sync " + window + " >/dev/null");
    const std::string all = std::to_string(std::size(rows));
    std::string checked;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         checked != all && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
      checked = test::RawValue(File, "SELECT COUNT(DISTINCT HOST_ID) FROM CHECK_HISTORY");
    ASSERT_EQ(checked, all);
    EXPECT_EQ(test::ReadFile(log).find("read client hello"), std::string::npos) << test::ReadFile(log);
    for (size_t i = 0; i < std::size(rows); ++i)
      EXPECT_EQ(
          test::RawValue(File, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(i + 1)),
          rows[i].Message);
    // The table from the filter box; each row's Edit with Return, saved with Return.
    const std::string tag = "-" + std::to_string(scale) + "x.png";
    x.X("xdotool key Tab key Home");
    for (size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].Address);
      if (i > 0) x.X("xdotool key Down");
      // The window reads the engine every two seconds; the panel then shows the row's message.
      std::this_thread::sleep_for(2500ms);
      x.X("import -window root '" + (shots / ("stored-refused-row-" + std::to_string(i + 1) + tag)).string() + "'");
      x.X("xdotool key Return");
      const std::string edit = x.FirstWindow(60, "--all --onlyvisible --pid " + pid + " --name '^Edit Host$'");
      ASSERT_FALSE(edit.empty()) << "Edit Host did not open";
      std::string labels;
      for (const auto until = std::chrono::steady_clock::now() + 30s;
           labels.find(rows[i].Reason) == std::string::npos && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(200ms)) {
        try {
          labels = test::RunCommand(test::TAccessibleSession::NamesOfRoleCommand(pid, "label"));
        } catch (const std::exception&) {
          // not on the accessibility bus yet
        }
      }
      const std::vector<std::string> lines = SplitString(labels, '\n');
      EXPECT_NE(std::find(lines.begin(), lines.end(), rows[i].Reason), lines.end()) << labels;
      x.X("import -window root '" + (shots / ("stored-refused-edit-" + std::to_string(i + 1) + tag)).string() + "'");
      x.X("xdotool windowactivate --sync " + edit + " key Return");
      std::string open = edit;
      for (const auto until = std::chrono::steady_clock::now() + 20s;
           !open.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
        open = x.X("xsearch 0 --all --onlyvisible --pid " + pid + " --name '^Edit Host$'; true");
      ASSERT_TRUE(open.empty()) << "Save did not close Edit Host";
    }
    EXPECT_EQ(Terminate(app), 0) << test::ReadFile(Errors);
    EXPECT_EQ(test::RawQuery(File, stored), before);
  }
}

}  // namespace
}  // namespace orv
