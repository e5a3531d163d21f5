// Host addresses as DNS counts them, met as a user meets them: hosts the host dialogs take (a
// name of 253 characters with a final dot, a name beyond ASCII whose UTF-8 is longer than 253
// bytes but whose ASCII form fits), stored as this version stores them, and the program
// started on them twice on an X server of its own, its names resolved by a hosts file of the
// test's own to a local server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Strings.h"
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

}  // namespace
}  // namespace orv
