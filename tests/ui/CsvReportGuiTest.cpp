// File > Save As in CSV as the user meets it: the real main window, names from the real
// database file, the written file read back by Python's csv module.
#include <gtest/gtest.h>

#include <QAction>
#include <QString>

#include <filesystem>
#include <string>

#include "engine/Core.HostManager.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.Main.h"

namespace orv {
namespace {

class CsvReportTest : public test::TUiTest {
protected:
  void TearDown() override {
    FreeHostManager();
    TUiTest::TearDown();
  }
};

// Every text cell a spreadsheet would run as a formula starts with an apostrophe, a dash
// followed by a digit included; the grade of an unchecked host ("-") stays as it is.
TEST_F(CsvReportTest, NamesThatAreFormulasAreGuarded) {
  const std::string names[] = {"-2+3+cmd|' -c calc'!A0", "=HYPERLINK(\"x\")", "@SUM(A1)", "+1", "-1", "Plain"};
  for (const std::string& name : names) HostManager().Add("host.example", 443, name);
  HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
    throw Exception("no peer in this test");
  });
  TfmMain window;
  HostManager().StopChecking();
  const std::filesystem::path file = Home.Path() / "report.csv";
  window.ShowMessage = [](const QString&, bool) {};
  window.ChooseReportFile = [&](const QString&, const QStringList&) {
    return std::pair<QString, int>(QString::fromStdString(file.string()), 2);
  };
  window.Action("Save As...")->trigger();
  // The cells of the name and grade columns, as a CSV reader sees them.
  const std::string cells = test::RunCommand(
      test::kPython + " -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\"))); "
      "[print(r[0] + \"|\" + r[2]) for r in rows[2:] if r]' '" + file.string() + "'");
  EXPECT_EQ(cells,
            "'-2+3+cmd|' -c calc'!A0|-\n'=HYPERLINK(\"x\")|-\n'@SUM(A1)|-\n'+1|-\n-1|-\nPlain|-\n");
}

}  // namespace
}  // namespace orv
