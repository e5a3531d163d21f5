// File > Import Configuration as a user meets it: the program on a real X server with a
// window manager, its own file dialog driven by the keyboard (xdotool), on data folders that
// are not a plain folder of the home: the database a link to a file kept elsewhere, a file
// system without hard links.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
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

// A data folder on exFAT (through FUSE), which has no hard links: the import is refused with
// an error message (its words are the engine's tests'), and the database stays as it was with
// nothing beside it.
TEST_F(ImportAppTest, AnImportIntoAFolderWithoutHardLinksIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system on a loop device needs root";
  const std::filesystem::path mine = Home.Path() / "mine.db", newFile = Home.Path() / "new.db";
  MakeOurs(mine, "mine");
  MakeOurs(newFile, "new");
  test::TExfatMount mount;
  const std::string seen =
      test::RunWithPrivateMounts([&] { mount = test::TExfatMount::Make(Home.Path() / "exfat.img", Folder); },
                                 [&] {
                                   std::string text;
                                   try {
                                     std::filesystem::copy_file(mine, File);
                                     text =
                                         test::WithProgramOnX(test::ImportConfiguration(newFile), Home.Path(), "", 90);
                                     text += DataLeft();
                                   } catch (const std::exception& e) {
                                     text += std::string("exception: ") + e.what() + "\n";
                                   }
                                   mount.Unmount();
                                   return text;
                                 });
  EXPECT_EQ(seen, "error\nimported\nhosts: " + Hosts(mine) + "\nbeside: Orvanta.db\n");
}

// A data folder that FUSE shows with libfuse's own inode numbers (a file's second name under
// a number of its own, as some network and cloud mounts show them): the import is refused,
// the message box naming the folder and why, before a byte is written into the folder (on a
// slow mount a whole copy takes minutes, and one killed meanwhile would stay there for good);
// the database stays as it was with nothing beside it.
TEST_F(ImportAppTest, AnImportOnAMountThatRenumbersSecondNamesWritesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system through FUSE needs root";
  const std::filesystem::path mine = Home.Path() / "mine.db", newFile = Home.Path() / "new.db";
  const std::filesystem::path under = Home.Path() / "under", log = Home.Path() / "writes.log";
  MakeOurs(mine, "mine");
  MakeOurs(newFile, "new");
  std::filesystem::create_directories(under);
  test::TAccessibleSession session;
  test::TPassthroughMount mount(under, Folder, false, log);
  const std::string seen = test::RunWithPrivateMounts(
      [&] { mount.Mount(); },
      [&] {
        std::string text;
        try {
          std::filesystem::copy_file(mine, File);
          text = test::WithProgramOnX(
              test::ImportConfiguration(newFile, test::TAccessibleSession::MessageBoxesCommand("$app")), Home.Path(),
              session.Environment(), 90);
          // Bytes written into the import's files (the program writes its lock file too).
          int64_t written = 0;
          std::ifstream in(log);
          for (std::string op, path; in >> op >> path;) {
            int64_t bytes = 0;
            in >> bytes;
            if (path.starts_with("/Orvanta.db.")) written += bytes;
          }
          text += "written into the import's files: " + std::to_string(written) + " bytes\n" + DataLeft();
        } catch (const std::exception& e) {
          text += std::string("exception: ") + e.what() + "\n";
        }
        mount.Unmount();
        return text;
      });
  EXPECT_EQ(seen, "error: Cannot restore from \"" + newFile.string() + "\": the data folder \"" + Folder.string() +
                      "\" is on a file system that does not keep a file's inode number under a second name, which "
                      "an import needs to find its files again after an interruption\nimported\nwritten into the "
                      "import's files: 0 bytes\nhosts: " +
                      Hosts(mine) + "\nbeside: Orvanta.db\n");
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
// Orvanta.db`): the system lets the user give it no second name, so the import is refused
// with an error message (its words are the engine's tests'), and the database stays as it was
// with nothing beside it; the program runs on.
TEST_F(ImportAppTest, AnImportOverADatabaseOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user is made by root";
  if (test::ReadFile("/proc/sys/fs/protected_hardlinks") != "1\n")
    GTEST_SKIP() << "the system lets any user link a file they can read (fs.protected_hardlinks is not 1)";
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
