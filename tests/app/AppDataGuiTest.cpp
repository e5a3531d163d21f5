// The user's data as the program meets it at start and at its end: a real process, a
// private HOME, an X server with a window manager where the program shows something.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LoopbackSockets.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class AppDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Runtime.Path().c_str(), 0700);
    std::filesystem::create_directories(Folder);
  }
  test::TProcess StartOn(const test::TXvfb& x) {
    return test::Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                        "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                       Errors);
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.push_back(entry.path().filename().string());
    return names;
  }

  test::TTempDir Home;
  test::TTempDir Runtime;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
  std::filesystem::path File = Folder / "Orvanta.db";
  std::filesystem::path Errors = Runtime.Path() / "stderr.txt";
};

// A file that is not this version's database ends the start with a message box naming the
// file and why; the file keeps every byte and nothing is made beside it.
TEST_F(AppDataTest, ADatabaseThatIsNotThisVersionsIsToldAndLeftUntouched) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const struct {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Make;
    const char* Reason;
  } cases[] = {
      {"garbage", [](const auto& f) { std::ofstream(f) << std::string(8192, '\x5a'); },
       "not a valid database (file is not a database)"},
      {"another program's database",
       [](const auto& f) { test::RawExec(f, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"); },
       "it holds the tables of another program (notes)"},
      {"a HOST table of another shape",
       [](const auto& f) { test::RawExec(f, "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, NAME TEXT)"); },
       "table HOST has no column ADDRESS"},
      {"a newer version",
       [](const auto& f) {
         test::RawExec(f, "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT); PRAGMA user_version = 2");
       },
       "it was made by a newer version of Orvanta (schema version 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(File);
    c.Make(File);
    const std::string before = test::ReadFile(File);
    test::TProcess app = StartOn(x);
    EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
    EXPECT_EQ(app.WaitExit(10s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find("Orvanta cannot use the database \"" + File.string() + "\": " + c.Reason), std::string::npos)
        << text;
    EXPECT_TRUE(test::ReadFile(File) == before) << "the file changed";
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
  }
}

// SIGTERM (as a logout sends it) while a check waits for a silent server ends the program at
// once, not after the check's time-out, and nothing of that check is stored.
TEST_F(AppDataTest, TermDuringACheckEndsTheProgramAtOnce) {
  test::TLoopbackListener server;
  HostManager().Add("127.0.0.1", server.Port(), "Silent");
  FreeHostManager();
  FreeDB();
  test::TProcess app = test::Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                                    "QT_QPA_PLATFORM=offscreen", "LANGUAGE=en"},
                                   Errors);
  // The check has connected and waits for the server's answer (30 s by default).
  pollfd fd{server.Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 20000), 1) << "the program did not check the host";
  const int connection = server.Accept();
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(app.Pid, SIGTERM), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.WaitExit(20s), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 3s);
  EXPECT_EQ(test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  ::close(connection);
}

}  // namespace
}  // namespace orv
