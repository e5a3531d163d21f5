// File > Export Configuration as a user meets it: the program on a real X server with a
// window manager, its file dialog driven by the keyboard (xdotool), what its message boxes
// say read as a screen reader reads them, in a folder that holds an earlier export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/AccessibleSession.h"
#include "tests/app/ProgramOnX.h"
#include "tests/engine/RawSQLite.h"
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

// Shell steps: File > Export Configuration (the menu opened again while no dialog comes),
// "backup" typed, Return; then the question, when one comes, printed as a screen reader
// reads it and answered with Answer (a key); then what the folder holds and whether the
// earlier export is as it was (against a copy at Kept), and the message that says where the
// copy went, printed and answered.
std::string Export(const std::string& answer, const std::filesystem::path& kept) {
  const std::string boxes = test::TAccessibleSession::MessageBoxesCommand("$app");
  return R"sh(
for try in 1 2 3; do
  xdotool windowactivate --sync "$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)" >/dev/null 2>&1 || true
  xdotool key alt+f
  sleep 0.5
  xdotool key e
  xsearch 20 --onlyvisible --name '^Export Configuration' >/dev/null && break
  xdotool key Escape
done
xsearch 0 --onlyvisible --name '^Export Configuration' >/dev/null
sleep 1
xdotool type backup
sleep 0.5
xdotool key Return
sleep 1.5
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

}  // namespace
}  // namespace orv
