// A start beside another program that holds the database locked (a sqlite3 shell inside
// BEGIN EXCLUSIVE, as a backup tool or a user looking at the file holds it), as the user meets
// it: the real program on an X server with a window manager, a private HOME, what its message
// box says read as a screen reader reads it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/support/SQLiteShell.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class LockedDatabaseAppTest : public test::TAppDataTest {
protected:
  // How many descriptors the process pid holds on file: the program's own lock of the file,
  // then SQLite's connection.
  static int DescriptorsOn(pid_t pid, const std::filesystem::path& file) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(folder + "/" + entry->d_name, ec) == std::filesystem::canonical(file))
          ++count;
      }
      ::closedir(dir);
    }
    return count;
  }
};

// The other program lets go of the file while the start waits for it (two seconds after the
// start has opened it): the program starts on the database as it is, with no message.
TEST_F(LockedDatabaseAppTest, AStartWaitsForALockReleasedWithinTheBusyTimeOut) {
  MakeOurs(File, "mine");
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  test::TProcess app = StartOn(x);
  // The start has the file open through SQLite (its own lock of the file first): its first
  // read meets the other program's lock.
  for (auto until = std::chrono::steady_clock::now() + 60s;
       DescriptorsOn(app.Pid, File) < 2 && Runs(app) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(DescriptorsOn(app.Pid, File), 2) << HowItEnded(app) << test::ReadFile(Errors);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(other.Run("ROLLBACK;"), "");
  other.Quit();

  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid, 60s)) << HowItEnded(app) << test::ReadFile(Errors);
  EXPECT_FALSE(x.FirstWindow(30, "--onlyvisible --pid " + std::to_string(app.Pid) + " --name '^Orvanta$'").empty());
  EXPECT_EQ(Terminate(app), 0);
  EXPECT_EQ(test::ReadFile(Errors).find("Orvanta cannot"), std::string::npos) << test::ReadFile(Errors);
  EXPECT_EQ(Hosts(File), "mine1.example,mine2.example,mine3.example");
}

// The other program keeps the file locked past the wait: the start says that the database is
// in use by another program (not that it is no valid database), in a message box and on
// standard error, ends with exit code 1, and leaves the file as it was, byte for byte, with
// nothing beside it.
TEST_F(LockedDatabaseAppTest, ALockThatOutlastsTheWaitIsNamedAsAnotherProgramsUse) {
  MakeOurs(File, "mine");
  const std::string before = test::ReadFile(File);
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  test::TSQLiteShell other(File);
  EXPECT_EQ(other.Run("BEGIN EXCLUSIVE;"), "");
  std::vector<std::string> env = Environment(x.Display);
  for (const std::string& word : session.EnvironmentWords()) env.push_back(word);
  test::TProcess app = test::Spawn(env, Errors);

  const std::string message = "Orvanta cannot use the database \"" + File.string() +
                              "\": it is in use by another program, which keeps it locked";
  EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(app.Pid), message + "\n");
  EXPECT_TRUE(test::AnswerMessageBox(x, app.Pid));
  EXPECT_EQ(app.WaitExit(20s), 1);
  EXPECT_NE(test::ReadFile(Errors).find("Orvanta: " + message + "\n"), std::string::npos) << test::ReadFile(Errors);
  other.Quit();
  EXPECT_TRUE(test::ReadFile(File) == before) << "the file changed";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

}  // namespace
}  // namespace orv
