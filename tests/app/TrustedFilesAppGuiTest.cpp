// The files the program reads because it trusts their place (the trust store, the autostart
// entries, the home folder from the password database), as a user meets them: the real
// program on an X server of its own (or offscreen), a private HOME and runtime folder, and
// one host at a local `openssl s_server`.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.Storage.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/engine/SameNameStore.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::TProcess;
using test::TXvfb;

// The resident memory of a process (VmRSS; VmHWM: the most it had), in bytes; 0 once it has
// gone.
int64_t ResidentBytes(pid_t pid, std::string_view field = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  return 0;
}

// The id of a visible window of the process pid whose title matches the pattern, within 60 s;
// empty when none.
std::string VisibleWindow(const TXvfb& x, pid_t pid, const std::string& pattern) {
  return x.FirstWindow(60, "--all --onlyvisible --pid " + std::to_string(pid) + " --name '" + pattern + "'");
}

class TrustedFilesAppTest : public test::TAppDataTest {
protected:
  void SetUp() override {
    TAppDataTest::SetUp();
    (void)test::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout '" +
                           (Certs.Path() / "key.pem").string() + "' -out '" + Bundle.string() +
                           "' -days 200 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>&1");
    Server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", Bundle.string(), "-key", (Certs.Path() / "key.pem").string(), "-quiet"});
    (void)DB();
    FreeDB();
    test::RawExec(File, "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, ENABLED) VALUES ('localhost', 'Local', " +
                            std::to_string(Server->Port()) + ", 1)");
  }

  // The program on x, trusting the bundle given.
  TProcess StartTrusting(const TXvfb& x, const std::string& bundle) {
    std::vector<std::string> env = Environment(x.Display);
    env.push_back("SSL_CERT_FILE=" + bundle);
    return test::Spawn(env, Errors);
  }

  // The first stored result (status, message), waited for up to limit while the program's
  // resident memory is watched: a program that passes maxResident is killed at once. Empty
  // when none was stored.
  std::vector<std::string> FirstResult(TProcess& app, std::chrono::milliseconds limit, int64_t maxResident,
                                       int64_t& mostResident) {
    mostResident = 0;
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      mostResident = std::max(mostResident, ResidentBytes(app.Pid));
      if (mostResident > maxResident) {
        ::kill(app.Pid, SIGKILL);
        return {};
      }
      try {
        const test::TRows rows = test::RawQuery(File, "SELECT STATUS, IFNULL(ERROR_MESSAGE, '') FROM CHECK_HISTORY");
        if (!rows.empty()) return rows.front();
      } catch (const std::exception&) {
        // busy while the program writes: ask again
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // A server whose leaf (localhost) the root in Root issued, made afresh; the host checks it.
  std::unique_ptr<test::TOpenSSLServer> ServeUnderRoot() {
    const std::string d = Certs.Path().string();
    (void)test::RunCommand(
        "cd '" + d +
        "' && printf 'basicConstraints=CA:FALSE\\nsubjectAltName=DNS:localhost\\n' > leaf.ext && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key -out root.pem "
        "-days 200 -subj '/CN=Trust Wait Root' 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -out leaf.csr "
        "-subj /CN=localhost 2>&1 && "
        "openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -days 100 -extfile leaf.ext "
        "-out leaf.pem 2>&1");
    auto server = std::make_unique<test::TOpenSSLServer>(
        std::vector<std::string>{"-cert", d + "/leaf.pem", "-key", d + "/leaf.key", "-quiet"});
    test::RawExec(File, "UPDATE HOST SET PORT = " + std::to_string(server->Port()));
    return server;
  }

  test::TTempDir Certs;
  std::filesystem::path Bundle = Certs.Path() / "bundle.pem";
  std::filesystem::path Root = Certs.Path() / "root.pem";
  std::unique_ptr<test::TOpenSSLServer> Server;
};

// SSL_CERT_FILE naming what is no bundle: the check stores a result that says what is wrong
// with it, the program's memory stays small, SIGTERM ends it, and a later start opens its
// window. The bundle as a file is checked as usual.
TEST_F(TrustedFilesAppTest, TrustStoreThatIsNoFileIsNamedInTheRowAndQuittingEndsTheProgram) {
  const std::filesystem::path fifo = Certs.Path() / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = Certs.Path() / "folder.pem";
  std::filesystem::create_directory(folder);
  struct Row {
    std::string Name, Bundle, Says;  // Says empty: checked, no error
  };
  const Row rows[] = {
      {"FIFO", fifo.string(), "is a named pipe (FIFO), not a file"},
      {"/dev/zero", "/dev/zero", "is a device, not a file"},
      {"folder", folder.string(), "is a folder, not a file"},
      {"the bundle as a file (guard)", Bundle.string(), ""},
  };
  TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    TProcess first = StartTrusting(x, row.Bundle);
    int64_t mostResident = 0;
    const std::vector<std::string> result = FirstResult(first, 60s, int64_t{600} << 20, mostResident);
    EXPECT_LT(mostResident, int64_t{600} << 20);
    if (result.size() != 2u) {
      ADD_FAILURE() << "no result stored within 60 s\n" << test::ReadFile(Errors);
    } else if (row.Says.empty()) {
      EXPECT_EQ(result[0], std::to_string(static_cast<int>(TCertStatus::csOK)));
      EXPECT_EQ(result[1], "");
    } else {
      EXPECT_EQ(result[0], std::to_string(static_cast<int>(TCertStatus::csTLSError)));
      EXPECT_EQ(result[1], "The certificate bundle \"" + row.Bundle + "\" " + row.Says);
    }
    EXPECT_TRUE(test::WaitUntilItCatchesTerm(first.Pid));
    ::kill(first.Pid, SIGTERM);
    EXPECT_EQ(first.WaitExit(5s), 0) << "SIGTERM did not end the program within 5 s";
    // Whatever became of the first, a later start is not turned away by it.
    TProcess later = StartTrusting(x, row.Bundle);
    EXPECT_NE(VisibleWindow(x, later.Pid, "^Orvanta$"), "") << "the later start opened no window";
    ::kill(later.Pid, SIGTERM);
    EXPECT_EQ(later.WaitExit(10s), 0);
  }
}

// A trust store on a mount that never answers a read (a network mount whose server went
// away): the check waits for it, and SIGTERM ends the program all the same.
TEST_F(TrustedFilesAppTest, QuittingEndsTheProgramWhileTheTrustStoreDoesNotAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "libfuse mounts without its helper only for root";
  test::TStallingMount mount{Certs.Path() / "mount", Certs.Path() / "reading", {}};
  std::filesystem::create_directory(mount.At);
  const std::string seen = test::RunWithPrivateMounts(
      [&] { mount.Mount(); },
      [&] {
        std::vector<std::string> env = Environment("");
        env.push_back("SSL_CERT_FILE=" + mount.File().string());
        std::string text = "the check never read the bundle";
        {
          TProcess app = test::Spawn(env, Errors);
          for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
            if (std::filesystem::exists(mount.Marker)) {
              text = "waited for the bundle";
              break;
            }
            std::this_thread::sleep_for(50ms);
          }
          if (test::WaitUntilItCatchesTerm(app.Pid)) {
            ::kill(app.Pid, SIGTERM);
            text += app.WaitExit(5s) == 0 ? "; SIGTERM ended it" : "; SIGTERM did not end it within 5 s";
          }
        }
        mount.Unmount();
        return text;
      });
  EXPECT_EQ(seen, "waited for the bundle; SIGTERM ended it") << test::ReadFile(Errors);
}

// The trust store is read before a check connects, under a bound of its own, with the lowest
// time-out Settings offers (5 s) and three hosts at one server whose leaf a root of the bundle
// issued: a bundle on a mount that answers each read after 6 s is waited for, and the server
// is judged on its own time, as it is with a bundle of 10,000 certificates; one on a mount
// that stops answering gives every check a row naming the bundle once the bound (30 s) has
// passed, and SIGTERM ends the program at once.
TEST_F(TrustedFilesAppTest, ATrustStoreOnASlowOrSilentMountIsWaitedForUnderABoundOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "libfuse mounts without its helper only for root";
  const std::filesystem::path root = Root;
  const std::unique_ptr<test::TOpenSSLServer> issued = ServeUnderRoot();
  test::RawExec(File, "INSERT INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '5000')");
  test::RawExec(File,
                "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, ENABLED) SELECT ADDRESS, DISPLAY_NAME || ' ' || n, "
                "PORT, 1 FROM HOST, (SELECT 2 AS n UNION SELECT 3)");
  // 10,000 certificates, the most a bundle may hold: 9,999 other roots before the server's.
  const std::filesystem::path large = Certs.Path() / "large.pem";
  std::ofstream(large, std::ios::binary) << test::BulkCertificates(9999, "ec") << test::ReadFile(root);
  enum class TMount { mNone, mSlow, mSilent };
  struct Row {
    std::string Name;
    TMount Mount;
    std::filesystem::path Holding;
    std::string Says;  // the message of each host's row; empty: OK
  };
  test::TStallingMount mount{Certs.Path() / "mount", Certs.Path() / "reading", {}};
  std::filesystem::create_directory(mount.At);
  const Row rows[] = {
      {"each read answered after 6 s", TMount::mSlow, root, ""},
      {"reads never answered",
       TMount::mSilent,
       {},
       "The certificate bundle \"" + mount.File().string() + "\" was not read within 30 seconds"},
      {"10,000 certificates", TMount::mNone, large, ""},
      {"the bundle as a file (guard)", TMount::mNone, root, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    std::filesystem::remove(mount.Marker);
    const bool mounted = row.Mount != TMount::mNone;
    const std::string ok = std::to_string(static_cast<int>(TCertStatus::csOK));
    const std::string tlsError = std::to_string(static_cast<int>(TCertStatus::csTLSError));
    const std::string expected = "3 rows: " + (row.Says.empty() ? ok + " " : tlsError + " " + row.Says) +
                                 (mounted ? "; the bundle was read through the mount" : "") + "; SIGTERM ended it";
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          if (row.Mount == TMount::mSilent)
            mount.Mount();
          else if (row.Mount == TMount::mSlow)
            mount.Mount(row.Holding, 6);
        },
        [&] {
          std::vector<std::string> env = Environment("");
          env.push_back("SSL_CERT_FILE=" + (mounted ? mount.File() : row.Holding).string());
          std::string text = "no rows";
          {
            TProcess app = test::Spawn(env, Errors);
            // The bound and a generous margin for a busy machine: the rows are due by then.
            for (auto until = std::chrono::steady_clock::now() + 50s; std::chrono::steady_clock::now() < until;) {
              try {
                const test::TRows stored = test::RawQuery(
                    File,
                    "SELECT count(*), group_concat(DISTINCT STATUS || ' ' || IFNULL(ERROR_MESSAGE, '')) FROM "
                    "CHECK_HISTORY");
                if (stored.front()[0] == "3") {
                  text = "3 rows: " + stored.front()[1];
                  break;
                }
              } catch (const std::exception&) {
                // busy while the program writes: ask again
              }
              std::this_thread::sleep_for(100ms);
            }
            if (std::filesystem::exists(mount.Marker)) text += "; the bundle was read through the mount";
            if (test::WaitUntilItCatchesTerm(app.Pid)) {
              ::kill(app.Pid, SIGTERM);
              text += app.WaitExit(5s) == 0 ? "; SIGTERM ended it" : "; SIGTERM did not end it within 5 s";
            }
          }
          if (mounted) mount.Unmount();
          return text;
        });
    EXPECT_EQ(seen, expected) << test::ReadFile(Errors);
  }
}

// The program holds its trust store once: with a bundle of 10,000 distinct certificates (the
// most one may hold, the server's root last) the check is OK and the program's resident memory
// at its highest stays under 240 MB, where the program with one root takes some 40 MB and a
// store of 10,000 such certificates some 135 MB, so that a second copy of the store passes the
// bound.
TEST_F(TrustedFilesAppTest, ABundleOfTenThousandCertificatesIsHeldOnce) {
  const std::unique_ptr<test::TOpenSSLServer> issued = ServeUnderRoot();
  const std::filesystem::path large = Certs.Path() / "large.pem";
  std::ofstream(large, std::ios::binary) << test::BulkCertificates(9999, "ec") << test::ReadFile(Root);
  constexpr int64_t kMaxPeak = int64_t{240} << 20;
  const struct {
    const char* Name;
    std::filesystem::path Bundle;
  } rows[] = {{"the root alone (guard)", Root}, {"10,000 certificates", large}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    test::RawExec(File, "DELETE FROM CHECK_HISTORY");
    std::vector<std::string> env = Environment("");
    env.push_back("SSL_CERT_FILE=" + row.Bundle.string());
    TProcess app = test::Spawn(env, Errors);
    int64_t mostResident = 0;
    // Killed only far past the bound, so that a failure tells what the program took.
    const std::vector<std::string> result = FirstResult(app, 60s, int64_t{600} << 20, mostResident);
    const int64_t peak = std::max(mostResident, ResidentBytes(app.Pid, "VmHWM:"));
    EXPECT_LT(peak, kMaxPeak) << "the program took " << (peak >> 20) << " MB at its highest";
    ASSERT_EQ(result.size(), 2u) << "no result stored within 60 s\n" << test::ReadFile(Errors);
    EXPECT_EQ(result[0], std::to_string(static_cast<int>(TCertStatus::csOK))) << result[1];
    if (test::WaitUntilItCatchesTerm(app.Pid)) {
      ::kill(app.Pid, SIGTERM);
      EXPECT_EQ(app.WaitExit(5s), 0) << "SIGTERM did not end the program within 5 s";
    }
  }
}

// A bundle of 10,000 certificates, 9,999 of them CAs of the name of the server's root, each
// with a key of its own and rejected for TLS servers, before that root: the checks of the
// hosts at the server are OK, and SIGTERM while they run ends the program at once.
TEST_F(TrustedFilesAppTest, QuittingEndsTheProgramWhileChecksSearchAStoreOfManyCAsOfOneName) {
  const std::filesystem::path dir = Certs.Path() / "namesakes";
  std::filesystem::create_directory(dir);
  const test::TSameNameStore namesakes(dir, 9999);
  const std::string bundle = namesakes.Bundle(9999);
  test::TOpenSSLServer server({"-cert", namesakes.Leaf(), "-key", namesakes.LeafKey(), "-quiet"});
  constexpr int kHosts = 200;
  test::RawExec(File, "UPDATE HOST SET PORT = " + std::to_string(server.Port()));
  test::RawExec(File,
                "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kHosts) +
                    ") INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, ENABLED) SELECT ADDRESS, DISPLAY_NAME || ' ' "
                    "|| i, PORT, 1 FROM HOST, n");
  std::vector<std::string> env = Environment("");
  env.push_back("SSL_CERT_FILE=" + bundle);
  TProcess app = test::Spawn(env, Errors);
  int64_t mostResident = 0;
  const std::vector<std::string> result = FirstResult(app, 60s, int64_t{600} << 20, mostResident);
  ASSERT_EQ(result.size(), 2u) << "no result stored within 60 s\n" << test::ReadFile(Errors);
  EXPECT_EQ(result[0], std::to_string(static_cast<int>(TCertStatus::csOK))) << result[1];
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid));
  const std::string stored = test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY");
  ::kill(app.Pid, SIGTERM);
  EXPECT_EQ(app.WaitExit(5s), 0) << "SIGTERM did not end the program within 5 s";
  EXPECT_LT(std::stoi(stored), kHosts) << "the checks had ended before SIGTERM: it stopped none";
}

// A FIFO among the autostart entries: Settings (which reads them to show "Start at login")
// opens, and the program still ends on SIGTERM.
TEST_F(TrustedFilesAppTest, SettingsOpenWithAFifoAmongTheAutostartEntries) {
  const std::filesystem::path autostart = Home.Path() / ".config" / "autostart";
  std::filesystem::create_directories(autostart);
  ASSERT_EQ(::mkfifo((autostart / "fifo.desktop").c_str(), 0600), 0);
  TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  TProcess app = StartTrusting(x, Bundle.string());
  const std::string window = VisibleWindow(x, app.Pid, "^Orvanta$");
  ASSERT_NE(window, "") << test::ReadFile(Errors);
  x.X("xdotool windowactivate --sync " + window + " key ctrl+l");
  const std::string settings = VisibleWindow(x, app.Pid, "^Settings");
  ASSERT_NE(settings, "") << "Settings did not open";
  // The dialog answers: Escape closes it (a window frozen in its making would stay).
  x.X("xdotool windowactivate --sync " + settings + " key Escape");
  bool closed = false;
  for (auto until = std::chrono::steady_clock::now() + 10s; !closed && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    closed =
        x.X("xsearch 0 --all --onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Settings'; true").empty();
  }
  EXPECT_TRUE(closed) << "Settings does not answer";
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  EXPECT_EQ(app.WaitExit(5s), 0);
}

// Without HOME, the program keeps its data under the home the password database gives its
// user, as the shell's "~" is, never under the root folder.
TEST_F(TrustedFilesAppTest, WithoutHomeTheDataFolderIsUnderThePasswordEntrysHome) {
  std::filesystem::remove_all(Home.Path() / ".local");
  // As root the program runs as nobody, otherwise as the user: the private password file gives
  // either our HOME.
  const std::vector<std::string> launcher = AsAUserBoundByModes();
  const std::filesystem::path passwd = Runtime.Path() / "passwd";
  std::ofstream entries(passwd);
  entries << "root:x:0:0:root:" << Home.Path().string() << ":/bin/sh\n"
          << "nobody:x:65534:65534:nobody:" << Home.Path().string() << ":/usr/sbin/nologin\n";
  if (::geteuid() != 0)
    entries << "tester:x:" << ::geteuid() << ":" << ::getegid() << ":tester:" << Home.Path().string() << ":/bin/sh\n";
  entries.close();
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
          throw test::EMountStep{"bind passwd"};
      },
      [&] {
        std::vector<std::string> env = Environment("");
        env.erase(std::remove_if(env.begin(), env.end(), [](const std::string& v) { return v.rfind("HOME=", 0) == 0; }),
                  env.end());
        TProcess app = test::Spawn(env, Errors, launcher);
        std::string text = "no database under the password entry's home";
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
          if (std::filesystem::exists(File)) {
            text = "database under the password entry's home";
            break;
          }
          if (app.WaitExit(50ms) != -1) {
            text = "ended before it made its database";
            break;
          }
        }
        if (app.Pid > 0 && test::WaitUntilItCatchesTerm(app.Pid)) {
          ::kill(app.Pid, SIGTERM);
          text += app.WaitExit(10s) == 0 ? "; ended" : "; did not end";
        }
        return text;
      });
  EXPECT_EQ(seen, "database under the password entry's home; ended") << test::ReadFile(Errors);
}

}  // namespace
}  // namespace orv
