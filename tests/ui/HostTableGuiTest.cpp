#include "ui/GUI.TableView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "ui/Common.ColorSchemes.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/controls/TreeGuiSupport.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"

namespace orv {
namespace {

using orv::arbolith::PVetraNode;

// Seeds the hosts through the real manager into a fresh database of this test's own.
class HostTableTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void SetUp() override {
    // Name, address, port, status, grade, days left (none: no date), subject name.
    Ids.push_back(Seed("Charlie", "c.example", 443, TCertStatus::csExpired, 'F', -5, ""));
    Ids.push_back(Seed("", "alpha.example", 8443, TCertStatus::csOK, 'A', 90, "www.alpha.example"));
    Ids.push_back(Seed("Bravo", "b.example", 443, TCertStatus::csUnreachable, GradeUnknown, kNoDate, ""));
    Ids.push_back(Seed("delta", "d.example", 443, TCertStatus::csExpiring, 'C', 10, "zeta-cn.test"));
    Tree.resize(700, 300);
    Tree.show();
  }
  void TearDown() override {
    Lang().SetCurrLang("English");
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  static constexpr int kNoDate = 99999;
  int32_t Seed(const char* name, const char* address, int32_t port, TCertStatus status, char grade, int days,
               const char* cn) {
    const int32_t id = HostManager().Add(address, port, name).ID;
    HostManager().Lock();
    THost* h = HostManager().FindByID(id);
    h->Status = status;
    h->Grade = grade;
    if (days != kNoDate) h->CertInfo.NotAfter = Now() + days + 0.5;
    h->CertInfo.SubjectCN = cn;
    HostManager().Unlock();
    return id;
  }
  // The first column's text of every visible row, in the tree's order.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (PVetraNode n : Tree.VisibleNodes()) out.push_back(Tree.GetText(n, 0));
    return out;
  }
  // Gives the tree the keyboard focus in an active window, as keys need.
  bool Focus() {
    Tree.activateWindow();
    Tree.setFocus();
    return QTest::qWaitForWindowActive(&Tree);
  }
  PVetraNode NodeOf(int32_t id, TTableViewHelper& table) {
    for (PVetraNode n = Tree.GetFirst(); n != nullptr; n = Tree.GetNext(n))
      if (table.GetSnapshot(n) != nullptr && table.GetSnapshot(n)->ID == id) return n;
    return nullptr;
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  std::vector<int32_t> Ids;
  TVetraStringTree Tree;
};

QAction* FindAction(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (QString::fromStdString(StripMnemonic(a->text().toStdString())) == text) return a;
    if (a->menu() != nullptr)
      if (QAction* found = FindAction(a->menu(), text)) return found;
  }
  return nullptr;
}

TEST_F(HostTableTest, CopyItemsPutTheExactRowsOnTheClipboard) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  QMenu* menu = Tree.DoGetPopupMenu(nullptr, -1, {});
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu, Tree.CopyMenu());
  QAction* copyLine = FindAction(menu, "Copy Line");
  QAction* hostColumn = FindAction(menu, "Host");
  QAction* gradeColumn = FindAction(menu, "Grade");
  QAction* copyAll = FindAction(menu, "Copy All");
  ASSERT_TRUE(copyLine && hostColumn && gradeColumn && copyAll);
  ASSERT_NE(FindAction(menu, "Save to File..."), nullptr);

  // Nothing selected: the line items are off, the whole-list items on.
  Tree.UpdateCopyActions();
  EXPECT_FALSE(copyLine->isEnabled());
  EXPECT_TRUE(copyAll->isEnabled());

  Tree.SetSelected(NodeOf(Ids[1], table), true);
  Tree.SetSelected(NodeOf(Ids[2], table), true);
  Tree.UpdateCopyActions();
  EXPECT_TRUE(copyLine->isEnabled());
  copyLine->trigger();
  // The grade cell paints a badge; copied, it holds the grade as a report writes it ("-" for
  // none), so every row has its five cells under the five headings.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "alpha.example\talpha.example:8443\tA\t" + HostManager().GetSnapshot()[1].GetExpiryText() +
                "\tOK\nBravo\tb.example\t-\t-\tUnreachable");
  hostColumn->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "alpha.example:8443\nb.example");
  gradeColumn->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A\n-");

  // Copy All takes the rows the filter leaves, selected or not.
  table.SetFilter("a.example");
  copyAll->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "alpha.example\talpha.example:8443\tA\t" + HostManager().GetSnapshot()[1].GetExpiryText() + "\tOK");

  // Save writes the same lines, each ended.
  const std::string file = (Home.Path() / "hosts.txt").string();
  Tree.SaveToFileActionExecute(QString::fromStdString(file));
  QFile f(QString::fromStdString(file));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(),
            "alpha.example\talpha.example:8443\tA\t" + HostManager().GetSnapshot()[1].GetExpiryText() + "\tOK\n");
  // A file that cannot be created is an error, not a silent success.
  EXPECT_THROW(Tree.SaveToFileActionExecute(QString::fromStdString((Home.Path() / "no-dir" / "x.txt").string())),
               Exception);
  // The menu is built once: a second request gives the same items.
  const auto count = menu->actions().size();
  EXPECT_EQ(Tree.DoGetPopupMenu(nullptr, -1, {}), menu);
  EXPECT_EQ(menu->actions().size(), count);
}

// Copy All and Save to File act on the rows shown, Copy and its items on the selected ones:
// while there is none they are greyed, at once, also in a menu opened before (a filter that
// shows no row, a refresh whose statuses leave the filter nothing, no host at all), and an item
// that runs all the same does nothing: the clipboard keeps its text, no file is asked for.
// Ctrl+C follows the same rule.
TEST_F(HostTableTest, CopyItemsAreGreyedAndDoNothingWhileNoRowIsThere) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  QMenu* menu = Tree.DoGetPopupMenu(nullptr, -1, {});
  ASSERT_NE(menu, nullptr);
  QAction* copyLine = FindAction(menu, "Copy Line");
  QAction* hostColumn = FindAction(menu, "Host");
  QAction* copyAll = FindAction(menu, "Copy All");
  QAction* save = FindAction(menu, "Save to File...");
  ASSERT_TRUE(copyLine && hostColumn && copyAll && save);
  const auto enabled = [&] {
    return std::vector<bool>{copyLine->isEnabled(), hostColumn->isEnabled(), copyAll->isEnabled(), save->isEnabled()};
  };
  using B = std::vector<bool>;
  Tree.SetSelected(NodeOf(Ids[0], table), true);
  Tree.UpdateCopyActions();
  EXPECT_EQ(enabled(), (B{true, true, true, true}));

  table.SetFilter("no such host");
  EXPECT_EQ(Tree.GetSelectedCount(), 0u);
  EXPECT_EQ(enabled(), (B{false, false, false, false}));
  // As the menu opens, by the same rule.
  menu->popup(Tree.mapToGlobal(QPoint(10, 10)));
  EXPECT_EQ(enabled(), (B{false, false, false, false}));
  menu->close();

  // Run all the same (as a menu opened before the rows went could): nothing is copied, and no
  // dialog asks for a file.
  QApplication::clipboard()->setText("kept");
  for (QAction* a : {copyLine, hostColumn, copyAll, save}) {
    SCOPED_TRACE(a->text().toStdString());
    a->setEnabled(true);
    bool asked = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        asked = true;
        w->close();
      }
    });
    a->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(asked);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
  }
  ASSERT_TRUE(Focus());
  QTest::keyClick(&Tree, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");

  // A refresh that leaves the filter no row greys them too: the one unreachable host is back.
  table.SetFilter("unreachable");
  ASSERT_EQ(Rows(), std::vector<std::string>{"Bravo"});
  EXPECT_EQ(enabled(), (B{false, false, true, true}));
  HostManager().Lock();
  HostManager().FindByID(Ids[2])->Status = TCertStatus::csOK;
  HostManager().Unlock();
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_TRUE(Rows().empty());
  EXPECT_EQ(enabled(), (B{false, false, false, false}));

  // Without a filter, rows shown: on again; without a host, off.
  table.SetFilter("");
  EXPECT_EQ(enabled(), (B{false, false, true, true}));
  table.UpdateFromSnapshots({});
  EXPECT_EQ(enabled(), (B{false, false, false, false}));
}

// Save to File writes the rows shown when it was chosen: a refresh while its dialog is open that
// leaves the filter no row writes them all the same, never an empty file.
TEST_F(HostTableTest, SaveToFileWritesTheRowsShownWhenItWasChosen) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  table.SetFilter("unreachable");
  ASSERT_EQ(Rows(), std::vector<std::string>{"Bravo"});
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath("rows.txt");
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    asked = true;
    // The one row leaves the filter while the dialog is open.
    HostManager().Lock();
    HostManager().FindByID(Ids[2])->Status = TCertStatus::csOK;
    HostManager().Unlock();
    table.UpdateFromSnapshots(HostManager().GetSnapshot());
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(file);
    static_cast<QDialog*>(dialog)->accept();
  });
  Tree.SaveToFileActionExecute();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(Rows().empty());
  const std::string saved = test::ReadFile(file.toStdString());
  EXPECT_NE(saved.find("Bravo"), std::string::npos) << saved;
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1) << saved;
}

// A copy carries each cell's stored text, not what the table shows of it: a name written right
// to left as it is (the table sets it apart), every mark on a letter (the table shows four), a
// tab or a line break inside a name as its symbol, so that the row keeps its five cells on one
// line. Only a name holding a bidi control is set apart in the copy too, between U+2068 and
// U+2069, so that its override cannot turn round the cells after it.
TEST_F(HostTableTest, ACopyCarriesEachCellsStoredText) {
  const struct {
    const char* Name;
    const char* Shown;   // the table's Name cell
    const char* Copied;  // the same cell in a copied row
  } cases[] = {
      {"\u05E9\u05DC\u05D5\u05DD", "\u2068\u05E9\u05DC\u05D5\u05DD\u2069", "\u05E9\u05DC\u05D5\u05DD"},
      {"e\u0300\u0301\u0302\u0303\u0304\u0306", "e\u0300\u0301\u0302\u0303", "e\u0300\u0301\u0302\u0303\u0304\u0306"},
      {"a\tb\nc", "a\tb\nc", "a\u2409b\u240Ac"},
      {"\u202Eevil", "\u2068\u202Eevil\u2069", "\u2068\u202Eevil\u2069"},
  };
  TTableViewHelper table(&Tree, nullptr);
  std::vector<int32_t> ids;
  for (const auto& c : cases)
    ids.push_back(Seed(c.Name, "e.example", 443, TCertStatus::csPending, GradeUnknown, kNoDate, ""));
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Copied);
    PVetraNode node = NodeOf(ids[i], table);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Tree.GetText(node, 0), cases[i].Shown);
    Tree.ClearSelection();
    Tree.SetSelected(node, true);
    Tree.CopyLineActionExecute(nullptr);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              std::string(cases[i].Copied) + "\te.example\t-\t-\tPending");
  }
}

// Save to File's dialog asks before it writes over a name that is there, naming the file it
// writes: a name typed without an extension is the text file's (one that ends in a dot takes
// the extension after that dot); a link stays a link, and the
// file it names (one that does not exist yet, too) is what is written and asked about. No keeps
// everything as it was and the dialog open; Yes writes the lines whole.
TEST_F(HostTableTest, SaveToFileAsksBeforeItReplacesTheFileItWrites) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  std::ofstream(home / "hosts.txt", std::ios::binary) << "older lines\n";
  std::ofstream(home / "report.txt", std::ios::binary) << "older lines\n";
  std::ofstream(home / "dot.txt", std::ios::binary) << "older lines\n";
  std::filesystem::create_symlink("report.txt", home / "current.txt");
  std::filesystem::create_symlink(home / "nowhere.txt", home / "links.txt");
  const struct {
    std::string Typed;
    std::filesystem::path Link;  // the link typed, when the name is one
    std::filesystem::path Written;
    std::string Asked;
  } cases[] = {
      {"hosts", {}, home / "hosts.txt", "hosts.txt already exists. Do you want to replace it?"},
      {"dot.", {}, home / "dot.txt", "dot.txt already exists. Do you want to replace it?"},
      {"current", home / "current.txt", home / "report.txt",
       "current.txt is a link to " + (home / "report.txt").string() + ". Do you want to replace that file?"},
      {"links.txt", home / "links.txt", home / "nowhere.txt",
       "links.txt is a link to " + (home / "nowhere.txt").string() +
           ", which does not exist. Do you want to create that file?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Whether the link is there, and the bytes of the file written (or that there is none).
    const auto state = [&] {
      const std::string link = c.Link.empty() ? "" : std::filesystem::is_symlink(c.Link) ? "a link to " : "no link, ";
      return link + (std::filesystem::exists(c.Written) ? test::ReadFile(c.Written) : std::string("nothing"));
    };
    const std::string before = state();
    std::vector<QString> asked;
    bool openAfterNo = false;
    std::string afterNo;
    // The dialog: the name typed and accepted twice, the question answered No, then Yes.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      // Typed into the field as a user types, in the folder of the files. The field has the
      // keyboard in an active window, as the user's has: the dialog then leaves what is typed
      // as it is typed, where a file of the list that starts so would otherwise take its place
      // ("dot." would become "dot.txt.").
      dialog->setDirectory(QString::fromStdString(home.string()));
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      dialog->activateWindow();
      edit->setFocus();
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      edit->clear();
      QTest::keyClicks(edit, QString::fromStdString(c.Typed));
      ASSERT_EQ(edit->text().toStdString(), c.Typed);
      for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QTimer::singleShot(0, [&, answer] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          ASSERT_NE(box, nullptr);
          asked.push_back(box->text());
          box->button(answer)->click();
        });
        // As Return in the name field does.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        if (answer == QMessageBox::No) {
          openAfterNo = dialog->isVisible() && dialog->result() != QDialog::Accepted;
          afterNo = state();
        }
      }
    });
    Tree.SaveToFileActionExecute();
    EXPECT_EQ(asked, (std::vector<QString>{QString::fromStdString(c.Asked), QString::fromStdString(c.Asked)}));
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(afterNo, before);
    const std::string now = state();
    EXPECT_TRUE(c.Link.empty() || now.starts_with("a link to ")) << now;
    EXPECT_EQ(now.find("older"), std::string::npos);
    EXPECT_NE(now.find("alpha.example:8443"), std::string::npos);
  }
}

// A Save to File that fails says why in a box, in the language the window speaks, naming what
// was saved: here the typed name is a FIFO, which is never written.
TEST_F(HostTableTest, AFailedSaveToFileSaysWhyInTheWindowsLanguage) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  QMenu* menu = Tree.DoGetPopupMenu(nullptr, -1, {});
  ASSERT_NE(menu, nullptr);
  QAction* save = FindAction(menu, "Save to File...");
  ASSERT_NE(save, nullptr);
  // As the menu opens.
  Tree.UpdateCopyActions();
  ASSERT_TRUE(save->isEnabled());
  const std::filesystem::path home = std::filesystem::canonical(Home.Path());
  const std::string fifo = (home / "hosts.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* Language;
    std::string Told;
  } cases[] = {
      {"English", "Cannot save the table to " + fifo + ": it is not a regular file"},
      {"German", "Die Tabelle kann nicht unter " + fifo + " gespeichert werden: es ist keine normale Datei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    Lang().SetCurrLang(c.Language);
    ASSERT_EQ(Lang().CurrLang(), c.Language);
    QString told;
    // The box comes once the dialog has closed: it is waited for.
    std::function<void()> readBox = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        QTimer::singleShot(10, readBox);
        return;
      }
      told = box->text();
      box->close();
    };
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->setDirectory(QString::fromStdString(home.string()));
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->setFocus();
      edit->clear();
      // The name without its extension, which the dialog adds.
      QTest::keyClicks(edit, "hosts");
      QTimer::singleShot(0, readBox);
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    save->trigger();
    EXPECT_EQ(told.toStdString(), c.Told);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

TEST_F(HostTableTest, RightClickOnARowOpensTheCopyMenu) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  const orv::arbolith::TRect r = Tree.GetDisplayRect(Tree.GetFirst(), 0, false);
  const QPointF at(r.Left + 10, (r.Top + r.Bottom) / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, Tree.viewport()->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, Tree.viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Tree.viewport(), &press);
  QApplication::sendEvent(Tree.viewport(), &release);
  ASSERT_NE(Tree.CopyMenu(), nullptr);
  EXPECT_TRUE(Tree.CopyMenu()->isVisible());
  Tree.CopyMenu()->close();
  // An owner's menu wins over the copy menu.
  QMenu own;
  Tree.OnGetPopupMenu = [&own](orv::arbolith::TVetraTreeControl&, PVetraNode, orv::arbolith::TColumnIndex,
                               orv::arbolith::TPoint, bool&, QMenu*& Menu) { Menu = &own; };
  EXPECT_EQ(Tree.DoGetPopupMenu(nullptr, 0, {}), &own);
}

TEST_F(HostTableTest, MenuKeyOpensTheCopyMenuAtTheFocusedRow) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_TRUE(Focus());
  PVetraNode second = Tree.GetNext(Tree.GetFirst());
  Tree.SetFocusedNode(second);
  Tree.SetSelected(second, true);
  QTest::keyClick(&Tree, Qt::Key_Menu);
  QMenu* menu = Tree.CopyMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  // It opens over the focused row, and its line item is on: a row is selected.
  const orv::arbolith::TRect r = Tree.GetDisplayRect(second, 0, false);
  const QPoint top = Tree.viewport()->mapFromGlobal(menu->pos());
  EXPECT_GE(top.y(), r.Top);
  EXPECT_LE(top.y(), r.Bottom);
  EXPECT_TRUE(FindAction(menu, "Copy Line")->isEnabled());
  menu->close();
}

TEST_F(HostTableTest, CtrlCCopiesTheSelectedRows) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_TRUE(Focus());
  // Nothing selected: the clipboard is left alone.
  QApplication::clipboard()->setText("before");
  QTest::keyClick(&Tree, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  Tree.SetSelected(NodeOf(Ids[2], table), true);
  Tree.SetSelected(NodeOf(Ids[0], table), true);
  QTest::keyClick(&Tree, Qt::Key_C, Qt::ControlModifier);
  // Each row with its grade letter, "-" for a host without one, as the reports write it.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "Charlie\tc.example\tF\t" + HostManager().GetSnapshot()[0].GetExpiryText() +
                "\tExpired\nBravo\tb.example\t-\t-\tUnreachable");
}

TEST(CommonTreeStrings, RowsJoinByTabsWithoutTrailingBlanks) {
  test::EnsureQApplication();
  const struct {
    int Columns;
    std::vector<std::string> Cells;  // texts of columns 0..2 of the single row
    std::string Want;
  } cases[] = {
      {3, {"a", "b", "c"}, "a\tb\tc"},
      {3, {"a", "", ""}, "a"},          // empty last cells: no trailing tabs
      {3, {"", "b", " "}, "\tb"},
      {1, {"only", "x", "y"}, "only"},  // one column: no tab
      {0, {"bare", "x", "y"}, "bare"},  // no column at all: column 0's text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Want);
    TVetraStringTree tree;
    for (int i = 0; i < c.Columns; ++i) tree.Header().Columns().Add();
    tree.OnGetText = [&c](orv::arbolith::TVetraStringTree&, PVetraNode, orv::arbolith::TColumnIndex col,
                          orv::arbolith::TVSTTextType, std::string& text) {
      text = c.Cells[static_cast<size_t>(std::max(col, 0))];
    };
    tree.SetRootNodeCount(1);
    QStringList lines;
    tree.GetStrings(false, lines, -1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toStdString(), c.Want);
  }
}

TEST_F(HostTableTest, ColumnsGrowToFillTheWidthAndNeverShrink) {
  TTableViewHelper table(&Tree, nullptr);
  auto total = [this] {
    int32_t sum = 0;
    for (int c = 0; c < Tree.Header().Columns().Count(); ++c) sum += Tree.Header().Columns()[c].Width();
    return sum;
  };
  const int32_t bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  Tree.resize(900, 300);
  QApplication::processEvents();
  EXPECT_EQ(total(), Tree.ClientWidth() - bar);
  const int32_t wide = total();
  Tree.resize(500, 300);
  QApplication::processEvents();
  EXPECT_EQ(total(), wide);
}

// A size change that takes both scroll bars away: the columns grow to the new width once, and
// no horizontal bar is left (a bar going while the columns grew used to start a second growing
// on half-grown columns, and the columns overshot the width).
TEST_F(HostTableTest, ColumnsGrowOnceWhenTheScrollBarsGoWithASizeChange) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  Tree.setFrameStyle(QFrame::NoFrame);
  Tree.resize(240, 90);  // narrower than the columns, lower than the rows: both bars
  QApplication::processEvents();
  ASSERT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  ASSERT_EQ(Tree.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  Tree.resize(900, 300);
  QApplication::processEvents();
  int32_t total = 0;
  for (int c = 0; c < Tree.Header().Columns().Count(); ++c) total += Tree.Header().Columns()[c].Width();
  EXPECT_EQ(Tree.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(Tree.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(total, Tree.ClientWidth() - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST_F(HostTableTest, HeaderClicksCycleAscendingDescendingAndManualOnEveryColumn) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  const std::vector<std::string> manual = {"Charlie", "alpha.example", "Bravo", "delta"};
  EXPECT_EQ(Rows(), manual);
  const struct {
    int Column;
    std::vector<std::string> Ascending;
  } cases[] = {
      {0, {"alpha.example", "Bravo", "Charlie", "delta"}},  // display text, any case
      {1, {"alpha.example", "Bravo", "Charlie", "delta"}},  // address alone
      {2, {"Bravo", "alpha.example", "delta", "Charlie"}},  // "-" before A, C, F
      {3, {"Bravo", "Charlie", "delta", "alpha.example"}},  // no date (0), then by date
      {4, {"alpha.example", "delta", "Charlie", "Bravo"}},  // status order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Column);
    table.TreeHeaderClick(c.Column);
    EXPECT_EQ(Rows(), c.Ascending);
    EXPECT_EQ(Tree.Header().SortColumn(), c.Column);
    EXPECT_EQ(Tree.DragMode, TVetraStringTree::TDragMode::dmManual);
    // A right click changes nothing.
    table.TreeHeaderClick(c.Column, Qt::RightButton);
    EXPECT_EQ(Rows(), c.Ascending);
    table.TreeHeaderClick(c.Column);
    EXPECT_EQ(Rows(), std::vector<std::string>(c.Ascending.rbegin(), c.Ascending.rend()));
    EXPECT_EQ(Tree.Header().SortDirection(), orv::arbolith::TSortDirection::sdDescending);
    table.TreeHeaderClick(c.Column);
    EXPECT_EQ(Rows(), manual);
    EXPECT_EQ(table.SortColumn(), -1);
    EXPECT_EQ(Tree.Header().SortColumn(), orv::arbolith::NoColumn);
    EXPECT_EQ(Tree.DragMode, TVetraStringTree::TDragMode::dmAutomatic);
  }
  // A real click on the header's first column sorts by it, a right click does not.
  auto clickHeader = [this](Qt::MouseButton button) {
    const QPointF at(20, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, Tree.viewport()->mapToGlobal(at), button, button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Tree.viewport()->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(Tree.viewport(), &press);
    QApplication::sendEvent(Tree.viewport(), &release);
  };
  clickHeader(Qt::RightButton);
  EXPECT_EQ(table.SortColumn(), -1);
  clickHeader(Qt::LeftButton);
  EXPECT_EQ(table.SortColumn(), 0);
  EXPECT_EQ(Rows(), cases[0].Ascending);
  clickHeader(Qt::LeftButton);
  clickHeader(Qt::LeftButton);
  EXPECT_EQ(Rows(), manual);
  // Another column while one is sorted starts ascending there.
  table.TreeHeaderClick(0);
  table.TreeHeaderClick(0);
  table.TreeHeaderClick(4);
  EXPECT_FALSE(table.SortDescending());
  EXPECT_EQ(Rows(), cases[4].Ascending);
  // The sort survives an equal-count refresh.
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(Rows(), cases[4].Ascending);
}

TEST_F(HostTableTest, FilterMatchesNameAddressSubjectAndStatusLabel) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  const struct {
    const char* Filter;
    std::vector<std::string> Want;
  } cases[] = {
      {"ok", {"alpha.example"}},                        // the status label "OK"
      {"BRAV", {"Bravo"}},                              // display name, any case
      {"d.exa", {"delta"}},                             // address
      {"zeta", {"delta"}},                              // subject common name
      {"expir", {"Charlie", "delta"}},                  // "Expired", "Expiring Soon"
      {"8443", {}},                                     // not the port
      {"", {"Charlie", "alpha.example", "Bravo", "delta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    table.SetFilter(c.Filter);
    EXPECT_EQ(Rows(), c.Want);
  }
}

TEST_F(HostTableTest, SelectionSurvivesRefreshesWithTheSameAndAnotherCount) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  Tree.SetSelected(NodeOf(Ids[1], table), true);
  Tree.SetSelected(NodeOf(Ids[3], table), true);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(table.GetSelectedIDs(), (std::vector<int32_t>{Ids[1], Ids[3]}));
  ASSERT_NE(table.GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(table.GetSelectedSnapshot()->ID, Ids[1]);

  // A host added (count changes): the same hosts stay selected after the rebuild.
  const int32_t added = HostManager().Add("echo.example", 443, "Echo").ID;
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(Tree.GetRootNodeCount(), 5u);
  EXPECT_EQ(table.GetSelectedIDs(), (std::vector<int32_t>{Ids[1], Ids[3]}));
  // And removed again.
  HostManager().RemoveByID(Ids[1]);
  HostManager().RemoveByID(added);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(table.GetSelectedIDs(), (std::vector<int32_t>{Ids[3]}));

  // Edited to another address, the host stays selected: it is the host the user chose. A copy
  // of it on that address and port does not take its place once it is removed.
  test::MoveHost(Ids[3], "moved.example");
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(table.GetSelectedIDs(), (std::vector<int32_t>{Ids[3]}));
  HostManager().Add("moved.example", 443, "");
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(table.GetSelectedIDs(), (std::vector<int32_t>{Ids[3]}));
  HostManager().RemoveByID(Ids[3]);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(table.GetSelectedIDs(), std::vector<int32_t>{});
}

TEST_F(HostTableTest, SameCountWithAnotherHostSetRebuildsAndKeepsTheFilter) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  table.SetFilter("example");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Charlie", "alpha.example", "Bravo", "delta"}));
  table.SetFilter("a.example");
  // One host replaced by another: the count stays, the set changes. No row may keep its
  // old snapshot (freed with the old list); the sanitizer build reads every cell.
  HostManager().RemoveByID(Ids[0]);
  HostManager().Add("other.example", 443, "Other");
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_EQ(Tree.GetRootNodeCount(), 4u);
  std::vector<std::string> all;
  for (PVetraNode n = Tree.GetFirst(); n != nullptr; n = Tree.GetNext(n)) all.push_back(Tree.GetText(n, 0));
  EXPECT_EQ(all, (std::vector<std::string>{"alpha.example", "Bravo", "delta", "Other"}));
  // The rebuilt rows obey the filter still in force.
  EXPECT_EQ(Rows(), std::vector<std::string>{"alpha.example"});
  table.SetFilter("");
  EXPECT_EQ(Rows().size(), 4u);
}

TEST_F(HostTableTest, EmptyListShowsTheMessageAndTextColoursFollowTheRules) {
  TTableViewHelper table(&Tree, nullptr);
  EXPECT_EQ(Tree.GetEmptyListMessage(), "No hosts configured. Click Add Host to add one.");
  table.UpdateFromSnapshots({});
  EXPECT_EQ(Tree.GetRootNodeCount(), 0u);

  // Days left → colour of the expiry text; a disabled host is grey everywhere.
  const struct {
    int Days;
    bool Enabled;
    int Column;
    TColor Want;
  } cases[] = {
      {-5, true, 3, RGBToColor(0xE7, 0x53, 0x29)}, {7, true, 3, RGBToColor(0xE7, 0x53, 0x29)},
      {8, true, 3, RGBToColor(0xF9, 0x73, 0x16)},  {14, true, 3, RGBToColor(0xF9, 0x73, 0x16)},
      {15, true, 3, RGBToColor(0xFF, 0xC6, 0x1A)}, {30, true, 3, RGBToColor(0xFF, 0xC6, 0x1A)},
      {31, true, 3, 12345},                        {31, true, 4, CertStatusToColor(TCertStatus::csOK)},
      {31, false, 4, RGBToColor(0x80, 0x80, 0x80)}, {31, false, 0, RGBToColor(0x80, 0x80, 0x80)},
  };
  std::vector<THostSnapshot> list(1);
  list[0].ID = 1;
  list[0].Status = TCertStatus::csOK;
  table.UpdateFromSnapshots(list);
  PVetraNode node = Tree.GetFirst();
  ASSERT_NE(node, nullptr);
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  orv::arbolith::TCanvas canvas(painter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Days);
    auto* s = const_cast<THostSnapshot*>(table.GetSnapshot(node));
    s->NotAfter = Now() + c.Days + 0.5;
    s->Enabled = c.Enabled;
    canvas.FontColor = 12345;
    table.TreePaintText(canvas, node, c.Column);
    // Each colour in its nearest shade that reads on the rows (ReadabilityGuiTest measures it).
    EXPECT_EQ(canvas.FontColor, c.Want == 12345 ? c.Want : ReadableColor(c.Want, {table.RowBackground()}));
  }
  // A selected row keeps the control's colours.
  Tree.SetSelected(node, true);
  canvas.FontColor = 12345;
  table.TreePaintText(canvas, node, 4);
  EXPECT_EQ(canvas.FontColor, 12345u);
}

TEST_F(HostTableTest, GradeBadgeIsDrawnAtDeviceResolution) {
  TTableViewHelper table(&Tree, nullptr);
  QImage target(60, 24, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter painter(&target);
  orv::arbolith::TCanvas canvas(painter);
  table.DrawGradeBadge(canvas, {0, 0, 60, 24}, 'A', 2.0);
  painter.end();
  // The scratch bitmap has the device size; the badge (56 by 36 there) sits centred.
  const QImage& badge = table.BadgeBitmap();
  ASSERT_EQ(badge.size(), QSize(120, 48));
  // The grade's colour in the shade that stands out from the rows under its white letter.
  const TBadgeColors colors = ReadableBadge(GradeToColor('A'), {table.RowBackground()});
  EXPECT_EQ(colors.Letter, RGBToColor(0xFF, 0xFF, 0xFF));
  const QColor green = ColorToQColor(colors.Fill);
  EXPECT_EQ(badge.pixelColor(32 + 3, 24).rgb(), green.rgb());  // inside, left of the letter
  EXPECT_EQ(badge.pixelColor(30, 24).alpha(), 0);              // left of the badge
  EXPECT_EQ(badge.pixelColor(60, 4).alpha(), 0);               // above it
  // Scaled down into the cell.
  EXPECT_EQ(target.pixelColor(17, 12).rgb(), green.rgb());
  EXPECT_EQ(target.pixelColor(5, 12).rgb(), QColor(Qt::white).rgb());
}

// Drags the selected rows with the mouse (press on Source's name, move past the drag
// threshold, release over Target): above or below Target's middle in its empty grade cell, or
// on its name.
enum class TDropAt { Above, On, Below };
void DragRows(TVetraStringTree& tree, PVetraNode source, PVetraNode target, TDropAt at,
              Qt::MouseButton button = Qt::LeftButton) {
  const orv::arbolith::TRect from = tree.GetDisplayRect(source, 0, true);
  const orv::arbolith::TRect row = tree.GetDisplayRect(target, 2, false);
  const orv::arbolith::TRect name = tree.GetDisplayRect(target, 0, true);
  const int quarter = (row.Bottom - row.Top) / 4;
  const QPointF press(from.Left + 3, (from.Top + from.Bottom) / 2.0);
  const QPointF drop = at == TDropAt::On    ? QPointF(name.Left + 3, (name.Top + name.Bottom) / 2.0)
                       : at == TDropAt::Above ? QPointF(row.Left + 4, row.Top + quarter)
                                             : QPointF(row.Left + 4, row.Bottom - quarter);
  QWidget* v = tree.viewport();
  auto send = [v](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, v->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(v, &e);
  };
  send(QEvent::MouseButtonPress, press, button, button);
  send(QEvent::MouseMove, press + QPointF(0, 10), Qt::NoButton, button);
  send(QEvent::MouseMove, drop, Qt::NoButton, button);
  send(QEvent::MouseButtonRelease, drop, button, Qt::NoButton);
}

TEST_F(HostTableTest, DroppingSelectedRowsReordersAndStoresTheOrder) {
  const std::filesystem::path file = DB().FileName();
  // Rows by name; the manual order is Charlie, alpha.example, Bravo, delta.
  const struct {
    std::vector<int> Selected;  // indexes into Ids
    int Target;
    TDropAt At;
    std::vector<std::string> Want;
  } cases[] = {
      // Before the target the dragged rows keep their order.
      {{0, 2}, 3, TDropAt::Above, {"alpha.example", "Charlie", "Bravo", "delta"}},
      // After it each lands right behind the target, so their order turns round.
      {{0, 1}, 3, TDropAt::Below, {"Bravo", "delta", "alpha.example", "Charlie"}},
      // On a row counts as after it.
      {{3}, 0, TDropAt::On, {"Charlie", "delta", "alpha.example", "Bravo"}},
      // A selected target stays where it is; the others gather round it.
      {{0, 1, 2}, 1, TDropAt::Above, {"Charlie", "Bravo", "alpha.example", "delta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Want[0] + "," + c.Want[1] + "," + c.Want[2]);
    // Every case starts from the seeded order.
    HostManager().UpdateSortOrder(Ids);
    TTableViewHelper table(&Tree, nullptr);
    table.UpdateFromSnapshots(HostManager().GetSnapshot());
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Charlie", "alpha.example", "Bravo", "delta"}));
    for (int i : c.Selected) Tree.SetSelected(NodeOf(Ids[i], table), true);
    DragRows(Tree, NodeOf(Ids[c.Selected[0]], table), NodeOf(Ids[c.Target], table), c.At);
    EXPECT_EQ(Rows(), c.Want);
    // The stored order is the rows' order, and a refresh keeps it.
    std::vector<std::string> shown;
    for (PVetraNode n = Tree.GetFirst(); n != nullptr; n = Tree.GetNext(n))
      shown.push_back(std::to_string(table.GetSnapshot(n)->ID));
    std::vector<std::string> stored;
    for (const auto& row : test::RawQuery(file, "SELECT ID FROM HOST ORDER BY SORT_ORDER")) stored.push_back(row[0]);
    EXPECT_EQ(stored, shown);
    table.UpdateFromSnapshots(HostManager().GetSnapshot());
    EXPECT_EQ(Rows(), c.Want);
  }
  // A restart reads the last stored order back.
  FreeHostManager();
  HostManager().LoadFromDB();
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(Rows(), std::end(cases)[-1].Want);
}

TEST_F(HostTableTest, NoReorderWhileASortIsShownAndARefusedOrderIsUndone) {
  const std::filesystem::path file = DB().FileName();
  const std::vector<std::string> manual = {"Charlie", "alpha.example", "Bravo", "delta"};
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  const auto storedBefore = test::RawQuery(file, "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID");
  // Sorted by name descending: a drag moves nothing and stores nothing.
  table.TreeHeaderClick(0);
  table.TreeHeaderClick(0);
  const std::vector<std::string> sorted = Rows();
  Tree.SetSelected(NodeOf(Ids[0], table), true);
  DragRows(Tree, NodeOf(Ids[0], table), NodeOf(Ids[3], table), TDropAt::Below);
  EXPECT_EQ(Rows(), sorted);
  EXPECT_EQ(test::RawQuery(file, "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID"), storedBefore);
  // Back to the manual order: the database refuses the new order, the rows go back to the
  // stored one and the error reaches the caller.
  table.TreeHeaderClick(0);
  ASSERT_EQ(Rows(), manual);
  test::RawExec(file, "CREATE TRIGGER no_update BEFORE UPDATE ON HOST BEGIN SELECT RAISE(ABORT, 'refused'); END");
  Tree.SetDropTargetNode(NodeOf(Ids[3], table));
  EXPECT_THROW(table.TreeDragDrop(&Tree, orv::arbolith::TDropMode::dmBelow), Exception);
  Tree.SetDropTargetNode(nullptr);
  EXPECT_EQ(Rows(), manual);
  EXPECT_EQ(test::RawQuery(file, "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID"), storedBefore);
  // Rows of another tree are not taken.
  TVetraStringTree other;
  EXPECT_FALSE(table.TreeDragOver(&other, orv::arbolith::TDropMode::dmAbove));
  EXPECT_FALSE(table.TreeDragOver(&Tree, orv::arbolith::TDropMode::dmNowhere));
  EXPECT_TRUE(table.TreeDragOver(&Tree, orv::arbolith::TDropMode::dmOnNode));
}


// The right button opens a menu: dragging with it moves no row and stores no order, whether
// the table shows its own menu (as the main window gives it the host menu) or the copy menu.
TEST_F(HostTableTest, ARightButtonDragOpensTheMenuAndMovesNoRow) {
  const std::filesystem::path file = DB().FileName();
  const std::vector<std::string> manual = {"Charlie", "alpha.example", "Bravo", "delta"};
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_EQ(Tree.DragMode, TVetraStringTree::TDragMode::dmAutomatic);
  const auto storedBefore = test::RawQuery(file, "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID");
  QMenu hostMenu;
  hostMenu.addAction(QStringLiteral("Edit"));
  for (QMenu* own : {&hostMenu, static_cast<QMenu*>(nullptr)}) {
    SCOPED_TRACE(own != nullptr ? "the table's own menu" : "the copy menu");
    Tree.PopupMenu = own;
    Tree.ClearSelection();
    Tree.SetSelected(NodeOf(Ids[0], table), true);
    DragRows(Tree, NodeOf(Ids[0], table), NodeOf(Ids[3], table), TDropAt::Below, Qt::RightButton);
    EXPECT_EQ(Rows(), manual);
    EXPECT_EQ(test::RawQuery(file, "SELECT ID, SORT_ORDER FROM HOST ORDER BY ID"), storedBefore);
    QMenu* shown = own != nullptr ? own : Tree.CopyMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    shown->close();
  }
  Tree.PopupMenu = nullptr;
}

// A right click on one of several selected rows of a sorted table keeps them all selected,
// so the menu's Copy Line copies every one of them.
TEST_F(HostTableTest, ARightClickKeepsAMultipleSelectionSoCopyTakesEveryRow) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  table.TreeHeaderClick(0);  // by name: alpha.example, Bravo, Charlie, delta
  ASSERT_EQ(Tree.DragMode, TVetraStringTree::TDragMode::dmManual);
  QMenu hostMenu;
  for (QMenu* own : {static_cast<QMenu*>(nullptr), &hostMenu}) {
    SCOPED_TRACE(own != nullptr ? "the table's own menu" : "the copy menu");
    Tree.PopupMenu = own;
    Tree.ClearSelection();
    for (int i : {1, 2, 0}) Tree.SetSelected(NodeOf(Ids[i], table), true);
    const orv::arbolith::TRect r = Tree.GetDisplayRect(NodeOf(Ids[2], table), 0, true);
    QTest::mouseClick(Tree.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(r.Left + 3, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(Tree.GetSelectedCount(), 3u);
    if (own != nullptr) {
      EXPECT_TRUE(own->isVisible());
      own->close();
      continue;
    }
    QMenu* menu = Tree.CopyMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    Tree.UpdateCopyActions();
    FindAction(menu, "Copy Line")->trigger();
    menu->close();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("alpha.example\t"));
    EXPECT_TRUE(lines[1].startsWith("Bravo\t"));
    EXPECT_TRUE(lines[2].startsWith("Charlie\t"));
  }
  Tree.PopupMenu = nullptr;
}

// Scrolled sideways, every caption and sort arrow is drawn over its own column, and a click
// on a caption sorts that column. The sort is the probe: painted with a sort on column c, the
// header differs from the unsorted one only over c (its caption makes room for the arrow), and
// there in the arrow box 29 to 18 pixels left of c's right edge.
TEST_F(HostTableTest, AHeaderScrolledSidewaysDrawsAndSortsEveryColumnWhereItIs) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  Tree.resize(360, 300);
  QApplication::processEvents();
  auto& columns = Tree.Header().Columns();
  ASSERT_GT(columns.TotalWidth(), Tree.ClientWidth() + 200);
  Tree.SetOffsetX(-200);
  ASSERT_EQ(Tree.GetEffectiveOffsetX(), 200);
  const int headerHeight = Tree.Header().Height();
  auto header = [&] {
    QEvent leave(QEvent::Leave);  // no hover look in the pictures
    QApplication::sendEvent(Tree.viewport(), &leave);
    return orv::arbolith::test::RenderTree(Tree).copy(0, 0, Tree.ClientWidth(), headerHeight);
  };
  const QImage unsorted = header();
  int probed = 0;
  for (int c = 0; c < columns.Count(); ++c) {
    SCOPED_TRACE(c);
    const int left = columns[c].RawLeft() - 200;
    const int right = left + columns[c].Width();
    // Only columns whose caption and arrow are both in view.
    if (left < 0 || right > Tree.ClientWidth()) continue;
    ++probed;
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint((left + right) / 2, headerHeight / 2));
    ASSERT_EQ(table.SortColumn(), c);
    ASSERT_FALSE(table.SortDescending());
    const QImage sorted = header();
    int arrow = 0;
    int outside = 0;
    for (int y = 0; y < headerHeight; ++y)
      for (int x = 0; x < sorted.width(); ++x) {
        if (sorted.pixel(x, y) == unsorted.pixel(x, y)) continue;
        if (x >= right - 30 && x < right - 17) ++arrow;
        if (x < left || x >= right) ++outside;
      }
    EXPECT_GT(arrow, 0) << "the arrow is drawn in the column's own arrow box";
    EXPECT_EQ(outside, 0) << "nothing changes over another column";
    // Back to the manual order for the next column.
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint((left + right) / 2, headerHeight / 2));
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint((left + right) / 2, headerHeight / 2));
    ASSERT_EQ(table.SortColumn(), -1);
  }
  EXPECT_GE(probed, 2);
}

// A refresh that renames a host measures its row anew: a name now wider than its cell is
// shortened with an ellipsis and shown whole in the cell's tooltip.
TEST_F(HostTableTest, ARenamedHostIsMeasuredAnewAfterARefresh) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  ASSERT_TRUE(Focus());
  PVetraNode node = NodeOf(Ids[2], table);
  const int32_t shortWidth = Tree.DoGetNodeWidth(node, 0);  // "Bravo", measured and kept
  const std::string longName = "Bravo, the long-named build farm of the eastern data centre, rack 7";
  HostManager().Lock();
  HostManager().FindByID(Ids[2])->DisplayName = longName;
  HostManager().Unlock();
  table.UpdateFromSnapshots(HostManager().GetSnapshot());  // the same hosts: refreshed in place
  ASSERT_EQ(NodeOf(Ids[2], table), node);
  ASSERT_EQ(Tree.GetText(node, 0), longName);
  EXPECT_GT(Tree.DoGetNodeWidth(node, 0), shortWidth);
  EXPECT_GT(Tree.DoGetNodeWidth(node, 0), Tree.Header().Columns()[0].Width());
  const orv::arbolith::TRect cell = Tree.GetDisplayRect(node, 0, true);
  orv::arbolith::THintInfo hint;
  hint.CursorPos = {cell.Left + 10, (cell.Top + cell.Bottom) / 2};
  EXPECT_EQ(Tree.CMHintShow(hint), 0) << "the cut name has a tooltip";
  EXPECT_EQ(hint.HintStr, longName);
}

// A refresh measures only the rows whose texts changed; the others keep their measured widths,
// so the refresh every few seconds that changes nothing measures nothing.
TEST_F(HostTableTest, ARefreshMeasuresOnlyTheRowsWhoseTextsChanged) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  std::vector<PVetraNode> measured;
  auto measureAll = [&] {
    measured.clear();
    for (PVetraNode n = Tree.GetFirst(); n != nullptr; n = Tree.GetNext(n)) Tree.DoGetNodeWidth(n, 0);
    return measured;
  };
  measureAll();
  Tree.OnMeasureTextWidth = [&](orv::arbolith::TVetraStringTree&, orv::arbolith::TCanvas&, PVetraNode Node,
                                orv::arbolith::TColumnIndex, const std::string&, int32_t&) { measured.push_back(Node); };
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(measureAll(), std::vector<PVetraNode>{});
  HostManager().Lock();
  HostManager().FindByID(Ids[3])->DisplayName = "Delta, renamed";
  HostManager().Unlock();
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(measureAll(), std::vector<PVetraNode>{NodeOf(Ids[3], table)});
}

// Sorted by name, a refresh that changes no name leaves the rows where they are without
// comparing them; a renamed host moves to its place.
TEST_F(HostTableTest, ARefreshReordersOnlyWhenAKeyOfTheOrderChanged) {
  TTableViewHelper table(&Tree, nullptr);
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  table.TreeHeaderClick(0);
  ASSERT_EQ(Rows(), (std::vector<std::string>{"alpha.example", "Bravo", "Charlie", "delta"}));
  int compares = 0;
  auto compare = Tree.OnCompareNodes;
  Tree.OnCompareNodes = [&](orv::arbolith::TBaseVetraTree& Sender, PVetraNode A, PVetraNode B,
                            orv::arbolith::TColumnIndex Column, int32_t& Result) {
    ++compares;
    compare(Sender, A, B, Column, Result);
  };
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_EQ(compares, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"alpha.example", "Bravo", "Charlie", "delta"}));
  HostManager().Lock();
  HostManager().FindByID(Ids[3])->DisplayName = "Able";
  HostManager().Unlock();
  table.UpdateFromSnapshots(HostManager().GetSnapshot());
  EXPECT_GT(compares, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Able", "alpha.example", "Bravo", "Charlie"}));
}

}  // namespace
}  // namespace orv
