#include "engine/General.SQLiteDB.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/Python.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::RawValue;
using test::ReadFile;
using test::TTempDir;

// A database with one table T; its index on N makes the schema set-up fail on a file
// whose T lacks that column.
class TTestDB : public TSQLiteDBEx {
public:
  explicit TTestDB(const std::string& fileName) : TSQLiteDBEx(fileName) { InitSchema(); }
  int InitCount = 0;

protected:
  void InitSchema() override {
    TSQLiteLockGuard lock(*this);
    ++InitCount;
    ExecSQL(
        "CREATE TABLE IF NOT EXISTS T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT);"
        "CREATE INDEX IF NOT EXISTS IDX_T_N ON T(N)");
  }
  [[nodiscard]] std::vector<std::string> RequiredTables() const override { return {"T"}; }
};

// Expects fn to raise ESQLiteException whose message starts with prefix.
void ExpectRaises(const std::function<void()>& fn, const std::string& prefix) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected \"" << prefix << "\"";
  } catch (const ESQLiteException& e) {
    EXPECT_EQ(e.Message.substr(0, prefix.size()), prefix) << e.Message;
  }
}

class SQLiteDBTest : public ::testing::Test {
protected:
  TTempDir Dir;
  std::filesystem::path File = Dir.Path() / "test.db";
  TTestDB Db{File.string()};

  // Rows of T as "NAME|N", through the layer.
  std::vector<std::string> Names() {
    TSQLiteLockGuard lock(Db);
    std::vector<std::string> out;
    Db.OpenQuery("SELECT NAME, N FROM T ORDER BY ID");
    while (Db.Next()) out.push_back(Db.GetFieldAsString(0) + "|" + Db.GetFieldAsString(1));
    Db.FreeQuery();
    return out;
  }
  void Insert(const std::string& name, int32_t n) {
    TSQLiteLockGuard lock(Db);
    Db.OpenQuery("INSERT INTO T (NAME, N) VALUES (:NAME, :N)");
    Db.SetParamByNameAsString("NAME", name);
    Db.SetParamByNameAsInt("N", n);
    Db.Exec();
    Db.FreeQuery();
  }
  std::string Scalar(const std::string& sql) {
    TSQLiteLockGuard lock(Db);
    Db.OpenQuery(sql);
    EXPECT_TRUE(Db.Next()) << sql;
    std::string value = Db.GetFieldAsString(0);
    Db.FreeQuery();
    return value;
  }
};

// text as one word of a shell command.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// T as the test database has it, with 300 rows at N = first + 1 ... first + 300.
std::string TableOf300Rows(int first) {
  return "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); CREATE INDEX IDX_T_N ON T(N); "
         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
         "INSERT INTO T (NAME, N) SELECT hex(randomblob(200)), " +
         std::to_string(first) + " + x FROM n";
}

// Lays source as another program (Python's sqlite3) leaves it when it dies inside a write
// transaction: setup committed, then change written into the file itself, the committed pages
// in the hot journal beside it (with trailer, hex, at the journal's end).
void LeaveUnfinishedWrite(const std::filesystem::path& source, const std::string& setup, const std::string& change,
                          const std::string& trailer = {}) {
  (void)test::RunCommand(test::kPython + " " + ShellWord(build::SourcePath("tests/support/unfinished_write.py")) + " " +
                         ShellWord(source.string()) + " " + ShellWord(setup) + " " + ShellWord(change) + " " +
                         ShellWord(trailer));
}

// The same with 300 rows of T at N = 443 committed, then all of them at N = 9999 written into the
// file.
void LeaveUnfinishedWrite(const std::filesystem::path& source, const std::string& trailer = {}) {
  LeaveUnfinishedWrite(source,
                       "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); WITH RECURSIVE n(x) AS "
                       "(SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) INSERT INTO T (NAME, N) SELECT "
                       "hex(randomblob(200)), 443 FROM n",
                       "UPDATE T SET N = 9999", trailer);
}

// Lays file as a program in WAL mode (Python's sqlite3) leaves it when it is killed after sql:
// what it committed since the log's last checkpoint is in the log beside the file, with the log's
// index.
void LeaveKilledWalProgram(const std::filesystem::path& file, const std::string& sql) {
  (void)test::RunCommand(test::kPython +
                         " -c 'import os, sqlite3, sys\n"
                         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                         "db.executescript(sys.argv[2])\n"
                         "os._exit(0)' " +
                         ShellWord(file.string()) + " " + ShellWord(sql));
}

// What the sqlite3 shell, the first program to open file after it was laid, reads of sql there
// (one line a row), on copies of file and of the files SQLite reads beside it, so that the
// shell's own reading changes none of them.
std::string ShellReads(const std::filesystem::path& file, const std::string& sql) {
  const TTempDir copies;
  const std::filesystem::path copy = copies.Path() / file.filename();
  for (const char* beside : {"", "-journal", "-wal"})
    if (std::filesystem::exists(file.string() + beside))
      std::filesystem::copy_file(file.string() + beside, copy.string() + beside);
  return test::RunCommand("/usr/bin/sqlite3 " + ShellWord(copy.string()) + " " + ShellWord(sql));
}

// A short stand-in for bytes, for a message that shows them: their count and a hash.
std::string Fingerprint(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every name in folder with what it holds (a link: where it leads) and when its content and its
// entry last changed: a look that writes nothing there leaves all of it as it was.
std::map<std::string, std::string> FolderState(const std::filesystem::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
    const std::string times = " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                              " " + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    state[entry.path().filename()] = (entry.is_symlink()     ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                                      : entry.is_directory() ? std::string("a folder")
                                                             : Fingerprint(ReadFile(entry.path()))) +
                                     times;
  }
  return state;
}

// ---- Dates ----

TEST(SQLiteDBDates, StrToDate) {
  struct Case {
    const char* Text;
    TDateTime Expected;
  } cases[] = {
      {"2026-03-07 14:05:09", EncodeDateTime(2026, 3, 7, 14, 5, 9)},
      {"2026-03-07", EncodeDateTime(2026, 3, 7)},
      {"2024-02-29 23:59:59", EncodeDateTime(2024, 2, 29, 23, 59, 59)},
      // impossible dates and times
      {"2026-02-30 10:00:00", 0},
      {"2026-13-01", 0},
      {"2026-03-07 24:00:00", 0},
      // lengths other than 10 and 19
      {"2026-03-07 14:05:0", 0},
      {"2026-03-07 14:05:09.5", 0},
      {"", 0},
      // fields that are not numbers
      {"2026-0x-07", 0},
      {"abcd-03-07 14:05:09", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TSQLiteDB::SQLStrToDate(c.Text), c.Expected);
  }
}

TEST(SQLiteDBDates, DateToStr) {
  const TDateTime value = EncodeDateTime(2026, 3, 7, 14, 5, 9);
  EXPECT_EQ(TSQLiteDB::SQLDateToStr(value, true), "2026-03-07 14:05:09");
  EXPECT_EQ(TSQLiteDB::SQLDateToStr(value, false), "2026-03-07");
  EXPECT_EQ(TSQLiteDB::SQLStrToDate(TSQLiteDB::SQLDateToStr(value, true)), value);
}

TEST(SQLiteDBErrors, ErrorTexts) {
  struct Case {
    int Code;
    const char* Text;
  } cases[] = {
      {0, "Successful result"},
      {1, "SQL error or missing database"},
      {14, "Unable to open the database file"},
      {23, "Authorization denied"},
      {24, "Unknown DB error (24)"},
      // Codes after the table in SQLite's own words.
      {25, "column index out of range"},
      {26, "file is not a database"},
      {100, "sqlite_step() has another row ready"},
      {101, "sqlite_step() has finished executing"},
      {-1, "Unknown DB error (-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(TSQLiteDB::GetErrorText(c.Code), c.Text);
  }
}

// ---- Locking ----

TEST_F(SQLiteDBTest, AccessWithoutLockIsRefused) {
  const std::string kText = "Database access requires locking";
  ExpectRaises([&] { Db.OpenQuery("SELECT 1"); }, kText);
  ExpectRaises([&] { Db.ExecSQL("DELETE FROM T"); }, kText);
  ExpectRaises([&] { Db.BeginTrans(); }, kText);
  ExpectRaises([&] { (void)Db.GetLastInsertRowID(); }, kText);
  ExpectRaises([&] { (void)Db.GetFieldAsString(0); }, kText);
  ExpectRaises([&] { Db.CreateBackup((Dir.Path() / "b.db").string(), false); }, kText);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() / "b.db"));
  EXPECT_FALSE(Db.InTransaction());
}

TEST_F(SQLiteDBTest, LockHeldByAnotherThreadDoesNotCount) {
  TEvent locked, release;
  std::thread holder([&] {
    Db.Lock();
    locked.SetEvent();
    release.WaitFor(-1);
    Db.Unlock();
  });
  locked.WaitFor(-1);
  ExpectRaises([&] { Db.OpenQuery("SELECT 1"); }, "Database access requires locking");
  ExpectRaises([&] { Db.Unlock(); }, "Database locking is not balanced");
  release.SetEvent();
  holder.join();
  EXPECT_EQ(Scalar("SELECT 1"), "1");
}

TEST_F(SQLiteDBTest, LockNestsAndMustBalance) {
  Db.Lock();
  Db.Lock();
  Db.Unlock();
  EXPECT_NO_THROW(Db.ExecSQL("DELETE FROM T"));  // still held once
  Db.Unlock();
  ExpectRaises([&] { Db.ExecSQL("DELETE FROM T"); }, "Database access requires locking");
  ExpectRaises([&] { Db.Unlock(); }, "Database locking is not balanced");
  EXPECT_EQ(Scalar("SELECT 2"), "2");  // the failed Unlock left the lock usable
}

// ---- Statements, parameters and columns ----

TEST_F(SQLiteDBTest, ParametersAndColumnsRoundTrip) {
  TSQLiteLockGuard lock(Db);
  const TDateTime when = EncodeDateTime(2026, 3, 7, 14, 5, 9);
  Db.OpenQuery("INSERT INTO T (NAME, N, D) VALUES (:NAME, :N, :D)");
  Db.SetParamByNameAsString("NAME", "Zürich ✓");
  Db.SetParamByNameAsInt("N", -2147483647 - 1);
  Db.SetParamByNameAsDateTime("D", when);
  Db.Exec();
  Db.SetParamAsString(1, "second");
  Db.SetParamAsBool(2, true);
  Db.ParamSetNull(3);
  Db.Exec();
  Db.FreeQuery();
  EXPECT_EQ(Db.GetLastInsertRowID(), 2);

  Db.OpenQuery("SELECT ID, NAME, N, D FROM T ORDER BY ID");
  ASSERT_TRUE(Db.Next());
  EXPECT_EQ(Db.GetFieldAsString(1), "Zürich ✓");
  EXPECT_EQ(Db.GetFieldAsInt(2), -2147483647 - 1);
  EXPECT_EQ(Db.GetFieldAsString(3), "2026-03-07 14:05:09");
  EXPECT_EQ(Db.GetFieldAsDateTime(3), when);
  ASSERT_TRUE(Db.Next());
  EXPECT_TRUE(Db.GetFieldAsBool(2));
  EXPECT_TRUE(Db.GetFieldIsNull(3));
  EXPECT_EQ(Db.GetFieldAsDateTime(3), 0);
  EXPECT_FALSE(Db.Next());
  Db.FreeQuery();
}

TEST_F(SQLiteDBTest, FieldsByNameIgnoreCase) {
  Insert("alpha", 7);
  TSQLiteLockGuard lock(Db);
  Db.OpenQuery("SELECT NAME, N, D FROM T");
  ASSERT_TRUE(Db.Next());
  for (const char* name : {"NAME", "name", "Name"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Db.GetFieldByNameAsString(name), "alpha");
  }
  EXPECT_EQ(Db.GetFieldByNameAsInt("n"), 7);
  EXPECT_TRUE(Db.GetFieldByNameAsBool("N"));
  EXPECT_TRUE(Db.GetFieldByNameIsNull("d"));
  // A column the query does not have reads as NULL.
  EXPECT_EQ(Db.GetFieldByNameAsString("MISSING"), "");
  EXPECT_EQ(Db.GetFieldByNameAsInt("MISSING"), 0);
  EXPECT_FALSE(Db.GetFieldByNameAsBool("MISSING"));
  EXPECT_TRUE(Db.GetFieldByNameIsNull("MISSING"));
  EXPECT_EQ(Db.GetFieldByNameAsDateTime("MISSING"), 0);
  Db.FreeQuery();
}

TEST_F(SQLiteDBTest, EmptyStringAndZeroDateAsNull) {
  struct Case {
    bool EmptyAsNull, ZeroAsNull;
    const char* Name;
    const char* Date;
  } cases[] = {
      {false, false, "", "1899-12-30 00:00:00"},
      {true, false, "<null>", "1899-12-30 00:00:00"},
      {false, true, "", "<null>"},
      {true, true, "<null>", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.EmptyAsNull << c.ZeroAsNull);
    {
      TSQLiteLockGuard lock(Db);
      Db.EmptyStringAsNull = c.EmptyAsNull;
      Db.ZeroDateAsNull = c.ZeroAsNull;
      Db.ExecSQL("DELETE FROM T");
      Db.OpenQuery("INSERT INTO T (NAME, D) VALUES (:NAME, :D)");
      Db.SetParamByNameAsString("NAME", "");
      Db.SetParamByNameAsDateTime("D", 0);
      Db.Exec();
      Db.FreeQuery();
      // NULL reads back as the empty text either way.
      EXPECT_EQ(Scalar("SELECT NAME FROM T"), "");
    }
    EXPECT_EQ(RawQuery(File, "SELECT NAME, D FROM T"), test::TRows({{c.Name, c.Date}}));
  }
}

TEST_F(SQLiteDBTest, ErrorsRaiseWithSQLiteText) {
  TSQLiteLockGuard lock(Db);
  ExpectRaises([&] { Db.ExecSQL("SELEC 1"); }, "SQL error or missing database: near \"SELEC\": syntax error");
  ExpectRaises([&] { Db.OpenQuery("SELECT NOPE FROM T"); }, "SQL error or missing database: no such column: NOPE");

  // A parameter the statement lacks.
  Db.OpenQuery("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)");
  ExpectRaises([&] { Db.SetParamByNameAsInt("OTHER", 1); }, "column index out of range");

  // A failing Exec leaves the statement ready for the next one.
  Db.SetParamByNameAsInt("ID", 1);
  Db.SetParamByNameAsString("NAME", "one");
  Db.Exec();
  ExpectRaises([&] { Db.Exec(); }, "Abort due to constraint violation: UNIQUE constraint failed: T.ID");
  Db.SetParamByNameAsInt("ID", 2);
  EXPECT_NO_THROW(Db.Exec());
  Db.FreeQuery();

  // An error while stepping is not "no more rows".
  Db.OpenQuery("SELECT abs(-9223372036854775807 - 1)");
  ExpectRaises([&] { (void)Db.Next(); }, "SQL error or missing database: integer overflow");
  Db.FreeQuery();

  // Without an open query.
  ExpectRaises([&] { (void)Db.Next(); }, "Library used incorrectly: no query is open");
  ExpectRaises([&] { Db.SetParamAsInt(1, 1); }, "Library used incorrectly: no query is open");
}

// A write the file refuses says so once, in the fixed words, and names the file; SQLite's
// own message follows only where it says more.
TEST_F(SQLiteDBTest, AWriteTheFileRefusesNamesTheFileOnce) {
  Insert("x", 1);
  TSQLiteLockGuard lock(Db);
  const std::string quoted = "\"" + File.string() + "\"";
  const std::string pages = Scalar("PRAGMA page_count");
  const struct {
    const char* Name;
    std::string Setup;
    std::string Message;
  } cases[] = {
      {"full", "PRAGMA max_page_count = " + pages, "Insertion failed because database is full: " + quoted},
      {"read-only", "PRAGMA query_only = 1", "Attempt to write a readonly database: " + quoted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db.ExecSQL(c.Setup);
    for (const auto& write :
         std::vector<std::function<void()>>{[&] { Db.ExecSQL("INSERT INTO T (NAME) VALUES (hex(randomblob(9000)))"); },
                                            [&] {
                                              Db.OpenQuery("INSERT INTO T (NAME) VALUES (:NAME)");
                                              Db.SetParamByNameAsString("NAME", std::string(9000, 'n'));
                                              Db.Exec();
                                            }}) {
      try {
        write();
        ADD_FAILURE() << "the write went through";
      } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message, c.Message);
      }
      Db.FreeQuery();
    }
    Db.ExecSQL("PRAGMA query_only = 0; PRAGMA max_page_count = 1073741823");
  }
  EXPECT_EQ(Scalar("PRAGMA page_count"), pages);
}

TEST_F(SQLiteDBTest, OpenQueryReplacesAForgottenQuery) {
  Insert("x", 1);
  TSQLiteLockGuard lock(Db);
  Db.OpenQuery("SELECT N, NAME FROM T");
  Db.OpenQuery("SELECT NAME, N FROM T");
  ASSERT_TRUE(Db.Next());
  EXPECT_EQ(Db.GetFieldByNameAsString("NAME"), "x");
  EXPECT_EQ(Db.GetFieldByNameAsInt("N"), 1);
  Db.FreeQuery();
}

TEST_F(SQLiteDBTest, TransactionsCommitAndRollBack) {
  {
    TSQLiteLockGuard lock(Db);
    Db.BeginTrans();
    EXPECT_TRUE(Db.InTransaction());
  }
  Insert("kept", 1);
  {
    TSQLiteLockGuard lock(Db);
    Db.CommitTrans();
    Db.BeginTrans();
  }
  Insert("dropped", 2);
  {
    TSQLiteLockGuard lock(Db);
    Db.RollbackTrans();
    EXPECT_FALSE(Db.InTransaction());
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"kept|1"});
}

// ---- Collations and functions ----

TEST_F(SQLiteDBTest, CaseFunctions) {
  struct Case {
    const char* Sql;
    const char* Expected;
  } cases[] = {
      {"SELECT uupper('straße äöü ÿ abc')", "STRAßE ÄÖÜ Ÿ ABC"},
      {"SELECT ulower('ÄÖÜ ΑΒΓ ABC')", "äöü αβγ abc"},
      {"SELECT uupper(NULL) IS NULL", "0"},
      {"SELECT uupper(NULL)", ""},
      {"SELECT ulower(NULL)", ""},
      {"SELECT uupper(12)", "12"},
      // a byte that is not UTF-8 passes through
      {"SELECT hex(uupper(x'61ff62'))", "41FF42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Scalar(c.Sql), c.Expected);
  }
}

TEST_F(SQLiteDBTest, Collations) {
  struct Case {
    const char* Sql;
    const char* Expected;
  } cases[] = {
      {"SELECT 'abc' = 'ABC' COLLATE USERNOCASE", "1"},
      {"SELECT 'äöü' = 'ÄÖÜ' COLLATE USERNOCASE", "1"},
      {"SELECT 'abc' = 'ABC' COLLATE USER", "0"},
      {"SELECT 'abc' = 'abc' COLLATE USER", "1"},
      {"SELECT 'abc' < 'abd' COLLATE USER", "1"},
      {"SELECT 'b' > 'A' COLLATE USERNOCASE", "1"},
      {"SELECT '' < 'a' COLLATE USER", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Scalar(c.Sql), c.Expected);
  }
  for (const char* name : {"b", "A", "c", "a", "B"}) Insert(name, 0);
  TSQLiteLockGuard lock(Db);
  Db.OpenQuery("SELECT group_concat(NAME, '') FROM (SELECT NAME FROM T ORDER BY NAME COLLATE USERNOCASE, ID)");
  ASSERT_TRUE(Db.Next());
  EXPECT_EQ(Db.GetFieldAsString(0), "AabBc");
  Db.FreeQuery();
}

// ---- Backup ----

TEST_F(SQLiteDBTest, BackupIsACompleteSoundCopy) {
  for (int i = 0; i < 500; ++i) Insert("row " + std::to_string(i), i);
  for (bool vacuum : {false, true}) {
    SCOPED_TRACE(vacuum);
    const auto target = Dir.Path() / (vacuum ? "vacuumed.db" : "plain.db");
    {
      TSQLiteLockGuard lock(Db);
      Db.CreateBackup(target.string(), vacuum);
    }
    EXPECT_EQ(RawValue(target, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(RawValue(target, "SELECT count(*) FROM T"), "500");
    EXPECT_EQ(RawQuery(target, "SELECT NAME, N FROM T ORDER BY ID"), RawQuery(File, "SELECT NAME, N FROM T ORDER BY ID"));
  }
  // The live database is untouched and usable.
  Insert("after", 1);
  EXPECT_EQ(RawValue(File, "SELECT count(*) FROM T"), "501");
}

TEST_F(SQLiteDBTest, BackupFailuresRaise) {
  Insert("x", 1);
  TSQLiteLockGuard lock(Db);
  ExpectRaises([&] { Db.CreateBackup(File.string(), false); },
               "Cannot export the configuration to " + File.string() + ": it is the open database itself");
  const std::string nowhere = (Dir.Path() / "no" / "such" / "x.db").string();
  ExpectRaises([&] { Db.CreateBackup(nowhere, false); },
               "Cannot export the configuration to " + nowhere + ": " + std::strerror(ENOENT));
  const auto text = Dir.Path() / "text.db";
  std::ofstream(text) << "This is not a database, but a long enough line of plain text to fill a header.\n"
                      << std::string(200, 'x');
  EXPECT_THROW(Db.CreateBackup(text.string(), false), ESQLiteException);
  EXPECT_EQ(Scalar("SELECT count(*) FROM T"), "1");
}

// An export goes by the rule of every file written for the user: never over the open database
// by another name (a link to it, a second hard link), nor under the name of a file SQLite keeps
// beside it, which would be read as the database's journal. Each is refused before anything is
// written, saying which file it is; the database and its folder stay as they were.
TEST_F(SQLiteDBTest, AnExportNeverReplacesTheDatabaseOrWhatSQLiteKeepsBesideIt) {
  Insert("x", 1);
  const auto link = Dir.Path() / "link.db", hard = Dir.Path() / "hard.db";
  std::filesystem::create_symlink(File, link);
  std::filesystem::create_hard_link(File, hard);
  const std::string beside = "it is a file SQLite keeps beside the open database, ";
  const struct {
    std::filesystem::path Path;
    std::string Reason;
  } cases[] = {
      {link, "it is a link to the open database, " + File.string()},
      {hard, "it is another name of the open database, " + File.string()},
      {File.string() + "-journal", beside + File.string() + "-journal"},
      {File.string() + "-wal", beside + File.string() + "-wal"},
  };
  const std::string bytes = ReadFile(File);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    EXPECT_EQ(Db.ExportRefusal(c.Path.string()), c.Reason);
    TSQLiteLockGuard lock(Db);
    for (const bool vacuum : {false, true})
      ExpectRaises([&] { Db.CreateBackup(c.Path.string(), vacuum); },
                   "Cannot export the configuration to " + c.Path.string() + ": " + c.Reason);
  }
  EXPECT_EQ(ReadFile(File), bytes);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"hard.db", "link.db", "test.db"}));
  EXPECT_EQ(Names(), std::vector<std::string>{"x|1"});
}

// SQLite reads the files it finds beside a database's name into whatever file stands there: a
// journal is played back into it, a log read over it. An export over backup.db beside which
// another program left one (it died inside a transaction, it was killed in WAL mode, it keeps a
// journal for reuse) is refused before anything is written, naming that file and what to do,
// also where the name is a link (SQLite opens the file it names, and reads what lies beside that
// file) and where no file is there yet; the files stay as they were. An index ("-shm") alone is
// nothing SQLite reads with a file of this kind: the export is written, and SQLite reads it whole.
TEST_F(SQLiteDBTest, AnExportIsRefusedWhereSQLiteWouldReadAnotherFilesJournalOrLogIntoIt) {
  Insert("x", 1);
  const TTempDir folder;
  const std::filesystem::path dir = std::filesystem::canonical(folder.Path());
  const std::string besideText =
      "\" beside it into the export: another program may be using the file, or have stopped in the middle of a change "
      "to it. Let that program finish, or move both files away, or choose another name";
  const auto refusal = [&](const std::filesystem::path& beside) { return "SQLite would read \"" + beside.string() + besideText; };
  // Hot: its writer died inside a transaction.
  LeaveUnfinishedWrite(dir / "hot.db");
  // Kept for reuse, its header zeroed: SQLite passes over it today.
  RawExec(dir / "reuse.db", "PRAGMA journal_mode = PERSIST; CREATE TABLE T (X); INSERT INTO T VALUES (1)");
  ASSERT_EQ(ReadFile(dir / "reuse.db-journal").substr(0, 4), std::string(4, '\0'));
  // A program in WAL mode killed: its log and the log's index; and a log alone.
  const std::string walWork =
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE T (X); INSERT INTO T VALUES (1)";
  LeaveKilledWalProgram(dir / "wal.db", walWork);
  LeaveKilledWalProgram(dir / "log.db", walWork);
  std::filesystem::remove(dir / "log.db-shm");
  // A link to a file kept elsewhere, whose journal lies beside that file.
  std::filesystem::create_directory(dir / "kept");
  LeaveUnfinishedWrite(dir / "kept" / "target.db");
  std::filesystem::create_symlink("kept/target.db", dir / "link.db");
  // No file yet, another file's journal under its name.
  std::filesystem::copy_file(dir / "hot.db-journal", dir / "new.db-journal");
  // An index left alone.
  LeaveKilledWalProgram(dir / "index.db", walWork);
  std::filesystem::remove(dir / "index.db-wal");
  std::filesystem::remove(dir / "index.db");
  RawExec(dir / "index.db", "CREATE TABLE OLD (X)");

  const struct {
    const char* Name;
    std::filesystem::path Beside;
  } cases[] = {
      {"hot.db", dir / "hot.db-journal"},
      {"reuse.db", dir / "reuse.db-journal"},
      {"wal.db", dir / "wal.db-wal"},             {"log.db", dir / "log.db-wal"},
      {"link.db", dir / "kept" / "target.db-journal"}, {"new.db", dir / "new.db-journal"},
  };
  const auto before = FolderState(dir), keptBefore = FolderState(dir / "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path target = dir / c.Name;
    EXPECT_EQ(Db.ExportRefusal(target.string()), refusal(c.Beside));
    TSQLiteLockGuard lock(Db);
    for (const bool vacuum : {false, true})
      ExpectRaises([&] { Db.CreateBackup(target.string(), vacuum); },
                   "Cannot export the configuration to " + target.string() + ": " + refusal(c.Beside));
  }
  EXPECT_EQ(FolderState(dir / "kept"), keptBefore);
  auto after = FolderState(dir);
  after.erase("index.db");
  auto expected = before;
  expected.erase("index.db");
  EXPECT_EQ(after, expected);
  {
    EXPECT_EQ(Db.ExportRefusal((dir / "index.db").string()), "");
    TSQLiteLockGuard lock(Db);
    Db.CreateBackup((dir / "index.db").string(), true);
  }
  EXPECT_EQ(ShellReads(dir / "index.db", "PRAGMA integrity_check; SELECT group_concat(NAME) FROM T"), "ok\nx\n");
}

// A file SQLite would read beside the name that comes while the export is made (another program
// begins a transaction on the older backup.db while the export waits for a lock on the database)
// keeps the copy from the name: the export is refused as it would have been at the start, and the
// older file and that journal stay as they were, with nothing of the copy beside them.
TEST_F(SQLiteDBTest, AJournalThatComesWhileTheExportIsMadeKeepsTheCopyFromTheName) {
  Insert("x", 1);
  const TTempDir folder;
  const std::filesystem::path dir = std::filesystem::canonical(folder.Path());
  const std::filesystem::path backup = dir / "backup.db", journal = dir / "backup.db-journal";
  RawExec(backup, "CREATE TABLE T (X); INSERT INTO T VALUES ('last week')");
  TTempDir elsewhere;
  LeaveUnfinishedWrite(elsewhere.Path() / "other.db");
  test::TRawConnection other(File);
  other.Exec("BEGIN EXCLUSIVE");
  std::atomic<bool> laid{false};
  SetLockWaitObserver([&](bool waiting) {
    if (!waiting || laid) return;
    std::filesystem::copy_file(elsewhere.Path() / "other.db-journal", journal);
    laid = true;
  });
  Db.SetBusyTimeout(60000);
  std::string told;
  std::thread exporter([&] {
    TSQLiteLockGuard lock(Db);
    try {
      Db.CreateBackup(backup.string(), true);
      told = "exported";
    } catch (const ESQLiteException& e) {
      told = e.Message;
    }
  });
  for (int i = 0; i < 3000 && !laid; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  other.Exec("COMMIT");
  exporter.join();
  SetLockWaitObserver({});
  ASSERT_TRUE(laid);
  EXPECT_EQ(told, "Cannot export the configuration to " + backup.string() + ": SQLite would read \"" +
                      journal.string() +
                      "\" beside it into the export: another program may be using the file, or have stopped in the "
                      "middle of a change to it. Let that program finish, or move both files away, or choose another "
                      "name");
  EXPECT_EQ(ReadFile(journal), ReadFile(elsewhere.Path() / "other.db-journal"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"backup.db", "backup.db-journal"}));
  std::filesystem::remove(journal);
  EXPECT_EQ(RawValue(backup, "SELECT X FROM T"), "last week");
}

// The open database is known by what it is, whatever it is called now. Opened through a link
// (real.db behind link.db), then moved to another name while it is open and the link pointed
// elsewhere: an import of it and an export over it are refused by its new name, and the names
// SQLite keeps its files by are refused where SQLite puts them (beside the name it opened, as a
// transaction shows) and beside the file where it is now; the name it had and the link, which
// reach other files now, are not the database. While its name does not lead to it, nothing
// reads or writes it (an export from it is refused, saying so); moved back and the link pointed
// at it again, it takes writes again.
TEST_F(SQLiteDBTest, TheOpenDatabaseIsKnownByWhatItIsWhateverItIsCalledNow) {
  const auto real = Dir.Path() / "real.db", link = Dir.Path() / "link.db", moved = Dir.Path() / "moved.db";
  const auto other = Dir.Path() / "other.db";
  RawExec(real, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT)");
  RawExec(other, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT)");
  std::filesystem::create_symlink(real, link);
  TTestDB db(link.string());
  TSQLiteLockGuard lock(db);
  // SQLite writes its journal beside the name it opened, with the link resolved.
  db.BeginTrans();
  db.ExecSQL("INSERT INTO T (NAME, N) VALUES ('during', 1)");
  EXPECT_TRUE(std::filesystem::exists(real.string() + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(link.string() + "-journal"));
  db.CommitTrans();
  std::filesystem::rename(real, moved);
  std::filesystem::remove(link);
  std::filesystem::create_symlink(other, link);

  EXPECT_TRUE(db.IsOpenDatabase(moved.string()));
  EXPECT_FALSE(db.IsOpenDatabase(link.string()));
  EXPECT_FALSE(db.IsOpenDatabase(real.string()));
  ExpectRaises([&] { db.RestoreBackup(moved.string()); },
               "Cannot restore from \"" + moved.string() + "\": it is the open database itself");
  const std::string beside = "it is a file SQLite keeps beside the open database, ";
  const struct {
    std::filesystem::path Path;
    std::string Reason;
  } cases[] = {
      {moved, "it is the open database itself"},
      {real.string() + "-journal", beside + real.string() + "-journal"},
      {moved.string() + "-journal", beside + moved.string() + "-journal"},
      {link.string() + "-wal", beside + link.string() + "-wal"},
      {real, ""},
  };
  const std::string bytes = ReadFile(moved);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.string());
    EXPECT_EQ(db.ExportRefusal(c.Path.string()), c.Reason);
    if (!c.Reason.empty())
      ExpectRaises([&] { db.CreateBackup(c.Path.string(), true); },
                   "Cannot export the configuration to " + c.Path.string() + ": " + c.Reason);
  }
  EXPECT_EQ(ReadFile(moved), bytes);
  ExpectRaises([&] { db.CreateBackup(real.string(), true); },
               "Cannot export the configuration to " + real.string() + ": the database \"" + link.string() +
                   "\" was moved or removed while Orvanta ran: put it back, or restart Orvanta");
  EXPECT_FALSE(std::filesystem::exists(real));
  std::filesystem::rename(moved, real);
  // The link still leads to another file.
  ExpectRaises([&] { db.ExecSQL("INSERT INTO T (NAME, N) VALUES ('after', 2)"); }, "the database \"" + link.string());
  std::filesystem::remove(link);
  std::filesystem::create_symlink(real, link);
  db.ExecSQL("INSERT INTO T (NAME, N) VALUES ('after', 2)");
  EXPECT_EQ(RawValue(real, "SELECT group_concat(NAME) FROM T"), "during,after");
}

// The database moved away while it is open, and another program makes a file of its own at
// the old name and dies inside a transaction there, leaving its hot journal beside it: no
// statement reads or writes the database while its name leads elsewhere (SQLite would play
// that journal into it), each refuses saying so, and neither the database nor the other
// program's files change. Put back, the database is used again only once no journal lies
// beside it (one there may be the other file's); removed instead, it stays refused.
TEST_F(SQLiteDBTest, ADatabaseAwayFromItsNameIsNotUsedAndNoOtherFilesJournalReachesIt) {
  Insert("mine", 1);
  const auto moved = Dir.Path() / "moved.db", journal = Dir.Path() / "test.db-journal";
  const std::string refusal =
      "the database \"" + File.string() + "\" was moved or removed while Orvanta ran: put it back, or restart Orvanta";
  // A transaction begun before the move (SQLite takes no lock at BEGIN) reads nothing after it,
  // and ends.
  TSQLiteLockGuard lock(Db);
  Db.BeginTrans();
  std::filesystem::rename(File, moved);
  LeaveUnfinishedWrite(File);
  const std::string mine = ReadFile(moved), theirs = ReadFile(File), theirJournal = ReadFile(journal);
  const std::function<void()> uses[] = {
      [&] { Db.OpenQuery("SELECT count(*) FROM T"); },
      [&] {
        Db.RollbackTrans();
        (void)Names();
      },
      [&] { Insert("while away", 2); },
  };
  for (const auto& use : uses) {
    try {
      use();
      ADD_FAILURE() << "the database was used away from its name";
    } catch (const ESQLiteException& e) {
      EXPECT_EQ(e.Message, refusal);
      EXPECT_EQ(e.Code, SQLITE_READONLY_DBMOVED);
    }
  }
  {
    const auto chosen = Dir.Path() / "chosen.db";
    RawExec(chosen, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT)");
    ExpectRaises([&] { Db.RestoreBackup(chosen.string()); },
                 "Cannot restore from \"" + chosen.string() + "\": " + refusal);
    ExpectRaises([&] { Db.CreateBackup((Dir.Path() / "copy.db").string(), true); },
                 "Cannot export the configuration to " + (Dir.Path() / "copy.db").string() + ": " + refusal);
    std::filesystem::remove(chosen);
  }
  EXPECT_TRUE(ReadFile(moved) == mine) << "the database changed";
  EXPECT_EQ(RawValue(moved, "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(ReadFile(File) == theirs && ReadFile(journal) == theirJournal) << "the other program's files changed";

  // Put back over the other file, whose journal is still beside the name: still not used.
  std::filesystem::rename(moved, File);
  ExpectRaises([&] { (void)Names(); }, refusal);
  EXPECT_TRUE(ReadFile(File) == mine) << "the other file's journal reached the database";
  std::filesystem::remove(journal);
  EXPECT_EQ(Names(), std::vector<std::string>{"mine|1"});
  Insert("back", 2);
  EXPECT_EQ(RawValue(File, "SELECT group_concat(NAME) FROM T"), "mine,back");

  // Removed: refused for good, nothing made at the name.
  std::filesystem::remove(File);
  ExpectRaises([&] { Insert("gone", 3); }, refusal);
  EXPECT_FALSE(std::filesystem::exists(File));
}

// An export that the disk cannot take (a file size limit stands in for a full disk) leaves
// the older export as it was and no part of the new one, and the error names the file.
TEST_F(SQLiteDBTest, ABackupThatCannotBeWrittenLeavesTheOlderFileAsItWas) {
  {
    TSQLiteLockGuard lock(Db);
    for (int i = 0; i < 400; ++i) Db.ExecSQL("INSERT INTO T (NAME, N) VALUES (hex(randomblob(300)), 7)");
  }
  const auto older = Dir.Path() / "older.db";
  {
    TSQLiteLockGuard lock(Db);
    Db.CreateBackup(older.string(), true);
  }
  const std::string olderBytes = ReadFile(older);
  Insert("newer", 8);
  ASSERT_GT(std::filesystem::file_size(File), 128u * 1024);
  const auto child = [&] {
    // In a process of its own: the limit is the process's.
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    TTestDB db(File.string());
    TSQLiteLockGuard lock(db);
    try {
      db.CreateBackup(older.string(), true);
    } catch (const ESQLiteException& e) {
      std::fprintf(stderr, "%s\n", e.Message.c_str());
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "Cannot export the configuration to " + older.string() + ": ");
  EXPECT_TRUE(ReadFile(older) == olderBytes) << "the older export changed";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"older.db", "test.db"}));
}

// An export onto a disk that fills up, at the copy or later while the copy is vacuumed:
// the older export stays as it was and nothing is left beside it, a journal of the copy
// included. The disk is a small file system of a child's own mount namespace.
TEST_F(SQLiteDBTest, AnExportOntoAFullDiskLeavesTheOlderFileAndNothingBesideIt) {
  {
    TSQLiteLockGuard lock(Db);
    Db.ExecSQL("BEGIN");
    // Far more than SQLite's page cache holds, so that the copy's changes spill into its file.
    for (int i = 0; i < 10000; ++i) Db.ExecSQL("INSERT INTO T (NAME, N) VALUES (hex(randomblob(500)), 7)");
    Db.ExecSQL("COMMIT");
  }
  const auto size = static_cast<int64_t>(std::filesystem::file_size(File));
  const std::filesystem::path disk = Dir.Path() / "disk";
  std::filesystem::create_directories(disk);
  // Room for half the copy; for the copy and half again, which a journal of the vacuum
  // would need.
  for (const int64_t room : {size / 2, size + size / 2}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes of a " + std::to_string(size) + "-byte database");
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          const std::string options = "size=" + std::to_string(room) + ",mode=0700";
          if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) throw test::EMountStep{"tmpfs"};
        },
        [&] {
          const auto target = disk / "backup.db";
          std::ofstream(target) << "";  // an older export of nothing
          TTestDB db(File.string());
          TSQLiteLockGuard lock(db);
          std::string outcome;
          try {
            db.CreateBackup(target.string(), true);
            outcome = RawValue(target, "SELECT COUNT(*) FROM T") == "10000" ? "whole" : "a part";
          } catch (const ESQLiteException& e) {
            // Said as a full disk is said wherever a kept file meets one.
            outcome = std::filesystem::file_size(target) != 0 ? "changed: " + e.Message
                      : e.Message == "Cannot export the configuration to " + target.string() + ": the disk is full"
                          ? "older"
                          : "older, told: " + e.Message;
          }
          for (const auto& entry : std::filesystem::directory_iterator(disk))
            outcome += " " + entry.path().filename().string();
          return outcome;
        });
    EXPECT_TRUE(seen == "older backup.db" || seen == "whole backup.db") << seen;
  }
}

// ---- Restore ----

TEST_F(SQLiteDBTest, RestoreReplacesTheData) {
  Insert("old", 1);
  const auto other = Dir.Path() / "other.db";
  RawExec(other,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT);"
          "INSERT INTO T (NAME, N) VALUES ('new', 2), ('newer', 3)");
  struct stat before {};
  ASSERT_EQ(stat(File.c_str(), &before), 0);
  {
    TSQLiteLockGuard lock(Db);
    Db.RestoreBackup(other.string());
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"new|2", "newer|3"}));
  // The connection has its functions, takes writes, and the file is whole: the same file,
  // which took the other file's content.
  EXPECT_EQ(Scalar("SELECT uupper('é')"), "É");
  Insert("later", 4);
  EXPECT_EQ(RawValue(File, "SELECT count(*) FROM T"), "3");
  EXPECT_EQ(RawValue(File, "PRAGMA integrity_check"), "ok");
  struct stat after {};
  ASSERT_EQ(stat(File.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // The database kept its schema, and nothing was left beside it.
  EXPECT_EQ(RawValue(File, "SELECT count(*) FROM sqlite_master WHERE name = 'IDX_T_N'"), "1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 2);
}

TEST_F(SQLiteDBTest, RestoreRefusesBadFilesAndKeepsTheDatabase) {
  Insert("keep", 1);
  const auto good = Dir.Path() / "good.db";
  {
    TSQLiteLockGuard lock(Db);
    for (int i = 0; i < 300; ++i) Db.ExecSQL("INSERT INTO T (NAME, N) VALUES (hex(randomblob(200)), 5)");
    Db.CreateBackup(good.string(), false);
    Db.ExecSQL("DELETE FROM T WHERE N = 5");
  }
  const std::string liveBytes = ReadFile(File);

  const auto text = Dir.Path() / "text.txt";
  std::ofstream(text) << "host.example.com:443\n";
  const auto noTables = Dir.Path() / "notables.db";
  RawExec(noTables, "CREATE TABLE OTHER (X)");
  const auto empty = Dir.Path() / "empty.db";
  std::ofstream(empty).flush();
  const auto truncated = Dir.Path() / "truncated.db";
  {
    const std::string bytes = ReadFile(good);
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
  }
  const auto trigger = Dir.Path() / "trigger.db";
  RawExec(trigger,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT);"
          "CREATE TRIGGER TT AFTER INSERT ON T BEGIN DELETE FROM T; END");
  const auto wrongColumns = Dir.Path() / "wrongcolumns.db";  // lacks a column the database has
  RawExec(wrongColumns, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT); INSERT INTO T (NAME) VALUES ('w')");
  // Files whose open or read never ends: a FIFO without a writer, a device, a link to one.
  const auto fifo = Dir.Path() / "fifo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = Dir.Path() / "zero.db";
  std::filesystem::create_symlink("/dev/zero", zeroLink);

  struct Case {
    std::filesystem::path File;
    const char* Reason;
    int64_t MaxBytes = INT64_MAX;
  } cases[] = {
      {text, "not a valid database (file is not a database)"},
      {noTables, "table T is missing"},
      {empty, "table T is missing"},
      {truncated, "the database is damaged"},
      {trigger, "the database contains triggers"},
      {Dir.Path() / "missing.db", "No such file or directory"},
      {File, "it is the open database itself"},
      {Dir.Path() / "." / "test.db", "it is the open database itself"},
      {wrongColumns, "table T has no column N"},
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {zeroLink, "it is not a regular file"},
      {good, "it is larger than 0 MB", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File.string());
    {
      TSQLiteLockGuard lock(Db);
      const std::string prefix = "Cannot restore from \"" + std::filesystem::absolute(c.File).string() + "\": ";
      ExpectRaises([&] { Db.RestoreBackup(c.File.string(), c.MaxBytes); }, prefix + c.Reason);
    }
    EXPECT_EQ(ReadFile(File), liveBytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep|1"});
  }
  // Still open for writing, and no temporary file was left behind.
  Insert("more", 2);
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    EXPECT_EQ(entry.path().string().find(".restore-"), std::string::npos) << entry.path();
}

// A source in WAL mode keeps its latest commits in its "-wal" file: they are restored with
// it, never dropped silently with a copy of the main file alone.
TEST_F(SQLiteDBTest, RestoreOfAWalDatabaseTakesItsCommittedPages) {
  Insert("live", 1);
  const auto source = Dir.Path() / "wal.db";
  // Another program keeps the source open, so its log is not folded back on close.
  test::TRawConnection writer(source);
  writer.Exec(
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
      "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT);"
      "INSERT INTO T (NAME, N) VALUES ('in the file', 1); PRAGMA wal_checkpoint(TRUNCATE);"
      "INSERT INTO T (NAME, N) VALUES ('in the log', 2)");
  {
    TSQLiteLockGuard lock(Db);
    Db.RestoreBackup(source.string());
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"in the file|1", "in the log|2"}));
  // The restored database takes writes and is a plain rollback-journal file with nothing
  // left beside it.
  Insert("later", 3);
  EXPECT_EQ(RawValue(File, "SELECT count(*) FROM T"), "3");
  EXPECT_EQ(RawValue(File, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(RawValue(File, "PRAGMA integrity_check"), "ok");
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "test.db" || name.rfind("wal.db", 0) == 0) << name;
  }

  // A WAL-mode source whose log cannot be read is refused, not taken without it.
  TTempDir other;
  const auto unreadable = other.Path() / "unreadable.db";
  RawExec(unreadable, "PRAGMA journal_mode = WAL; CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT)");
  std::filesystem::create_directory(other.Path() / "unreadable.db-wal");
  {
    TSQLiteLockGuard lock(Db);
    ExpectRaises([&] { Db.RestoreBackup(unreadable.string()); },
                 "Cannot restore from \"" + unreadable.string() +
                     "\": it is in WAL mode and its write-ahead log cannot be read (");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"in the file|1", "in the log|2", "later|3"}));
}

// The source's last writer died inside a transaction whose pages are in the file: the
// restore takes what the source committed (as SQLite reads the file), never the half-written
// pages, and changes neither the source nor its journal. A journal the restore cannot roll
// back in its copy is refused with the journal's name and what to do: one that is not a regular
// file, one larger than the bound, and one that names the journal of a transaction across
// several databases, whose rollback would remove the file it names. A live writer's journal
// (the writer still in its transaction) is no unfinished transaction: the file's committed
// content is taken.
TEST_F(SQLiteDBTest, RestoreTakesWhatTheSourceCommittedNeverAnUnfinishedTransaction) {
  Insert("live", 1);
  TTempDir sources;
  const auto source = sources.Path() / "source.db", journal = sources.Path() / "source.db-journal";
  const auto victim = sources.Path() / "victim.txt";
  // The end of a journal of a transaction across several databases: the page number SQLite
  // writes before the name, the name of the journal that ties them, its length and checksum
  // (the sum of its bytes), and the journal's eight bytes; big-endian.
  const auto superTrailer = [](const std::string& name) {
    const auto be32 = [](uint32_t v) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", v);
      return std::string(hex);
    };
    uint32_t sum = 0;
    std::string text;
    for (const unsigned char c : name) {
      sum += c;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      text += hex;
    }
    return be32(0x40000000 / 4096 + 1) + text + be32(uint32_t(name.size())) + be32(sum) + "d9d505f920a163d7";
  };
  const std::string prefix = "Cannot restore from \"" + source.string() + "\": the transaction in its journal \"" +
                             (std::filesystem::canonical(sources.Path()) / journal.filename()).string() +
                             "\" was never finished and cannot be rolled back here (";
  const std::string todo =
      "): open the file once with the program that made it, or with sqlite3, so that SQLite rolls it back";
  // The bound of a restore, for a case that sets it.
  int64_t maxBytes = INT64_MAX;
  struct Case {
    const char* Name;
    std::function<void()> Lay;
    std::string Refusal;  // empty: the committed rows are taken
  } cases[] = {
      {"a hot journal", [&] { LeaveUnfinishedWrite(source); }, ""},
      {"a journal that is a FIFO",
       [&] {
         LeaveUnfinishedWrite(source);
         std::filesystem::remove(journal);
         ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
       },
       prefix + "it is not a regular file" + todo},
      {"a journal larger than the bound, the file within it",
       [&] {
         LeaveUnfinishedWrite(source);
         const auto file = int64_t(std::filesystem::file_size(source)),
                    log = int64_t(std::filesystem::file_size(journal));
         ASSERT_LT(file + 1, log);
         maxBytes = (file + log) / 2;
       },
       prefix + "it is larger than 0 MB" + todo},
      {"a journal that names another journal",
       [&] {
         std::ofstream(victim) << "the user's";
         LeaveUnfinishedWrite(source, superTrailer(victim.string()));
       },
       prefix + "it is part of a transaction across several databases" + todo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(source);
    std::filesystem::remove(journal);
    ASSERT_NO_FATAL_FAILURE(c.Lay());
    // The pages of the unfinished transaction are in the file: a copy of it alone reads them.
    {
      TTempDir alone;
      std::filesystem::copy_file(source, alone.Path() / "alone.db");
      ASSERT_NE(RawValue(alone.Path() / "alone.db", "SELECT count(*) FROM T WHERE N = 9999"), "0");
    }
    const std::string sourceBytes = ReadFile(source);
    const std::string journalBytes = std::filesystem::is_regular_file(journal) ? ReadFile(journal) : std::string();
    {
      TSQLiteLockGuard lock(Db);
      if (c.Refusal.empty()) {
        Db.RestoreBackup(source.string(), maxBytes);
      } else {
        ExpectRaises([&] { Db.RestoreBackup(source.string(), maxBytes); }, c.Refusal);
      }
    }
    if (c.Refusal.empty()) {
      EXPECT_EQ(Scalar("SELECT count(*) FROM T WHERE N = 443"), "300");
      EXPECT_EQ(Scalar("SELECT count(*) FROM T"), "300");
      EXPECT_EQ(RawValue(File, "PRAGMA integrity_check"), "ok");
    } else {
      EXPECT_EQ(Scalar("SELECT group_concat(NAME) FROM T"), "live");
    }
    // The user's files stay as they were: the source, its journal, the file it names.
    EXPECT_TRUE(ReadFile(source) == sourceBytes);
    if (!journalBytes.empty()) {
      EXPECT_TRUE(ReadFile(journal) == journalBytes);
    }
    if (std::filesystem::exists(victim)) {
      EXPECT_EQ(ReadFile(victim), "the user's");
    }
    // Nothing of the import is left beside the database.
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
      EXPECT_EQ(entry.path().filename(), "test.db");
    // The next case starts from the live row again.
    maxBytes = INT64_MAX;
    TSQLiteLockGuard lock(Db);
    Db.ExecSQL("DELETE FROM T; INSERT INTO T (NAME, N) VALUES ('live', 1)");
  }
  EXPECT_TRUE(std::filesystem::exists(victim));

  // Another program inside its transaction (its reserved lock held, its journal being
  // written) has changed nothing in the file: it cannot write the file before it has every
  // reader off it (a spill of its cache waits for the exclusive lock), and while it holds that
  // lock no reader reads at all. Its journal is its own and no business of the import, which
  // takes the committed rows as they are, whatever the journal holds. This one writes its
  // journal without syncing it (synchronous = OFF), so that the journal starts as a hot one
  // does, and its transaction touches every page, so that the journal is larger than the
  // file: judged as a hot journal, it would be refused for the import's bound.
  std::filesystem::remove(source);
  std::filesystem::remove(journal);
  RawExec(
      source,
      "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); WITH RECURSIVE n(x) AS (SELECT 1 "
      "UNION ALL SELECT x + 1 FROM n WHERE x < 300) INSERT INTO T (NAME, N) SELECT hex(randomblob(200)), 443 FROM n");
  const auto ready = sources.Path() / "ready", done = sources.Path() / "done";
  const std::string writer = test::kPython +
                             " -c 'import os, sqlite3, sys, time\n"
                             "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                             "db.execute(\"PRAGMA synchronous = OFF\")\n"
                             "db.execute(\"BEGIN IMMEDIATE\")\n"
                             "db.execute(\"DELETE FROM T\")\n"
                             "open(sys.argv[2], \"w\").close()\n"
                             "while not os.path.exists(sys.argv[3]): time.sleep(0.02)\n"
                             "db.execute(\"ROLLBACK\")' '" +
                             source.string() + "' '" + ready.string() + "' '" + done.string() + "'";
  std::thread other([&] { (void)std::system(writer.c_str()); });
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(journal));
  const auto file = int64_t(std::filesystem::file_size(source)), log = int64_t(std::filesystem::file_size(journal));
  EXPECT_LT(file, log);
  EXPECT_NE(ReadFile(journal).front(), '\0');
  {
    TSQLiteLockGuard lock(Db);
    EXPECT_NO_THROW(Db.RestoreBackup(source.string(), file + (log - file) / 2));
  }
  std::ofstream(done).flush();
  other.join();
  EXPECT_EQ(Scalar("SELECT count(*) FROM T WHERE N = 443"), "300");
}

// SQLite reads a file with the files it finds beside it: a write-ahead log (its program killed,
// with the log's index or without; or another file's log beside a file in rollback mode, which
// SQLite then reads in WAL mode all the same) and a hot journal. The import takes what the first
// program to open the file after it (the sqlite3 shell) reads, and writes nothing beside the
// chosen file: every name there holds the same bytes, changed at the same times, and none is
// added (no index made or rebuilt, no journal played back).
TEST_F(SQLiteDBTest, AnImportTakesWhatSQLiteReadsWithTheFilesBesideItAndWritesNothingThere) {
  Insert("live", 1);
  const std::string walWork =
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N "
      "INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES ('in the file', 1); PRAGMA wal_checkpoint(TRUNCATE); INSERT "
      "INTO T (NAME, N) VALUES ('in the log', 2)";
  const struct {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Lay;
  } cases[] = {
      {"a program in WAL mode killed", [&](const std::filesystem::path& file) { LeaveKilledWalProgram(file, walWork); }},
      {"its log alone",
       [&](const std::filesystem::path& file) {
         LeaveKilledWalProgram(file, walWork);
         std::filesystem::remove(file.string() + "-shm");
       }},
      {"another file's log beside a file in rollback mode",
       [&](const std::filesystem::path& file) {
         LeaveKilledWalProgram(file, walWork);
         const auto other = file.parent_path() / "other.db";
         RawExec(other,
                 "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) "
                 "VALUES ('another file', 5)");
         std::filesystem::rename(other, file);
       }},
      {"a hot journal",
       [&](const std::filesystem::path& file) { LeaveUnfinishedWrite(file, TableOf300Rows(0), "UPDATE T SET N = 1"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTempDir folder;
    const std::filesystem::path source = folder.Path() / "source.db";
    ASSERT_NO_FATAL_FAILURE(c.Lay(source));
    const std::string read = ShellReads(source, "SELECT NAME || '|' || N FROM T ORDER BY ID");
    const auto before = FolderState(folder.Path());
    {
      TSQLiteLockGuard lock(Db);
      Db.RestoreBackup(source.string());
    }
    std::string taken;
    for (const std::string& row : Names()) taken += row + "\n";
    EXPECT_EQ(taken, read);
    EXPECT_EQ(FolderState(folder.Path()), before);
    // Nothing of the import is left beside the database either.
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
      EXPECT_EQ(entry.path().filename(), "test.db");
  }
}

// A journal beside the chosen file that is not its own (another file's, copied there or a link
// to one): SQLite plays it back at the file's next open, and damages a file that is whole
// without it. The import is refused naming the journal, what it does and what to do (the usual
// remedy, opening the file once with sqlite3, would damage it); nothing changes.
TEST_F(SQLiteDBTest, AJournalThatIsNotTheFilesOwnIsNamedWithWhatToDo) {
  Insert("live", 1);
  const TTempDir folder;
  const std::filesystem::path dir = std::filesystem::canonical(folder.Path());
  const std::filesystem::path source = dir / "source.db", journal = dir / "source.db-journal";
  LeaveUnfinishedWrite(dir / "other.db", TableOf300Rows(1000), "UPDATE T SET N = 9999");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to another file's journal" : "another file's journal");
    std::filesystem::remove(source);
    std::filesystem::remove(journal);
    RawExec(source, TableOf300Rows(0));
    if (link) {
      std::filesystem::create_symlink("other.db-journal", journal);
    } else {
      std::filesystem::copy_file(dir / "other.db-journal", journal);
    }
    // As SQLite reads them: the file alone is whole, with the journal played back it is not.
    ASSERT_EQ(test::RunCommand("/usr/bin/sqlite3 " + ShellWord("file:" + source.string() + "?immutable=1") +
                               " 'PRAGMA integrity_check'"),
              "ok\n");
    ASSERT_NE(ShellReads(source, "PRAGMA integrity_check"), "ok\n");
    const auto before = FolderState(dir);
    try {
      TSQLiteLockGuard lock(Db);
      Db.RestoreBackup(source.string());
      ADD_FAILURE() << "imported";
    } catch (const ESQLiteException& e) {
      const std::string start = "Cannot restore from \"" + source.string() + "\": its journal \"" + journal.string() +
                                "\" is not its own: rolled back into it, as SQLite would do when the file is next "
                                "opened, it damages the file (the database is damaged (row ";
      const std::string end =
          "), which is whole without it. Move the journal away before anything opens the file (sqlite3 too), then "
          "import again";
      EXPECT_TRUE(e.Message.starts_with(start) && e.Message.ends_with(end)) << e.Message;
    }
    EXPECT_EQ(FolderState(dir), before);
    EXPECT_EQ(Names(), std::vector<std::string>{"live|1"});
  }
}

// A restore that is taken back (the caller could not use the new file) leaves the previous
// file in place byte for byte; one that is kept leaves nothing beside the database.
TEST_F(SQLiteDBTest, ARestoreIsKeptOrTakenBackWhole) {
  Insert("previous", 1);
  const std::string previousBytes = ReadFile(File);
  const auto other = Dir.Path() / "other.db";
  RawExec(other, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES ('new', 2)");
  {
    TSQLiteLockGuard lock(Db);
    Db.BeginRestore(other.string());
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"new|2"});
  // Until the restore is kept or taken back, the previous content is in SQLite's journal
  // beside the database; the copy of the other file and its record are gone.
  std::vector<std::string> during;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) during.push_back(entry.path().filename());
  std::sort(during.begin(), during.end());
  EXPECT_EQ(during, (std::vector<std::string>{"other.db", "test.db", "test.db-journal"}));
  {
    TSQLiteLockGuard lock(Db);
    ExpectRaises([&] { Db.BeginRestore(other.string()); }, "Cannot restore from");
    Db.RevertRestore();
  }
  EXPECT_EQ(ReadFile(File), previousBytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"previous|1"});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 2);
  {
    TSQLiteLockGuard lock(Db);
    Db.BeginRestore(other.string());
    Db.CommitRestore();
    Db.RevertRestore();  // nothing to take back any more
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"new|2"});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 2);
}

// A restore whose folder refuses, once the restore has begun, the removal of SQLite's
// journal. Kept, its commit cannot end: the restore says so (its caller ends the program),
// and the journal it leaves gives the previous content back at the next start, with nothing
// of the restore left beside the database. Taken back, SQLite gives the file its previous
// content and leaves the journal, made void, for its next write: the previous content is in
// force at once.
TEST_F(SQLiteDBTest, ARestoreThatCannotBeSettledIsUndoneByTheNextStart) {
  const auto other = Dir.Path() / "other.db";
  RawExec(other,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES "
          "('new', 2)");
  Insert("previous", 1);
  // File modes do not stop root: as root, the child runs as another user.
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0) (void)test::RunCommand("chown -R 65534:65534 '" + Dir.Path().string() + "'");
  const struct {
    const char* Name;
    bool Keep;
    int Exit;
    std::vector<std::string> Left;  // beside the database after the next start
  } cases[] = {
      {"kept", true, 3, {"other.db", "test.db"}},
      {"taken back", false, 0, {"other.db", "test.db", "test.db-journal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto child = [&] {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) std::_Exit(2);
      TTestDB db(File.string());
      TSQLiteLockGuard lock(db);
      db.BeginRestore(other.string());
      chmod(Dir.Path().c_str(), 0500);
      try {
        if (c.Keep)
          db.CommitRestore();
        else
          db.RevertRestore();
      } catch (const ERestoreUnsettled& e) {
        std::fprintf(stderr, "%s\n", e.Message.c_str());
        std::_Exit(3);
      }
      db.OpenQuery("SELECT NAME FROM T");
      std::fprintf(stderr, "%s\n", db.Next() ? db.GetFieldAsString(0).c_str() : "");
      std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(c.Exit),
                c.Keep ? "The import cannot be completed in \"" + Dir.Path().string() + "\" \\(Permission denied\\)"
                       : std::string("previous"));
    chmod(Dir.Path().c_str(), 0700);
    // The next start.
    TSQLiteDB::TidyInterruptedRestore(File.string());
    { const TTestDB next(File.string()); }
    EXPECT_EQ(RawValue(File, "SELECT NAME FROM T"), "previous");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Left);
    // A journal left is void (its header zeroed): no open plays it back.
    if (std::filesystem::exists(Dir.Path() / "test.db-journal")) {
      EXPECT_EQ(ReadFile(Dir.Path() / "test.db-journal").substr(0, 8), std::string(8, '\0'));
      std::filesystem::remove(Dir.Path() / "test.db-journal");
    }
    if (geteuid() == 0) (void)test::RunCommand("chown -R 65534:65534 '" + Dir.Path().string() + "'");
  }
}

// A restore killed with its copy made leaves the copy and the record that names it, and what
// SQLite kept beside the copy as a journal was rolled back or a log folded into it. The next
// start removes them all, also where the copy shows another inode number than its record holds
// (a file system that numbers its files anew at every mount, as libfuse's own numbering does):
// the copy is known by the name its record gives it. Files of such names that no record names
// stay.
TEST_F(SQLiteDBTest, AStartRemovesTheCopyAKilledRestoreLeftWhateverItsInodeNumberIsNow) {
  Insert("mine", 1);
  const auto copy = Dir.Path() / "test.db.restore-Kc7wQ2", record = Dir.Path() / "test.db.restoring-Kc7wQ2";
  const auto stray = Dir.Path() / "test.db.restore-Zz0zZ0";
  std::ofstream(copy) << "the copy as the restore made it";
  struct stat made {};
  struct stat database {};
  ASSERT_EQ(stat(copy.c_str(), &made), 0);
  ASSERT_EQ(stat(File.c_str(), &database), 0);
  std::ofstream(record) << "Orvanta restore record 1\ncopy " << made.st_dev << " " << made.st_ino << "\ndatabase "
                        << database.st_dev << " " << database.st_ino << "\n";
  // The same copy, as the mount shows it after it was mounted again.
  std::filesystem::copy_file(copy, Dir.Path() / "renumbered");
  std::filesystem::rename(Dir.Path() / "renumbered", copy);
  for (const char* beside : {"-journal", "-wal", "-shm"}) std::ofstream(copy.string() + beside) << "SQLite's";
  std::ofstream(stray) << "a user's own file";
  std::ofstream(stray.string() + "-wal") << "a user's own file";
  TSQLiteDB::TidyInterruptedRestore(File.string());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"test.db", "test.db.restore-Zz0zZ0", "test.db.restore-Zz0zZ0-wal"}));
  EXPECT_EQ(Names(), std::vector<std::string>{"mine|1"});
}

// For a child of RunWithPrivateMounts: a database test.db in folder holding the row "mine",
// restored from other once prepare has run (with the database open); what the restore said,
// the rows the database holds then and the files of its names in folder.
std::string RestoreInto(const std::filesystem::path& folder, const std::filesystem::path& other,
                        const std::function<void()>& prepare = {}) {
  std::string text;
  try {
    TTestDB db((folder / "test.db").string());
    TSQLiteLockGuard lock(db);
    db.ExecSQL("INSERT INTO T (NAME, N) VALUES ('mine', 1)");
    if (prepare) prepare();
    try {
      db.RestoreBackup(other.string());
      text += "restored\n";
    } catch (const ESQLiteException& e) {
      text += e.Message + "\n";
    }
    db.OpenQuery("SELECT group_concat(NAME) FROM T");
    text += "rows: " + (db.Next() ? db.GetFieldAsString(0) : std::string()) + "\nfiles:";
    db.FreeQuery();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with("test.db")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) text += " " + name;
    text += "\n";
  } catch (const std::exception& e) {
    text += std::string("exception: ") + e.what() + "\n";
  }
  return text;
}

// A data folder on a file system without hard links, exFAT (FUSE on a loop device), and on a
// FUSE mount with libfuse's own inode numbers, which shows a file's second name under a number
// of its own, as on one that passes the inode numbers through: the restore gives the database
// no second name and renames nothing, so it works on each, and leaves nothing beside it.
TEST_F(SQLiteDBTest, RestoreNeedsNeitherHardLinksNorStableInodeNumbers) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system on a loop device or through FUSE needs root";
  const auto other = Dir.Path() / "other.db";
  RawExec(other,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES "
          "('new', 2)");
  const auto data = Dir.Path() / "data", under = Dir.Path() / "under";
  const std::string restored = "restored\nrows: new\nfiles: test.db\n";
  const auto passthrough = [&](bool stableInodes) {
    test::TPassthroughMount mount{under, data, stableInodes};
    mount.Mount();
    return std::function<void()>([mount] { mount.Unmount(); });
  };
  const struct {
    const char* Name;
    std::function<std::function<void()>()> Mount;  // mounts; returns what unmounts
    std::string Expected;
  } cases[] = {
      {"exFAT",
       [&] {
         const test::TExfatMount mount = test::TExfatMount::Make(Dir.Path() / "exfat.img", data);
         return std::function<void()>([mount] { mount.Unmount(); });
       },
       restored},
      {"FUSE with libfuse's own inode numbers", [&] { return passthrough(false); }, restored},
      {"FUSE passing the inode numbers through", [&] { return passthrough(true); }, restored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(under);
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(under);
    std::function<void()> unmount;
    const std::string seen = test::RunWithPrivateMounts([&] { unmount = c.Mount(); },
                                                        [&] {
                                                          const std::string text = RestoreInto(data, other);
                                                          unmount();
                                                          return text;
                                                        });
    EXPECT_EQ(seen, c.Expected);
  }
}

// A data folder whose file system is full, of blocks or of inodes: the restore names the
// folder, not the chosen file, and the database and the folder stay as they were.
TEST_F(SQLiteDBTest, RestoreIntoAFullDataFolderNamesTheFolder) {
  const auto other = Dir.Path() / "other.db";
  RawExec(other,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES "
          "('new', 2)");
  const auto data = Dir.Path() / "data";
  std::filesystem::create_directories(data);
  const struct {
    const char* Name;
    const char* Options;  // of the tmpfs
    bool FillInodes;      // else the blocks
  } cases[] = {
      {"no block left", "size=256k,mode=0700", false},
      {"no inode left", "nr_inodes=8,mode=0700", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          if (mount("tmpfs", data.c_str(), "tmpfs", 0, c.Options) != 0) throw test::EMountStep{"mount tmpfs"};
        },
        [&] {
          return RestoreInto(data, other, [&] {
            if (c.FillInodes) {
              for (int i = 0; std::ofstream(data / ("inode-" + std::to_string(i))); ++i) {
              }
            } else {
              std::ofstream fill(data / "fill", std::ios::binary);
              const std::string block(4096, 'x');
              while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
              }
            }
          });
        });
    EXPECT_EQ(seen, "Cannot restore from \"" + other.string() + "\": cannot write in the data folder \"" +
                        data.string() + "\": No space left on device\nrows: mine\nfiles: test.db\n");
  }
}

// A database that another user put in the data folder (say with sudo cp), which this user may
// read but not write: the restore is refused as a write to it is, naming the database. The
// database stays as it was, nothing beside it.
TEST_F(SQLiteDBTest, RestoreOverADatabaseThisUserMayOnlyReadIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user is made by root";
  const auto other = Dir.Path() / "other.db";
  RawExec(other,
          "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT); INSERT INTO T (NAME, N) VALUES "
          "('new', 2)");
  Insert("mine", 1);
  const std::string before = test::ReadFile(File);
  // The folder and the file chosen are the user's (nobody's); the database is root's.
  constexpr uid_t kNobody = 65534;
  (void)test::RunCommand("chown 65534:65534 '" + Dir.Path().string() + "' '" + other.string() + "'");
  const auto child = [&] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) std::_Exit(2);
    TTestDB db(File.string());
    TSQLiteLockGuard lock(db);
    try {
      db.BeginRestore(other.string());
    } catch (const ESQLiteException& e) {
      std::fprintf(stderr, "%s\n", e.Message.c_str());
      std::_Exit(3);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(3),
              "Cannot restore from \"" + other.string() + "\": Attempt to write a readonly database: \"" +
                  File.string() + "\"");
  EXPECT_TRUE(test::ReadFile(File) == before) << "the database changed";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.db", "test.db"}));
}

TEST_F(SQLiteDBTest, RestoreRefusedInsideATransaction) {
  const auto other = Dir.Path() / "other.db";
  RawExec(other, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, N INTEGER, D TEXT)");
  TSQLiteLockGuard lock(Db);
  Db.BeginTrans();
  ExpectRaises([&] { Db.RestoreBackup(other.string()); }, "Cannot restore from");
  EXPECT_TRUE(Db.InTransaction());
  Db.RollbackTrans();
}

}  // namespace
}  // namespace orv
