// Host names that hold right-to-left text or bidi controls, in the host table as a user reads
// its rows together: a copied row, read in the order GNU FriBidi (an independent
// implementation of the Unicode bidi algorithm) lays it out.
#include "ui/GUI.TableView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

using orv::arbolith::PVetraNode;

// Text in the visual order of a left-to-right paragraph, as GNU FriBidi lays it out.
std::string Visual(const std::string& text) {
  test::TTempDir dir;
  std::ofstream(dir.Path() / "line.txt", std::ios::binary) << text;
  std::ofstream(dir.Path() / "visual.py") << R"(import ctypes, sys
line = open(sys.argv[1], encoding='utf-8').read()
lib = ctypes.CDLL('libfribidi.so.0')
n = len(line)
src = (ctypes.c_uint32 * n)(*[ord(c) for c in line])
out = (ctypes.c_uint32 * n)()
base = ctypes.c_uint32(0x110)  # FRIBIDI_PAR_LTR
if lib.fribidi_log2vis(src, n, ctypes.byref(base), out, None, None, None) == 0:
    sys.exit('fribidi failed')
sys.stdout.write(''.join(chr(c) for c in out))
)";
  return test::RunCommand(test::kPython + " '" + (dir.Path() / "visual.py").string() + "' '" +
                          (dir.Path() / "line.txt").string() + "'");
}

// What is seen of a text: the invisible bidi controls left out.
std::string Seen(std::string text) {
  for (const char* control : {"\u2066", "\u2067", "\u2068", "\u2069", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (size_t at; (at = text.find(control)) != std::string::npos;) text.erase(at, 3);
  return text;
}

class HostTableBidiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  TVetraStringTree Tree;
};

// A display name with a right-to-left override ("Invoice <RLO>fdp.exe" reads "Invoice
// exe.pdf"), one with an embedding it never closes and a Hebrew one: each row copied reads
// its name as the name reads, and the host, expiry and status cells after it as they are.
TEST_F(HostTableBidiTest, ANamesBidiControlsEndWithItsCell) {
  const struct {
    const char* Name;
    const char* Seen;  // the name as a reader sees it
  } names[] = {
      {"Invoice \u202Efdp.exe", "Invoice exe.pdf"},
      {"Mail \u202Bserver", nullptr},
      {"\u05E9\u05DC\u05D5\u05DD 1", nullptr},
  };
  for (const auto& n : names) HostManager().Add("127.0.0.1", 8443, n.Name);
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  PVetraNode node = Tree.GetFirst();
  for (const auto& n : names) {
    SCOPED_TRACE(n.Name);
    ASSERT_NE(node, nullptr);
    Tree.ClearSelection();
    Tree.SetSelected(node, true);
    Tree.CopyLineActionExecute(nullptr);
    const std::string line = QApplication::clipboard()->text().toStdString();
    const std::string visual = Visual(line);
    const size_t tab = line.find('\t'), visualTab = visual.find('\t');
    ASSERT_NE(tab, std::string::npos);
    ASSERT_NE(visualTab, std::string::npos);
    EXPECT_EQ(visual.substr(visualTab), line.substr(tab)) << visual;
    EXPECT_EQ(Seen(line.substr(0, tab)), Seen(n.Name));
    if (n.Seen != nullptr) {
      EXPECT_EQ(Seen(visual.substr(0, visualTab)), n.Seen);
    }
    node = Tree.GetNext(node);
  }
}

}  // namespace
}  // namespace orv
