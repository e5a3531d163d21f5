// One program per database file, as the user meets it: two data folders (two values of
// XDG_DATA_HOME in one home) whose database is one file, kept in a synced folder and linked
// from both, or reached otherwise; the real program on an X server with a window manager, a
// private HOME and runtime folder, the refusal read as a screen reader reads it.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppDatabaseLockTest : public test::TAppDataTest {
protected:
  void SetUp() override {
    test::TAppDataTest::SetUp();
    fs::create_directories(Sync);
    fs::create_directories(OtherFolder);
  }
  // The environment of a program on the other data folder, with words (as
  // TAccessibleSession::Environment gives them) added.
  std::vector<std::string> OtherEnvironment(const std::string& display, const std::string& words = {}) const {
    std::vector<std::string> env = Environment(display);
    env.push_back("XDG_DATA_HOME=" + OtherData.string());
    std::istringstream in(words);
    for (std::string word; in >> word;) env.push_back(word);
    return env;
  }
  // The data folders anew, the synced folder empty.
  void EmptyFolders() const {
    for (const fs::path& f : {Folder, OtherFolder, Sync}) {
      fs::remove_all(f);
      fs::create_directories(f);
    }
  }
  // The refusal of a start on the other data folder whose database is file (the one its name
  // stands for), which the program on the first data folder holds: that file and that folder
  // named, not the other data folder, which nothing holds.
  std::string InUse(const fs::path& file) const {
    return "Orvanta cannot start: its database \"" + file.string() + "\" is in use by Orvanta on the data folder \"" +
           fs::canonical(Folder).string() + "\"";
  }
  // The programs that have the database (or an import's file beside it) open, by whatever
  // path: the synced folder's file, and each data folder's name. A refused start opens the
  // file a moment, to find it locked: it is no program working on it.
  std::unique_ptr<test::TDatabaseWatch> Watch() const {
    return std::make_unique<test::TDatabaseWatch>(
        std::vector<std::string>{(fs::canonical(Sync) / "Orvanta.db").string(),
                                 (fs::canonical(Folder) / "Orvanta.db").string(),
                                 (fs::canonical(OtherFolder) / "Orvanta.db").string()},
        kMomentOpen);
  }
  static constexpr std::chrono::milliseconds kMomentOpen{300};
  // A file the user may read but not write, and how it is made so.
  struct TReadOnlyFile {
    const char* Name;
    bool Root;  // root's rather than the user's own
    mode_t Mode;
  };

  fs::path Sync = Home.Path() / "sync", Kept = Sync / "Orvanta.db";
  fs::path OtherData = Home.Path() / "other-data", OtherFolder = OtherData / "Tarvessa" / "Orvanta";
};

// Two data folders whose database is one file, by whatever link: the program that runs has
// the file open, and a start on the other data folder is refused with a message that names
// that file and the data folder of the program that holds it (it cannot know where that
// program listens to hand its command line over), a message box read as a screen reader reads
// it. A database in the first data folder that the program there does not use is refused as
// lying in that program's folder. At no moment do two programs have the file open, and the
// program that runs goes on.
TEST_F(AppDatabaseLockTest, TwoDataFoldersOnOneDatabaseFileRunOneProgram) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  test::TAccessibleSession session;
  const fs::path seed = Home.Path() / "seed.db";
  MakeOurs(seed, "mine");
  const fs::path home = fs::canonical(Home.Path()), sync = home / "sync", folder = fs::canonical(Folder);
  const struct {
    const char* Name;
    std::function<void()> Lay;
    // The file both names reach.
    fs::path File;
    // What the refusal says.
    std::string Told;
  } cases[] = {
      {"both link to a file in a synced folder",
       [&] {
         fs::copy_file(seed, Kept);
         fs::create_symlink(Kept, File);
         fs::create_symlink(Kept, OtherFolder / "Orvanta.db");
       },
       Kept, InUse(sync / "Orvanta.db")},
      {"the other links into the first data folder",
       [&] {
         fs::copy_file(seed, File);
         fs::create_symlink(File, OtherFolder / "Orvanta.db");
       },
       File, InUse(folder / "Orvanta.db")},
      {"hard links of one file",
       [&] {
         fs::copy_file(seed, File);
         fs::create_hard_link(File, OtherFolder / "Orvanta.db");
       },
       File, InUse(fs::canonical(OtherFolder) / "Orvanta.db")},
      {"both link to a file not there yet, which the first start makes",
       [&] {
         fs::create_symlink(Kept, File);
         fs::create_symlink(Kept, OtherFolder / "Orvanta.db");
       },
       Kept, InUse(sync / "Orvanta.db")},
      {"the other links to a file of its own in the first data folder",
       [&] {
         fs::copy_file(seed, File);
         fs::copy_file(seed, Folder / "other.db");
         fs::create_symlink(Folder / "other.db", OtherFolder / "Orvanta.db");
       },
       File,
       "Orvanta cannot start: the folder \"" + folder.string() +
           "\" that holds its database is in use by Orvanta on the data folder \"" + folder.string() + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyFolders();
    c.Lay();
    const bool seeded = fs::exists(c.File);
    std::unique_ptr<test::TDatabaseWatch> watch = Watch();
    test::TProcess first = StartOn(x);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);
    test::TProcess other = test::Spawn(OtherEnvironment(x.Display, session.Environment()), Errors);
    EXPECT_EQ(test::TAccessibleSession::MessageBoxesOf(other.Pid), c.Told + "\n");
    if (test::CatchesTerm(other.Pid)) ADD_FAILURE() << "the other start runs on the file";
    EXPECT_TRUE(!Runs(other) || test::AnswerMessageBox(x, other.Pid));
    EXPECT_EQ(other.WaitExit(20s), 1);
    EXPECT_TRUE(Runs(first)) << "the program that ran ended";
    EXPECT_EQ(Terminate(first), 0);
    watch->Stop();
    EXPECT_LE(watch->MostAtOnce(), 1u) << "at one moment:\n" << watch->Seen();
    EXPECT_EQ(test::RawValue(c.File, "PRAGMA integrity_check"), "ok");
    if (seeded) {
      EXPECT_EQ(Hosts(c.File), Hosts(seed));
    }
  }
}

// Two data folders whose database is one file the user may only read: another user's of mode
// 0644 (root's, the program run as an ordinary user), the user's own of mode 0444, or one on a
// read-only mount. Its lock needs no write access: the program that runs has the file open,
// a start on the other data folder is refused with the message that names the file and the
// program's data folder, and at no moment do two programs have the file open.
TEST_F(AppDatabaseLockTest, TwoDataFoldersOnAFileTheUserMayOnlyReadRunOneProgram) {
  const fs::path readOnly = Home.Path() / "read-only";
  // Both programs, the other's start judged as in the import's test below; what came of it.
  const auto run = [&](const fs::path& file, const std::vector<std::string>& launcher) {
    fs::create_symlink(file, File);
    fs::create_symlink(file, OtherFolder / "Orvanta.db");
    std::string text;
    test::TDatabaseWatch watch({fs::canonical(file).string(), (fs::canonical(Folder) / "Orvanta.db").string(),
                                (fs::canonical(OtherFolder) / "Orvanta.db").string()},
                               kMomentOpen);
    test::TProcess first = StartOffscreen(launcher);
    if (!test::WaitUntilItCatchesTerm(first.Pid)) return "the first did not start: " + test::ReadFile(Errors);
    for (auto until = std::chrono::steady_clock::now() + 20s;
         watch.MostAtOnce() == 0 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    if (watch.MostAtOnce() == 0) text += "the first does not have the file open\n";
    const fs::path errors = Runtime.Path() / "other.txt";
    test::TProcess other = test::Spawn(OtherEnvironment(""), errors, launcher);
    std::string said = "neither";
    for (auto until = std::chrono::steady_clock::now() + 30s;
         said == "neither" && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      if (const std::string line = test::ReadFile(errors); line.find('\n') != std::string::npos)
        said = "refused: " + line.substr(0, line.find('\n'));
      else if (test::CatchesTerm(other.Pid))
        said = "runs";
    }
    text += "the other start: " + said + "\n";
    // Two that run are seen so, once each has held the file a while.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         said == "runs" && watch.MostAtOnce() < 2 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(20ms);
    text += Runs(first) ? "the first runs" : "the first ended: " + HowItEnded(first);
    text += ", Exit ends it with " + std::to_string(Terminate(first)) + "\n";
    watch.Stop();
    text += "most at once: " + std::to_string(watch.MostAtOnce()) + "\n";
    if (watch.MostAtOnce() > 1) text += watch.Seen();
    return text;
  };
  const auto expected = [&](const fs::path& file) {
    return "the other start: refused: Orvanta: " + InUse(fs::canonical(file.parent_path()) / file.filename()) +
           "\nthe first runs, Exit ends it with 0\nmost at once: 1\n";
  };
  for (const TReadOnlyFile& kind : {TReadOnlyFile{"root's, of mode 0644", true, 0644},
                                    TReadOnlyFile{"the user's own, of mode 0444", false, 0444}}) {
    if (kind.Root && ::geteuid() != 0) continue;  // only root makes a file of root's for another user
    SCOPED_TRACE(kind.Name);
    EmptyDataFolder();
    EmptyFolders();
    MakeOurs(Kept, "mine");
    const std::vector<std::string> launcher = AsAUserBoundByModes();
    if (kind.Root) (void)test::RunCommand("chown 0:0 '" + Kept.string() + "'");
    ::chmod(Kept.c_str(), kind.Mode);
    EXPECT_EQ(run(Kept, launcher), expected(Kept));
  }
  {
    SCOPED_TRACE("on a read-only mount");
    if (::geteuid() != 0) GTEST_SKIP() << "the read-only mount of a folder is made as root here";
    EmptyDataFolder();
    EmptyFolders();
    MakeOurs(Kept, "mine");
    fs::create_directories(readOnly);
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          if (::mount(Sync.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0) throw test::EMountStep{"bind"};
          if (::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            throw test::EMountStep{"read-only"};
        },
        [&] { return run(readOnly / "Orvanta.db", {}); });
    EXPECT_EQ(seen, expected(readOnly / "Orvanta.db"));
  }
}

// A guard: two data folders with databases of their own run a program each, also when the two
// files are kept in one synced folder (not there yet included).
TEST_F(AppDatabaseLockTest, TwoDataFoldersWithDatabasesOfTheirOwnRunTwoPrograms) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const fs::path seed = Home.Path() / "seed.db";
  MakeOurs(seed, "mine");
  const struct {
    const char* Name;
    std::function<void()> Lay;
  } cases[] = {
      {"a database in each data folder",
       [&] {
         fs::copy_file(seed, File);
         fs::copy_file(seed, OtherFolder / "Orvanta.db");
       }},
      {"links to two files in one synced folder",
       [&] {
         fs::copy_file(seed, Sync / "a.db");
         fs::copy_file(seed, Sync / "b.db");
         fs::create_symlink(Sync / "a.db", File);
         fs::create_symlink(Sync / "b.db", OtherFolder / "Orvanta.db");
       }},
      {"links to two files not there yet in one folder",
       [&] {
         fs::create_symlink(Sync / "a.db", File);
         fs::create_symlink(Sync / "b.db", OtherFolder / "Orvanta.db");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyFolders();
    c.Lay();
    test::TProcess first = StartOn(x);
    ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);
    test::TProcess other = test::Spawn(OtherEnvironment(x.Display), Errors);
    EXPECT_TRUE(test::WaitUntilItCatchesTerm(other.Pid)) << test::ReadFile(Errors);
    EXPECT_TRUE(Runs(first)) << "the first program ended";
    EXPECT_EQ(Terminate(other), 0);
    EXPECT_EQ(Terminate(first), 0);
    EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(test::RawValue(OtherFolder / "Orvanta.db", "PRAGMA integrity_check"), "ok");
  }
}

// Import Configuration in the program on the first data folder, whose database is a link to
// a file in a synced folder, while starts on the other data folder, linking the same file, come
// one after another: the import replaces the file, and the lock goes with it. Every start,
// before, during and after the import, is refused naming the file and the first data folder;
// the import is whole, and at no moment do two programs have the file (or the import's files)
// open.
TEST_F(AppDatabaseLockTest, AnImportInTheFirstKeepsTheOtherOutOfTheReplacedFile) {
  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  const fs::path newFile = Home.Path() / "new.db";
  MakeOurs(Kept, "mine");
  MakeOurs(newFile, "new");
  // Some 40 MB of history, so that the import takes a while.
  test::RawExec(newFile,
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SANS) SELECT 1 + x % 3, "
                "'2026-01-01 00:00:00', '2026-01-01 00:00:00', 0, hex(randomblob(1000)) FROM n");
  const std::string imported = Hosts(newFile);
  fs::create_symlink(Kept, File);
  fs::create_symlink(Kept, OtherFolder / "Orvanta.db");
  std::unique_ptr<test::TDatabaseWatch> watch = Watch();
  test::TProcess first = StartOn(x);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(first.Pid)) << test::ReadFile(Errors);

  // One start on the other data folder, offscreen: "refused: " and what it says, "runs" once
  // it has the database open, or "neither" when it does neither within 20 s.
  int attempt = 0;
  const auto otherStart = [&] {
    const fs::path errors = Runtime.Path() / ("other-" + std::to_string(++attempt) + ".txt");
    test::TProcess other = test::Spawn(OtherEnvironment(""), errors);
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      if (fs::exists(errors, ec)) {
        const std::string said = test::ReadFile(errors);
        if (const size_t end = said.find('\n'); end != std::string::npos) return "refused: " + said.substr(0, end);
      }
      if (test::CatchesTerm(other.Pid)) return std::string("runs");
      std::this_thread::sleep_for(20ms);
    }
    return std::string("neither");
  };
  const std::string refused = "refused: Orvanta: " + InUse(fs::canonical(Kept));
  std::atomic<bool> importing{true};
  std::vector<std::string> during;
  std::thread starts([&] {
    while (importing) during.push_back(otherStart());
  });
  const fs::path steps = Runtime.Path() / "steps.sh";
  // Until the import is taken into use: its record gone, the file holding the new hosts.
  std::ofstream(steps)
      << "xdotool windowactivate --sync \"$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)\"\n"
         "sleep 1\n"
      << test::ImportConfiguration(newFile) << "for i in $(seq 600); do\n"
      << "  ls '" << Sync.string() << "' | grep -q restoring- || [ \"$(sqlite3 '" << Kept.string()
      << "' 'SELECT group_concat(ADDRESS) FROM (SELECT ADDRESS FROM HOST ORDER BY ID)' 2>/dev/null)\" "
         "!= '"
      << imported << "' ] || break\n  sleep 0.1\ndone\n";
  EXPECT_EQ(x.X("bash '" + steps.string() + "'"), "imported\n");
  importing = false;
  starts.join();
  const std::string after = otherStart();
  EXPECT_EQ(after, refused) << "a start after the import";
  EXPECT_FALSE(during.empty()) << "no start came during the import";
  for (size_t i = 0; i < during.size(); ++i) EXPECT_EQ(during[i], refused) << "start " << i + 1 << " of the import";
  EXPECT_TRUE(Runs(first)) << "the program that imported ended";
  EXPECT_EQ(Terminate(first), 0) << test::ReadFile(Errors);
  watch->Stop();
  EXPECT_LE(watch->MostAtOnce(), 1u) << "at one moment:\n" << watch->Seen();
  ASSERT_TRUE(fs::is_symlink(File));
  EXPECT_EQ(Hosts(Kept), imported);
  EXPECT_EQ(test::RawValue(Kept, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(FolderNames(Sync), std::vector<std::string>{"Orvanta.db"});
}

}  // namespace
}  // namespace orv
