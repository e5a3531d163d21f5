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

}  // namespace
}  // namespace orv
