// The lock of the database file: two data folders whose database is one file, by whatever
// link, hold it once; the lock follows the file that an import (or a start that undoes one)
// puts in the database's place; and SQLite's own locks of the file, this process's and
// another's, work beside it as before.
#include "engine/General.DatabaseLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/Base.FileDescriptor.h"
#include "engine/Core.Storage.h"
#include "engine/OSUtil.h"
#include "tests/engine/EngineHomeTest.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// A program's hold on a data folder as its guard takes it: the folder's own lock first, then
// the lock of the file its database is.
class TProgramHold {
public:
  explicit TProgramHold(const fs::path& folder)
      : FFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        FLock((folder / kDatabaseFileName).string()) {}
  TLockResult Take() {
    if (TryFlock(FFolder.Get()) == TLockResult::Held) return TLockResult::Held;
    const TLockResult taken = FLock.Take(FFolder.Get());
    if (taken == TLockResult::Held) ::flock(FFolder.Get(), LOCK_UN);
    return taken;
  }
  void Release() {
    FLock.Release();
    ::flock(FFolder.Get(), LOCK_UN);
  }

private:
  TFileDescriptor FFolder;
  TDatabaseLock FLock;
};

const char* Said(TLockResult r) {
  switch (r) {
    case TLockResult::Taken: return "taken";
    case TLockResult::Held: return "held";
    case TLockResult::Unsupported: return "unsupported";
  }
  return "?";
}

class DatabaseLockTest : public ::testing::Test {
protected:
  test::TTempDir Root;
  fs::path A = Root.Path() / "home-a", B = Root.Path() / "home-b", Sync = Root.Path() / "sync";
  void SetUp() override { EmptyFolders(); }
  // Both data folders and the synced folder, empty.
  void EmptyFolders() const {
    for (const fs::path& f : {A, B, Sync}) {
      fs::remove_all(f);
      fs::create_directories(f);
    }
  }
  static void MakeDatabase(const fs::path& file) { test::RawExec(file, "CREATE TABLE T (X)"); }
};

// A second data folder whose database reaches the first one's file, by whatever link, is
// held out from the first take on, also while the first has not yet settled the file (a file
// not there yet included), and gets the file once the first lets go of it.
TEST_F(DatabaseLockTest, TwoDataFoldersReachingOneFileHoldItOnce) {
  const struct {
    const char* Name;
    std::function<void()> Lay;
  } cases[] = {
      {"both link to a file in a synced folder",
       [&] {
         MakeDatabase(Sync / "Orvanta.db");
         fs::create_symlink(Sync / "Orvanta.db", A / "Orvanta.db");
         fs::create_symlink(Sync / "Orvanta.db", B / "Orvanta.db");
       }},
      {"relative links",
       [&] {
         MakeDatabase(Sync / "Orvanta.db");
         fs::create_symlink("../sync/Orvanta.db", A / "Orvanta.db");
         fs::create_symlink("../home-a/../sync/./Orvanta.db", B / "Orvanta.db");
       }},
      {"a link to the other's link",
       [&] {
         MakeDatabase(Sync / "Orvanta.db");
         fs::create_symlink(Sync / "Orvanta.db", A / "Orvanta.db");
         fs::create_symlink(A / "Orvanta.db", B / "Orvanta.db");
       }},
      {"a link into the other data folder",
       [&] {
         MakeDatabase(A / "Orvanta.db");
         fs::create_symlink(A / "Orvanta.db", B / "Orvanta.db");
       }},
      {"hard links",
       [&] {
         MakeDatabase(A / "Orvanta.db");
         fs::create_hard_link(A / "Orvanta.db", B / "Orvanta.db");
       }},
      {"through a link to the synced folder",
       [&] {
         MakeDatabase(Sync / "Orvanta.db");
         fs::create_directory_symlink(Sync, Root.Path() / "alias");
         fs::create_symlink(Sync / "Orvanta.db", A / "Orvanta.db");
         fs::create_symlink(Root.Path() / "alias" / "Orvanta.db", B / "Orvanta.db");
       }},
      {"links to a file not there yet",
       [&] {
         fs::create_symlink(Sync / "Orvanta.db", A / "Orvanta.db");
         fs::create_symlink(Sync / "Orvanta.db", B / "Orvanta.db");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyFolders();
    fs::remove(Root.Path() / "alias");
    c.Lay();
    TProgramHold first(A), second(B);
    ASSERT_STREQ(Said(first.Take()), "taken");
    EXPECT_STREQ(Said(second.Take()), "held") << "before the first settled the file";
    EXPECT_TRUE(SettleDatabaseLock((A / "Orvanta.db").string()));
    EXPECT_TRUE(fs::exists(A / "Orvanta.db")) << "no file made for the first";
    EXPECT_STREQ(Said(second.Take()), "held") << "after the first settled the file";
    first.Release();
    EXPECT_STREQ(Said(second.Take()), "taken") << "the first let go";
    EXPECT_TRUE(SettleDatabaseLock((B / "Orvanta.db").string()));
    EXPECT_STREQ(Said(first.Take()), "held") << "the second holds it now";
  }
}

// Two data folders reaching one file that they may only read (through a read-only mount of
// its folder) hold it once, as they hold a file they may write: the lock of such a file needs
// no write access. One reaching it through a mount that takes writes is kept apart from one
// reaching it read-only, either way round. While the file is held, another process's SQLite
// reads it as without the lock.
TEST_F(DatabaseLockTest, DataFoldersReachingAFileTheyMayOnlyReadHoldItOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "the read-only mount of a folder is made as root here";
  const fs::path readOnly = Root.Path() / "read-only";
  fs::create_directories(readOnly);
  MakeDatabase(Sync / "Orvanta.db");
  const struct {
    const char* Name;
    fs::path First, Second;  // the folders the data folders' links lead through
  } cases[] = {
      {"both read-only", readOnly, readOnly},
      {"the first read-only, the second writable", readOnly, Sync},
      {"the first writable, the second read-only", Sync, readOnly},
  };
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount(Sync.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0) throw test::EMountStep{"bind"};
        if (::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
          throw test::EMountStep{"read-only"};
      },
      [&] {
        std::string text;
        for (const auto& c : cases) {
          for (const fs::path& f : {A, B}) fs::remove(f / "Orvanta.db");
          fs::create_symlink(c.First / "Orvanta.db", A / "Orvanta.db");
          fs::create_symlink(c.Second / "Orvanta.db", B / "Orvanta.db");
          TProgramHold first(A), second(B);
          text += std::string(c.Name) + ": " + Said(first.Take());
          text += SettleDatabaseLock((A / "Orvanta.db").string()) ? ", settled" : ", not settled";
          text += std::string(", the other ") + Said(second.Take());
          text += ", read by another process: " +
                  test::RunCommand("sqlite3 -readonly -cmd '.timeout 0' '" + (c.First / "Orvanta.db").string() +
                                   "' 'SELECT count(*) FROM T' 2>&1; echo \"exit $?\"");
          first.Release();
          text += std::string("let go: the other ") + Said(second.Take()) + "\n";
          second.Release();
        }
        return text;
      });
  std::string expected;
  for (const auto& c : cases)
    expected += std::string(c.Name) + ": taken, settled, the other held, read by another process: 0\nexit 0\n" +
                "let go: the other taken\n";
  EXPECT_EQ(seen, expected);
}

// Two data folders with files of their own hold one each, also two files in one synced
// folder (the first's folder is let go of once its file is settled), two not there yet
// included.
TEST_F(DatabaseLockTest, DataFoldersWithFilesOfTheirOwnHoldOneEach) {
  const struct {
    const char* Name;
    std::function<void()> Lay;
  } cases[] = {
      {"a file in each data folder",
       [&] {
         MakeDatabase(A / "Orvanta.db");
         MakeDatabase(B / "Orvanta.db");
       }},
      {"links to two files in one synced folder",
       [&] {
         MakeDatabase(Sync / "a.db");
         MakeDatabase(Sync / "b.db");
         fs::create_symlink(Sync / "a.db", A / "Orvanta.db");
         fs::create_symlink(Sync / "b.db", B / "Orvanta.db");
       }},
      {"links to two files not there yet in one folder",
       [&] {
         fs::create_symlink(Sync / "a.db", A / "Orvanta.db");
         fs::create_symlink(Sync / "b.db", B / "Orvanta.db");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyFolders();
    c.Lay();
    TProgramHold first(A), second(B);
    ASSERT_STREQ(Said(first.Take()), "taken");
    EXPECT_TRUE(SettleDatabaseLock((A / "Orvanta.db").string()));
    EXPECT_STREQ(Said(second.Take()), "taken");
    EXPECT_TRUE(SettleDatabaseLock((B / "Orvanta.db").string()));
    EXPECT_TRUE(fs::exists(A / "Orvanta.db") && fs::exists(B / "Orvanta.db"));
  }
}

// The program's own database, a link to a file in a synced folder, while another data folder
// links to the same file.
class DatabaseLockFollowTest : public test::TEngineHomeTest {
protected:
  void SetUp() override {
    fs::create_directories(Folder);
    fs::create_directories(Sync);
    fs::create_directories(Other);
    // A database as this version makes it, kept in the synced folder.
    (void)DB();
    FreeDB();
    fs::rename(Folder / "Orvanta.db", Kept);
    fs::create_symlink(Kept, Folder / "Orvanta.db");
    fs::create_symlink(Kept, Other / "Orvanta.db");
    test::RawExec(Kept, "INSERT INTO HOST (ADDRESS, ENABLED) VALUES ('mine.example', 0)");
    fs::copy_file(Kept, NewFile);
    test::RawExec(NewFile, "UPDATE HOST SET ADDRESS = 'new.example'");
  }
  void TearDown() override {
    test::TEngineHomeTest::TearDown();
    Holder.Release();
  }
  // The other data folder's take, let go of at once when it was had.
  std::string OtherTake() {
    TProgramHold other(Other);
    return Said(other.Take());
  }
  // Files of the synced folder this process has open other than the database and its
  // journal: a file that left the database's place and is still held.
  std::vector<std::string> OtherFilesOpen() const {
    std::vector<std::string> open;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && target.starts_with(Sync.string() + "/") && target != Kept.string() &&
          target != Kept.string() + "-journal")
        open.push_back(target);
    }
    return open;
  }
  static std::string Hosts() {
    TSQLiteLockGuard lock(DB());
    DB().OpenQuery("SELECT group_concat(ADDRESS) FROM HOST");
    std::string hosts = DB().Next() ? DB().GetFieldAsString(0) : "";
    DB().FreeQuery();
    return hosts;
  }

  fs::path Folder = fs::path(AppDataFolder());
  fs::path Sync = Home.Path() / "sync", Kept = Sync / "Orvanta.db";
  fs::path Other = Home.Path() / "other" / "Tarvessa" / "Orvanta";
  fs::path NewFile = Home.Path() / "new.db";
  TProgramHold Holder{Folder};
};

// At every step of an import (the copy renamed into place, the previous file put back, the
// import taken into use) and of a start that undoes an interrupted one, the file at the name
// is the program's: the other data folder is held out, and no file that left the place stays
// held.
TEST_F(DatabaseLockFollowTest, TheLockFollowsTheFileThatAnImportPutsInPlace) {
  ASSERT_STREQ(Said(Holder.Take()), "taken");
  (void)DB();
  EXPECT_EQ(OtherTake(), "held");
  const struct {
    const char* Name;
    std::function<void()> Step;
    const char* Hosts;
  } steps[] = {
      {"the import's copy in place",
       [&] {
         TSQLiteLockGuard lock(DB());
         DB().BeginRestore(NewFile.string());
       },
       "new.example"},
      {"the previous file put back",
       [] {
         TSQLiteLockGuard lock(DB());
         DB().RevertRestore();
       },
       "mine.example"},
      {"the import left installed by a program that ended, undone at the next start",
       [&] {
         {
           TSQLiteLockGuard lock(DB());
           DB().BeginRestore(NewFile.string());
         }
         FreeDB();
         Holder.Release();
         ASSERT_STREQ(Said(Holder.Take()), "taken");
         (void)DB();
       },
       "mine.example"},
      {"the import taken into use",
       [&] {
         TSQLiteLockGuard lock(DB());
         DB().BeginRestore(NewFile.string());
         DB().CommitRestore();
       },
       "new.example"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Step();
    EXPECT_EQ(Hosts(), s.Hosts);
    EXPECT_EQ(OtherTake(), "held");
    EXPECT_EQ(OtherFilesOpen(), std::vector<std::string>{});
  }
  FreeDB();
  Holder.Release();
  EXPECT_EQ(OtherTake(), "taken") << "nothing is held once the program let go";
}

// SQLite's locks of the file, the program's and another process's, work beside the lock as
// without it: another process reads and writes the file while the program holds it, and is
// kept out while the program writes, also after an import moved the lock to another file.
TEST_F(DatabaseLockFollowTest, SQLiteLocksTheFileAsWithoutTheLock) {
  // The sqlite3 shell, another process, writing the file without waiting for a lock.
  const auto otherWrites = [&] {
    return test::RunCommand("sqlite3 -bail -cmd '.timeout 0' '" + Kept.string() +
                            "' \"BEGIN IMMEDIATE; INSERT INTO HOST (ADDRESS, ENABLED) VALUES ('other.example', 0); "
                            "COMMIT;\" 2>&1; echo \"exit $?\"");
  };
  const auto programWrites = [&](const std::function<void()>& meanwhile) {
    TSQLiteLockGuard lock(DB());
    DB().BeginTrans();
    DB().ExecSQL("INSERT INTO HOST (ADDRESS, ENABLED) VALUES ('program.example', 0)");
    meanwhile();
    DB().RollbackTrans();
  };
  ASSERT_STREQ(Said(Holder.Take()), "taken");
  (void)DB();
  for (const bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "after an import" : "as started");
    if (imported) {
      TSQLiteLockGuard lock(DB());
      DB().BeginRestore(NewFile.string());
      DB().CommitRestore();
    }
    EXPECT_EQ(otherWrites(), "exit 0\n");
    programWrites([&] {
      // What the lock does at the program's steps touches no descriptor of SQLite's file.
      EXPECT_TRUE(SettleDatabaseLock((Folder / "Orvanta.db").string()));
      const std::string said = otherWrites();
      EXPECT_NE(said.find("database is locked"), std::string::npos) << said;
    });
    EXPECT_EQ(otherWrites(), "exit 0\n");
  }
}

}  // namespace
}  // namespace orv
