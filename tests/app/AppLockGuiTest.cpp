// One program per data folder, as the user meets it when the program cannot make sure of it:
// the real program on an X server with a window manager, a private HOME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/Base.FileDescriptor.h"
#include "tests/app/AppProcess.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

class AppLockTest : public ::testing::Test {
protected:
  void SetUp() override { ::chmod(Runtime.Path().c_str(), 0700); }

  test::TTempDir Home;
  test::TTempDir Runtime;
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
  std::filesystem::path Errors = Runtime.Path() / "stderr.txt";
};

// A lock file that cannot be used, or a lock another process holds without answering, ends
// the start with a message box that says so (and on standard error), exit code 1, and no
// database opened or made.
TEST_F(AppLockTest, AStartThatCannotHaveTheDataFolderIsToldAndOpensNoDatabase) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  TFileDescriptor holder;
  const struct {
    const char* Name;
    std::function<void(const std::filesystem::path& lock)> Make;
    std::function<std::string(const std::filesystem::path& folder)> Message;
  } cases[] = {
      {"a folder at the lock file's name", [](const auto& lock) { std::filesystem::create_directory(lock); },
       [](const auto& folder) {
         return "Orvanta cannot use the lock file \"" + (folder / "Orvanta.lock").string() + "\": it is a folder";
       }},
      {"the lock held by a process that listens on no socket",
       [&](const auto& lock) {
         holder.Reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
       },
       [](const auto& folder) {
         return "Orvanta cannot start: the data folder \"" + folder.string() + "\" is in use by another process";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    c.Make(Folder / "Orvanta.lock");
    test::TProcess app =
        test::Spawn({"HOME=" + Home.Path().string(), "XDG_RUNTIME_DIR=" + Runtime.Path().string(),
                     "DISPLAY=" + x.Display, "QT_QPA_PLATFORM=xcb", "LANGUAGE=en", "PATH=/usr/bin:/bin"},
                    Errors);
    EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
    EXPECT_EQ(app.WaitExit(10s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find("Orvanta: " + c.Message(std::filesystem::canonical(Folder)) + "\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(Folder / "Orvanta.db")) << "the refused start made a database";
    holder.Reset();
  }
}

}  // namespace
}  // namespace orv
