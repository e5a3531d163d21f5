// File > Save As as a user meets it: the program on a real X server with a window manager,
// its own file dialog driven by the keyboard (xdotool), in a folder that holds a report of
// another format under the same name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/AppData.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

class ReportAppTest : public ::testing::Test {
protected:
  void SetUp() override {
    HostManager().Add("alpha.example", 8443, "Alpha");
    HostManager().Add("beta.example", 443, "Beta");
    FreeHostManager();
    FreeDB();
    Write("report.htm", kOldHtml);
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Home.Path() / name, std::ios::binary) << text;
  }
  [[nodiscard]] std::string Read(const std::string& name) const { return test::ReadFile(Home.Path() / name); }
  [[nodiscard]] bool Exists(const std::string& name) const { return std::filesystem::exists(Home.Path() / name); }

  static constexpr const char* kOldHtml = "<html><body>last week's report</body></html>\n";
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

// Typed "report" with the Text type chosen writes report.txt, with no question, and leaves
// report.htm as it was; the same with CSV. With report.txt there, the question comes: No
// keeps both files and the dialog, Yes replaces report.txt alone. Each save says where the
// report went.
TEST_F(ReportAppTest, SaveAsWritesTheChosenFormatUnderItsOwnExtension) {
  const std::string out = test::WithProgramOnX(test::SaveAsSteps("report", 2) + test::SaveAsSteps("report", 1) + R"sh(
printf 'an older text report\n' > "$home/report.txt"
)sh" + test::SaveAsSteps("report", 2, "alt+n") + R"sh(
echo "dialog still open: $(xsearch 0 --onlyvisible --name '^Save As' | wc -l)"
xdotool key Escape
sleep 1
)sh" + test::SaveAsSteps("report", 2),
                                               Home.Path(), "", 150);
  SCOPED_TRACE(out);
  // Text, then CSV: no question, each told; then the text report again: asked twice (No,
  // then Yes), told once.
  EXPECT_EQ(out, "told\n--\ntold\n--\nquestion\n--\ndialog still open: 1\nquestion\ntold\n--\n");
  EXPECT_EQ(Read("report.htm"), kOldHtml);
  ASSERT_TRUE(Exists("report.txt"));
  ASSERT_TRUE(Exists("report.csv"));
  const std::string text = Read("report.txt"), csv = Read("report.csv");
  // The text report: a byte-order mark, the caption, the headings over a line of "=".
  EXPECT_EQ(text.substr(0, 11), "\xEF\xBB\xBFOrvanta\n");
  EXPECT_NE(text.find("====="), std::string::npos);
  EXPECT_NE(text.find("alpha.example:8443"), std::string::npos);
  EXPECT_EQ(csv.substr(0, 11), "\xEF\xBB\xBFOrvanta\n");
  EXPECT_NE(csv.find("\"Name\",\"Host\",\"Grade\",\"Expires\",\"Status\""), std::string::npos);
  // Nothing else was left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Home.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 3);
}

// A legal name of 240 bytes (the file system takes 255) is saved: the temporary name the
// report is first written under never makes it too long. Nothing else is left beside it.
TEST_F(ReportAppTest, SaveAsToALongLegalNameSavesIt) {
  const std::string name = std::string(236, 'r') + ".txt";
  const std::string out = test::WithProgramOnX(test::SaveAsSteps(name, 2), Home.Path(), "", 90);
  EXPECT_EQ(out, "told\n--\n");
  ASSERT_TRUE(Exists(name));
  EXPECT_EQ(Read(name).substr(0, 11), "\xEF\xBB\xBFOrvanta\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Home.Path()))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report.htm", name}));
}

// The table's Save to File (its menu opened with a right click on the table's header) that
// fails, here over a FIFO, says why in a box titled "Error", as every other command that fails
// does; the FIFO is never written.
TEST_F(ReportAppTest, AFailedSaveToFileIsTitledErrorAsEveryFailingCommand) {
  const std::filesystem::path fifo = Home.Path() / "hosts.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The header's menu: a right click on it, its item by its key.
  const std::string out = test::WithProgramOnX(test::OpenFromMainWindow("mousemove --window $main 240 135 click 3 "
                                                                        "sleep 0.7 key s",
                                                                        "^Save to File") +
                                                   R"sh(
xdotool type hosts
sleep 0.3
xdotool key Return
# The box that says why: titled as the command's failures are, or as the dialog was.
box=$(xsearch 30 --onlyvisible --name '^(Error|Save to File)$' | head -n 1)
if [ -n "$box" ]; then echo "a box titled $(xdotool getwindowname $box)"; xdotool windowactivate --sync $box key Return; fi
)sh",
                                               Home.Path(), "", 90);
  // Qt shows the program's name after a box's title, as it does for every box.
  EXPECT_EQ(out, "a box titled Error \xE2\x80\x94 Orvanta\n");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Shell steps: the dialog that the xdotool words Open bring (titled Title), Name typed, Return;
// and dialogs, a shell function that counts the windows of that title (a question over the
// dialog makes two).
std::string NameTyped(const std::string& open, const std::string& title, const std::string& name) {
  return test::OpenFromMainWindow(open, "^" + title) + R"sh(
xdotool type ')sh" +
         name + R"sh('
sleep 0.5
xdotool key Return
dialogs() { xsearch 0 --onlyvisible --name '^)sh" +
         title + R"sh(' | wc -l; }
)sh";
}

// Shell steps: the dialog that the xdotool words Open bring (titled Title), Name typed, Return;
// the question that comes over it, printed as a screen reader reads it; Change (shell lines) run
// while it is open; Yes; then the message that follows (an error, or the one that tells where
// the file went: a box titled as the main window, over it), printed and answered, "none" when
// none comes.
std::string YesAfterAChange(const std::string& open, const std::string& title, const std::string& name,
                            const std::string& change) {
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  return NameTyped(open, title, name) + R"sh(
for i in $(seq 300); do [ "$(dialogs)" -ge 2 ] && break; sleep 0.1; done
echo "question: $()sh" +
         boxes + R"sh()"
)sh" + change +
         R"sh(
xdotool key alt+y
for i in $(seq 300); do [ "$(dialogs)" -lt 2 ] && break; sleep 0.1; done
said() {
  active=$(xdotool getactivewindow 2>/dev/null) || return 1
  [ "$active" != "$main" ] || return 1
  case "$(xdotool getwindowname $active)" in Error*|Orvanta) return 0;; esac
  return 1
}
for i in $(seq 150); do said && break; sleep 0.1; done
if said; then
  echo "told: $()sh" +
         boxes + R"sh()"
  xdotool key Return
  for i in $(seq 100); do said || break; sleep 0.1; done
else
  echo "told: none"
fi
if [ "$(dialogs)" -ge 1 ]; then xdotool key Escape; sleep 1; fi
echo "--"
)sh";
}

// Yes writes only what its question named, in each command that asks before it replaces (Save
// As, the table's Save to File, Export Configuration): the chosen name is a link to a file of
// the user's, and the question names that file. Where, while it is open, the link is pointed at
// another file, or the file it names is edited, Yes writes nothing: the other file, and the
// edited one, stay byte for byte, the link stays as the user left it, and the message says why,
// naming the file that changed (the link itself where it was pointed elsewhere).
TEST_F(ReportAppTest, YesWritesOnlyTheFileItsQuestionNamed) {
  namespace fs = std::filesystem;
  const fs::path home = fs::canonical(Home.Path());
  const fs::path kept = home / "kept";
  fs::create_directory(kept);
  const std::string tableMenu = "mousemove --window $main 240 135 click 3 sleep 0.7 key s";
  const std::string why = "it was changed after Orvanta read it, and is left as it is";
  struct Case {
    const char* Open;
    const char* Title;
    const char* Extension;
    const char* Failed;  // the start of the message of a write that failed
  } commands[] = {
      {"key ctrl+s", "Save As", ".htm", "Cannot save the report to "},
      {tableMenu.c_str(), "Save to File", ".txt", "Cannot save the table to "},
      {"key alt+f sleep 0.5 key e", "Export Configuration", ".db", "Cannot export the configuration to "},
  };
  std::string steps, expected;
  std::vector<fs::path> files;
  for (const Case& c : commands) {
    const std::string ext = c.Extension;
    for (const bool repointed : {true, false}) {
      const std::string stem = std::string(repointed ? "repointed" : "edited") + "-" + ext.substr(1);
      const fs::path link = home / (stem + ext), asked = kept / (stem + "-a" + ext), other = kept / (stem + "-b" + ext);
      // The files are databases, which Export Configuration replaces (it replaces no other kind).
      for (const fs::path& file : {asked, other}) {
        test::RawExec(file, "CREATE TABLE T (X); INSERT INTO T VALUES ('" + file.filename().string() + "')");
        files.push_back(file);
      }
      fs::create_symlink(asked, link);
      const std::string change =
          repointed ? "ln -sfn '" + other.string() + "' '" + link.string() + "'\n"
                    : "/usr/bin/sqlite3 '" + asked.string() + "' \"INSERT INTO T VALUES ('added while asked')\"\n";
      steps += YesAfterAChange(c.Open, c.Title, link.filename().string(), change);
      expected += "question: " + link.filename().string() + " is a link to " + asked.string() +
                  ". Do you want to replace that file?\ntold: " + c.Failed + link.string() + ": " +
                  (repointed ? why : asked.string() + ": " + why) + "\n--\n";
    }
  }
  // What each file holds once the steps are done, for the files' bytes before the edits.
  std::vector<std::string> before;
  for (const fs::path& file : files) before.push_back(test::ReadFile(file));
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(steps, Home.Path(), session.Environment(), 400);
  EXPECT_EQ(out, expected);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    const bool edited = files[i].filename().string().starts_with("edited") && files[i].stem().string().ends_with("-a");
    if (edited) {
      EXPECT_EQ(test::RawQuery(files[i], "SELECT X FROM T ORDER BY rowid"),
                (test::TRows{{files[i].filename().string()}, {"added while asked"}}));
    } else {
      EXPECT_TRUE(test::ReadFile(files[i]) == before[i]) << "changed";
    }
  }
  for (const Case& c : commands) {
    const std::string ext = c.Extension;
    EXPECT_EQ(fs::read_symlink(home / ("repointed-" + ext.substr(1) + ext)),
              kept / ("repointed-" + ext.substr(1) + "-b" + ext));
    EXPECT_EQ(fs::read_symlink(home / ("edited-" + ext.substr(1) + ext)),
              kept / ("edited-" + ext.substr(1) + "-a" + ext));
  }
  // Nothing of the writes is left beside the files.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kept)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), files.size());
}

class OwnFileAppTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A host checked at once, whose result is stored at once: after it the program writes
    // nothing to the database by itself.
    HostManager().Add("127.0.0.1", Refusing.Port, "Refused");
    FreeHostManager();
    FreeDB();
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  test::TRefusingPort Refusing, Added;
};

// Shell steps: wait until the first check's result is stored and its transaction has ended, so
// that the database holds still from there; then keep its bytes as $dir/before.db.
std::string SettleSteps(const std::filesystem::path& database) {
  return "db='" + database.string() + R"sh('
for i in $(seq 600); do
  [ "$(/usr/bin/sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM CHECK_HISTORY' 2>/dev/null)" = 1 ] && [ ! -e "$db-journal" ] && break
  sleep 0.1
done
cp "$db" "$dir/before.db"
)sh";
}

// Shell steps: the dialog that the xdotool words Open bring (titled Title), Name typed, Return;
// then what comes, printed as a screen reader reads it: a question over the dialog (two windows
// of its title), answered No, the dialog then closed; else a message that says why the file was
// not written, answered.
std::string SaveSteps(const std::string& open, const std::string& title, const std::string& name) {
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  return NameTyped(open, title, name) + R"sh(
error() { xsearch 0 --onlyvisible --name '^Error' | head -n 1; }
for i in $(seq 300); do [ "$(dialogs)" -ne 1 ] || [ -n "$(error)" ] && break; sleep 0.1; done
if [ "$(dialogs)" -ge 2 ]; then
  echo "question: $()sh" +
         boxes + R"sh()"
  xdotool key alt+n
  for i in $(seq 300); do [ "$(dialogs)" -lt 2 ] && break; sleep 0.1; done
  xdotool key Escape
  for i in $(seq 300); do [ "$(dialogs)" -eq 0 ] && break; sleep 0.1; done
else
  for i in $(seq 100); do [ -n "$(error)" ] && break; sleep 0.1; done
  box=$(error)
  if [ -n "$box" ]; then
    echo "told: $()sh" +
         boxes + R"sh()"
    xdotool windowactivate --sync $box key Return
    for i in $(seq 100); do [ -z "$(error)" ] && break; sleep 0.1; done
  fi
fi
echo "--"
)sh";
}

// No file written for the user replaces the open database, by whatever name it is given: the
// table's Save to File to a link to the database, to a second hard link of it and to its own
// path, Save As in HTML to a link and a hard link named as a report. Each is refused at once,
// naming the database, and nothing is asked (a question whose Yes would be refused asks for
// nothing). The database stays byte for byte, the names stay what they were, and the program
// goes on storing: a host added after them is stored.
TEST_F(OwnFileAppTest, SaveToFileAndSaveAsNeverReplaceTheOpenDatabase) {
  namespace fs = std::filesystem;
  const fs::path home = fs::canonical(Home.Path());
  const fs::path database = home / ".local" / "share" / "Tarvessa" / "Orvanta" / kDatabaseFileName;
  fs::create_symlink(database, home / "table.txt");
  fs::create_symlink(database, home / "report.htm");
  fs::create_hard_link(database, home / "hard.txt");
  fs::create_hard_link(database, home / "hard.htm");
  const std::string tableMenu = "mousemove --window $main 240 135 click 3 sleep 0.7 key s";
  const std::string settle = SettleSteps(database);
  const std::string saves = SaveSteps(tableMenu, "Save to File", "table.txt") +
                            SaveSteps(tableMenu, "Save to File", "hard.txt") +
                            SaveSteps(tableMenu, "Save to File", database.string()) +
                            SaveSteps("key ctrl+s", "Save As", "report") + SaveSteps("key ctrl+s", "Save As", "hard");
  const std::string thenAdd = R"sh(
if cmp -s "$db" "$dir/before.db"; then echo "database: as it was"; else echo "database: changed"; fi
xdotool windowactivate --sync $main key ctrl+n
xdotool windowactivate --sync "$(xsearch 30 --onlyvisible --name '^Add Host' | head -n 1)"
sleep 0.5
xdotool type 127.0.0.1
xdotool key Tab Tab ctrl+a
xdotool type )sh" + std::to_string(Added.Port) +
                              R"sh(
xdotool key Return
for i in $(seq 300); do [ "$(/usr/bin/sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM HOST' 2>/dev/null)" = 2 ] && break; sleep 0.1; done
echo "hosts: $(/usr/bin/sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM HOST')"
)sh";
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(settle + saves + thenAdd, Home.Path(), session.Environment(), 240);
  const std::string link = ": it is a link to the open database, " + database.string() + "\n";
  const std::string hard = ": it is another name of the open database, " + database.string() + "\n";
  EXPECT_EQ(out, "told: Cannot save the table to " + (home / "table.txt").string() + link + "--\n" +
                     "told: Cannot save the table to " + (home / "hard.txt").string() + hard + "--\n" +
                     "told: Cannot save the table to " + database.string() + ": it is the open database itself\n--\n" +
                     "told: Cannot save the report to " + (home / "report.htm").string() + link + "--\n" +
                     "told: Cannot save the report to " + (home / "hard.htm").string() + hard + "--\n" +
                     "database: as it was\n"
                     "hosts: 2\n");
  for (const char* name : {"table.txt", "report.htm"}) EXPECT_TRUE(fs::equivalent(home / name, database)) << name;
  for (const char* name : {"hard.txt", "hard.htm"}) {
    EXPECT_FALSE(fs::is_symlink(home / name)) << name;
    EXPECT_TRUE(fs::equivalent(home / name, database)) << name;
  }
  EXPECT_EQ(test::RawQuery(database, "PRAGMA integrity_check"), (test::TRows{{"ok"}}));
  EXPECT_EQ(test::RawQuery(database, "SELECT PORT FROM HOST ORDER BY ID"),
            (test::TRows{{std::to_string(Refusing.Port)}, {std::to_string(Added.Port)}}));
}

// The open database renamed in its folder (as a user tidying the folder would: mv Orvanta.db
// renamed.db), then moved to another folder, is still the open database: the table's Save to
// File, Save As and Export Configuration to its new name are each refused at once, saying it is
// the open database itself, and nothing is asked; so is Import Configuration of it. The
// database stays byte for byte wherever it went; moved back, it takes the host added next.
TEST_F(OwnFileAppTest, TheDatabaseRenamedOrMovedIsNeverReplacedByAFileSavedUnderItsNewName) {
  namespace fs = std::filesystem;
  const fs::path home = fs::canonical(Home.Path());
  const fs::path data = home / ".local" / "share" / "Tarvessa" / "Orvanta", database = data / kDatabaseFileName;
  const fs::path renamed = data / "renamed.db", report = data / "renamed.htm", moved = home / "elsewhere" / "moved.htm";
  fs::create_directory(home / "elsewhere");
  const std::string tableMenu = "mousemove --window $main 240 135 click 3 sleep 0.7 key s";
  const std::string exportMenu = "key alt+f sleep 0.5 key e";
  const auto move = [](const fs::path& from, const fs::path& to) {
    return "mv '" + from.string() + "' '" + to.string() + "'\n";
  };
  const std::string settle = SettleSteps(database);
  const std::string saves = move(database, renamed) + SaveSteps(tableMenu, "Save to File", renamed.string()) +
                            SaveSteps(exportMenu, "Export Configuration", renamed.string()) +
                            SaveSteps("key alt+f sleep 0.5 key c", "Import Configuration", renamed.string()) +
                            move(renamed, report) + SaveSteps("key ctrl+s", "Save As", report.string()) +
                            move(report, moved) + SaveSteps(tableMenu, "Save to File", moved.string()) +
                            SaveSteps("key ctrl+s", "Save As", moved.string()) +
                            SaveSteps(exportMenu, "Export Configuration", moved.string());
  const std::string thenAdd =
      "if cmp -s '" + moved.string() +
      R"sh(' "$dir/before.db"; then echo "database: as it was"; else echo "database: changed"; fi
)sh" + move(moved, database) +
      R"sh(
xdotool windowactivate --sync $main key ctrl+n
xdotool windowactivate --sync "$(xsearch 30 --onlyvisible --name '^Add Host' | head -n 1)"
sleep 0.5
xdotool type 127.0.0.1
xdotool key Tab Tab ctrl+a
xdotool type )sh" +
      std::to_string(Added.Port) +
      R"sh(
xdotool key Return
for i in $(seq 300); do [ "$(/usr/bin/sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM HOST' 2>/dev/null)" = 2 ] && break; sleep 0.1; done
echo "hosts: $(/usr/bin/sqlite3 -readonly "$db" 'SELECT COUNT(*) FROM HOST')"
)sh";
  const test::TAccessibleSession session;
  const std::string out = test::WithProgramOnX(settle + saves + thenAdd, Home.Path(), session.Environment(), 300);
  const std::string itself = ": it is the open database itself\n--\n";
  EXPECT_EQ(out, "told: Cannot save the table to " + renamed.string() + itself +
                     "told: Cannot export the configuration to " + renamed.string() + itself +
                     "told: The database in use cannot be imported over itself.\n--\n"
                     "told: Cannot save the report to " +
                     report.string() + itself + "told: Cannot save the table to " + moved.string() + itself +
                     "told: Cannot save the report to " + moved.string() + itself +
                     "told: Cannot export the configuration to " + moved.string() + itself +
                     "database: as it was\n"
                     "hosts: 2\n");
  EXPECT_EQ(test::RawQuery(database, "PRAGMA integrity_check"), (test::TRows{{"ok"}}));
  EXPECT_EQ(test::RawQuery(database, "SELECT PORT FROM HOST ORDER BY ID"),
            (test::TRows{{std::to_string(Refusing.Port)}, {std::to_string(Added.Port)}}));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(home / "elsewhere"), {}), std::vector<fs::path>{});
}

}  // namespace
}  // namespace orv
