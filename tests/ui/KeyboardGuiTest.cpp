// The main window as a keyboard user meets it: every menu and item has an access key of its
// own in every language, Alt with a menu's letter and F10 open the menus, the menu key opens
// the row menu the mouse opens, Tab walks filter, table and detail panel and the frame of the
// view that has the keyboard shows it, the legend takes the keyboard, the restart question
// speaks one language and Cancel changes nothing shown, and the help's address stays whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Legend.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

class KeyboardTest : public test::TUiTest {
protected:
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* menu = qobject_cast<QMenu*>(w); menu != nullptr && menu->isVisible()) menu->close();
    Lang().SetCurrLang("English");
    FreeHostManager();
    TUiTest::TearDown();
  }
  // A window with two hosts whose checks never run, shown and active.
  std::unique_ptr<TfmMain> ActiveWindow() {
    if (HostManager().Count() == 0) {
      HostManager().Add("a.example", 443, "Alpha");
      HostManager().Add("b.example", 8443, "");
    }
    auto window = std::make_unique<TfmMain>();
    HostManager().StopChecking();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }
};

// The menus a visible menu is made of: its own items and its submenus', each with its items.
void CollectMenus(QMenu* menu, std::vector<QMenu*>& out) {
  out.push_back(menu);
  for (QAction* a : menu->actions())
    if (a->menu() != nullptr) CollectMenus(a->menu(), out);
}

// The access keys of Menu's items (what Qt's own QKeySequence::mnemonic reads), and the items
// that have none.
void ExpectUniqueAccessKeys(const std::string& what, const QList<QAction*>& items) {
  std::map<QKeySequence, QString> seen;
  for (QAction* a : items) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QKeySequence key = QKeySequence::mnemonic(a->text());
    EXPECT_FALSE(key.isEmpty()) << what << ": no access key in \"" << a->text().toStdString() << "\"";
    if (key.isEmpty()) continue;
    const auto [it, added] = seen.emplace(key, a->text());
    EXPECT_TRUE(added) << what << ": \"" << a->text().toStdString() << "\" and \"" << it->second.toStdString()
                       << "\" share " << key.toString().toStdString();
  }
}

// Every menu of the window in every language of the table: the menu bar, its menus and
// submenus, the host table's row menu, its copy menu (what a right click on the heading
// opens) and the tray icon's menu. The language list is the exception: 26 names cannot
// each have a letter of their own, so each has its first one and Qt moves between the names
// that share it.
TEST_F(KeyboardTest, EveryMenuItemHasItsOwnAccessKeyInEveryLanguage) {
  HostManager().Add("a.example", 443, "Alpha");
  test::InEveryLanguage([](const std::string& language, TfmMain& window) {
    ExpectUniqueAccessKeys(language + " menu bar", window.menuBar()->actions());
    std::vector<QMenu*> menus;
    for (QAction* top : window.menuBar()->actions()) CollectMenus(top->menu(), menus);
    TVetraStringTree& tree = *window.HostList();
    ASSERT_NE(tree.PopupMenu, nullptr);
    CollectMenus(tree.PopupMenu, menus);
    QMenu* copyMenu = tree.DoGetPopupMenu(nullptr, 0, {});
    ASSERT_NE(copyMenu, nullptr);
    CollectMenus(copyMenu, menus);
    CollectMenus(window.TrayMenu(), menus);
    for (QMenu* menu : menus) {
      const std::string what = language + " menu \"" + menu->title().toStdString() + "\"";
      if (menu == window.LanguageMenu()) {
        for (QAction* a : menu->actions()) {
          const QString name = QString::fromStdString(StripMnemonic(a->text().toStdString()));
          EXPECT_EQ(QKeySequence::mnemonic(a->text()).toString(), "Alt+" + name.left(1).toUpper()) << name.toStdString();
        }
        continue;
      }
      ExpectUniqueAccessKeys(what, menu->actions());
    }
  });
}

// F10 opens the first menu and Alt with a menu's letter that menu, wherever the keyboard is
// in the window; an item's letter then runs it (View > Legend by Alt+V, L).
TEST_F(KeyboardTest, AltWithAMenusLetterAndF10OpenTheMenus) {
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Menu;  // index in the menu bar
  } cases[] = {{Qt::Key_F10, Qt::NoModifier, 0},
               {Qt::Key_F, Qt::AltModifier, 0},
               {Qt::Key_V, Qt::AltModifier, 1},
               {Qt::Key_H, Qt::AltModifier, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.Key | c.Modifiers).toString().toStdString());
    const auto window = ActiveWindow();
    QMenu* menu = window->menuBar()->actions().value(c.Menu)->menu();
    ASSERT_NE(menu, nullptr);
    window->TableFilterEdit()->setFocus();
    QTest::keyClick(window->TableFilterEdit(), c.Key, c.Modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    if (c.Menu != 1) {
      menu->close();
      continue;
    }
    QTest::keyClick(menu, Qt::Key_L);
    TfmLegend* legend = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<TfmLegend*>(w); found != nullptr && found->isVisible()) legend = found;
      return legend != nullptr;
    }, 2000));
    if (legend != nullptr) legend->close();
  }
}

// The menu key and Shift+F10 on a row of the host table open the same menu as a right click
// there: Edit, Duplicate, Remove.
TEST_F(KeyboardTest, TheMenuKeyAndShiftF10OpenTheRowMenuAtTheFocusedRow) {
  const auto window = ActiveWindow();
  TVetraStringTree& tree = *window->HostList();
  tree.setFocus();
  arbolith::PVetraNode second = tree.GetNext(tree.GetFirst());
  tree.SetFocusedNode(second);
  tree.SetSelected(second, true);
  QMenu* rowMenu = tree.PopupMenu;
  ASSERT_NE(rowMenu, nullptr);
  QStringList items;
  for (QAction* a : rowMenu->actions())
    if (!a->isSeparator()) items << QString::fromStdString(StripMnemonic(a->text().toStdString()));
  EXPECT_EQ(items, (QStringList{"Edit...", "Duplicate", "Remove"}));
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
    QTest::keyClick(&tree, key, modifiers);
    EXPECT_TRUE(rowMenu->isVisible());
    EXPECT_TRUE(tree.CopyMenu() == nullptr || !tree.CopyMenu()->isVisible());
    EXPECT_FALSE(window->menuBar()->actions()[0]->menu()->isVisible());
    // It opens over the focused row.
    const arbolith::TRect r = tree.GetDisplayRect(second, 0, false);
    const QPoint top = tree.viewport()->mapFromGlobal(rowMenu->pos());
    EXPECT_GE(top.y(), r.Top);
    EXPECT_LE(top.y(), r.Bottom);
    rowMenu->close();
    QApplication::processEvents();
  }
  // Its Remove acts on that row, as from the mouse.
  int asked = 0;
  window->ConfirmRemove = [&](int count) {
    asked = count;
    return false;
  };
  QTest::keyClick(&tree, Qt::Key_Menu);
  ASSERT_TRUE(rowMenu->isVisible());
  QTest::keyClick(rowMenu, Qt::Key_R);
  EXPECT_EQ(asked, 1);
}

// A pixel just outside Widget's area, in the window's own picture.
QColor JustOutside(QWidget& window, QWidget& widget) {
  const QImage image = window.grab().toImage();
  const QPoint p = widget.mapTo(&window, QPoint(widget.width() / 2, -1));
  return image.pixelColor(p * image.devicePixelRatio());
}

// The keyboard starts in the filter; Tab goes on to the table and to the detail panel
// (Shift+Tab back); the view that has the keyboard is framed in the highlight colour.
TEST_F(KeyboardTest, TabWalksFilterTableAndPanelAndTheFocusedViewIsFramed) {
  const auto window = ActiveWindow();
  QLineEdit* filter = window->TableFilterEdit();
  QWidget* table = window->HostList();
  QWidget* panel = window->Detail()->View();
  // The keyboard starts in the filter.
  EXPECT_EQ(QApplication::focusWidget(), filter);
  filter->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return filter->hasFocus(); }, 2000));
  const QColor highlight = window->palette().color(QPalette::Highlight);
  EXPECT_NE(JustOutside(*window, *table), highlight);
  EXPECT_NE(JustOutside(*window, *panel), highlight);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), table);
  EXPECT_EQ(JustOutside(*window, *table), highlight);
  EXPECT_NE(JustOutside(*window, *panel), highlight);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), panel);
  EXPECT_EQ(JustOutside(*window, *panel), highlight);
  EXPECT_NE(JustOutside(*window, *table), highlight);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), table);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), filter);
  // And round: from the panel Tab comes back to the filter.
  panel->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), filter);
}

// View > Legend gives the legend the keyboard: Esc closes it at once.
TEST_F(KeyboardTest, TheLegendTakesTheKeyboardSoEscClosesIt) {
  const auto window = ActiveWindow();
  window->HostList()->setFocus();
  window->Action("Legend")->trigger();
  QPointer<TfmLegend> legend;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<TfmLegend*>(w)) legend = found;
  ASSERT_NE(legend, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == legend; }, 2000));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(legend.isNull());
}

// The restart question in the language the program runs in, its buttons too (also where Qt
// has no translation of its own); Cancel stores the choice and changes nothing shown.
TEST_F(KeyboardTest, TheRestartQuestionSpeaksOneLanguageAndCancelChangesNothingShown) {
  // A program started in German.
  Settings().SetString(kLanguageKey, "German");
  Settings().Flush();
  Lang().SetCurrLang("German");
  const auto window = ActiveWindow();
  const auto shown = [&] {
    QStringList texts;
    // The status bar's words (its counts follow the checks).
    for (int i = 0; i < 4; ++i) texts << window->StatusPanel(i)->text().remove(QRegularExpression("[0-9]"));
    for (QAction* a : window->menuBar()->actions()) texts << a->text();
    texts << window->Action("Add Host")->text() << window->TrayMenu()->actions().value(0)->text();
    texts << QString::fromStdString(window->HostList()->Header().Columns()[3].GetText());
    // What the tiles draw: a host not checked yet shows its status as its expiry line.
    texts << QString::fromStdString(TTileDrawData::FromSnapshot(HostManager().GetSnapshot().at(0)).SubText);
    return texts;
  };
  const QStringList before = shown();
  ASSERT_TRUE(before[0].startsWith("Gesamt")) << before[0].toStdString();

  for (const char* choice : {"English", "Greek"}) {
    SCOPED_TRACE(choice);
    QAction* item = nullptr;
    for (QAction* a : window->LanguageMenu()->actions())
      if (StripMnemonic(a->text().toStdString()) == choice) item = a;
    ASSERT_NE(item, nullptr);
    QStringList want{QString::fromStdString(Lang().GetItemName("Your changes will take effect after a restart. Restart now?")),
                     "OK", "Abbrechen"};
    QStringList asked;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      asked << box->text();
      for (QAbstractButton* b : box->buttons()) asked << b->text();
      box->button(QMessageBox::Cancel)->click();
    });
    item->trigger();
    asked.sort();
    want.sort();
    EXPECT_EQ(asked, want);
    // The choice is stored and checked in the menu; what is shown keeps its language, also
    // after the next refresh and after the window is shown again.
    EXPECT_EQ(test::RawQuery(Home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db",
                             "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'"),
              (test::TRows{{choice}}));
    QApplication::processEvents();
    for (QAction* a : window->LanguageMenu()->actions())
      EXPECT_EQ(a->isChecked(), StripMnemonic(a->text().toStdString()) == choice) << a->text().toStdString();
    window->RefreshHosts();
    window->hide();
    window->show();
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(Lang().CurrLang(), "German");
  }
  // Back to the language it runs in: stored, and nothing to restart for.
  QAction* german = nullptr;
  for (QAction* a : window->LanguageMenu()->actions())
    if (StripMnemonic(a->text().toStdString()) == "German") german = a;
  ASSERT_NE(german, nullptr);
  bool askedAgain = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      askedAgain = true;
      box->button(QMessageBox::Cancel)->click();
    }
  });
  german->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(askedAgain);
  EXPECT_EQ(Settings().GetString(kLanguageKey, ""), "German");
}

// Where no browser opens, the help's address is told on one line, whole, and can be selected.
TEST_F(KeyboardTest, TheHelpAddressIsToldWholeAndSelectable) {
  (void)Settings();  // loads the stored language (none) first
  Lang().SetCurrLang("German");
  const auto window = ActiveWindow();
  test::TTempDir bin;
  test::TScopedEnv path{"PATH", bin.Path().c_str()};
  test::TScopedEnv browser{"BROWSER", nullptr};
  const QString address = QString::fromUtf8(kWebsiteURL);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = true;
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    // The label's text laid out at the label's width: the address starts and ends on one line.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(label->font());
    if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText)
      doc.setHtml(label->text());
    else
      doc.setPlainText(label->text());
    doc.setTextWidth(label->contentsRect().width());
    (void)doc.size();  // lays the text out
    const QTextCursor found = doc.find(address);
    ASSERT_FALSE(found.isNull()) << label->text().toStdString();
    const QTextBlock block = found.block();
    (void)doc.documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const int start = found.selectionStart() - block.position();
    const QTextLine line = layout->lineForTextPosition(start);
    ASSERT_TRUE(line.isValid());
    EXPECT_GE(line.textStart() + line.textLength(), start + address.size()) << "the address is broken";
    EXPECT_TRUE(doc.toPlainText().contains("Es konnte kein Webbrowser"));
    box->accept();
  });
  window->Action("Online Help")->trigger();
  EXPECT_TRUE(seen);
}

// Cancels the host dialog the next command opens, once it is up, and gives its address and
// display name (empty when no host dialog came).
void CancelHostDialog(std::pair<std::string, std::string>& fields) {
  QTimer::singleShot(0, [&fields] {
    QWidget* modal = nullptr;
    (void)QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 3000);
    if (auto* dialog = dynamic_cast<TfmHostDialog*>(modal)) {
      fields = {dialog->leAddress->text().toStdString(), dialog->leDisplayName->text().toStdString()};
      dialog->reject();
    }
  });
}

// Pixels of Color in Image.
int CountColor(const QImage& image, const QColor& color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == color.rgb();
  return n;
}

class TilesKeyboardTest : public KeyboardTest {
protected:
  // A window on its tiles page with seven hosts (Host 1 to Host 7), the keyboard in the tiles.
  std::unique_ptr<TfmMain> TilesWithTheKeyboard() {
    for (int i = 1; i <= 7; ++i)
      HostManager().Add("h" + std::to_string(i) + ".example", 443, "Host " + std::to_string(i));
    auto window = ActiveWindow();
    window->Action("Tiles")->trigger();
    window->TilesFilterEdit()->setFocus();
    QTest::keyClick(window->TilesFilterEdit(), Qt::Key_Tab);
    return window;
  }
  static std::string Shown(TfmMain& window) {
    const THostSnapshot* s = window.Detail()->Snapshot();
    return s != nullptr ? s->DisplayName : "";
  }
  // Tile Index wears a ring in the highlight colour (the selection's or the keyboard's mark).
  static bool Marked(TTilesViewHelper& tiles, int index) {
    TTileControl* t = tiles.GetTileControls()[index];
    t->EnsureCache();
    return CountColor(t->CachedImage(), QApplication::palette().color(QPalette::Highlight)) > 0;
  }
  static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QApplication::processEvents();
  }
};

// Tab takes the keyboard into the tiles: the area is framed and the first tile marked; the
// arrows select across a row and between rows, Home and End the first and last tile, Space
// the marked one, and the panel follows the selection.
TEST_F(TilesKeyboardTest, TheArrowsHomeEndAndSpaceSelectTilesAndThePanelFollows) {
  const auto window = TilesWithTheKeyboard();
  TTilesViewHelper& tiles = *window->Tiles();
  QWidget* area = tiles.GetScrollBox();
  ASSERT_EQ(QApplication::focusWidget(), area);
  EXPECT_EQ(JustOutside(*window, *area), window->palette().color(QPalette::Highlight));
  // The first tile is marked (in the highlight colour), nothing is selected yet.
  EXPECT_EQ(tiles.GetSelectedIndex(), -1);
  EXPECT_TRUE(Marked(tiles, 0));
  EXPECT_FALSE(Marked(tiles, 1));
  // The row's length, from where the tiles lie.
  const auto& controls = tiles.GetTileControls();
  int perRow = 0;
  while (perRow < int(controls.size()) && controls[perRow]->y() == controls[0]->y()) ++perRow;
  ASSERT_GT(perRow, 1);
  ASSERT_LT(perRow, 7) << "the tiles are to take two rows";

  Key(Qt::Key_Right);
  EXPECT_EQ(tiles.GetSelectedIndex(), 1);
  EXPECT_EQ(Shown(*window), "Host 2");
  Key(Qt::Key_Down);
  EXPECT_EQ(tiles.GetSelectedIndex(), 1 + perRow);
  EXPECT_EQ(Shown(*window), "Host " + std::to_string(2 + perRow));
  Key(Qt::Key_Down);  // no row below: it stays
  EXPECT_EQ(tiles.GetSelectedIndex(), 1 + perRow);
  Key(Qt::Key_Up);
  EXPECT_EQ(tiles.GetSelectedIndex(), 1);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);  // the first tile: it stays
  EXPECT_EQ(tiles.GetSelectedIndex(), 0);
  Key(Qt::Key_End);
  EXPECT_EQ(tiles.GetSelectedIndex(), 6);
  EXPECT_EQ(Shown(*window), "Host 7");
  Key(Qt::Key_Home);
  EXPECT_EQ(tiles.GetSelectedIndex(), 0);
  EXPECT_EQ(Shown(*window), "Host 1");
  // The selected tile wears the selection ring, no second mark.
  EXPECT_TRUE(Marked(tiles, 0));
  EXPECT_FALSE(Marked(tiles, 1));
  // Space selects the marked tile: here the one the filter leaves after the selected went.
  window->TilesFilterEdit()->setText("Host 3");
  EXPECT_EQ(tiles.GetSelectedIndex(), -1);
  window->TilesFilterEdit()->setFocus();
  Key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), area);
  Key(Qt::Key_Space);
  EXPECT_EQ(tiles.GetSelectedIndex(), 0);
  EXPECT_EQ(Shown(*window), "Host 3");
}

// The menu key and Shift+F10 open the host menu over the selected tile (the marked one is
// selected first), Delete removes that host after the usual question, and Return opens its
// Edit dialog; after each dialog the keyboard is back in the framed tiles.
TEST_F(TilesKeyboardTest, MenuKeyDeleteAndReturnActOnTheSelectedTile) {
  const auto window = TilesWithTheKeyboard();
  TTilesViewHelper& tiles = *window->Tiles();
  QWidget* area = tiles.GetScrollBox();
  ASSERT_EQ(QApplication::focusWidget(), area);
  QMenu* hostMenu = window->HostList()->PopupMenu;
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
    Key(key, modifiers);
    ASSERT_TRUE(hostMenu->isVisible());
    EXPECT_EQ(tiles.GetSelectedIndex(), 0);
    EXPECT_TRUE(
        tiles.GetTileControls()[0]->rect().contains(tiles.GetTileControls()[0]->mapFromGlobal(hostMenu->pos())));
    hostMenu->close();
    QApplication::processEvents();
  }
  Key(Qt::Key_Right);
  ASSERT_EQ(Shown(*window), "Host 2");

  // Delete asks first; No keeps the host, Yes removes it and the keyboard stays at its place.
  int asked = 0;
  bool answer = false;
  window->ConfirmRemove = [&](int count) {
    asked = count;
    return answer;
  };
  Key(Qt::Key_Delete);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(HostManager().Count(), 7);
  answer = true;
  Key(Qt::Key_Delete);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(HostManager().Count(), 6);
  for (const THostSnapshot& s : HostManager().GetSnapshot()) EXPECT_NE(s.DisplayName, "Host 2");
  EXPECT_EQ(QApplication::focusWidget(), area);
  EXPECT_TRUE(Marked(tiles, 1));  // Host 3, which took its place

  // Return selects the marked tile and opens its Edit dialog.
  std::pair<std::string, std::string> edited;
  CancelHostDialog(edited);
  Key(Qt::Key_Return);
  EXPECT_EQ(edited.second, "Host 3");
  EXPECT_EQ(tiles.GetSelectedIndex(), 1);
  // The window manager gives the window back the keyboard: the tiles have it, framed.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), area);
  EXPECT_EQ(JustOutside(*window, *area), window->palette().color(QPalette::Highlight));
}

// The detail panel's tabs from the keyboard: Right and Left, Ctrl+Tab and Ctrl+Shift+Tab,
// Ctrl+Page Down and Ctrl+Page Up.
TEST_F(KeyboardTest, TheDetailPanelsTabsAreReachedFromTheKeyboard) {
  const auto window = ActiveWindow();
  TVetraStringTree& tree = *window->HostList();
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Detail()->Snapshot() != nullptr; }, 2000));
  QWidget* view = window->Detail()->View();
  view->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 2000));
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int Tab;
  } steps[] = {{Qt::Key_Right, Qt::NoModifier, 1},
               {Qt::Key_Right, Qt::NoModifier, 1},
               {Qt::Key_Left, Qt::NoModifier, 0},
               {Qt::Key_Left, Qt::NoModifier, 0},
               {Qt::Key_Tab, Qt::ControlModifier, 1},
               {Qt::Key_Tab, Qt::ControlModifier, 0},
               {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
               {Qt::Key_PageUp, Qt::ControlModifier, 0},
               {Qt::Key_PageDown, Qt::ControlModifier, 1},
               {Qt::Key_PageDown, Qt::ControlModifier, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(QKeySequence(s.Key | s.Modifiers).toString().toStdString());
    QTest::keyClick(view, s.Key, s.Modifiers);
    EXPECT_EQ(window->Detail()->ActiveTab(), s.Tab);
    EXPECT_EQ(window->Detail()->LastHtml().find("tab-history\" class=\"tab active") != std::string::npos, s.Tab == 1);
    EXPECT_TRUE(view->hasFocus());
  }
}

// The host table framed the row the keyboard is at when it takes the keyboard, so the first
// Down goes to the row after the one shown; Return on a row opens its Edit dialog as a double
// click does.
TEST_F(KeyboardTest, TheTableShowsItsKeyboardRowAndReturnEditsIt) {
  const auto window = ActiveWindow();
  TVetraStringTree& tree = *window->HostList();
  window->TableFilterEdit()->setFocus();
  QTest::keyClick(window->TableFilterEdit(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &tree);
  arbolith::PVetraNode first = tree.GetFirst();
  ASSERT_EQ(tree.GetFocusedNode(), first);
  // The row is framed while the table has the keyboard: it looks otherwise than when the
  // keyboard is elsewhere; the row the keyboard left looks as it does then.
  const auto row = [&](arbolith::PVetraNode node) {
    QApplication::processEvents();
    const QImage image = tree.viewport()->grab().toImage();
    const arbolith::TRect r = tree.GetDisplayRect(node, -1, false);
    const qreal dpr = image.devicePixelRatio();
    return image.copy(QRect(QPoint(r.Left, r.Top) * dpr, QPoint(r.Right - 1, r.Bottom - 1) * dpr));
  };
  const QImage framedFirst = row(first);
  window->TableFilterEdit()->setFocus();
  const QImage plainFirst = row(first);
  EXPECT_NE(framedFirst, plainFirst) << "no frame on the keyboard's row";
  tree.setFocus();
  EXPECT_EQ(row(first), framedFirst);
  QTest::keyClick(&tree, Qt::Key_Down);
  EXPECT_EQ(window->Table()->GetSelectedSnapshot()->Address, "b.example");
  EXPECT_EQ(row(first), plainFirst);

  // Return: the Edit dialog of that host.
  std::pair<std::string, std::string> edited;
  CancelHostDialog(edited);
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_EQ(edited.first, "b.example");
  // The window manager gives the window back the keyboard, and the table has it.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), &tree);

  // A keyboard row the filter hides gives way to the first row shown when the table takes
  // the keyboard again.
  window->TableFilterEdit()->setText("a.example");
  window->TableFilterEdit()->setFocus();
  QTest::keyClick(window->TableFilterEdit(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &tree);
  EXPECT_EQ(tree.GetFocusedNode(), first);
  EXPECT_EQ(row(first), framedFirst);
}

}  // namespace
}  // namespace orv
