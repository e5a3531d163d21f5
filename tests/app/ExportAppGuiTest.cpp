// File > Export Configuration as a user meets it: the program on a real X server with a
// window manager, its file dialog driven by the keyboard (xdotool), what its message boxes
// say read as a screen reader reads them, in a folder that holds an earlier export.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/Python.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

class ExportAppTest : public ::testing::Test {
protected:
  void SetUp() override {
    HostManager().Add("alpha.example", 8443, "Alpha");
    FreeHostManager();
    FreeDB();
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

// Shell steps: File > Export Configuration from the main window (tried again should the menu
// miss the key), Name typed, Return.
std::string TypeExportName(const std::string& name) {
  return test::OpenFromMainWindow("key alt+f sleep 0.5 key e", "^Export Configuration") + R"sh(
xdotool type ')sh" +
         name + R"sh('
sleep 0.5
xdotool key Return
sleep 1.5
)sh";
}

// Shell steps: File > Export Configuration (the menu opened again while no dialog comes),
// "backup" typed, Return; then the question, when one comes, printed as a screen reader
// reads it and answered with Answer (a key); then what the folder holds and whether the
// earlier export is as it was (against a copy at Kept), and the message that says where the
// copy went, printed and answered.
std::string Export(const std::string& answer, const std::filesystem::path& kept) {
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  return TypeExportName("backup") + R"sh(
# The dialog and, over it, a question share the title: two such windows mean a question.
if [ "$(xsearch 0 --onlyvisible --name '^Export Configuration' | wc -l)" -ge 2 ]; then
  echo "question: $()sh" +
         boxes + R"sh()"
  xdotool key )sh" +
         answer + R"sh(
  sleep 1.5
fi
echo "folder: $(ls "$home" | tr '\n' ' ')"
if cmp -s "$home/backup.db" ')sh" +
         kept.string() + R"sh('; then echo "earlier export: as it was"; else echo "earlier export: changed"; fi
if [ "$(xsearch 0 --onlyvisible --name '^Export Configuration' | wc -l)" -ge 1 ]; then
  echo "dialog still open"
  xdotool key Escape
  sleep 1
fi
active=$(xdotool getactivewindow)
eval $(xdotool getwindowgeometry --shell $active)
if [ "$(xdotool getwindowname $active)" = "Orvanta" ] && [ "$WIDTH" -lt 600 ]; then
  echo "told: $()sh" +
         boxes + R"sh()"
  xdotool key Return
  sleep 1
fi
echo "--"
)sh";
}

// "backup" typed over an earlier backup.db: the question names backup.db, the file the export
// writes. No leaves the earlier export byte for byte, writes nothing beside it and keeps the
// dialog; Yes replaces it whole with a copy of the configuration.
TEST_F(ExportAppTest, ExportAsksBeforeItReplacesTheFileItWrites) {
  // An earlier export: a database (the export replaces no file of another kind) of another
  // host.
  const std::filesystem::path file = Home.Path() / "backup.db";
  test::RawExec(file,
                "CREATE TABLE HOST (ID integer primary key, ADDRESS text, PORT integer); "
                "INSERT INTO HOST VALUES (1, 'last-week.example', 443)");
  test::TTempDir elsewhere;
  const std::filesystem::path kept = elsewhere.Path() / "kept.db";
  std::filesystem::copy_file(file, kept);

  const test::TAccessibleSession session;
  const std::string out =
      test::WithProgramOnX(Export("alt+n", kept) + Export("alt+y", kept), Home.Path(), session.Environment(), 150);
  SCOPED_TRACE(out);
  EXPECT_EQ(out,
            "question: backup.db already exists. Do you want to replace it?\n"
            "folder: backup.db \n"
            "earlier export: as it was\n"
            "dialog still open\n"
            "--\n"
            "question: backup.db already exists. Do you want to replace it?\n"
            "folder: backup.db \n"
            "earlier export: changed\n"
            "told: The configuration was exported to " +
                file.string() +
                ".\n"
                "--\n");
  // Replaced whole: a sound database that holds the configuration, none of the earlier bytes.
  const std::string now = test::ReadFile(file);
  EXPECT_EQ(now.find("last-week.example"), std::string::npos);
  EXPECT_EQ(test::RawQuery(file, "PRAGMA integrity_check"), (test::TRows{{"ok"}}));
  EXPECT_EQ(test::RawQuery(file, "SELECT ADDRESS, PORT FROM HOST"), (test::TRows{{"alpha.example", "8443"}}));
}

// Shell steps: File > Export Configuration, Name typed, Return; the question, when one comes,
// printed as a screen reader reads it and answered Yes; then the message that follows (the
// export told, or why it was not made), printed and answered.
std::string ExportAs(const std::string& name) {
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  return TypeExportName(name) + R"sh(
if [ "$(xsearch 0 --onlyvisible --name '^Export Configuration' | wc -l)" -ge 2 ]; then
  echo "question: $()sh" +
         boxes + R"sh()"
  xdotool key alt+y
  sleep 1.5
fi
echo "told: $()sh" +
         boxes + R"sh()"
xdotool key Return
sleep 1
)sh";
}

// One rule for a link where the export is written: the link stays and the file it names is
// written, also one that does not exist yet; the question says so, naming that file. A file
// of another kind (a FIFO) is not asked about and not written, and the message says why. Each
// message names the true cause.
TEST_F(ExportAppTest, ExportThroughALinkWritesTheFileItNamesAndOtherKindsAreRefused) {
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  const std::filesystem::path kept = home / "kept";
  std::filesystem::create_directories(kept);
  // An earlier export behind one link, nothing behind the other, a FIFO under a third name.
  test::RawExec(kept / "earlier.db",
                "CREATE TABLE HOST (ID integer primary key, ADDRESS text, PORT integer); "
                "INSERT INTO HOST VALUES (1, 'last-week.example', 443)");
  std::filesystem::create_symlink("kept/earlier.db", home / "earlier.db");
  std::filesystem::create_symlink(kept / "new.db", home / "new.db");
  ASSERT_EQ(::mkfifo((home / "pipe.db").c_str(), 0600), 0);
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(ExportAs("earlier") + ExportAs("new") + ExportAs("pipe"), Home.Path(),
                                               session.Environment(), 150);
  EXPECT_EQ(out, "question: earlier.db is a link to " + (kept / "earlier.db").string() +
                     ". Do you want to replace that file?\n"
                     "told: The configuration was exported to " +
                     (home / "earlier.db").string() +
                     ".\n"
                     "question: new.db is a link to " +
                     (kept / "new.db").string() +
                     ", which does not exist. Do you want to create that file?\n"
                     "told: The configuration was exported to " +
                     (home / "new.db").string() +
                     ".\n"
                     "told: Cannot export the configuration to " +
                     (home / "pipe.db").string() + ": it is not a regular file\n");
  for (const char* name : {"earlier.db", "new.db"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::is_symlink(home / name));
    EXPECT_EQ(test::RawQuery(kept / name, "SELECT ADDRESS, PORT FROM HOST"), (test::TRows{{"alpha.example", "8443"}}));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(home / "pipe.db"));
  // Nothing is left beside the files written.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kept)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"earlier.db", "new.db"}));
}

// A file the export would refuse is refused before anything is asked, by the export's own rule
// (a question whose Yes is refused asks for nothing): a file of that name that is no database
// (notes.db, typed "notes"), and the open database itself, typed by its path. Each message
// says why; the file stays byte for byte.
TEST_F(ExportAppTest, AFileTheExportRefusesIsRefusedWithoutAQuestion) {
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  const std::filesystem::path notes = home / "notes.db";
  const std::string text = "Notes for Monday: renew the certificate of alpha.example.\n";
  std::ofstream(notes, std::ios::binary) << text;
  const std::filesystem::path database = home / ".local" / "share" / "Tarvessa" / "Orvanta" / "Orvanta.db";
  const test::TAccessibleSession session;
  const std::string out =
      test::WithProgramOnX(ExportAs("notes") + ExportAs(database.string()), Home.Path(), session.Environment(), 150);
  EXPECT_EQ(out, "told: Cannot export the configuration to " + notes.string() +
                     ": it is not a database, and an export replaces only a database\n"
                     "told: Cannot export the configuration to " +
                     database.string() + ": it is the open database itself\n");
  EXPECT_EQ(test::ReadFile(notes), text);
}

// backup.db beside which another program left what SQLite reads with it: its journal (Python's
// sqlite3 died inside a transaction on it), or its log and the log's index (it was killed in WAL
// mode). Replaced by an export, the first program to open the export would read that file into
// it; so nothing is asked, the message names that file and what to do, and every file stays as
// it was.
TEST_F(ExportAppTest, AnExportOverAFileAnotherProgramLeftMidTransactionIsRefusedBeforeTheQuestion) {
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  (void)test::RunCommand(test::kPython + " '" + build::SourcePath("tests/support/unfinished_write.py") + "' '" +
                         (home / "backup.db").string() +
                         "' 'CREATE TABLE T (X); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE "
                         "x < 300) INSERT INTO T SELECT hex(randomblob(200)) FROM n' 'UPDATE T SET X = 1'");
  (void)test::RunCommand(test::kPython +
                         " -c 'import os, sqlite3\n"
                         "db = sqlite3.connect(\"" +
                         (home / "wal.db").string() +
                         "\", isolation_level=None)\n"
                         "db.executescript(\"PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE "
                         "T (X); INSERT INTO T VALUES (1)\")\n"
                         "os._exit(0)'");
  const std::vector<std::string> files = {"backup.db", "backup.db-journal", "wal.db", "wal.db-wal", "wal.db-shm"};
  std::vector<std::string> before;
  for (const std::string& name : files) before.push_back(test::ReadFile(home / name));

  const test::TAccessibleSession session;
  const std::string out =
      test::WithProgramOnX(ExportAs("backup") + ExportAs("wal"), Home.Path(), session.Environment(), 150);
  const std::string why =
      "\" beside it into the export: another program may be using the file, or have stopped in the middle of a change "
      "to it. Let that program finish, or move both files away, or choose another name\n";
  EXPECT_EQ(out, "told: Cannot export the configuration to " + (home / "backup.db").string() + ": SQLite would read \"" +
                     (home / "backup.db-journal").string() + why +
                     "told: Cannot export the configuration to " + (home / "wal.db").string() +
                     ": SQLite would read \"" + (home / "wal.db-wal").string() + why);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(test::ReadFile(home / files[i]) == before[i]) << files[i];
}

// A link that another user laid in a folder anyone may write to (as /tmp) is not followed, and
// the message says whose it is and where, not a bare "Permission denied"; the file it names
// stays as it was.
TEST_F(ExportAppTest, AnExportThroughALinkAnotherUserLaidInASharedFolderSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user is made by root";
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  const std::filesystem::path shared = home / "shared", mine = home / "mine.db";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  test::RawExec(mine, "CREATE TABLE T (X)");
  const std::string before = test::ReadFile(mine);
  std::filesystem::create_symlink(mine, shared / "backup.db");
  ASSERT_EQ(::lchown((shared / "backup.db").c_str(), 65534, 65534), 0);
  const std::string owner = test::RunCommand("getent passwd 65534 | cut -d: -f1 | tr -d '\\n'");
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(ExportAs("shared/backup"), Home.Path(), session.Environment(), 90);
  EXPECT_EQ(out, "told: Cannot export the configuration to " + (shared / "backup.db").string() +
                     ": it is a link that another user, " + owner + ", laid in the shared folder \"" + shared.string() +
                     "\", and such a link is not followed\n");
  EXPECT_TRUE(test::ReadFile(mine) == before) << "the file the link names changed";
}

// An export onto a disk that is full says so in the words a report's save uses ("the disk is
// full"), naming the file; the earlier export there stays as it was, and nothing is left beside
// it. The disk is a small file system of a mount namespace of the test's own, filled once the
// program runs.
TEST_F(ExportAppTest, AnExportOntoAFullDiskSaysTheDiskIsFull) {
  const std::filesystem::path disk = Home.Path() / "disk";
  std::filesystem::create_directories(disk);
  const test::TAccessibleSession session;
  const std::string seen = test::RunWithPrivateMounts(
      [&] {
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) throw test::EMountStep{"tmpfs"};
      },
      [&] {
        std::string text;
        try {
          std::ofstream(disk / "backup.db") << "";  // an earlier export of nothing
          text = test::WithProgramOnX("cat /dev/zero >'" + (disk / "fill").string() + "' 2>/dev/null || true\n" +
                                          ExportAs("disk/backup") + "rm '" + (disk / "fill").string() + "'\n",
                                      Home.Path(), session.Environment(), 90);
          for (const auto& entry : std::filesystem::directory_iterator(disk))
            text += "beside: " + entry.path().filename().string() + " " +
                    std::to_string(std::filesystem::file_size(entry.path())) + "\n";
        } catch (const std::exception& e) {
          text += std::string("exception: ") + e.what() + "\n";
        }
        return text;
      });
  EXPECT_EQ(seen,
            "question: backup.db already exists. Do you want to replace it?\n"
            "told: Cannot export the configuration to " +
                (disk / "backup.db").string() +
                ": the disk is full\n"
                "beside: backup.db 0\n");
}

}  // namespace
}  // namespace orv
