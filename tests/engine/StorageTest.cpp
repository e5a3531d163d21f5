/*
 * Exercises the lazily opened database singleton against real files in a throwaway home folder.
 * Each test reaches the storage through DB(), which opens the file on first use, and drops it with
 * FreeDB() so that the next call opens again under the current environment. Results are checked
 * from two sides: Scalar asks the engine's own connection, while the Raw helpers read or prepare
 * the file by path. Statements on the shared connection run under TSQLiteLockGuard, whose scope
 * must end before FreeDB() is called.
 */
#include "engine/Core.Storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/OSUtil.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::RawValue;
using test::TRows;
using test::TScopedEnv;
using test::TTempDir;

// A temporary HOME without XDG_DATA_HOME; the database singleton is freed after each test.
class StorageTest : public ::testing::Test {
protected:
  // Runs before the fixture's members are destroyed, so the database is released while the folder
  // and the environment overrides still exist.
  void TearDown() override { FreeDB(); }

  // Declaration order matters: HomeEnv, Folder and File are all initialised from Home, so it must
  // come first. Destruction runs in reverse, which removes the overrides before the folder object.
  TTempDir Home;
  TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::filesystem::path Folder = Home.Path() / ".local" / "share" / "Tarvessa" / "Orvanta";
  std::filesystem::path File = Folder / "Orvanta.db";

  // Returns the first column of the first row, copied before FreeQuery ends the query. It takes
  // the guard itself, and the restore test calls it with the guard already held, so the guard has
  // to be re-entrant within a thread. A query without rows only records a failure; the field is
  // still read afterwards.
  std::string Scalar(const std::string& sql) {
    TSQLiteLockGuard lock(DB());
    DB().OpenQuery(sql);
    EXPECT_TRUE(DB().Next()) << sql;
    std::string value = DB().GetFieldAsString(0);
    DB().FreeQuery();
    return value;
  }
};

TEST_F(StorageTest, FirstUseCreatesFolderFileAndExactSchema) {
  // Without this precondition the permission checks below could be looking at folders that the
  // open did not create.
  ASSERT_FALSE(std::filesystem::exists(Home.Path() / ".local"));
  TOrvantaDB& db = DB();
  EXPECT_EQ(db.FileName(), File.string());
  ASSERT_TRUE(std::filesystem::is_regular_file(File));
  // Every level made on the way down must be open to its owner alone, not just the last one. The
  // mask 0777 strips the file type bits that st_mode also carries.
  for (const auto& folder : {Home.Path() / ".local", Home.Path() / ".local" / "share", Folder.parent_path(), Folder}) {
    SCOPED_TRACE(folder.string());
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // Rows are compared in rowid order, which here is the order of creation, and the SQL is compared
  // as text. Reordering the statements or changing even a space in one fails the test.
  const TRows expected = {
      {"table", "SETTING", "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)"},
      {"table", "HOST",
       "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER DEFAULT 443, "
       "ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')))"},
      {"index", "IDX_HOST_ADDRESS", "CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS)"},
      {"table", "CHECK_HISTORY",
       "CREATE TABLE CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, FIRST_SEEN TEXT NOT NULL, "
       "LAST_SEEN TEXT NOT NULL, CHECK_COUNT INTEGER DEFAULT 1, STATUS INTEGER NOT NULL, GRADE TEXT, SUBJECT_CN TEXT, "
       "ISSUER TEXT, SERIAL_NUMBER TEXT, NOT_BEFORE TEXT, NOT_AFTER TEXT, SANS TEXT, FINGERPRINT TEXT, "
       "KEY_ALGORITHM TEXT, KEY_SIZE INTEGER, SIGNATURE_ALGORITHM TEXT, IS_SELF_SIGNED INTEGER DEFAULT 0, "
       "TLS_VERSION TEXT, CIPHER_SUITE TEXT, ERROR_MESSAGE TEXT, FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON "
       "DELETE CASCADE)"},
      {"index", "IDX_CHECK_HISTORY_HOST_FIRST",
       "CREATE INDEX IDX_CHECK_HISTORY_HOST_FIRST ON CHECK_HISTORY(HOST_ID, FIRST_SEEN)"},
      {"index", "IDX_CHECK_HISTORY_SERIAL",
       "CREATE INDEX IDX_CHECK_HISTORY_SERIAL ON CHECK_HISTORY(HOST_ID, SERIAL_NUMBER)"},
  };
  // The automatic index of SETTING's text primary key has no SQL of its own.
  EXPECT_EQ(RawQuery(File, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"),
            expected);
  EXPECT_EQ(RawValue(File, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(Scalar("PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_TRUE(db.EmptyStringAsNull);
  EXPECT_FALSE(db.ZeroDateAsNull);
}

TEST_F(StorageTest, XdgDataHomeDecidesTheFolder) {
  TTempDir data;
  struct Case {
    std::string Value;
    std::filesystem::path Expected;
  } cases[] = {
      {data.Path().string(), data.Path() / "Tarvessa" / "Orvanta" / "Orvanta.db"},
      {"relative/data", File},  // a relative value is not a valid XDG folder
      {"", File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // Lives for one pass of the loop; FreeDB at the end of the pass makes the next DB() work out
    // the folder anew from the next value.
    TScopedEnv env("XDG_DATA_HOME", c.Value.c_str());
    EXPECT_EQ(DB().FileName(), c.Expected.string());
    EXPECT_TRUE(std::filesystem::exists(c.Expected));
    FreeDB();
  }
}

TEST_F(StorageTest, ReopenKeepsRowsAndDeletingAHostDeletesItsHistory) {
  {
    // The reference and the guard both refer to the singleton, so this block closes before FreeDB
    // is called.
    TOrvantaDB& db = DB();
    TSQLiteLockGuard lock(db);
    db.ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'a.example'), (2, 'b.example')");
    // Host 1 gets two rows with status 0 and host 2 one row with status 5. Once host 1 is deleted,
    // the single pair (2, 5) is what must remain.
    db.ExecSQL(
        "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES "
        "(1, '2026-01-01 00:00:00', '2026-01-01 00:00:00', 0), (1, '2026-01-02 00:00:00', '2026-01-02 00:00:00', 0),"
        "(2, '2026-01-01 00:00:00', '2026-01-01 00:00:00', 5)");
  }
  FreeDB();
  EXPECT_EQ(Scalar("SELECT count(*) FROM HOST"), "2");
  {
    TSQLiteLockGuard lock(DB());
    // OpenQuery takes the statement first, the parameter is bound by name without its colon, and
    // Exec then runs it.
    DB().OpenQuery("DELETE FROM HOST WHERE ID = :ID");
    DB().SetParamByNameAsInt("ID", 1);
    DB().Exec();
    DB().FreeQuery();
  }
  EXPECT_EQ(RawQuery(File, "SELECT HOST_ID, STATUS FROM CHECK_HISTORY"), TRows({{"2", "5"}}));
  // The foreign key is enforced for writes, too.
  TSQLiteLockGuard lock(DB());
  EXPECT_THROW(DB().ExecSQL("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) "
                            "VALUES (9, '2026-01-01 00:00:00', '2026-01-01 00:00:00', 0)"),
               ESQLiteException);
}

TEST_F(StorageTest, HostDefaultsWorkUnderTheHardenedConnection) {
  TSQLiteLockGuard lock(DB());
  DB().ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('c.example')");
  // Only ADDRESS was given, so all four values come from column defaults. The length 19 is that of
  // datetime('now'), "YYYY-MM-DD HH:MM:SS": 10 for the date, 1 for the space and 8 for the time.
  EXPECT_EQ(RawQuery(File, "SELECT PORT, ENABLED, SORT_ORDER, length(CREATED_AT) FROM HOST"),
            TRows({{"443", "1", "0", "19"}}));
}

TEST_F(StorageTest, FolderThatCannotBeCreatedFailsTheOpenAndKeepsNothing) {
  // A file where the ".local" folder should be.
  std::ofstream(Home.Path() / ".local") << "in the way";
  try {
    (void)DB();
    FAIL() << "the open succeeded";
  } catch (const ESQLiteException& e) {
    // Searching with rfind from position 0 tests for a prefix, so whatever detail follows the file
    // name may vary.
    EXPECT_EQ(e.Message.rfind("Unable to open the database file: \"" + File.string() + "\"", 0), 0u) << e.Message;
  }
  std::filesystem::remove(Home.Path() / ".local");
  EXPECT_EQ(DB().FileName(), File.string());  // the next call tries again
}

// A file that is not this version's database is refused before anything is written to it:
// the error names the file and why, and the file keeps every byte. An empty file and a file
// of ours that lacks a table get the schema made.
TEST_F(StorageTest, ADatabaseThatIsNotThisVersionsIsRefusedUntouched) {
  // The cases write the file themselves, before any DB() call could create its folder.
  std::filesystem::create_directories(Folder);
  const std::string ourSetting = "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);";
  // HOST as this version makes it: a table of ours defined otherwise is not ours.
  const std::string ourHost =
      "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER DEFAULT 443, "
      "ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')));";
  struct Case {
    const char* Name;
    // Called inside the loop, after the previous case's file has been removed; the lambdas capture
    // by reference and use the fixture's File.
    std::function<void()> Make;
    const char* Reason;  // empty: taken
  } cases[] = {
      {"garbage", [&] { std::ofstream(File) << std::string(4096, 'G'); },
       "not a valid database (file is not a database)"},
      {"another program's database",
       [&] { RawExec(File, "CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT); INSERT INTO accounts VALUES (1, 'x')"); },
       "it holds the tables of another program (accounts)"},
      {"a HOST table of another shape",
       [&] { RawExec(File, "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, NAME TEXT); INSERT INTO HOST VALUES (1, 'x')"); },
       "table HOST has no column ADDRESS"},
      {"ours with a column missing",
       [&] {
         // The table also lacks GRADE and the columns after it. The expected message names
         // CHECK_COUNT, the first one absent in schema order, as it stands between LAST_SEEN and
         // STATUS.
         RawExec(File, ourSetting + ourHost +
                           "CREATE TABLE CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER, FIRST_SEEN TEXT, "
                           "LAST_SEEN TEXT, STATUS INTEGER)");
       },
       "table CHECK_HISTORY has no column CHECK_COUNT"},
      {"a newer version", [&] { RawExec(File, ourSetting + ourHost + "PRAGMA user_version = 3"); },
       "it was made by a newer version of Orvanta (schema version 3)"},
      {"an empty file", [&] { std::ofstream(File).flush(); }, ""},
      {"ours without SETTING", [&] { RawExec(File, ourHost + "INSERT INTO HOST (ADDRESS) VALUES ('kept.example')"); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(File);
    c.Make();
    const std::string before = test::ReadFile(File);
    // An accepted file is opened, checked for the SETTING table and released, so the next case
    // starts without an open database. A refused one needs no FreeDB, since a failed open must
    // leave nothing behind.
    if (*c.Reason == '\0') {
      EXPECT_EQ(DB().FileName(), File.string());
      EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'SETTING'"), "1");
      FreeDB();
      continue;
    }
    try {
      (void)DB();
      ADD_FAILURE() << "the file was taken";
    } catch (const ESQLiteException& e) {
      EXPECT_EQ(e.Message, "Orvanta cannot use the database \"" + File.string() + "\": " + c.Reason);
    }
    EXPECT_TRUE(test::ReadFile(File) == before) << "the file changed";
    // Nothing beside it either (no journal, no second file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1);
  }
  // Reads the file left by the last case, so "ours without SETTING" has to stay at the end of the
  // list. Its row must have survived the creation of the missing tables.
  EXPECT_EQ(RawValue(File, "SELECT ADDRESS FROM HOST"), "kept.example");
}

TEST_F(StorageTest, RestoreTakesOnlyAnOrvantaDatabase) {
  {
    TSQLiteLockGuard lock(DB());
    DB().ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'live.example')");
  }
  TTempDir other;
  const auto foreign = other.Path() / "foreign.db";
  // HOST lacks columns here as well, yet the message must report the absent table.
  RawExec(foreign, "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT); CREATE TABLE SETTING (NAME, VALUE)");
  const auto backup = other.Path() / "backup.db";
  {
    TSQLiteLockGuard lock(DB());
    DB().CreateBackup(backup.string(), true);
  }
  // Makes the backup differ from the live row, so the later query can tell which of the two
  // databases is in use.
  RawExec(backup, "UPDATE HOST SET ADDRESS = 'restored.example'");

  TSQLiteLockGuard lock(DB());
  try {
    DB().RestoreBackup(foreign.string());
    ADD_FAILURE() << "restored a database without CHECK_HISTORY";
  } catch (const ESQLiteException& e) {
    EXPECT_NE(e.Message.find("table CHECK_HISTORY is missing"), std::string::npos) << e.Message;
  }
  // A refused restore must leave the connection usable and the live row unchanged.
  EXPECT_EQ(Scalar("SELECT ADDRESS FROM HOST"), "live.example");

  DB().RestoreBackup(backup.string());
  EXPECT_EQ(Scalar("SELECT ADDRESS FROM HOST"), "restored.example");
  EXPECT_EQ(Scalar("PRAGMA foreign_keys"), "1");  // the schema set-up ran again
  // Deleting through the engine and counting by path shows that, after the restore, writes still
  // reach the original file and not the backup.
  DB().ExecSQL("DELETE FROM HOST");
  EXPECT_EQ(RawValue(File, "SELECT count(*) FROM HOST"), "0");
}

}  // namespace
}  // namespace orv
