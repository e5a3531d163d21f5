// A data folder that refuses writes, as a user meets it through a command and through the checks:
// the program on a real X server with a window manager, its data folder a read-only mount of a
// mount namespace of the test's own, File > Add Host and View > Refresh driven by the keyboard,
// and what its message boxes say read as a screen reader reads them.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/OpenSSLServer.h"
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

// The data folder turns read-only while the program runs (a read-only mount of itself): the
// results of the next check cannot be stored, and the message says it is the folder, and why,
// in the words a command's message uses, not SQLite's words about the database file.
TEST_F(StorageFaultAppTest, ResultsInADataFolderThatTurnsReadOnlyWhileItRunsNameTheFolder) {
  // A port nothing listens on: each check ends at once, and its result is stored.
  const test::TLoopbackPort closed;
  HostManager().Add("127.0.0.1", closed.Port(), "Closed port");
  FreeHostManager();
  FreeDB();
  const std::filesystem::path ask = Home.Path() / "mount-now", mounted = Home.Path() / "mounted";
  const test::TAccessibleSession session;
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  const std::string seen = test::RunWithPrivateMounts(
      [] {},
      [&] {
        // Only this process may mount in the namespace, not the program or the steps: it does
        // so when the steps ask, and says how it went.
        std::thread mounter([&] {
          using namespace std::chrono_literals;
          for (auto until = std::chrono::steady_clock::now() + 90s;
               !std::filesystem::exists(ask) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(50ms);
          const bool done = ::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                            ::mount(nullptr, Folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
          std::ofstream(mounted) << (done ? "" : std::string("mount: ") + std::strerror(errno) + "\n");
        });
        std::string out;
        try {
          out = test::WithProgramOnX(
              "touch \"$home/mount-now\"\n"
              "for i in $(seq 1200); do [ -e \"$home/mounted\" ] && break; sleep 0.05; done\n"
              "xdotool key F5\n"
              // The window tells the fault at its next refresh tick, every two seconds.
              "for i in $(seq 60); do said=$(" +
                  boxes +
                  " || true); [ -n \"$said\" ] && break; sleep 0.5; done\n"
                  "echo \"$said\"\n",
              Home.Path(), session.Environment(), 90);
        } catch (const std::exception& e) {
          out = std::string("exception: ") + e.what() + "\n";
        }
        // The steps may have ended before they asked.
        std::ofstream(ask).flush();
        mounter.join();
        return out + test::ReadFile(mounted);
      });
  EXPECT_NE(seen.find("Check results cannot be saved: cannot write in the data folder \"" + Folder.string() +
                      "\": " + std::strerror(EROFS) + "\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find(kDatabaseFileName), std::string::npos) << seen;
}

}  // namespace
}  // namespace orv
