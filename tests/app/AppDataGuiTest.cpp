// The user's data as the program meets it at start and at its end: a real process, a
// private HOME, an X server with a window manager where the program shows something.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Format.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "engine/General.SQLiteRestore.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/KilledAfterCall.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TestSupport.h"
#include "tests/tls/LoopbackSockets.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Leaves file with a hot rollback journal beside it, as a program killed in the middle of
// a write does: its pages are in the file, the ones they replaced in the journal.
void LeaveHotJournal(const std::filesystem::path& file) {
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // A cache of a few pages spills the change into the file before the commit: the
    // journal holds the file's hosts and history as they were.
    sqlite3_exec(db,
                 "PRAGMA cache_size = 2; BEGIN; UPDATE HOST SET ADDRESS = 'changed'; UPDATE CHECK_HISTORY SET SANS "
                 "= hex(randomblob(1000))",
                 nullptr, nullptr, nullptr);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(std::filesystem::exists(file.string() + "-journal"));
}

using test::WaitUntilItCatchesTerm;

class AppDataTest : public test::TAppDataTest {
protected:
  // Starts the program (through launcher) on an X server of its own and expects it refused:
  // a message box and exit code 1. What it wrote to standard error.
  std::string RefusedStart(const std::vector<std::string>& launcher) {
    {
      test::TXvfb x(800, 600);
      test::TWindowManager wm(x);
      test::TProcess app = StartOn(x, launcher);
      EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
      EXPECT_EQ(app.WaitExit(10s), 1);
    }
    return test::ReadFile(Errors);
  }
  // Import Configuration of newFile in a process killed once the imported content is in the
  // database, before it was kept: SQLite's journal of the previous content beside the file, as
  // an import larger than SQLite's page cache has begun to write it into the file.
  void ImportKilledInItsTransaction(const std::filesystem::path& newFile) const {
    const pid_t importer = ::fork();
    if (importer == 0) {
      try {
        TSQLiteLockGuard lock(DB());
        DB().ExecSQL("PRAGMA cache_size = 2");
        DB().BeginRestore(newFile.string());
      } catch (...) {
        std::_Exit(1);
      }
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(importer, &status, 0), importer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(File.string() + "-journal"));
  }
  // What Import Configuration of newFile left in an earlier version, which renamed the imported
  // file into the database's place, when it ended there, before it was taken into use: the
  // previous database under a second name, its record naming it. (This version writes the
  // content into the database file instead; a start still undoes such an import.)
  void EarlierImportEndedBeforeItsCommit(const std::filesystem::path& newFile) const {
    const std::filesystem::path database = RestoreTarget(File.string());
    const std::filesystem::path previous = database.string() + ".previous-Pv4nE8";
    std::filesystem::rename(database, previous);
    std::filesystem::copy_file(newFile, database);
    WriteRecord("Pv4nE8", database, previous, database.string() + ".restoring-Pv4nE8");
  }
  // Starts the program on File as it is now and expects the refusal: a message box, exit
  // code 1, the reason on standard error, and the file with every byte as it was and
  // nothing beside it.
  void ExpectRefusedUntouched(const test::TXvfb& x, const std::string& reason) {
    const std::string before = test::ReadFile(File);
    test::TProcess app = StartOn(x);
    EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
    EXPECT_EQ(app.WaitExit(10s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find("Orvanta cannot use the database \"" + File.string() + "\": " + reason), std::string::npos)
        << text;
    EXPECT_TRUE(test::ReadFile(File) == before) << "the file changed";
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
  }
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
    ExpectRefusedUntouched(x, c.Reason);
  }
}

// What a file does or holds beyond this version's schema, and damage where the schema is
// not, are refused at start as Import Configuration refuses them: the program never writes
// to such a file.
TEST_F(AppDataTest, ADamagedOrForeignDatabaseIsRefusedAtStartUntouched) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  const std::filesystem::path ours = Home.Path() / "ours.db";
  MakeOurs(ours, "h");
  const struct {
    const char* Name;
    bool FromOurs;  // else from no file
    std::function<void(const std::filesystem::path&)> Change;
    const char* Reason;
  } cases[] = {
      {"a page of random bytes among the history", true,
       [](const auto& f) {
         // A page in the middle of the file, where the rows are, not the schema.
         const int64_t pages = static_cast<int64_t>(std::filesystem::file_size(f) / 4096);
         std::mt19937 random(77);
         std::string bytes(4096, '\0');
         for (char& b : bytes) b = static_cast<char>(random());
         std::fstream file(f, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(pages / 2 * 4096);
         file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       },
       "the database is damaged ("},
      {"a trigger", true,
       [](const auto& f) {
         test::RawExec(f, "CREATE TRIGGER WIPE AFTER INSERT ON CHECK_HISTORY BEGIN DELETE FROM HOST; END");
       },
       "the database contains triggers"},
      // SQLite runs and keeps objects named "sqlite_..." as any other (written past its own
      // checks): a trigger that empties HOST at the first stored result, an index that
      // refuses every result after the first of each host.
      {"a trigger named sqlite_...", true,
       [](const auto& f) {
         test::RawExec(f,
                       "CREATE TRIGGER WIPE AFTER INSERT ON CHECK_HISTORY BEGIN DELETE FROM HOST; END; PRAGMA "
                       "writable_schema = ON; UPDATE sqlite_master SET name = 'sqlite_wipe', sql = replace(sql, "
                       "'WIPE', 'sqlite_wipe') WHERE name = 'WIPE'");
       },
       "the database contains triggers"},
      {"an index named sqlite_...", true,
       [](const auto& f) {
         test::RawExec(
             f,
             "CREATE UNIQUE INDEX ONE_RESULT ON CHECK_HISTORY(HOST_ID) WHERE ID > 40; PRAGMA writable_schema = "
             "ON; UPDATE sqlite_master SET name = 'sqlite_uniq', sql = replace(sql, 'ONE_RESULT', "
             "'sqlite_uniq') WHERE name = 'ONE_RESULT'");
       },
       "it holds indexes this version does not make (sqlite_uniq)"},
      {"a view and nothing else", false, [](const auto& f) { test::RawExec(f, "CREATE VIEW NOTES AS SELECT 1 AS X"); },
       "it holds views of another program (NOTES)"},
      {"another program's application id and nothing else", false,
       [](const auto& f) { test::RawExec(f, "PRAGMA application_id = 1129072975"); },
       "it belongs to another program (application ID 1129072975)"},
      {"a table of another program beside ours", true,
       [](const auto& f) { test::RawExec(f, "CREATE TABLE NOTES (X)"); },
       "it holds the tables of another program (NOTES)"},
      {"a CHECK constraint that refuses writes", true,
       [](const auto& f) {
         test::RawExec(f,
                       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'ON DELETE CASCADE)', "
                       "'ON DELETE CASCADE, CHECK (ID <= 70))') WHERE name = 'CHECK_HISTORY'");
       },
       "CHECK_HISTORY is not defined as this version defines it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(File);
    if (c.FromOurs) std::filesystem::copy_file(ours, File);
    c.Change(File);
    if (c.FromOurs) {
      // Each change alone is what makes the file not this version's.
      std::string check;
      try {
        check = test::RawValue(File, "PRAGMA quick_check");
      } catch (const std::exception& e) {
        check = e.what();
      }
      EXPECT_EQ(check == "ok", std::string(c.Reason).find("damaged") == std::string::npos) << check;
    }
    ExpectRefusedUntouched(x, c.Reason);
  }
}

// A start after an interrupted Import Configuration finds the user's data as it was before
// the import when the new file was not in use yet, else the file in place, and nothing of
// the import beside it. The states are those an import leaves at each of its steps: its
// record first (the identities of the copy it checks and of the database as it was), then
// the copy, the database's second name, the copy in the database's place; and what can
// happen to them before the next start: the disk comes back under another device number
// (the files keep their inodes), the user deletes the half-imported database, the database
// is a link to a file kept elsewhere. The folder is judged once the start has also deleted
// the history older than the program keeps (WhileItRuns waits for it): until that write
// commits, its own rollback journal stands beside the database, rightly.
TEST_F(AppDataTest, AStartFinishesOrUndoesWhatAnInterruptedImportLeft) {
  const std::filesystem::path oldFile = Home.Path() / "old.db", newFile = Home.Path() / "new.db";
  MakeOurs(oldFile, "old");
  MakeOurs(newFile, "new");
  const std::string oldHosts = Hosts(oldFile), newHosts = Hosts(newFile);
  const auto beside = [&](const std::string& suffix) { return Folder / ("Orvanta.db" + suffix); };
  const auto halfOf = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string bytes = test::ReadFile(from);
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  };
  const std::vector<std::string> alone{"Orvanta.db"};
  // The folder of the file a link at the database's name names.
  const std::filesystem::path keep = Home.Path() / "keep", kept = keep / "mine.db";
  constexpr uint64_t kRenumbered = 7;
  // The database under a second name before it was replaced, the copy beside it; the record
  // with the device numbers moved by shift.
  const auto secondName = [&](const std::string& six, uint64_t shift) {
    std::filesystem::copy_file(oldFile, File);
    std::filesystem::copy_file(newFile, beside(".restore-" + six));
    WriteRecord(six, beside(".restore-" + six), File, {}, shift);
    std::filesystem::create_hard_link(File, beside(".previous-" + six));
  };
  // The new file in place of the database, not in use yet.
  const auto newInPlace = [&](const std::string& six, uint64_t shift) {
    std::filesystem::copy_file(oldFile, beside(".previous-" + six));
    std::filesystem::copy_file(newFile, File);
    WriteRecord(six, File, beside(".previous-" + six), {}, shift);
  };
  const struct {
    const char* Name;
    std::function<void()> Leave;
    const std::string& Expected;
    std::vector<std::string> Left;
    bool Linked = false;
  } cases[] = {
      {"a copy being checked",
       [&] {
         std::filesystem::copy_file(oldFile, File);
         halfOf(newFile, beside(".restore-k2Jd8Q"));
         WriteRecord("k2Jd8Q", beside(".restore-k2Jd8Q"), File);
       },
       oldHosts, alone},
      {"the database under a second name before it was replaced", [&] { secondName("Zu81rT", 0); }, oldHosts, alone},
      {"the new file in place, its journal beside it, not in use yet",
       [&] {
         newInPlace("9aQe2L", 0);
         LeaveHotJournal(File);
       },
       oldHosts, alone},
      {"an import in use whose record was left",
       [&] {
         std::filesystem::copy_file(newFile, File);
         WriteRecord("Hc4n1V", File, oldFile);
       },
       newHosts, alone},
      // An empty record names nothing: it goes, and an empty file of its six characters (the
      // copy made after it, or a file of the user's) stays.
      {"a record stopped before it was written, and the empty copy made after it",
       [&] {
         std::filesystem::copy_file(newFile, File);
         std::ofstream(beside(".restoring-s7YbK0")).flush();
         std::ofstream(beside(".restore-s7YbK0")).flush();
       },
       newHosts,
       {"Orvanta.db", "Orvanta.db.restore-s7YbK0"}},
      {"a record stopped before it was written, the empty copy and the second name it was given",
       [&] {
         std::filesystem::copy_file(oldFile, File);
         std::ofstream(beside(".restoring-p3Hq7Z")).flush();
         std::ofstream(beside(".restore-p3Hq7Z")).flush();
         std::filesystem::create_hard_link(beside(".restore-p3Hq7Z"), beside(".previous-p3Hq7Z"));
       },
       oldHosts,
       {"Orvanta.db", "Orvanta.db.previous-p3Hq7Z", "Orvanta.db.restore-p3Hq7Z"}},
      {"a record of a database that was replaced by hand since",
       [&] {
         std::filesystem::copy_file(oldFile, beside(".previous-Qw3eR5"));
         WriteRecord("Qw3eR5", newFile, beside(".previous-Qw3eR5"));
         std::filesystem::copy_file(newFile, File);
       },
       newHosts,
       {"Orvanta.db", "Orvanta.db.previous-Qw3eR5"}},
      {"the new file in place, not in use yet, on a disk that came back under another number",
       [&] { newInPlace("Dv5mW2", kRenumbered); }, oldHosts, alone},
      {"the database under a second name and the copy beside it, on a disk that came back under another number",
       [&] { secondName("Rn0dX4", kRenumbered); }, oldHosts, alone},
      {"the half-imported database deleted by the user",
       [&] {
         std::filesystem::copy_file(oldFile, beside(".previous-Gx2pL9"));
         std::filesystem::copy_file(newFile, File);
         WriteRecord("Gx2pL9", File, beside(".previous-Gx2pL9"));
         std::filesystem::remove(File);
       },
       oldHosts, alone},
      {"the database a link, the new file in place of the file it names, not in use yet",
       [&] {
         std::filesystem::create_directories(keep);
         std::filesystem::copy_file(oldFile, keep / "mine.db.previous-Lk7sQ1");
         std::filesystem::copy_file(newFile, kept);
         std::filesystem::create_symlink(kept, File);
         WriteRecord("Lk7sQ1", kept, keep / "mine.db.previous-Lk7sQ1", keep / "mine.db.restoring-Lk7sQ1");
       },
       oldHosts, alone, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::remove_all(keep);
    std::filesystem::create_directories(Folder);
    c.Leave();
    WhileItRuns({}, [&] {
      EXPECT_EQ(FolderNames(), c.Left);
      if (c.Linked) {
        EXPECT_EQ(FolderNames(keep), std::vector<std::string>{"mine.db"});
        EXPECT_EQ(std::filesystem::read_symlink(File), kept) << "the link was replaced";
      }
    });
    EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Hosts(File), c.Expected);
  }
}

// Files beside the database whose names begin as an import's do, but that no import's
// record names (a user's own copies, files of an earlier version), are neither removed nor
// put in the database's place.
TEST_F(AppDataTest, AStartLeavesFilesNoImportMadeAsTheyAre) {
  const std::filesystem::path other = Home.Path() / "other.db";
  MakeOurs(other, "other");
  MakeOurs(File, "mine");
  const std::string mine = Hosts(File);
  const std::vector<std::string> names{"Orvanta.db.restore-backup",   "Orvanta.db.previous-backup-2024",
                                       "Orvanta.db.previous-abc123",  "Orvanta.db.restore-p0Wm3x-journal",
                                       "Orvanta.db.restoring-notes1", "Orvanta.db.restoring-"};
  std::vector<std::string> contents;
  for (const std::string& name : names) {
    if (name.find("previous") != std::string::npos)
      std::filesystem::copy_file(other, Folder / name);
    else
      std::ofstream(Folder / name) << "kept by the user: " << name << "\n";
    contents.push_back(test::ReadFile(Folder / name));
  }
  // A second name of the database as an earlier version took it.
  std::filesystem::create_hard_link(File, Folder / "Orvanta.db.restore-Hc4n1V");

  WhileItRuns({}, [] {});
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(std::filesystem::exists(Folder / names[i]));
    EXPECT_TRUE(test::ReadFile(Folder / names[i]) == contents[i]) << "the file changed";
  }
  EXPECT_TRUE(std::filesystem::exists(Folder / "Orvanta.db.restore-Hc4n1V"));
  EXPECT_EQ(Hosts(File), mine);
}

// An interrupted import that must be undone, in a folder that refuses what undoes it, or that
// cannot be listed (so the start cannot know what the import left there): the program says so,
// naming the folder and why, and does not start, so that no work goes into the imported content
// for the next start to take back. Once the folder takes writes and can be listed, the next
// start undoes the import and leaves nothing beside the database. The import is one of this
// version, killed in its transaction (its journal beside the database, which the first read of
// the file plays back and removes), or one of an earlier version, which renamed the imported
// file into place (the previous file under a second name, the record naming it).
TEST_F(AppDataTest, AnImportThatCannotBeUndoneStopsTheStartUntilItCanBe) {
  const std::filesystem::path newFile = Home.Path() / "new.db";
  MakeOurs(newFile, "new");
  // Where the database is kept when the data folder holds a link to it.
  const std::filesystem::path keep = Home.Path() / "keep", kept = keep / "mine.db";
  const struct {
    const char* Name;
    bool Linked;       // the database a link to kept
    bool ThisVersion;  // else an earlier version's import
    mode_t Mode;       // of the folder that holds the database
    const char* Message;
  } cases[] = {
      {"a data folder that refuses writes", false, true, 0500,
       "Orvanta cannot use the database \"%s\": cannot write in the data folder \"%s\""},
      {"a data folder that refuses writes, an earlier version's import", false, false, 0500,
       "Orvanta cannot undo an interrupted import in \"%s\""},
      {"a data folder that cannot be listed, an earlier version's import", false, false, 0300,
       "Orvanta cannot read the folder \"%s\" that holds its database"},
      {"the database a link into a folder that cannot be listed, an earlier version's import", true, false, 0300,
       "Orvanta cannot read the folder \"%s\" that holds its database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Back to this user, after a case that ran the program as another.
    if (::geteuid() == 0)
      (void)test::RunCommand("chown -R 0:0 '" + Home.Path().string() + "' '" + Runtime.Path().string() + "'");
    std::filesystem::remove_all(Folder);
    std::filesystem::remove_all(keep);
    std::filesystem::create_directories(Folder);
    const std::filesystem::path folder = c.Linked ? keep : Folder;
    if (c.Linked) {
      std::filesystem::create_directories(keep);
      MakeOurs(kept, "old");
      std::filesystem::create_symlink(kept, File);
    } else {
      MakeOurs(File, "old");
    }
    const std::string oldHosts = Hosts(File);
    if (c.ThisVersion) {
      ImportKilledInItsTransaction(newFile);
    } else {
      EarlierImportEndedBeforeItsCommit(newFile);
      ASSERT_EQ(Hosts(File), Hosts(newFile));
    }
    const std::vector<std::string> left = FolderNames(folder);
    ASSERT_EQ(left.size(), c.ThisVersion ? 2u : 3u);

    const std::vector<std::string> launcher = AsAUserBoundByModes();
    ::chmod(folder.c_str(), c.Mode);
    const std::string before = test::ReadFile(c.Linked ? kept : File);
    const std::string text = RefusedStart(launcher);
    const std::string named = std::filesystem::canonical(folder).string();
    EXPECT_NE(text.find((c.ThisVersion ? Format(c.Message, {File.string(), named}) : Format(c.Message, {named})) +
                        ": Permission denied"),
              std::string::npos)
        << text;
    // (The first read of this version's import plays the journal back into the file, and only
    // its removal fails.)
    if (!c.ThisVersion) {
      EXPECT_TRUE(test::ReadFile(c.Linked ? kept : File) == before) << "the database changed";
    }
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(FolderNames(folder), left);

    WhileItRuns(launcher, [&] {
      EXPECT_EQ(FolderNames(folder), std::vector<std::string>{c.Linked ? "mine.db" : "Orvanta.db"});
      if (c.Linked) {
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
      }
    });
    EXPECT_EQ(Hosts(File), oldHosts);
  }
}

// Import Configuration of an earlier version killed once the imported file was in the
// database's place, its record then left unreadable to the user (root's, as after an import
// under sudo; or of mode 000): the record may name an import to undo, so the start is
// refused, naming the record and why, rather than run on a file that a later start, once it
// can read the record, takes back with all that was done on it. Once the record is the user's, the start undoes the
// import and leaves nothing beside the database.
TEST_F(AppDataTest, ARecordThatCannotBeReadStopsTheStartUntilItCanBe) {
  const std::filesystem::path newFile = Home.Path() / "new.db";
  MakeOurs(newFile, "new");
  for (const TUnopenable& c : UnopenableKinds()) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    MakeOurs(File, "old");
    const std::string oldHosts = Hosts(File);
    EarlierImportEndedBeforeItsCommit(newFile);
    std::filesystem::path record;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      if (entry.path().filename().string().starts_with("Orvanta.db.restoring-")) record = entry.path();
    ASSERT_FALSE(record.empty());
    const std::vector<std::string> launcher = AsAUserBoundByModes();
    MakeUnopenable(record, c);
    const std::string before = test::ReadFile(File);
    const std::vector<std::string> left = FolderNames();
    const std::string text = RefusedStart(launcher);
    EXPECT_NE(text.find("Orvanta: Orvanta cannot read the record of an interrupted import \"" + record.string() +
                        "\": " + c.Reason + "\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(test::ReadFile(File) == before) << "the database changed";
    EXPECT_EQ(FolderNames(), left);

    // The user gets the record back (sudo chown -R, chmod).
    if (c.Root) (void)test::RunCommand("chown 65534:65534 '" + record.string() + "'");
    ::chmod(record.c_str(), 0600);
    WhileItRuns(launcher, [&] { EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"}); });
    EXPECT_EQ(Hosts(File), oldHosts);
  }
}

// Import Configuration run with sudo and killed right after it made its record (and the copy
// the record will name), before a byte was written there, leaves them empty and root's; the
// same files can be the user's own of mode 000. An empty record names nothing, so it need not
// be read: the start goes on, and the record goes (the folder is the user's, whoever's the
// record is); the empty file of its six characters cannot be told from a file of the user's,
// and stays. The database is left as it was.
TEST_F(AppDataTest, AnEmptyRecordTheUserMayNotOpenIsTakenForWhatItIs) {
  for (const TUnopenable& c : UnopenableKinds()) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    MakeOurs(File, "mine");
    const std::string hosts = Hosts(File);
    const std::vector<std::filesystem::path> left{Folder / "Orvanta.db.restoring-Su9dK2",
                                                  Folder / "Orvanta.db.restore-Su9dK2"};
    for (const auto& file : left) std::ofstream(file).flush();
    const std::vector<std::string> launcher = AsAUserBoundByModes();
    for (const auto& file : left) MakeUnopenable(file, c);
    WhileItRuns(launcher, [&] {
      EXPECT_EQ(FolderNames(), (std::vector<std::string>{"Orvanta.db", "Orvanta.db.restore-Su9dK2"}));
    });
    EXPECT_EQ(Hosts(File), hosts);
  }
}

// A first start with sudo -E makes the data folder and the folder above it, root's and of mode
// 0700; the user's later starts are refused, naming the folder that keeps the user out and
// whose it is (not the lock file inside it, whose owner changes nothing), until the user has
// that folder back (sudo chown -R). Likewise a data folder of root's in a folder of the user's,
// and a folder of root's that the user may enter but not make the data folder in.
TEST_F(AppDataTest, AFolderOfAnotherUserOnTheWayToTheDataFolderIsNamedWithWhoseItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a folder of root's for another user";
  const std::filesystem::path vendor = Folder.parent_path();
  const std::string onTheWay = "Orvanta: Orvanta cannot use the folder \"" + vendor.string() +
                               "\" on the way to its data folder \"" + Folder.string() +
                               "\": it belongs to another user, root\n";
  const struct {
    const char* Name;
    std::function<void()> Leave;  // run as root, once the home is the user's
    std::string Message;
  } cases[] = {
      {"a first start with sudo -E made both", [&] { WhileItRuns({}, [] {}); }, onTheWay},
      {"the data folder root's in a folder of the user's",
       [&] {
         std::filesystem::create_directories(Folder);
         (void)test::RunCommand("chown 65534:65534 '" + vendor.string() + "' && chmod 0700 '" + Folder.string() + "'");
       },
       "Orvanta: Orvanta cannot read the folder \"" + Folder.string() +
           "\" that holds its database: it belongs to another user, root\n"},
      {"no data folder, in a folder of root's the user may enter",
       [&] {
         std::filesystem::create_directories(vendor);
         ::chmod(vendor.c_str(), 0755);
       },
       onTheWay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    std::filesystem::remove_all(vendor);
    const std::vector<std::string> launcher = AsAUserBoundByModes();
    c.Leave();
    const std::string text = RefusedStart(launcher);
    EXPECT_NE(text.find(c.Message), std::string::npos) << text;

    (void)test::RunCommand("chown -R 65534:65534 '" + vendor.string() + "'");
    WhileItRuns(launcher, [&] { EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"}); });
  }
}

// A database the user may not open (root's, as after an import under sudo; or of mode 000):
// the refusal names why, not only that the file cannot be opened; the file is left as it was.
TEST_F(AppDataTest, ADatabaseTheUserMayNotOpenIsRefusedNamingWhy) {
  test::TXvfb x(800, 600);
  test::TWindowManager wm(x);
  for (const TUnopenable& c : UnopenableKinds()) {
    SCOPED_TRACE(c.Name);
    EmptyDataFolder();
    MakeOurs(File, "mine");
    const std::vector<std::string> launcher = AsAUserBoundByModes();
    // Read while the test may, as the user: once it is of mode 000 only root reads it.
    const std::string before = test::ReadFile(File);
    MakeUnopenable(File, c);
    test::TProcess app = StartOn(x, launcher);
    EXPECT_TRUE(test::AnswerMessageBox(x)) << "no message box";
    EXPECT_EQ(app.WaitExit(10s), 1);
    const std::string text = test::ReadFile(Errors);
    EXPECT_NE(text.find("Orvanta: Unable to open the database file: \"" + File.string() + "\" (" + c.Reason + ")\n"),
              std::string::npos)
        << text;
    // The user's own file is read back as its owner may once it has its rights again.
    if (!c.Root) ::chmod(File.c_str(), 0600);
    EXPECT_TRUE(test::ReadFile(File) == before) << "the database changed";
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
  }
}

// Import Configuration on a data folder that FUSE shows (as network and cloud mounts do),
// killed once the imported content is in the database file and before it was taken into use,
// then a start after the file system was mounted again: whether the mount gives a file's
// second name an inode number of its own or passes the numbers through, the start gives the
// file its previous content back (from SQLite's journal), so the user's data is what it was,
// and nothing is left beside it.
TEST_F(AppDataTest, AnImportKilledOnAFuseMountLeavesTheDataAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system through FUSE needs root";
  const std::filesystem::path oldFile = Home.Path() / "old.db", newFile = Home.Path() / "new.db";
  const std::filesystem::path under = Home.Path() / "under";
  MakeOurs(oldFile, "old");
  MakeOurs(newFile, "new");
  const struct {
    const char* Name;
    bool StableInodes;
    std::string Import;  // what the import that is killed says
  } cases[] = {
      {"libfuse's own inode numbers", false, "in place, not in use yet"},
      {"the inode numbers passed through", true, "in place, not in use yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(under);
    std::filesystem::create_directories(under);
    test::TPassthroughMount mount(under, Folder, c.StableInodes);
    const std::string seen = test::RunWithPrivateMounts(
        [&] { mount.Mount(); },
        [&] {
          std::string text;
          std::filesystem::copy_file(oldFile, File);
          // The import, in a process that is killed once it has put the new content in place.
          int pipe[2];
          if (::pipe(pipe) != 0) return std::string("no pipe");
          const pid_t importer = ::fork();
          if (importer == 0) {
            std::string said = "in place, not in use yet";
            try {
              TSQLiteLockGuard lock(DB());
              DB().BeginRestore(newFile.string());
            } catch (const std::exception& e) {
              said = e.what();
            }
            [[maybe_unused]] const ssize_t n = ::write(pipe[1], said.data(), said.size());
            ::kill(::getpid(), SIGKILL);
          }
          ::close(pipe[1]);
          char buffer[1024];
          for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
          ::close(pipe[0]);
          ::waitpid(importer, nullptr, 0);
          text += "\n";
          // The file system mounted again, then the program started on it.
          mount.Unmount();
          mount.Mount();
          test::TProcess app = StartOffscreen();
          if (!test::WaitUntilItCatchesTerm(app.Pid)) text += "the program did not start: " + test::ReadFile(Errors);
          // Judged once the start's own write is done: its journal stands beside the database
          // until then. And a file deleted while its close was still on the way to the file
          // system (as that journal is) shows as .fuse_hidden... until the close arrives, a
          // moment later: a name that stays past a few seconds is one left behind.
          if (!test::WaitUntilOldHistoryIsPurged(File)) text += "the old history was not deleted\n";
          std::vector<std::string> names = FolderNames();
          for (auto until = std::chrono::steady_clock::now() + 5s;
               names != std::vector<std::string>{"Orvanta.db"} && std::chrono::steady_clock::now() < until;
               names = FolderNames())
            std::this_thread::sleep_for(20ms);
          text += "beside:";
          for (const std::string& name : names) text += " " + name;
          text += "\nexit: " + std::to_string(::kill(app.Pid, SIGTERM) == 0 ? app.WaitExit(20s) : -1);
          text += "\nhosts: " + Hosts(File) + "\n";
          mount.Unmount();
          return text;
        });
    EXPECT_EQ(seen, c.Import + "\nbeside: Orvanta.db\nexit: 0\nhosts: " + Hosts(oldFile) + "\n");
  }
}

// Import Configuration on a data folder that is an overlay of two file systems (the database
// on the lower one, what the import makes on the upper one), killed right after it wrote its
// record and made its copy. Its copy carries the database's inode number on the other layer's
// device, as such an overlay can number them. The next start, also after the overlay was
// mounted again under other device numbers, removes the copy and the record, and the user's
// data is what it was.
TEST_F(AppDataTest, AnImportKilledOnAnOverlayOfTwoFileSystemsLeavesNothingBeside) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an overlay of two tmpfs is for root here";
  const std::filesystem::path oldFile = Home.Path() / "old.db", newFile = Home.Path() / "new.db";
  MakeOurs(oldFile, "old");
  MakeOurs(newFile, "new");
  const std::filesystem::path layers = Home.Path() / "layers", lower = layers / "lower", upper = layers / "upper";
  const auto mountOverlay = [&] {
    const std::string options = "lowerdir=" + (lower / "data").string() + ",upperdir=" + (upper / "data").string() +
                                ",workdir=" + (upper / "work").string();
    if (::mount("overlay", Folder.c_str(), "overlay", 0, options.c_str()) != 0) throw test::EMountStep{"overlay"};
  };
  // The names beside the database, the six characters an import's names end in left out.
  const auto beside = [&] {
    std::string text;
    for (std::string name : FolderNames()) {
      if (name.find("-") != std::string::npos) name.replace(name.size() - 6, 6, "XXXXXX");
      text += " " + name;
    }
    return text;
  };
  for (const bool remounted : {false, true}) {
    SCOPED_TRACE(remounted ? "mounted again under other device numbers" : "as it was");
    std::filesystem::remove_all(layers);
    std::filesystem::remove_all(Folder);
    for (const auto& f : {lower, upper, layers / "between", Folder}) std::filesystem::create_directories(f);
    const std::string seen = test::RunWithPrivateMounts(
        [&] {
          for (const auto& f : {lower, upper})
            if (::mount("tmpfs", f.c_str(), "tmpfs", 0, "size=64m") != 0) throw test::EMountStep{"tmpfs"};
          for (const auto& f : {lower / "data", lower / "filler", upper / "data", upper / "work"})
            std::filesystem::create_directories(f);
          // The database is given an inode number the upper layer reaches only later.
          for (int i = 0; i < 400; ++i) std::ofstream(lower / "filler" / std::to_string(i)).flush();
          std::filesystem::copy_file(oldFile, lower / "data" / "Orvanta.db");
          mountOverlay();
        },
        [&] {
          std::string text;
          struct stat database {};
          if (::stat(File.c_str(), &database) != 0) return std::string("no database");
          // Opened first, so that the calls counted are the import's own.
          (void)DB();
          const bool killed = test::RunKilledAfterCall(
              [&] {
                TSQLiteLockGuard lock(DB());
                // The upper layer numbers its files one after the other: the import's record
                // and copy are the next two, the copy then on the database's number.
                for (struct stat made{}; made.st_ino + 2 != database.st_ino;) {
                  const std::filesystem::path probe = Folder / "probe";
                  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
                  if (fd < 0 || ::fstat(fd, &made) != 0 || made.st_ino + 2 > database.st_ino) std::_Exit(3);
                  ::close(fd);
                  ::unlink(probe.c_str());
                }
                DB().BeginRestore(newFile.string());
              },
              // The record synced, then the folder that holds it and the copy.
              {SYS_fsync}, 2);
          FreeDB();
          text += killed ? "killed with its record and copy made\n" : "not killed\n";
          text += "left:" + beside() + "\n";
          for (const auto& entry : std::filesystem::directory_iterator(Folder))
            if (entry.path().filename().string().starts_with("Orvanta.db.restoring-")) {
              // Its heading, then "copy <device> <inode>" and "database <device> <inode>".
              std::istringstream record(test::ReadFile(entry.path()));
              std::string heading, copy, base;
              uint64_t copyDevice = 0, copyInode = 0, device = 0, inode = 0;
              std::getline(record, heading);
              record >> copy >> copyDevice >> copyInode >> base >> device >> inode;
              text += record && copyInode == inode && copyDevice != device
                          ? "the copy on the database's inode number, another device\n"
                          : "record: " + test::ReadFile(entry.path());
            }
          if (remounted) {
            if (::umount(Folder.c_str()) != 0) return text + "umount failed";
            // A mount made in between takes the device numbers the overlay had.
            if (::mount("tmpfs", (layers / "between").c_str(), "tmpfs", 0, "size=1m") != 0)
              return text + "tmpfs failed";
            mountOverlay();
          }
          test::TProcess app = StartOffscreen();
          if (!test::WaitUntilItCatchesTerm(app.Pid)) text += "the program did not start: " + test::ReadFile(Errors);
          if (!test::WaitUntilOldHistoryIsPurged(File)) text += "the old history was not deleted\n";
          text += "beside:" + beside() + "\n";
          text += "exit: " + std::to_string(::kill(app.Pid, SIGTERM) == 0 ? app.WaitExit(20s) : -1) + "\n";
          text += "hosts: " + Hosts(File) + "\n";
          return text;
        });
    EXPECT_EQ(seen,
              "killed with its record and copy made\n"
              "left: Orvanta.db Orvanta.db.restore-XXXXXX Orvanta.db.restoring-XXXXXX\n"
              "the copy on the database's inode number, another device\n"
              "beside: Orvanta.db\nexit: 0\nhosts: " +
                  Hosts(oldFile) + "\n");
  }
}

// A start in a data folder that refuses writes cannot remove what an interrupted import left
// there (the database's second name and the copy being checked, as a kill between the two
// steps leaves them): the program starts on the database, which is the user's data, and
// leaves the import's record as it was, so that the first start once the folder takes writes
// still knows those files (the copy as large as the database) and removes them.
TEST_F(AppDataTest, WhatAStartCannotTidyIsTidiedByTheNextOne) {
  const std::filesystem::path newFile = Home.Path() / "new.db";
  MakeOurs(newFile, "new");
  MakeOurs(File, "old");
  const std::string oldHosts = Hosts(File);
  const auto beside = [&](const std::string& suffix) { return Folder / ("Orvanta.db" + suffix); };
  std::filesystem::copy_file(newFile, beside(".restore-Ro4tY6"));
  WriteRecord("Ro4tY6", beside(".restore-Ro4tY6"), File);
  std::filesystem::create_hard_link(File, beside(".previous-Ro4tY6"));
  const std::string record = test::ReadFile(beside(".restoring-Ro4tY6"));
  const std::vector<std::string> left = FolderNames();
  ASSERT_EQ(left.size(), 4u);

  const std::vector<std::string> launcher = AsAUserBoundByModes();
  ::chmod(Folder.c_str(), 0500);
  WhileItRuns(
      launcher,
      [&] {
        EXPECT_EQ(FolderNames(), left);
        EXPECT_EQ(test::ReadFile(beside(".restoring-Ro4tY6")), record) << "the record was made void";
      },
      false);
  ::chmod(Folder.c_str(), 0700);
  WhileItRuns(launcher, [&] { EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"}); });
  EXPECT_EQ(Hosts(File), oldHosts);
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
  // Far below the check's time-out of 30 s, which a quit that waited for the check would
  // take, with room for a busy machine.
  EXPECT_LT(took, 10s);
  EXPECT_EQ(test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  ::close(connection);
}

}  // namespace
}  // namespace orv
