// File > Import Configuration as a user meets it: the program on a real X server with a
// window manager, its own file dialog driven by the keyboard (xdotool), on data folders that
// are not a plain folder of the home: the database a link to a file kept elsewhere, a file
// system without hard links.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/AppProcess.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/Python.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

class ImportAppTest : public test::TAppDataTest {
protected:
  // The hosts the database holds and what is beside it, as the tests' texts show them.
  std::string DataLeft() const {
    std::string text = "hosts: " + Hosts(File) + "\nbeside:";
    for (const std::string& name : FolderNames()) text += " " + name;
    return text + "\n";
  }
};

// Shell steps: File > Import Configuration of file; the question, when one comes (titled as
// the dialog), printed as a screen reader reads it and answered with answer (a key); whether
// the database and the chosen file are still as they were (against copies at keptDatabase and
// keptFile); and, with told, the message that tells the import, printed and answered.
std::string ImportAnswered(const std::filesystem::path& file, const std::string& answer, bool told,
                           const std::filesystem::path& database, const std::filesystem::path& keptDatabase,
                           const std::filesystem::path& keptFile) {
  const std::string boxes = "$(" + test::TAccessibleSession::MessageBoxesCommand("$app") + ")";
  const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return "$(if cmp -s '" + a.string() + "' '" + b.string() + "'; then echo 'as it was'; else echo changed; fi)";
  };
  const std::string open = R"sh(
xdotool windowactivate --sync "$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)" >/dev/null
xdotool key alt+f
sleep 0.5
xdotool key c
xsearch 30 --onlyvisible --name '^Import Configuration' >/dev/null
sleep 1
)sh";
  const std::string question = R"sh(
sleep 0.3
xdotool key Return
sleep 1.5
if [ -n "$(xsearch 20 --onlyvisible --name '^Import Configuration' | head -n 1)" ]; then
)sh";
  // The import is told in a message box titled as the main window, over it.
  const std::string waitForTheTold = R"sh(
for i in $(seq 120); do
  active=$(xdotool getactivewindow)
  eval $(xdotool getwindowgeometry --shell $active)
  [ "$(xdotool getwindowname $active)" = "Orvanta" ] && [ "$WIDTH" -lt 600 ] && break
  sleep 0.25
done
)sh";
  return open + "xdotool type '" + file.string() + "'\n" + question + "  echo \"question: " + boxes + "\"\n" +
         "  xdotool key " + answer + "\nfi\n" + (told ? waitForTheTold : "sleep 2\n") +
         "echo \"database: " + same(database, keptDatabase) + "\"\n" + "echo \"told: " + boxes + "\"\n" +
         (told ? "xdotool key Return\nsleep 1\n" : "") + "echo \"chosen file: " + same(file, keptFile) +
         "\"\necho --\n";
}

// Import Configuration replaces every host, its history and the settings: it asks first,
// naming the chosen file and the number of hosts held now. No leaves the database and the
// chosen file as they were, byte for byte, and tells nothing; Yes puts the chosen file's
// hosts, history and settings in place, and the window says so, as it does for an export.
TEST_F(ImportAppTest, ImportConfigurationAsksBeforeItReplacesEverything) {
  const std::filesystem::path newFile = Home.Path() / "new.db";
  const auto make = [&](const std::filesystem::path& to, const std::string& prefix, int hosts, const char* scheme) {
    (void)DB();
    FreeDB();
    // Hosts that are never checked, history the program keeps: nothing writes to the file
    // while the program runs until the import.
    test::RawExec(File, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                            std::to_string(hosts) + ") INSERT INTO HOST (ADDRESS, ENABLED) SELECT '" + prefix +
                            "' || x || '.example', 0 FROM n;"
                            "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT ID, "
                            "datetime('now', 'localtime'), datetime('now', 'localtime'), 0 FROM HOST;"
                            "INSERT INTO SETTING VALUES ('COLOR_SCHEME', '" +
                            std::string(scheme) + "')");
    if (to != File) std::filesystem::rename(File, to);
  };
  make(newFile, "new", 1, "Ocean");
  make(File, "mine", 2, "Forest");
  const std::string imported = test::ReadFile(newFile);
  test::TTempDir kept;
  const std::filesystem::path keptDatabase = kept.Path() / "database.db", keptFile = kept.Path() / "chosen.db";
  std::filesystem::copy_file(File, keptDatabase);
  std::filesystem::copy_file(newFile, keptFile);

  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(ImportAnswered(newFile, "alt+n", false, File, keptDatabase, keptFile) +
                                                   ImportAnswered(newFile, "alt+y", true, File, keptDatabase, keptFile),
                                               Home.Path(), session.Environment(), 150);
  const std::string question = "question: Import the configuration in \"" + newFile.string() +
                               "\"? It replaces the hosts Orvanta holds now (2), their history and the settings.\n";
  EXPECT_EQ(out, question +
                     "database: as it was\n"
                     "told: \n"
                     "chosen file: as it was\n"
                     "--\n" +
                     question +
                     "database: changed\n"
                     "told: The configuration was imported from " +
                     newFile.string() +
                     ".\n"
                     "chosen file: as it was\n"
                     "--\n");
  // The chosen file's hosts, history and settings, and none of the previous ones.
  EXPECT_EQ(Hosts(File), "new1.example");
  EXPECT_EQ(test::RawValue(File, "SELECT COUNT(*) FROM CHECK_HISTORY"), "1");
  EXPECT_EQ(test::RawValue(File, "SELECT VALUE FROM SETTING WHERE NAME = 'COLOR_SCHEME'"), "Ocean");
  EXPECT_TRUE(test::ReadFile(newFile) == imported);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// Another program (Python's sqlite3, a process of its own) writes the database when the user
// answers Yes: its transaction is large enough that its rollback journal stands beside the
// database and pages of it are in the file already. The import waits for it as every command
// waits for another program's lock. Held past the wait, the import is refused in the words
// the other commands use, the database is as the other program leaves it, and that program's
// COMMIT goes through afterwards. Committed within the wait (a second after Yes), it is
// stored first and the import then puts the chosen file's hosts and settings in place whole:
// none of the other program's rows is left in it, and its journal never meets the import.
TEST_F(ImportAppTest, AnImportWaitsForAnotherProgramsWriteAndNeverMixesItIn) {
  const std::filesystem::path newFile = Home.Path() / "new.db";
  MakeOurs(newFile, "new");
  test::RawExec(newFile, "INSERT INTO SETTING VALUES ('COLOR_SCHEME', 'Ocean')");
  MakeOurs(File, "mine");
  const std::string boxes = "$(" + test::TAccessibleSession::MessageBoxesCommand("$app") + ")";
  const std::string sql = "/usr/bin/sqlite3 -readonly '" + File.string() + "' ";
  // Shell steps: the import of newFile, the other program holding its write from before the Yes
  // and committing as when says; what the program and the other program said, and what the
  // database holds then.
  const auto importBeside = [&](const std::string& when) {
    return "rm -f \"$dir/ready\" \"$dir/yes\" \"$dir/commit\"\n" +
           test::OpenFromMainWindow("key alt+f sleep 0.5 key c", "^Import Configuration") + "xdotool type '" +
           newFile.string() + R"sh('
sleep 0.3
xdotool key Return
for i in $(seq 300); do [ -n "$()sh" +
           test::TAccessibleSession::MessageBoxesCommand("$app") +
           R"sh( 2>/dev/null)" ] && break; sleep 0.1; done
)sh" + test::kPython +
           " '" + build::SourcePath("tests/app/hold_write.py") + "' '" + File.string() + "' " + when +
           R"sh( "$dir" >"$dir/other.txt" 2>&1 &
other=$!
for i in $(seq 600); do [ -e "$dir/ready" ] || ! kill -0 $other 2>/dev/null && break; sleep 0.1; done
echo "question: )sh" +
           boxes + R"sh("
xdotool windowactivate --sync "$(xsearch 20 --onlyvisible --name '^Import Configuration' | head -n 1)" key alt+y
touch "$dir/yes"
# What the program says then: a box over the main window, once it comes (the wait for the
# other program's lock takes 10 s).
for i in $(seq 600); do [ -n ")sh" +
           boxes + R"sh(" ] && break; sleep 0.1; done
echo "told: )sh" +
           boxes + R"sh("
xdotool key Return
for i in $(seq 300); do [ -z ")sh" +
           boxes + R"sh(" ] && break; sleep 0.1; done
touch "$dir/commit"
wait $other || true
cat "$dir/other.txt"
echo "hosts: $()sh" +
           sql + R"sh('SELECT group_concat(ADDRESS) FROM (SELECT ADDRESS FROM HOST ORDER BY ID)')"
echo "other program's history: $()sh" +
           sql + R"sh('SELECT COUNT(*) FROM CHECK_HISTORY WHERE STATUS = 7')"
echo "scheme: $()sh" +
           sql + R"sh("SELECT VALUE FROM SETTING WHERE NAME = 'COLOR_SCHEME'")"
echo "integrity: $()sh" +
           sql + R"sh('PRAGMA integrity_check')"
echo --
)sh";
  };
  const test::TAccessibleSession session;
  const std::string out =
      test::WithProgramOnX(importBeside("until-told") + importBeside("soon"), Home.Path(), session.Environment(), 240);
  const auto question = [&](int hosts) {
    return "question: Import the configuration in \"" + newFile.string() +
           "\"? It replaces the hosts Orvanta holds now (" + std::to_string(hosts) +
           "), their history and the settings.\n";
  };
  EXPECT_EQ(out, question(3) + "told: Cannot restore from \"" + newFile.string() + "\": the database \"" +
                     File.string() +
                     "\" is in use by another program, which keeps it locked\n"
                     "other program: committed\n"
                     "hosts: mine1.example,mine2.example,mine3.example,other.example\n"
                     "other program's history: 2000\n"
                     "scheme: \n"
                     "integrity: ok\n"
                     "--\n" +
                     question(4) + "told: The configuration was imported from " + newFile.string() +
                     ".\n"
                     "other program: committed\n"
                     "hosts: new1.example,new2.example,new3.example\n"
                     "other program's history: 0\n"
                     "scheme: Ocean\n"
                     "integrity: ok\n"
                     "--\n");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// The database in use, chosen by a second name (a hard link in the home, which is no path of
// it): refused before the question, by the rule the import itself applies (the same file, by
// whatever name), so no question is asked whose Yes would be refused. Nothing changes.
TEST_F(ImportAppTest, TheDatabaseInUseByAnotherNameIsRefusedBeforeTheQuestion) {
  (void)DB();
  FreeDB();
  // A host that is never checked: nothing writes to the file while the program runs.
  test::RawExec(File, "INSERT INTO HOST (ADDRESS, ENABLED) VALUES ('mine1.example', 0)");
  const std::filesystem::path second = Home.Path() / "backup.db";
  std::filesystem::create_hard_link(File, second);
  test::TTempDir kept;
  const std::filesystem::path keptDatabase = kept.Path() / "database.db";
  std::filesystem::copy_file(File, keptDatabase);
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(ImportAnswered(second, "alt+y", false, File, keptDatabase, keptDatabase),
                                               Home.Path(), session.Environment(), 90);
  EXPECT_EQ(out,
            "database: as it was\n"
            "told: The database in use cannot be imported over itself.\n"
            "chosen file: as it was\n"
            "--\n");
  EXPECT_EQ(Hosts(File), "mine1.example");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// The chosen file's last writer (Python's sqlite3) died inside a transaction that moved every
// host to port 9999, its pages in the file and the committed ones in the hot journal beside it:
// the import takes the hosts as the file committed them, on their own ports, as SQLite reads
// the file, and changes neither the chosen file nor its journal.
TEST_F(ImportAppTest, AnImportTakesWhatTheChosenFileCommittedNotAnUnfinishedTransaction) {
  const std::filesystem::path newFile = Home.Path() / "new.db", journal = Home.Path() / "new.db-journal";
  MakeOurs(newFile, "new");
  MakeOurs(File, "mine");
  (void)test::RunCommand(test::kPython + " '" + build::SourcePath("tests/support/unfinished_write.py") + "' '" +
                         newFile.string() +
                         "' '' 'UPDATE HOST SET PORT = 9999; UPDATE CHECK_HISTORY SET SANS = hex(randomblob(1000))'");
  {
    // The change is in the file: a copy of it alone reads it.
    const test::TTempDir alone;
    std::filesystem::copy_file(newFile, alone.Path() / "alone.db");
    ASSERT_EQ(test::RawValue(alone.Path() / "alone.db", "SELECT group_concat(PORT) FROM HOST"), "9999,9999,9999");
  }
  const std::string chosen = test::ReadFile(newFile), itsJournal = test::ReadFile(journal);

  const test::TAccessibleSession session;
  const std::string out =
      test::WithProgramOnX(test::ImportConfiguration(newFile, test::TAccessibleSession::MessageBoxesCommand("$app")),
                           Home.Path(), session.Environment(), 90);
  EXPECT_EQ(out, "imported\n");
  EXPECT_EQ(test::RawValue(File, "SELECT group_concat(ADDRESS || ':' || PORT) FROM (SELECT * FROM HOST ORDER BY ID)"),
            "new1.example:443,new2.example:443,new3.example:443");
  EXPECT_EQ(test::RawValue(File, "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(test::ReadFile(newFile) == chosen && test::ReadFile(journal) == itsJournal) << "the chosen file changed";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// Chosen files that SQLite reads with files beside them, in a folder of their own: a database in
// WAL mode whose program (Python's sqlite3) was killed, its log and the log's index beside it,
// is taken with what its log holds; one beside which lies another file's journal, which SQLite
// would play into it and damage a file that is whole without it, is refused naming that journal
// and what to do. Nothing in that folder is written: every name there holds the same bytes,
// changed at the same times, and none is added.
TEST_F(ImportAppTest, AnImportReadsTheFilesBesideTheChosenOneAndWritesNothingThere) {
  const std::filesystem::path chosen = std::filesystem::canonical(Home.Path()) / "chosen";
  std::filesystem::create_directory(chosen);
  const std::filesystem::path wal = chosen / "wal.db", foreign = chosen / "foreign.db";
  MakeOurs(wal, "file");
  (void)test::RunCommand(test::kPython +
                         " -c 'import os, sqlite3, sys\n"
                         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                         "db.executescript(sys.argv[2])\n"
                         "os._exit(0)' '" +
                         wal.string() +
                         "' \"PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; UPDATE HOST SET ADDRESS = "
                         "replace(ADDRESS, 'file', 'log')\"");
  ASSERT_TRUE(std::filesystem::exists(chosen / "wal.db-shm"));
  MakeOurs(foreign, "foreign");
  const test::TTempDir elsewhere;
  (void)test::RunCommand(test::kPython + " '" + build::SourcePath("tests/support/unfinished_write.py") + "' '" +
                         (elsewhere.Path() / "other.db").string() +
                         "' 'CREATE TABLE T (X, Y); CREATE INDEX T_X ON T(X); WITH RECURSIVE n(x) AS (SELECT 1 UNION "
                         "ALL SELECT x + 1 FROM n WHERE x < 600) INSERT INTO T SELECT x, hex(randomblob(200)) FROM n' "
                         "'UPDATE T SET X = -X'");
  std::filesystem::copy_file(elsewhere.Path() / "other.db-journal", chosen / "foreign.db-journal");
  {
    // As SQLite reads it: the journal played back damages the file.
    const test::TTempDir copies;
    std::filesystem::copy_file(foreign, copies.Path() / "foreign.db");
    std::filesystem::copy_file(chosen / "foreign.db-journal", copies.Path() / "foreign.db-journal");
    ASSERT_NE(test::RunCommand("/usr/bin/sqlite3 '" + (copies.Path() / "foreign.db").string() +
                               "' 'PRAGMA integrity_check' 2>&1 || true"),
              "ok\n");
  }
  const auto state = [&] {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(chosen)) {
      struct stat st {};
      EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
      const std::string bytes = test::ReadFile(entry.path());
      text += entry.path().filename().string() + " " + std::to_string(bytes.size()) + " #" +
              std::to_string(std::hash<std::string>{}(bytes)) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
              std::to_string(st.st_ctim.tv_nsec) + "\n";
    }
    return text;
  };
  const std::string before = state();
  MakeOurs(File, "mine");

  const test::TAccessibleSession session;
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  const std::string out =
      test::WithProgramOnX(test::ImportConfiguration(wal, boxes) + test::ImportConfiguration(foreign, boxes),
                           Home.Path(), session.Environment(), 150);
  const std::string refused = "error: Cannot restore from \"" + foreign.string() + "\": its journal \"" +
                              (chosen / "foreign.db-journal").string() +
                              "\" is not its own: rolled back into it, as SQLite would do when the file is next "
                              "opened, it damages the file (the database is damaged (";
  const std::string advice =
      "), which is whole without it. Move the journal away before anything opens the file (sqlite3 too), then import "
      "again\nimported\n";
  EXPECT_TRUE(out.starts_with("imported\n" + refused) && out.ends_with(advice)) << out;
  EXPECT_EQ(Hosts(File), "log1.example,log2.example,log3.example");
  EXPECT_EQ(state(), before);
}

// The database is a link to a file the user keeps elsewhere: the import replaces that file
// (its files made beside it, and gone once it is done), and the link stays a link to it.
TEST_F(ImportAppTest, AnImportThroughALinkReplacesTheFileItNames) {
  const std::filesystem::path keep = Home.Path() / "keep", kept = keep / "mine.db";
  const std::filesystem::path newFile = Home.Path() / "new.db";
  std::filesystem::create_directories(keep);
  MakeOurs(kept, "mine");
  MakeOurs(newFile, "new");
  std::filesystem::create_symlink(kept, File);

  const std::string out = test::WithProgramOnX(test::ImportConfiguration(newFile), Home.Path(), "", 90);
  EXPECT_EQ(out, "imported\n");
  ASSERT_TRUE(std::filesystem::is_symlink(File)) << "the link was replaced";
  EXPECT_EQ(std::filesystem::read_symlink(File), kept);
  EXPECT_EQ(Hosts(kept), Hosts(newFile));
  EXPECT_EQ(test::RawValue(kept, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(FolderNames(keep), std::vector<std::string>{"mine.db"});
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

// A data folder on exFAT (through FUSE), which has no hard links, and one that FUSE shows with
// libfuse's own inode numbers (a file's second name under a number of its own, as some network
// and cloud mounts show them): the import gives the database no second name and renames nothing,
// so it puts the chosen file's hosts in place on either, and leaves nothing beside the database.
TEST_F(ImportAppTest, AnImportWorksOnFileSystemsWithoutHardLinksOrStableInodeNumbers) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system on a loop device or through FUSE needs root";
  const std::filesystem::path mine = Home.Path() / "mine.db", newFile = Home.Path() / "new.db";
  const std::filesystem::path under = Home.Path() / "under";
  MakeOurs(mine, "mine");
  MakeOurs(newFile, "new");
  std::filesystem::create_directories(under);
  const struct {
    const char* Name;
    std::function<std::function<void()>()> Mount;  // mounts; returns what unmounts
  } cases[] = {
      {"exFAT",
       [&] {
         const test::TExfatMount mount = test::TExfatMount::Make(Home.Path() / "exfat.img", Folder);
         return std::function<void()>([mount] { mount.Unmount(); });
       }},
      {"FUSE with libfuse's own inode numbers",
       [&] {
         test::TPassthroughMount mount(under, Folder, false);
         mount.Mount();
         return std::function<void()>([mount] { mount.Unmount(); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::function<void()> unmount;
    const std::string seen = test::RunWithPrivateMounts(
        [&] { unmount = c.Mount(); },
        [&] {
          std::string text;
          try {
            std::filesystem::copy_file(mine, File);
            text = test::WithProgramOnX(test::ImportConfiguration(newFile), Home.Path(), "", 90);
            text += DataLeft();
          } catch (const std::exception& e) {
            text += std::string("exception: ") + e.what() + "\n";
          }
          unmount();
          return text;
        });
    EXPECT_EQ(seen, "imported\nhosts: " + Hosts(newFile) + "\nbeside: Orvanta.db\n");
  }
}

// A full data folder (no block left): the message box names the folder that is full, not
// the file the user chose, and the database stays as it was with nothing beside it.
TEST_F(ImportAppTest, AnImportIntoAFullDataFolderNamesTheFolder) {
  const std::filesystem::path mine = Home.Path() / "mine.db", newFile = Home.Path() / "new.db";
  MakeOurs(mine, "mine");
  MakeOurs(newFile, "new");
  test::TAccessibleSession session;
  const std::string fill = (Folder / "fill").string();
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
          throw test::EMountStep{"mount tmpfs"};
      },
      [&] {
        std::string text;
        try {
          std::filesystem::copy_file(mine, File);
          // Every block taken once the program runs; the file that takes them goes at the end.
          text = test::WithProgramOnX(
              "cat /dev/zero >'" + fill + "' 2>/dev/null || true\n" +
                  test::ImportConfiguration(newFile, test::TAccessibleSession::MessageBoxesCommand("$app")) + "rm '" +
                  fill + "'\n",
              Home.Path(), session.Environment(), 90);
          text += DataLeft();
        } catch (const std::exception& e) {
          text += std::string("exception: ") + e.what() + "\n";
        }
        return text;
      });
  EXPECT_EQ(seen, "error: Cannot restore from \"" + newFile.string() + "\": cannot write in the data folder \"" +
                      Folder.string() + "\": No space left on device\nimported\nhosts: " + Hosts(mine) +
                      "\nbeside: Orvanta.db\n");
}

// The database another user put in the user's own data folder (as after `sudo cp backup.db
// Orvanta.db`), which the user may read but not write: the import is refused with an error
// message, as every write to it is, and the database stays as it was with nothing beside it;
// the program runs on.
TEST_F(ImportAppTest, AnImportOverADatabaseOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user is made by root";
  const std::filesystem::path newFile = Home.Path() / "new.db";
  MakeOurs(newFile, "new");
  MakeOurs(File, "mine");
  const std::vector<std::string> launcher = AsAUserBoundByModes();
  (void)test::RunCommand("chown 0:0 '" + File.string() + "' && chmod 0644 '" + File.string() + "'");
  const std::string before = test::ReadFile(File);

  test::TXvfb x(1024, 768);
  test::TWindowManager wm(x);
  test::TProcess app = StartOn(x, launcher);
  ASSERT_TRUE(test::WaitUntilItCatchesTerm(app.Pid)) << test::ReadFile(Errors);
  const std::filesystem::path steps = Runtime.Path() / "steps.sh";
  std::ofstream(steps)
      << "xdotool windowactivate --sync \"$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)\"\n"
         "sleep 1\n"
      << test::ImportConfiguration(newFile);
  EXPECT_EQ(x.X("bash '" + steps.string() + "'"), "error\nimported\n");
  ::kill(app.Pid, SIGTERM);
  EXPECT_EQ(app.WaitExit(std::chrono::seconds(20)), 0) << "the program did not run on";
  EXPECT_TRUE(test::ReadFile(File) == before) << "the database changed";
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Orvanta.db"});
}

}  // namespace
}  // namespace orv
