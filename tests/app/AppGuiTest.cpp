// The program as a user starts it: a real process with a temporary HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;

struct TProcess {
  pid_t Pid = -1;
  ~TProcess() {
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
  // The exit code, or -1 when the process did not end within the time.
  int WaitExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
};

class AppProcessTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Runtime.Path().c_str(), 0700);
    test::MakeSelfSignedCertificate(Certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
    Server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
        "-cert", (Certs.Path() / "cert.pem").string(), "-key", (Certs.Path() / "key.pem").string(), "-quiet"});
    // Seed the database the program will open.
    THostManager& m = HostManager();
    m.Add("localhost", Server->Port(), "Local");
    FreeHostManager();
    File = DB().FileName();
    FreeDB();
  }

  // Starts the program; its standard error goes to errors when given.
  TProcess Start(const std::filesystem::path& errors = {}) {
    TProcess p;
    std::vector<std::string> env = {"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                                    "QT_QPA_PLATFORM=offscreen", "LANGUAGE=en"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(ORV_APP_PATH), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&p.Pid, ORV_APP_PATH, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return p;
  }

  test::TTempDir Home;
  test::TTempDir Runtime;
  test::TTempDir Certs;
  std::unique_ptr<test::TOpenSSLServer> Server;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path File;
};

TEST_F(AppProcessTest, SecondStartExitsAndTermEndsCleanly) {
  TProcess first = Start();
  // The first instance is up once its single-instance socket exists.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool up = false;
  while (!up && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(Runtime.Path()))
      if (entry.path().extension() == ".sock") up = true;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(up) << "the program did not start";
  ASSERT_EQ(first.WaitExit(200ms), -1) << "the first instance ended by itself";
  // Its worker checks the seeded host at once and records the result.
  std::string rows = "0";
  for (auto until = std::chrono::steady_clock::now() + 20s; rows == "0" && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    try {
      rows = test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY");
    } catch (const std::exception&) {
      // busy while the program writes: ask again
    }
  }
  EXPECT_EQ(rows, "1");
  EXPECT_EQ(test::RawValue(File, "SELECT TLS_VERSION FROM CHECK_HISTORY"), "TLS 1.3");

  TProcess second = Start();
  EXPECT_EQ(second.WaitExit(3s), 0);

  ASSERT_EQ(::kill(first.Pid, SIGTERM), 0);
  EXPECT_EQ(first.WaitExit(10s), 0);
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::RawValue(File, "SELECT ADDRESS FROM HOST"), "localhost");
}

// A database that cannot be opened ends the start with a message that says which file.
TEST_F(AppProcessTest, DatabaseThatCannotBeOpenedIsNamed) {
  std::filesystem::remove(File);
  std::filesystem::create_directory(File);  // a folder where the database file should be
  const auto errors = Certs.Path() / "stderr.txt";
  TProcess p = Start(errors);
  EXPECT_EQ(p.WaitExit(10s), 1);
  const std::string text = test::ReadFile(errors);
  EXPECT_NE(text.find("Unable to open the database file"), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + File.string() + "\""), std::string::npos) << text;
}

}  // namespace
}  // namespace orv
