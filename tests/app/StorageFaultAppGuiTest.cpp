// A data folder that refuses writes, as a user meets it through a command: the program on a real
// X server with a window manager, its data folder a read-only mount of a mount namespace of the
// test's own, File > Add Host driven by the keyboard, and what its message boxes say read as a
// screen reader reads them.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

class StorageFaultAppTest : public ::testing::Test {
protected:
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
};

// Add Host in a data folder that refuses writes: the message names the folder and why (as the
// other faults of the storage are named), not SQLite's words about the database file, and the
// database stays as it was.
TEST_F(StorageFaultAppTest, AddHostInADataFolderThatRefusesWritesNamesTheFolder) {
  (void)DB();
  FreeDB();
  const std::filesystem::path file = Folder / kDatabaseFileName;
  const std::string before = test::ReadFile(file);
  const test::TAccessibleSession session;
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, Folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          throw test::EMountStep{"read-only bind mount"};
      },
      [&] {
        try {
          // A message the start may give about results it cannot store is answered first.
          return test::WithProgramOnX(
              "sleep 2\n"
              "if [ -n \"$(" +
                  boxes +
                  ")\" ]; then xdotool key Return; sleep 0.5; fi\n"
                  "xdotool key ctrl+n\n"
                  "xdotool windowactivate --sync \"$(xsearch 30 --onlyvisible --name '^Add Host' | head -n 1)\"\n"
                  "sleep 0.5\n"
                  "xdotool type b.example\n"
                  "sleep 0.3\n"
                  "xdotool key Return\n"
                  "sleep 1.5\n" +
                  boxes + "\n",
              Home.Path(), session.Environment(), 90);
        } catch (const std::exception& e) {
          return std::string("exception: ") + e.what() + "\n";
        }
      });
  EXPECT_NE(seen.find("The change cannot be saved: cannot write in the data folder \"" + Folder.string() +
                      "\": " + std::strerror(EROFS) + "\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find(kDatabaseFileName), std::string::npos) << seen;
  EXPECT_TRUE(test::ReadFile(file) == before) << "the database changed";
}

}  // namespace
}  // namespace orv
