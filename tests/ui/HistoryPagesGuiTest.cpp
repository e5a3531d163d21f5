// The History tab of a host whose history is longer than one look takes: a page of runs at a
// time, newest first, turned by clicks on its links or from the keyboard, and long messages cut in their rows and
// shown further in their cards. The runs are rows of the real database file, the panel a
// real HTML view clicked where its elements are drawn.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <filesystem>
#include <string>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "ui/GUI.DetailPanel.h"

namespace orv {
namespace {

using tesselo::TTesseloDocument;
using tesselo::TTesseloElement;

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class HistoryPagesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void SetUp() override {
    Panel.resize(700, 500);
    Id = HostManager().Add("pages.example.test", 443, "").ID;
    File = DB().FileName();
  }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  // Runs 1 to Count of the host, an hour apart, each naming its number in its subject and
  // its issuer (run Count is the newest).
  void AddRuns(int count) const {
    test::RawExec(File, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                            std::to_string(count) +
                            ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, "
                            "ISSUER) SELECT " +
                            std::to_string(Id) +
                            ", datetime('2026-01-01', '+' || x || ' hours'), datetime('2026-01-01', '+' || x || ' "
                            "hours'), 0, 'A', 'run ' || x, 'issuer ' || x FROM n");
  }
  // The panel laid out on the screen; its live document.
  TTesseloDocument* Shown() {
    Panel.show();
    (void)QTest::qWaitForWindowExposed(&Panel);
    Detail.View()->grab();
    return Detail.View()->GetDocument();
  }
  // A click where the element with that id is drawn.
  void Click(const std::string& id) {
    TTesseloDocument* doc = Shown();
    ASSERT_NE(doc, nullptr);
    TTesseloElement* el = doc->GetElementById(id);
    ASSERT_NE(el, nullptr) << id;
    const auto& box = TessElementBoxes(*doc).at(id);
    QTest::mouseClick(Detail.View(), Qt::LeftButton, Qt::NoModifier, QPoint(int(box.X) + 4, int(box.Y) + 4));
  }
  // The text of the element with that id, "(none)" when there is none.
  std::string Text(const std::string& id) {
    TTesseloElement* el = Shown()->GetElementById(id);
    return el != nullptr ? el->GetTextContent() : "(none)";
  }
  void ShowHost() {
    Snap = HostManager().GetSnapshot().at(0);
    Detail.UpdateFromSnapshot(&Snap);
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  QWidget Panel;
  TDetailPanelHelper Detail{&Panel};
  int32_t Id = 0;
  THostSnapshot Snap;
  std::filesystem::path File;
};

// 250 runs: the newest 100 first, then the older ones a page at a time and back, each page
// saying which runs of how many it shows; a refresh keeps the page, runs purged meanwhile
// bring the last page that has runs, another host starts at its newest.
TEST_F(HistoryPagesTest, ALongHistoryShowsAPageOfRunsAtATime) {
  AddRuns(250);
  ShowHost();
  Click("tab-history");
  struct TPage {
    const char* Click;  // the link that leads to the page
    const char* First;  // its first and last rows
    const char* Last;
    std::string LastId;
    const char* Range;
    bool Newer, Older;  // its links
  } pages[] = {
      {nullptr, "run 250", "run 151", "hist-99", "1–100 of 250", false, true},
      {"page-older", "run 150", "run 51", "hist-99", "101–200 of 250", true, true},
      {"page-older", "run 50", "run 1", "hist-49", "201–250 of 250", true, false},
      {"page-newer", "run 150", "run 51", "hist-99", "101–200 of 250", true, true},
      {"page-newer", "run 250", "run 151", "hist-99", "1–100 of 250", false, true},
  };
  for (const TPage& page : pages) {
    SCOPED_TRACE(page.Range);
    if (page.Click != nullptr) Click(page.Click);
    EXPECT_NE(Text("hist-0").find(page.First), std::string::npos) << Text("hist-0");
    EXPECT_NE(Text(page.LastId).find(page.Last), std::string::npos) << Text(page.LastId);
    const int next = std::stoi(page.LastId.substr(5)) + 1;
    EXPECT_EQ(Text("hist-" + std::to_string(next)), "(none)");
    EXPECT_NE(Text("history-pages").find(page.Range), std::string::npos) << Text("history-pages");
    EXPECT_EQ(Text("page-newer") != "(none)", page.Newer);
    EXPECT_EQ(Text("page-older") != "(none)", page.Older);
  }

  // The keyboard turns the same pages: Alt+Page Down to older runs, Alt+Page Up to newer,
  // neither past the last or the first page.
  const struct {
    Qt::Key Key;
    const char* Range;
  } keys[] = {{Qt::Key_PageUp, "1–100 of 250"},   {Qt::Key_PageDown, "101–200 of 250"},
              {Qt::Key_PageDown, "201–250 of 250"}, {Qt::Key_PageDown, "201–250 of 250"},
              {Qt::Key_PageUp, "101–200 of 250"},  {Qt::Key_PageUp, "1–100 of 250"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.Range);
    QTest::keyClick(Detail.View(), k.Key, Qt::AltModifier);
    EXPECT_NE(Text("history-pages").find(k.Range), std::string::npos) << Text("history-pages");
    EXPECT_EQ(Detail.ActiveTab(), 1);
  }

  // A row of an older page opens its own card.
  Click("page-older");
  Click("hist-3");
  EXPECT_NE(Text("detail-3").find("Issuerissuer 147"), std::string::npos) << Text("detail-3");
  // A refresh keeps the page; with the runs before 101 purged it has become the last one.
  ShowHost();
  EXPECT_NE(Text("history-pages").find("101–200 of 250"), std::string::npos) << Text("history-pages");
  test::RawExec(File, "DELETE FROM CHECK_HISTORY WHERE CAST(substr(ISSUER, 8) AS INTEGER) <= 100");
  Click("page-older");
  EXPECT_NE(Text("history-pages").find("101–150 of 150"), std::string::npos) << Text("history-pages");
  EXPECT_NE(Text("hist-0").find("run 150"), std::string::npos);
  // Another host starts at its newest runs, and so does this one again.
  const int32_t other = HostManager().Add("other.example.test", 443, "").ID;
  for (const THostSnapshot& s : HostManager().GetSnapshot())
    if (s.ID == other) Detail.UpdateFromSnapshot(&s);
  ShowHost();
  EXPECT_NE(Text("history-pages").find("1–100 of 150"), std::string::npos);
  // A history of one page has no links.
  test::RawExec(File, "DELETE FROM CHECK_HISTORY WHERE rowid > 160");
  ShowHost();
  EXPECT_EQ(Text("history-pages"), "(none)");
  EXPECT_NE(Text("hist-0"), "(none)");
}

// A run whose message and subject run to 100,000 characters: its row shows the start of each,
// cut with "…" (a page of such rows lays out at once), and its card the message as far as the
// panel shows any fact.
TEST_F(HistoryPagesTest, ALongMessageIsCutInItsRowAndShownFurtherInItsCard) {
  test::RawExec(File,
                "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, "
                "ERROR_MESSAGE) VALUES (" +
                    std::to_string(Id) +
                    ", '2026-01-01 10:00:00', '2026-01-01 10:00:00', 6, '-', 'S' || printf('%.*c', 100000, "
                    "'s'), 'E' || printf('%.*c', 100000, 'e'))");
  ShowHost();
  Click("tab-history");
  TTesseloElement* row = Shown()->GetElementById("hist-0");
  ASSERT_NE(row, nullptr);
  ASSERT_GE(row->Children().size(), 3u);
  for (const TTesseloElement* cell : {row->Children()[1], row->Children()[2]}) {
    const std::string text = cell->GetTextContent();
    SCOPED_TRACE(text.substr(0, 8));
    EXPECT_EQ(Utf8Length(text), 256 + 1);
    EXPECT_TRUE(text.ends_with("…"));
  }
  Click("hist-0");
  const std::string card = Text("detail-0");
  ASSERT_TRUE(card.starts_with("ErrorE"));
  EXPECT_EQ(Utf8Length(card), std::string("Error").size() + 2048 + 1);
  EXPECT_TRUE(card.ends_with("…"));
}

}  // namespace
}  // namespace orv
