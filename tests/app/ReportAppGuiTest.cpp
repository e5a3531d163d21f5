// File > Save As as a user meets it: the program on a real X server with a window manager,
// its own file dialog driven by the keyboard (xdotool), in a folder that holds a report of
// another format under the same name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Core.HostManager.h"
#include "engine/Core.Storage.h"
#include "tests/app/ProgramOnX.h"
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

// Shell steps: Ctrl+S (again while no dialog comes), the name typed, Tab to the file type, Down
// Count times from HTML, Return; then the question, when one comes, answered with Answer (a
// key), and the message that says where the report went answered with Return. Each prints what
// it met.
std::string SaveAs(const std::string& name, int downs, const std::string& answer = "alt+y") {
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += " Down";
  return R"sh(
# Ctrl+S on the main window, sent again when no dialog came: on a busy machine a key sent
# while the window is still being activated can go nowhere.
for try in 1 2 3; do
  xdotool windowactivate --sync "$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)" >/dev/null 2>&1 || true
  xdotool key ctrl+s
  xsearch 20 --onlyvisible --name '^Save As' >/dev/null && break
done
xsearch 0 --onlyvisible --name '^Save As' >/dev/null
sleep 1
xdotool type ')sh" +
         name + R"sh('
sleep 0.5
xdotool key Tab
sleep 0.3
xdotool key)sh" +
         keys + R"sh(
sleep 0.3
xdotool key Return
# What the Return brings, waited for rather than slept on (a busy machine takes its time): a
# question over the dialog (two windows of its title), or the dialog gone.
dialogs() { xsearch 0 --onlyvisible --name '^Save As' | wc -l; }
for i in $(seq 300); do [ "$(dialogs)" -ne 1 ] && break; sleep 0.1; done
if [ "$(dialogs)" -ge 2 ]; then
  echo "question"
  xdotool key )sh" +
         answer + R"sh(
  for i in $(seq 300); do [ "$(dialogs)" -lt 2 ] && break; sleep 0.1; done
  sleep 0.5
fi
# With the dialog gone, the message that says where the report went, once it comes.
told() {
  active=$(xdotool getactivewindow 2>/dev/null) || return 1
  WIDTH=0
  eval $(xdotool getwindowgeometry --shell $active 2>/dev/null)
  [ "$(xdotool getwindowname $active)" = "Orvanta" ] && [ "$WIDTH" -lt 600 ]
}
if [ "$(dialogs)" -eq 0 ]; then
  for i in $(seq 300); do told && break; sleep 0.1; done
  if told; then
    echo "told"
    xdotool key Return
    for i in $(seq 100); do told || break; sleep 0.1; done
  fi
fi
echo "--"
)sh";
}

// Typed "report" with the Text type chosen writes report.txt, with no question, and leaves
// report.htm as it was; the same with CSV. With report.txt there, the question comes: No
// keeps both files and the dialog, Yes replaces report.txt alone. Each save says where the
// report went.
TEST_F(ReportAppTest, SaveAsWritesTheChosenFormatUnderItsOwnExtension) {
  const std::string out = test::WithProgramOnX(SaveAs("report", 2) + SaveAs("report", 1) + R"sh(
printf 'an older text report\n' > "$home/report.txt"
)sh" + SaveAs("report", 2, "alt+n") + R"sh(
echo "dialog still open: $(xsearch 0 --onlyvisible --name '^Save As' | wc -l)"
xdotool key Escape
sleep 1
)sh" + SaveAs("report", 2),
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

}  // namespace
}  // namespace orv
