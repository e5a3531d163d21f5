#include "ui/GUI.Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QLabel>
#include <QTabWidget>

#include <QAbstractButton>
#include <QLibraryInfo>
#include <QRadioButton>
#include <QTest>
#include <QTranslator>
#include "base/Base.DateTime.h"
#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.HostImport.h"
#include "reporting/Reporting.HostReport.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTest.h"
#include "tools/tess/TessBoxes.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.SaveFileDialog.h"
#include "ui/GUI.Settings.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

namespace orv {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  // Checks fail at once: these tests have no servers.
  static void NoPeers() {
    HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      throw Exception("no peer in this test");
    });
  }
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

TEST_F(MainWindowTest, LoadsHostsStartsTheWorkerAndListsThem) {
  HostManager().Add("a.example", 443, "Alpha");
  HostManager().Add("b.example", 8443, "");
  NoPeers();
  TfmMain window;
  EXPECT_EQ(window.windowTitle(), "Orvanta");
  EXPECT_TRUE(HostManager().Running());
  // The host table lists them.
  TVetraStringTree& table = *window.HostList();
  ASSERT_EQ(table.GetRootNodeCount(), 2u);
  EXPECT_EQ(table.GetText(table.GetFirst(), 0), "Alpha");
  EXPECT_EQ(table.GetText(table.GetNext(table.GetFirst()), 1), "b.example:8443");
  EXPECT_TRUE(window.StatusLine()->text().startsWith("Total: 2"));
  // The second page shows the same hosts as tiles.
  ASSERT_EQ(window.Pages()->count(), 2);
  ASSERT_EQ(window.Tiles()->GetTileControls().size(), 2u);
  EXPECT_EQ(window.Tiles()->GetVisibleIndices(), (std::vector<int32_t>{0, 1}));
  HostManager().StopChecking();
}

// The detail panel stays on the tab the user chose while the user clicks from host to host.
TEST_F(MainWindowTest, TheDetailPanelKeepsItsTabWhenAnotherRowIsClicked) {
  HostManager().Add("a.example", 443, "Alpha");
  HostManager().Add("b.example", 443, "Bravo");
  NoPeers();
  TfmMain window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TVetraStringTree& tree = *window.HostList();
  const auto clickRow = [&](arbolith::PVetraNode node) {
    const orv::arbolith::TRect r = tree.GetDisplayRect(node, 1, true);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.Left + 3, (r.Top + r.Bottom) / 2));
    QCoreApplication::processEvents();
  };
  clickRow(tree.GetFirst());
  TDetailPanelHelper& panel = *window.Detail();
  tesselo::TTesseloHtmlView& view = *panel.View();
  view.grab();  // lays the page out
  tesselo::TTesseloElement* tab = view.GetDocument()->GetElementById("tab-history");
  ASSERT_NE(tab, nullptr);
  const auto box = TessElementBoxes(*view.GetDocument()).at("tab-history");
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(int(box.X) + 4, int(box.Y) + 4));
  ASSERT_EQ(panel.ActiveTab(), 1);

  clickRow(tree.GetNext(tree.GetFirst()));
  EXPECT_EQ(panel.ActiveTab(), 1);
  ASSERT_NE(panel.Snapshot(), nullptr);
  EXPECT_EQ(panel.Snapshot()->DisplayName, "Bravo");
  EXPECT_NE(view.GetDocument()->GetElementById("tab-history")->GetAttr("class", ""), "tab");
  HostManager().StopChecking();
}

// The tiles take the size stored in the settings when the window opens and when the settings
// dialog saves another.
TEST_F(MainWindowTest, TilesTakeTheStoredTileSizeAtStartAndOnSave) {
  HostManager().Add("a.example", 443, "Alpha");
  Settings().SetInteger("TILE_SIZE", 2);
  Settings().Flush();
  NoPeers();
  TfmMain window;
  window.SwitchToView(1);
  ASSERT_EQ(window.Tiles()->GetTileControls().size(), 1u);
  EXPECT_EQ(window.Tiles()->GetTileControls()[0]->size(), QSize(240, 150));
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->rbTileSmall->setChecked(true);
    dialog->btOK->click();
  });
  window.Action("Settings")->trigger();
  EXPECT_EQ(Settings().GetInteger("TILE_SIZE", -1), 0);
  EXPECT_EQ(window.Tiles()->GetTileControls()[0]->size(), QSize(120, 70));
  HostManager().StopChecking();
}

// In German, Qt's own texts are German as well: the remove question's buttons, the Save As
// dialog's captions and buttons and the shortcut names. The German words are read from Qt's
// German catalogue for the English texts the same dialogs show in English. Dates keep their
// English month names.
TEST_F(MainWindowTest, GermanAlsoTranslatesQtsOwnButtonsDialogsAndShortcuts) {
  HostManager().Add("a.example", 443, "Alpha");
  NoPeers();
  TfmMain window;
  window.show();
  window.HostList()->SetSelected(window.HostList()->GetFirst(), true);
  const auto removeButtons = [&] {
    QStringList texts;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* b : box->buttons()) texts << b->text();
      box->button(QMessageBox::No)->click();
    });
    window.RemoveHostsCommand();
    texts.sort();
    return texts;
  };
  const auto saveAsTexts = [&] {
    QStringList texts;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
      for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Accept,
                         QFileDialog::Reject})
        texts << dialog->labelText(label);
      dialog->reject();
    });
    window.SaveAsCommand();
    return texts;
  };
  const QStringList englishButtons = removeButtons();
  const QStringList englishDialog = saveAsTexts();
  ASSERT_EQ(englishButtons.size(), 2);
  ASSERT_EQ(englishDialog.size(), 5);

  QTranslator catalogue;
  ASSERT_TRUE(catalogue.load("qtbase_de", QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  const auto german = [&](const QString& english) {
    for (const char* context : {"QFileDialog", "QPlatformTheme", "QMessageBox", "QShortcut"}) {
      const QString t = catalogue.translate(context, english.toUtf8().constData());
      if (!t.isEmpty()) return t;
    }
    ADD_FAILURE() << "no German for " << english.toStdString();
    return english;
  };
  Lang().SetCurrLang("German");
  ASSERT_TRUE(InstallQtTranslations("German"));
  QStringList wantButtons;
  for (const QString& b : englishButtons) wantButtons << german(b);
  wantButtons.sort();
  EXPECT_EQ(removeButtons(), wantButtons);
  EXPECT_NE(wantButtons, englishButtons);
  QStringList wantDialog;
  for (const QString& t : englishDialog) wantDialog << german(t);
  EXPECT_EQ(saveAsTexts(), wantDialog);
  EXPECT_NE(wantDialog, englishDialog);
  EXPECT_EQ(HostManager().Count(), 1);
  EXPECT_EQ(window.Action("Add Host")->shortcut().toString(QKeySequence::NativeText), german("Ctrl") + "+N");
  EXPECT_EQ(FormatPanelDate(EncodeDateTime(2027, 3, 4, 7, 5)), "4 Mar 2027 07:05");

  // Back to English: Qt's texts follow.
  Lang().SetCurrLang("English");
  EXPECT_TRUE(InstallQtTranslations("English"));
  EXPECT_EQ(removeButtons(), englishButtons);
  HostManager().StopChecking();
}

// Every question, message and file dialog shows its buttons in the interface language, in every
// language of the table: Qt's words where its catalogue of that language has them, the table's
// where it has none (Qt's Swedish, Slovak, Slovenian and Portuguese catalogues name none of the
// standard buttons, and Greek, Norwegian and Romanian have no catalogue at all).
TEST_F(MainWindowTest, QuestionAndFileDialogButtonsSpeakEveryLanguage) {
  HostManager().Add("a.example", 443, "Alpha");
  NoPeers();
  SetCommandErrorReporter({});
  TfmMain window;
  window.show();
  window.HostList()->SetSelected(window.HostList()->GetFirst(), true);
  // The texts of the buttons of the window Open shows, sorted; the window is then left as No
  // or Cancel leaves it.
  const auto buttonsOf = [&](const std::function<void()>& open) {
    QStringList texts;
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        for (QAbstractButton* b : box->buttons()) texts << b->text();
        (box->button(QMessageBox::No) != nullptr ? box->button(QMessageBox::No) : box->button(QMessageBox::Ok))->click();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) texts << b->text();
        dialog->reject();
      }
    });
    open();
    texts.sort();
    return texts;
  };
  struct TShown {
    const char* What;
    std::function<void()> Open;
    std::vector<std::pair<const char*, const char*>> Buttons;  // Qt's context and English text
  };
  const TShown shown[] = {
      {"the Remove question", [&] { window.RemoveHostsCommand(); }, {{"QPlatformTheme", "&Yes"}, {"QPlatformTheme", "&No"}}},
      {"an error message", [&] { ReportCommandError(&window, "no such file"); }, {{"QPlatformTheme", "OK"}}},
      {"Save As", [&] { window.SaveAsCommand(); }, {{"QFileDialog", "&Save"}, {"QPlatformTheme", "Cancel"}}},
      {"Import Hosts", [&] { window.ImportHostsCommand(); }, {{"QFileDialog", "&Open"}, {"QPlatformTheme", "Cancel"}}},
  };
  std::vector<std::string> languages;
  Lang().GetLanguages(languages);
  for (const std::string& language : languages) {
    if (language == "English") continue;
    SCOPED_TRACE(language);
    Lang().SetCurrLang(language);
    InstallQtTranslations(language);
    // Swedish and Slovak name each of these buttons but OK otherwise than English, where Qt's
    // catalogues of both leave the standard buttons.
    const bool unlikeEnglish = language == "Swedish" || language == "Slovak";
    QTranslator catalogue;
    (void)catalogue.load(QLocale(QString::fromStdString(QtLocaleOf(language))), "qt", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    for (const TShown& s : shown) {
      SCOPED_TRACE(s.What);
      QStringList want;
      for (const auto& [context, english] : s.Buttons) {
        const QString qt = catalogue.translate(context, english);
        const QString text = qt.isEmpty() ? QString::fromStdString(Lang().GetItemName(english)) : qt;
        if (unlikeEnglish && std::string_view(english) != "OK") {
          EXPECT_NE(StripMnemonic(text.toStdString()), StripMnemonic(english));
        }
        want << text;
      }
      want.sort();
      EXPECT_EQ(buttonsOf(s.Open).join(" | ").toStdString(), want.join(" | ").toStdString());
    }
  }
  EXPECT_EQ(HostManager().Count(), 1);
  Lang().SetCurrLang("English");
  EXPECT_TRUE(InstallQtTranslations("English"));
  EXPECT_EQ(buttonsOf(shown[0].Open), (QStringList{"&No", "&Yes"}));
  HostManager().StopChecking();
}

// Online Help opens the product's page in the desktop's browser; where none can be opened the
// user is told the address instead of nothing happening.
TEST_F(MainWindowTest, OnlineHelpWithoutABrowserTellsTheAddress) {
  NoPeers();
  TfmMain window;
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  test::TTempDir bin;
  test::TScopedEnv path{"PATH", bin.Path().c_str()};
  test::TScopedEnv browser{"BROWSER", nullptr};
  test::TScopedEnv defaultBrowser{"DEFAULT_BROWSER", nullptr};
  const QString address = QString::fromUtf8(kWebsiteURL);
  // No opener and no browser at all.
  window.Action("Online Help")->trigger();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains(address)) << told[0].toStdString();
  // The desktop's opener runs but finds no browser (its exit status 3: a tool is missing).
  const std::filesystem::path opener = bin.Path() / "xdg-open";
  const std::filesystem::path asked = bin.Path() / "asked";
  const auto writeOpener = [&](int status) {
    std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > '" << asked.string() << "'\nexit " << status << "\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  };
  writeOpener(3);
  window.Action("Online Help")->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 10000));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].contains(address));
  // An opener that opens it: the address is handed over and nothing is told.
  std::filesystem::remove(asked);
  writeOpener(0);
  window.Action("Online Help")->trigger();
  const auto openerRunning = [&] {
    for (const QProcess* p : window.findChildren<QProcess*>())
      if (p->program().endsWith("xdg-open")) return true;
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !openerRunning() && std::filesystem::exists(asked); }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(test::ReadFile(asked), address.toStdString() + "\n");
  HostManager().StopChecking();
}

TEST_F(MainWindowTest, CloseEndsTheWindowWithoutATray) {
  Settings().SetBoolean("MINIMISE_TO_TRAY", true);
  TfmMain window;
  window.show();
  // The offscreen platform has no tray: closing must not strand the user with a hidden window.
  EXPECT_TRUE(window.close());
  HostManager().StopChecking();
}

// Each toolbar button carries its own picture, drawn (not empty) at single and at double density.
TEST_F(MainWindowTest, ToolbarButtonsShowTheirOwnImages) {
  TfmMain window;
  auto* bar = window.findChild<QToolBar*>("tbMain");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->iconSize(), QSize(24, 24));
  std::vector<QImage> seen;
  QStringList buttons;
  for (QAction* a : bar->actions()) {
    if (a->isSeparator()) continue;
    buttons << a->objectName();
    ASSERT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    for (qreal ratio : {1.0, 2.0}) {
      const QImage image = a->icon().pixmap(QSize(24, 24), ratio).toImage();
      // The picture of the density asked for, not a stretched copy of the other one.
      EXPECT_EQ(image.size(), QSize(24, 24) * ratio) << a->objectName().toStdString();
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
      // A picture that failed to draw is fully transparent.
      EXPECT_GT(opaque, image.width() * image.height() / 8) << a->objectName().toStdString() << " at " << ratio;
      if (ratio == 1.0) {
        for (const QImage& other : seen) EXPECT_NE(image, other) << a->objectName().toStdString();
        seen.push_back(image);
      }
    }
  }
  EXPECT_EQ(buttons, (QStringList{"Add Host", "Table", "Tiles", "Details", "Refresh", "Settings"}));
  HostManager().StopChecking();
}

// After a language switch, showing a form again translates its fixed texts from their English
// keys; a display name, a filter text and the status counts are content and stay as they are.
TEST_F(MainWindowTest, ShowingAFormAgainTranslatesOnlyItsFixedTexts) {
  const THost data = HostManager().Add("a.example", 443, "Data");
  NoPeers();
  TfmMain window;
  window.show();
  window.TableFilterEdit()->setText("Data");
  TfmHostDialog dialog(&window);
  dialog.SetEditMode(data);
  dialog.show();
  dialog.hide();
  QStringList counts;
  for (int i = 0; i < 4; ++i) counts << window.StatusPanel(i)->text();
  auto tr = [](const char* english) { return QString::fromStdString(Lang().GetItemName(english)); };
  auto heading = [&] { return QString::fromStdString(window.HostList()->Header().Columns()[3].GetText()); };
  QMenu* fileMenu = window.menuBar()->findChildren<QMenu*>().value(0);
  ASSERT_NE(fileMenu, nullptr);
  QAction* trayShow = window.TrayMenu()->actions().value(0);
  ASSERT_NE(trayShow, nullptr);
  for (const char* language : {"German", "English"}) {
    Lang().SetCurrLang(language);
    window.hide();
    window.show();
    dialog.show();
    SCOPED_TRACE(language);
    // Fixed texts: the window's actions and menus, a column heading, the dialog's title and button.
    EXPECT_EQ(window.Action("Add Host")->text(), tr("Add &Host"));
    EXPECT_EQ(fileMenu->title(), tr("&File"));
    EXPECT_EQ(trayShow->text(), tr("&Show"));
    EXPECT_EQ(heading(), tr("Expires"));
    EXPECT_EQ(dialog.windowTitle(), tr("Edit Host"));
    EXPECT_EQ(dialog.btOK->text(), tr("Save"));
    // Content: "Data" is also a key of the language table, and stays.
    EXPECT_EQ(dialog.leDisplayName->text(), "Data");
    EXPECT_EQ(window.TableFilterEdit()->text(), "Data");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(window.StatusPanel(i)->text(), counts[i]);
    dialog.hide();
    if (std::string(language) == "German") {
      // The switch is real: these texts differ in German.
      EXPECT_NE(window.Action("Add Host")->text(), "Add &Host");
      EXPECT_NE(heading(), "Expires");
      EXPECT_NE(dialog.windowTitle(), "Edit Host");
    }
  }
  HostManager().StopChecking();
}

THostSnapshot Snap(int32_t id, TCertStatus status) {
  THostSnapshot s;
  s.ID = id;
  s.Address = "h" + std::to_string(id) + ".example";
  s.Status = status;
  return s;
}

TEST_F(MainWindowTest, StatusChangesRaiseNotificationsByKindAndSettings) {
  using S = TCertStatus;
  using K = TStatusChangeKind;
  struct Case {
    S Previous;
    S New;
    const char* Setting;  // set to false for the case; nullptr: defaults
    std::optional<K> Kind;
  } cases[] = {
      {S::csOK, S::csExpiring, nullptr, K::sckExpiring},
      {S::csExpired, S::csExpiring, nullptr, K::sckExpiring},
      {S::csOK, S::csExpiring, "ALERT_ON_EXPIRING", std::nullopt},
      {S::csExpiring, S::csExpired, nullptr, K::sckExpired},
      {S::csExpiring, S::csExpired, "ALERT_ON_EXPIRED", std::nullopt},
      {S::csOK, S::csChainError, nullptr, K::sckError},
      {S::csOK, S::csMismatch, nullptr, K::sckError},
      {S::csUnreachable, S::csTLSError, nullptr, K::sckError},
      {S::csOK, S::csUnreachable, "ALERT_ON_ERROR", std::nullopt},
      // Recovery is off by default, and only from a problem.
      {S::csExpired, S::csOK, nullptr, std::nullopt},
      {S::csOK, S::csOK, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Previous)) + " -> " + std::to_string(int(c.New)));
    for (const char* key : {"ALERT_ON_EXPIRING", "ALERT_ON_EXPIRED", "ALERT_ON_ERROR"})
      Settings().SetBoolean(key, c.Setting == nullptr || std::string(key) != c.Setting);
    TNotedStatuses last;
    ASSERT_TRUE(CollectStatusChanges(last, {Snap(1, c.Previous)}).empty());
    const auto changes = CollectStatusChanges(last, {Snap(1, c.New)});
    if (c.Kind) {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0].Kind, *c.Kind);
      EXPECT_EQ(changes[0].HostName, "h1.example");
    } else {
      EXPECT_TRUE(changes.empty());
    }
    EXPECT_EQ(last.Noted(Snap(1, c.New)), c.New);
  }
  Settings().SetBoolean("ALERT_ON_RECOVERY", true);
  for (S problem : {S::csExpired, S::csChainError, S::csMismatch, S::csUnreachable, S::csTLSError}) {
    TNotedStatuses last;
    ASSERT_TRUE(CollectStatusChanges(last, {Snap(1, problem)}).empty());
    const auto changes = CollectStatusChanges(last, {Snap(1, S::csOK)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Kind, K::sckRecovery);
  }
  TNotedStatuses last;
  ASSERT_TRUE(CollectStatusChanges(last, {Snap(1, S::csExpiring)}).empty());
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csOK)}).empty());  // no recovery from expiring
}

TEST_F(MainWindowTest, StatusChangesFirstSightSwitchedOffAndChecking) {
  using S = TCertStatus;
  TNotedStatuses last;
  // First sight only records; several hosts changing in one tick come together.
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csOK), Snap(2, S::csOK)}).empty());
  EXPECT_EQ(CollectStatusChanges(last, {Snap(1, S::csExpired), Snap(2, S::csUnreachable)}).size(), 2u);
  // A check cycle passes through pending and checking: the problem is not reported again,
  // and a recovery after it is seen.
  Settings().SetBoolean("ALERT_ON_RECOVERY", true);
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csChecking), Snap(2, S::csPending)}).empty());
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csExpired), Snap(2, S::csUnreachable)}).empty());
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csChecking)}).empty());
  const auto recovered = CollectStatusChanges(last, {Snap(1, S::csOK)});
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].Kind, TStatusChangeKind::sckRecovery);
  // Switched off: nothing compared or recorded; switched on again, the change made meanwhile
  // is reported against the status recorded before.
  Settings().SetBoolean("ALERT_NOTIFICATIONS", false);
  EXPECT_TRUE(CollectStatusChanges(last, {Snap(1, S::csExpired), Snap(3, S::csOK)}).empty());
  EXPECT_EQ(last.Noted(Snap(1, S::csOK)), S::csOK);
  EXPECT_EQ(last.Noted(Snap(3, S::csOK)), std::nullopt);
  Settings().SetBoolean("ALERT_NOTIFICATIONS", true);
  const auto meanwhile = CollectStatusChanges(last, {Snap(1, S::csExpired)});
  ASSERT_EQ(meanwhile.size(), 1u);
  EXPECT_EQ(meanwhile[0].Kind, TStatusChangeKind::sckExpired);
}

// A host's last status follows the host object, as the selection does, never its row ID: a
// host that takes the ID of one removed (between two ticks: Remove of the last host, then Add,
// Duplicate or Import Hosts) or read anew (Import Configuration) has nothing noted, and an Edit
// that moves a host to another address or port starts it afresh, the status it still holds
// (the other server's) passed over until a result of its new place comes.
TEST_F(MainWindowTest, StatusChangesFollowTheHostObjectNeverItsID) {
  using S = TCertStatus;
  using K = TStatusChangeKind;
  Settings().SetBoolean("ALERT_ON_RECOVERY", true);
  const auto host = [](int32_t id, uint64_t instance, const char* address, int32_t port, S status, TDateTime checked) {
    THostSnapshot s;
    s.ID = id;
    s.Instance = instance;
    s.Address = address;
    s.Port = port;
    s.Status = status;
    s.LastCheck = checked;
    return s;
  };
  // What a tick tells: each host named with the kind of its change.
  using TTold = std::vector<std::pair<std::string, K>>;
  const auto tick = [](TNotedStatuses& noted, const std::vector<THostSnapshot>& snapshots) {
    TTold told;
    for (const TStatusChangeInfo& c : CollectStatusChanges(noted, snapshots)) told.emplace_back(c.HostName, c.Kind);
    return told;
  };
  {
    SCOPED_TRACE("another host under the ID of one removed");
    for (const S first : {S::csTLSError, S::csOK}) {
      TNotedStatuses noted;
      EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "old.example", 443, S::csUnreachable, 1)}).empty());
      // Neither "has an error" nor "recovered": its first result is its first.
      EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 11, "new.example", 443, first, 2)}).empty());
      EXPECT_EQ(noted.Noted(host(1, 11, "new.example", 443, first, 2)), first);
      EXPECT_EQ(noted.Noted(host(1, 10, "old.example", 443, S::csUnreachable, 1)), std::nullopt);
      // Its own changes are told from then on.
      EXPECT_EQ(tick(noted, {host(1, 11, "new.example", 443, S::csExpired, 3)}),
                (TTold{{"new.example", K::sckExpired}}));
    }
  }
  {
    SCOPED_TRACE("a host gone takes its status along");
    TNotedStatuses noted;
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "a.example", 443, S::csUnreachable, 1),
                                             host(2, 20, "b.example", 443, S::csOK, 1)})
                    .empty());
    noted.Follow({host(2, 20, "b.example", 443, S::csOK, 1)});
    EXPECT_EQ(noted.Noted(host(1, 10, "a.example", 443, S::csUnreachable, 1)), std::nullopt);
    EXPECT_EQ(noted.Noted(host(2, 20, "b.example", 443, S::csOK, 1)), S::csOK);
    // The same host read anew (another object under its ID and address) is a new host too.
    EXPECT_TRUE(CollectStatusChanges(noted, {host(2, 21, "b.example", 443, S::csUnreachable, 2)}).empty());
  }
  for (const auto& [address, port] : {std::pair<const char*, int32_t>{"b.example", 443}, {"a.example", 8443}}) {
    SCOPED_TRACE(std::string("an Edit that moves the host to ") + address + ":" + std::to_string(port));
    TNotedStatuses noted;
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "a.example", 443, S::csUnreachable, 1)}).empty());
    // Seen at once (the window follows the hosts as the Edit ends), holding the former place's
    // status: nothing noted for where it is now.
    noted.Follow({host(1, 10, address, port, S::csUnreachable, 1)});
    EXPECT_EQ(noted.Noted(host(1, 10, address, port, S::csUnreachable, 1)), std::nullopt);
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, address, port, S::csUnreachable, 1)}).empty());
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, address, port, S::csChecking, 1)}).empty());
    // Its first result there is not told, whichever it is.
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, address, port, S::csOK, 2)}).empty());
    EXPECT_EQ(noted.Noted(host(1, 10, address, port, S::csOK, 2)), S::csOK);
    EXPECT_EQ(tick(noted, {host(1, 10, address, port, S::csChainError, 3)}).size(), 1u);
  }
  {
    SCOPED_TRACE("an Edit of the name alone keeps what was noted");
    TNotedStatuses noted;
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "a.example", 443, S::csUnreachable, 1)}).empty());
    THostSnapshot renamed = host(1, 10, "a.example", 443, S::csOK, 2);
    renamed.DisplayName = "Shop";
    EXPECT_EQ(tick(noted, {renamed}), (TTold{{"Shop", K::sckRecovery}}));
  }
  {
    SCOPED_TRACE("switched off, the hosts are followed all the same");
    TNotedStatuses noted;
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "a.example", 443, S::csUnreachable, 1),
                                             host(2, 20, "b.example", 443, S::csUnreachable, 1)})
                    .empty());
    Settings().SetBoolean("ALERT_NOTIFICATIONS", false);
    // Host 1 moved, host 2 replaced under its ID, while nothing is told.
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "c.example", 443, S::csUnreachable, 1),
                                             host(2, 21, "b.example", 443, S::csPending, 0)})
                    .empty());
    Settings().SetBoolean("ALERT_NOTIFICATIONS", true);
    EXPECT_TRUE(CollectStatusChanges(noted, {host(1, 10, "c.example", 443, S::csUnreachable, 1),
                                             host(2, 21, "b.example", 443, S::csOK, 2)})
                    .empty());
    EXPECT_TRUE(CollectStatusChanges(
                    noted, {host(1, 10, "c.example", 443, S::csOK, 2), host(2, 21, "b.example", 443, S::csOK, 3)})
                    .empty());
  }
}

TEST_F(MainWindowTest, CommandsAddSwitchToggleAndRemove) {
  NoPeers();
  TfmMain window;
  // Four status panels, also with no hosts.
  EXPECT_EQ(window.StatusPanel(0)->text(), "Total: 0");
  EXPECT_EQ(window.StatusPanel(3)->text(), "Errors: 0");
  // Add through the dialog.
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->leAddress->setText("new.example");
    d->btOK->click();
  });
  window.Action("Add Host")->trigger();
  ASSERT_EQ(window.HostList()->GetRootNodeCount(), 1u);
  EXPECT_EQ(window.StatusPanel(0)->text(), "Total: 1");
  // Views and the detail panel.
  window.Action("Tiles")->trigger();
  EXPECT_EQ(window.Pages()->currentIndex(), 1);
  EXPECT_TRUE(window.Action("Tiles")->isChecked());
  EXPECT_FALSE(window.Action("Table")->isChecked());
  window.Action("Table")->trigger();
  EXPECT_EQ(window.Pages()->currentIndex(), 0);
  window.Action("Details")->trigger();
  EXPECT_FALSE(window.DetailVisible());
  window.Action("Details")->trigger();
  EXPECT_TRUE(window.DetailVisible());
  // Remove: no question without a selection; a "No" keeps the host; "Yes" removes it.
  int asked = 0;
  bool answer = false;
  window.ConfirmRemove = [&](int count) {
    ++asked;
    EXPECT_EQ(count, 1);
    return answer;
  };
  window.RemoveHostsCommand();
  EXPECT_EQ(asked, 0);
  window.HostList()->SetSelected(window.HostList()->GetFirst(), true);
  window.RemoveHostsCommand();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(HostManager().Count(), 1);
  answer = true;
  window.RemoveHostsCommand();
  EXPECT_EQ(HostManager().Count(), 0);
  EXPECT_EQ(window.HostList()->GetRootNodeCount(), 0u);
  HostManager().StopChecking();
}

// Ctrl+A in a filtered host table selects the hosts shown; Remove (its Delete key) then removes
// exactly those, and the hosts the filter hides stay in the database.
TEST_F(MainWindowTest, SelectAllThenRemoveInAFilteredTableTakesOnlyTheHostsShown) {
  NoPeers();
  for (const char* address : {"alpha.example", "beta.example", "gamma.example", "delta.example"})
    HostManager().Add(address, 443, "");
  TfmMain window;
  HostManager().StopChecking();
  window.show();
  TVetraStringTree& tree = *window.HostList();
  window.TableFilterEdit()->setText("beta");
  ASSERT_EQ(tree.GetVisibleCount(), 1u);
  window.activateWindow();
  tree.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(window.Table()->GetSelectedIDs().size(), 1u);
  EXPECT_EQ(window.Table()->GetSelectedSnapshot()->Address, "beta.example");
  int asked = 0;
  window.ConfirmRemove = [&](int count) {
    asked = count;
    return true;
  };
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT GROUP_CONCAT(ADDRESS, ',') FROM (SELECT ADDRESS FROM HOST ORDER BY ID)"),
            "alpha.example,gamma.example,delta.example");
  EXPECT_EQ(HostManager().Count(), 3);
  window.TableFilterEdit()->setText("");
  EXPECT_EQ(tree.GetVisibleCount(), 3u);
}

TEST_F(MainWindowTest, ImportHostsThroughTheChosenFileAndFilters) {
  NoPeers();
  const std::filesystem::path list = Home.Path() / "hosts.txt";
  std::ofstream(list) << "# comment\r\n\r\nalpha.example,8443\n  beta.example:993\ngamma.example\n";
  TfmMain window;
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  QString filters;
  window.ChooseOpenFile = [&](const QString&, const QString& f) {
    filters = f;
    return QString::fromStdString(list.string());
  };
  window.Action("Import Hosts...")->trigger();
  EXPECT_EQ(filters, "Text files (*.txt);;CSV files (*.csv);;All files (*.*)");
  ASSERT_EQ(HostManager().Count(), 3);
  EXPECT_EQ(HostManager().Hosts(0).Address, "alpha.example");
  EXPECT_EQ(HostManager().Hosts(0).Port, 8443);
  EXPECT_EQ(HostManager().Hosts(1).Port, 993);
  EXPECT_EQ(HostManager().Hosts(2).Port, 443);
  EXPECT_EQ(window.HostList()->GetRootNodeCount(), 3u);
  // The user is told what came in.
  EXPECT_EQ(told, std::vector<QString>{"Imported 3 host(s) from hosts.txt."});
  // The table's filter box narrows the table only.
  window.TableFilterEdit()->setText("beta");
  EXPECT_EQ(window.HostList()->GetVisibleCount(), 1u);
  // Cancelling does nothing.
  window.ChooseOpenFile = [&](const QString&, const QString&) { return QString(); };
  window.ImportHostsCommand();
  EXPECT_EQ(HostManager().Count(), 3);
  HostManager().StopChecking();
}

TEST_F(MainWindowTest, ExportAndImportTheConfiguration) {
  NoPeers();
  HostManager().Add("kept.example", 443, "Kept");
  TfmMain window;
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  QString chosen;
  window.ChooseSaveFile = [&](const QString&, const QString&) { return chosen; };
  window.ChooseOpenFile = [&](const QString&, const QString&) { return chosen; };
  window.ConfirmImport = [](const QString&) { return true; };
  // Export: a sound copy that holds the host.
  const std::filesystem::path copy = Home.Path() / "export.db";
  chosen = QString::fromStdString((Home.Path() / "export").string());  // the extension is added
  window.ExportConfigCommand();
  ASSERT_TRUE(std::filesystem::exists(copy));
  // The user is told where the copy went.
  EXPECT_EQ(told, std::vector<QString>{QString::fromStdString("The configuration was exported to " + copy.string() + ".")});
  EXPECT_EQ(test::RawQuery(copy, "PRAGMA integrity_check"), (test::TRows{{"ok"}}));
  EXPECT_EQ(test::RawQuery(copy, "SELECT ADDRESS FROM HOST"), (test::TRows{{"kept.example"}}));
  // The copy gets another host; importing it brings that host in and checking goes on.
  test::RawExec(copy, "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT) VALUES ('imported.example', 'Imported', 8443)");
  chosen = QString::fromStdString(copy.string());
  window.ImportConfigCommand();
  EXPECT_TRUE(HostManager().Running());
  ASSERT_EQ(HostManager().Count(), 2);
  EXPECT_EQ(window.HostList()->GetRootNodeCount(), 2u);
  // Refused: a file that is no database, and the live database itself; monitoring goes on.
  const std::filesystem::path junk = Home.Path() / "junk.db";
  std::ofstream(junk) << "not a database";
  const std::filesystem::path live = Home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db";
  for (const std::filesystem::path& file : {junk, live}) {
    SCOPED_TRACE(file.string());
    chosen = QString::fromStdString(file.string());
    EXPECT_ANY_THROW(window.ImportConfigCommand());
    EXPECT_TRUE(HostManager().Running());
    EXPECT_EQ(HostManager().Count(), 2);
  }
  // Read once the worker no longer writes.
  HostManager().StopChecking();
  EXPECT_EQ(test::RawQuery(live, "PRAGMA integrity_check"), (test::TRows{{"ok"}}));
  EXPECT_EQ(test::RawQuery(live, "SELECT COUNT(*) FROM HOST"), (test::TRows{{"2"}}));
}

// The format follows the chosen filter; the file is the name given with that format's
// extension, so a file of another format under the same name is left as it was. Each save
// says where the report went.
TEST_F(MainWindowTest, SaveAsWritesTheFormatOfTheChosenFilter) {
  NoPeers();
  HostManager().Add("alpha.example", 8443, "Alpha");
  TfmMain window;
  HostManager().StopChecking();
  std::vector<QString> told;
  window.ShowMessage = [&](const QString& text, bool) { told.push_back(text); };
  const std::vector<THostSnapshot> hosts = HostManager().GetSnapshot();
  QStringList offered;
  struct Case {
    int Index;
    const char* File;
    std::function<std::unique_ptr<TReportWriter>(std::ostream&)> Make;
  } cases[] = {
      {1, "report.htm", [](std::ostream& o) { return std::make_unique<THTMLReportWriter>(o); }},
      {2, "report.csv", [](std::ostream& o) { return std::make_unique<TCSVReportWriter>(o); }},
      {3, "report.txt", [](std::ostream& o) { return std::make_unique<TTextReportWriter>(o); }},
      {4, "report.xml", [](std::ostream& o) { return std::make_unique<TXMLReportWriter>(o); }},
      {5, "report.json", [](std::ostream& o) { return std::make_unique<TJSONReportWriter>(o); }},
  };
  std::string html;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    // The name as typed ends in ".htm" whatever the format chosen.
    window.ChooseReportFile = [&](const QString&, const QStringList& filters) {
      offered = filters;
      return std::make_pair(QString::fromStdString((Home.Path() / "report.htm").string()), c.Index);
    };
    window.Action("Save As...")->trigger();
    // The same writer over the same hosts, into memory: the file holds that whole document.
    std::ostringstream expected;
    {
      auto writer = c.Make(expected);
      WriteHostReport(*writer, hosts);
    }
    const std::filesystem::path file = Home.Path() / c.File;
    EXPECT_EQ(test::ReadFile(file), expected.str());
    EXPECT_NE(expected.str().find("alpha.example:8443"), std::string::npos);
    if (c.Index == 1) html = expected.str();
    EXPECT_EQ(test::ReadFile(Home.Path() / "report.htm"), html) << "the HTML report was written over";
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "The report was saved to " + QString::fromStdString(file.string()) + ".");
  }
  EXPECT_EQ(told.size(), std::size(cases));
  EXPECT_EQ(offered, (QStringList{"HTML (*.htm)", "CSV (*.csv)", "Text files (*.txt)", "XML (*.xml)", "JSON (*.json)"}));
}

// A report that cannot be written whole (here: a file size limit it runs into, as a full disk
// would stop it) leaves the older report as it was, with no part of the new one in its place,
// and the error names the file.
TEST_F(MainWindowTest, SaveAsThatFailsLeavesTheOlderReportWhole) {
  NoPeers();
  for (int i = 0; i < 40; ++i)
    HostManager().Add("host" + std::to_string(i) + ".example", 443, "Host " + std::to_string(i));
  TfmMain window;
  HostManager().StopChecking();
  window.ShowMessage = [](const QString&, bool) {};
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  const std::filesystem::path file = Home.Path() / "report.htm";
  const std::string older = "<html><body>the report of last week</body></html>\n";
  {
    std::ofstream out(file, std::ios::binary);
    out << older;
  }
  window.ChooseReportFile = [&](const QString&, const QStringList&) {
    return std::make_pair(QString::fromStdString(file.string()), 1);
  };
  // Files of this process may not grow past 1000 bytes while the report is saved; the report
  // of 40 hosts is several times that.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small{1000, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  window.Action("Save As...")->trigger();
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  SetCommandErrorReporter(nullptr);

  EXPECT_EQ(test::ReadFile(file), older);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
  // Nothing of the attempt is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Home.Path()))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"report.htm"});
  // Without the limit the same command replaces it whole.
  window.Action("Save As...")->trigger();
  EXPECT_NE(test::ReadFile(file), older);
  EXPECT_NE(test::ReadFile(file).find("</html>"), std::string::npos);
}

// The status bar's four counts never run into one another: in every language of the table
// each count's text ends at least a line's height before the next one begins, and none is cut.
TEST_F(MainWindowTest, StatusBarCountsStayApartInEveryLanguage) {
  NoPeers();
  for (int i = 0; i < 12; ++i) HostManager().Add("h" + std::to_string(i) + ".example", 443, "");
  test::InEveryLanguage([](const std::string&, TfmMain& window) {
    window.RefreshHosts();
    QApplication::processEvents();
    const auto left = [&](QWidget* w, int x) { return w->mapTo(&window, QPoint(x, 0)).x(); };
    for (int i = 0; i < 4; ++i) {
      QLabel* panel = window.StatusPanel(i);
      ASSERT_TRUE(panel->isVisible());
      const int textEnd =
          left(panel, panel->contentsRect().left() + panel->fontMetrics().horizontalAdvance(panel->text()));
      EXPECT_LE(textEnd, left(panel, panel->width())) << panel->text().toStdString() << " is cut";
      if (i == 3) continue;
      QLabel* next = window.StatusPanel(i + 1);
      EXPECT_GE(left(next, next->contentsRect().left()) - textEnd, panel->fontMetrics().height())
          << panel->text().toStdString() << " | " << next->text().toStdString();
    }
  });
}

TEST_F(MainWindowTest, LanguageSwitchStoresTheLanguageAndOffersARestart) {
  TfmMain window;
  QMenu* menu = window.LanguageMenu();
  QAction* german = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "&German") german = a;
    if (a->text() == "&English") {
      EXPECT_TRUE(a->isChecked());
    }
  }
  ASSERT_NE(german, nullptr);
  // The restart question comes; the test answers Cancel, so nothing restarts.
  int questions = 0;
  auto answer = [&] {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      ++questions;
      EXPECT_EQ(box->windowTitle(), "Orvanta");
      box->button(QMessageBox::Cancel)->click();
    });
  };
  answer();
  german->trigger();
  EXPECT_EQ(questions, 1);
  // The program speaks English until it restarts.
  EXPECT_EQ(Lang().CurrLang(), "English");
  EXPECT_EQ(test::RawQuery(Home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db",
                           "SELECT VALUE FROM SETTING WHERE NAME = 'LANGUAGE'"),
            (test::TRows{{"German"}}));
  QApplication::processEvents();
  // The check mark moved; the language names stay as they are.
  for (QAction* a : menu->actions()) {
    if (a->text() == "&German") german = a;
  }
  EXPECT_TRUE(german->isChecked());
  // The current language again asks nothing.
  german->trigger();
  EXPECT_EQ(questions, 1);
  Lang().SetCurrLang("English");
  HostManager().StopChecking();
}

// Help > Language while another program holds the database locked: the choice is refused with
// the storage's message and no restart question, the menu marks the language stored, and the
// next OK in Settings (with nothing changed) stores nothing of it.
TEST_F(MainWindowTest, ALanguageTheDatabaseRefusesIsNotChosen) {
  NoPeers();
  TfmMain window;
  HostManager().StopChecking();
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  const auto marked = [&] {
    std::string names;
    for (QAction* a : window.LanguageMenu()->actions())
      if (a->isChecked()) names += a->text().toStdString();
    return names;
  };
  ASSERT_EQ(marked(), "&English");
  QAction* german = nullptr;
  for (QAction* a : window.LanguageMenu()->actions())
    if (a->text() == "&German") german = a;
  ASSERT_NE(german, nullptr);
  DB().SetBusyTimeout(50);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DB().FileName().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A question would be a restart offered for a language that was not stored: it is counted
  // and cancelled.
  int questions = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++questions;
      box->button(QMessageBox::Cancel)->click();
    }
  });
  watch.start(10);
  german->trigger();
  QApplication::processEvents();
  watch.stop();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  SetCommandErrorReporter({});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("locked"), std::string::npos) << errors[0];
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(marked(), "&English");
  EXPECT_EQ(Settings().GetString(kLanguageKey, ""), "");

  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->btOK->click();
  });
  window.Action("Settings")->trigger();
  EXPECT_EQ(test::RawQuery(DB().FileName(), "SELECT NAME, VALUE FROM SETTING"), test::TRows{});
  Lang().SetCurrLang("English");
}

// A database file's change counter (header bytes 24-27): one more for each write
// transaction in rollback-journal mode.
uint32_t ChangeCounter(const std::filesystem::path& file) {
  const std::string head = test::ReadFile(file).substr(24, 4);
  return (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) | (uint32_t(uint8_t(head[2])) << 8) |
         uint32_t(uint8_t(head[3]));
}

// Every command the user starts goes through one error handling: an edit started by a
// double click on a row, refused by a database that another process holds locked, is told
// in a message and the program goes on (before, the error left the tree's mouse handler).
TEST_F(MainWindowTest, AFailingEditByDoubleClickIsToldNotFatal) {
  NoPeers();
  HostManager().Add("locked.example", 443, "Before");
  TfmMain window;
  HostManager().StopChecking();
  window.show();
  std::vector<std::string> errors;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
  DB().SetBusyTimeout(50);
  // Another process's write lock on the file.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DB().FileName().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  QTimer::singleShot(0, [] {
    auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->leDisplayName->setText("After");
    d->btOK->click();
  });
  TVetraStringTree& tree = *window.HostList();
  const orv::arbolith::TRect r = tree.GetDisplayRect(tree.GetFirst(), 0, false);
  const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &event);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  SetCommandErrorReporter({});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("locked"), std::string::npos) << errors[0];
  // The window goes on; the stored host is unchanged.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(test::RawValue(DB().FileName(), "SELECT DISPLAY_NAME FROM HOST"), "Before");
}

// The context-menu key opens the table's row menu, as the right button does.
TEST_F(MainWindowTest, TheMenuKeyOpensTheRowMenuAsTheRightButtonDoes) {
  NoPeers();
  HostManager().Add("a.example", 443, "Alpha");
  TfmMain window;
  HostManager().StopChecking();
  window.show();
  TVetraStringTree& tree = *window.HostList();
  tree.setFocus();
  tree.SetSelected(tree.GetFirst(), true);
  tree.SetFocusedNode(tree.GetFirst());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
  QApplication::sendEvent(&tree, &press);
  EXPECT_TRUE(tree.PopupMenu->isVisible());
  EXPECT_TRUE(tree.CopyMenu() == nullptr || !tree.CopyMenu()->isVisible());
  tree.PopupMenu->hide();
  // A right click on a row still opens the host menu.
  const orv::arbolith::TRect r = tree.GetDisplayRect(tree.GetFirst(), 0, false);
  const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  QMouseEvent down(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                   Qt::NoModifier);
  QMouseEvent up(QEvent::MouseButtonRelease, at, tree.viewport()->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(tree.viewport(), &down);
  QApplication::sendEvent(tree.viewport(), &up);
  EXPECT_TRUE(tree.PopupMenu->isVisible());
  EXPECT_TRUE(tree.CopyMenu() == nullptr || !tree.CopyMenu()->isVisible());
  tree.PopupMenu->hide();
}

// A row the engine refuses to load (an ID beyond 32 bits) is told once after start-up.
TEST_F(MainWindowTest, RowsNotLoadedAreToldOnceAfterStartUp) {
  NoPeers();
  HostManager().Add("kept.example", 443, "");
  FreeHostManager();
  test::RawExec(DB().FileName(), "INSERT INTO HOST (ID, ADDRESS) VALUES (5000000000, 'far.example')");
  TfmMain window;
  std::vector<std::pair<QString, bool>> told;
  window.ShowMessage = [&](const QString& text, bool warning) { told.emplace_back(text, warning); };
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  window.RefreshHosts();
  QApplication::processEvents();
  HostManager().StopChecking();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].second);
  EXPECT_TRUE(told[0].first.contains("far.example")) << told[0].first.toStdString();
  EXPECT_TRUE(told[0].first.contains("5000000000")) << told[0].first.toStdString();
  EXPECT_EQ(window.HostList()->GetRootNodeCount(), 1u);
}

// The first size of the window, with the room it keeps for the window manager's frame, fits
// the screen's free area in device pixels, and takes the preferred 900 x 600 or all but that
// room (and the pixel a scaled screen's rounding may add). The scale is chosen at start, so the
// scaled cases run in children: scale 2 on the offscreen screen (800 x 800) and on one of odd
// size, whose logical size rounds up.
TEST_F(MainWindowTest, TheFirstSizeFitsTheScreen) {
  const QString childScreen = qEnvironmentVariable("ORV_SIZE_SCALE_CHILD");
  {
    NoPeers();
    TfmMain window;
    HostManager().StopChecking();
    const QScreen* screen = window.screen();
    const qreal scale = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    // The device size: given to a child, the logical size itself unscaled.
    QSize device = area.size();
    if (!childScreen.isEmpty()) {
      const QStringList parts = childScreen.split('x');
      ASSERT_EQ(parts.size(), 2);
      device = QSize(parts[0].toInt(), parts[1].toInt());
    }
    const QStyle* style = window.style();
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize frame(2 * border, style->pixelMetric(QStyle::PM_TitleBarHeight) + border);
    const QSize framed = window.size() + frame;
    SCOPED_TRACE("scale " + std::to_string(scale) + ", free area " + std::to_string(area.width()) + "x" +
                 std::to_string(area.height()) + ", window " + std::to_string(window.width()) + "x" +
                 std::to_string(window.height()));
    EXPECT_LE(framed.width() * scale, device.width());
    EXPECT_LE(framed.height() * scale, device.height());
    EXPECT_GE(window.width(), std::min(900, area.width() - frame.width() - 1));
    EXPECT_GE(window.height(), std::min(600, area.height() - frame.height() - 1));
  }
  if (!childScreen.isEmpty()) return;
  const QString config = QString::fromStdString((Home.Path() / "odd-screen.json").string());
  {
    std::ofstream out(config.toStdString());
    out << R"({"screens": [{"name": "odd", "x": 0, "y": 0, "width": 803, "height": 601, "dpr": 1}]})";
  }
  const struct {
    QString Platform;
    QString Device;
  } children[] = {{"offscreen", "800x800"}, {"offscreen:configfile=" + config, "803x601"}};
  for (const auto& c : children) {
    SCOPED_TRACE(c.Device.toStdString());
    QProcess scaled;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "2");
    env.insert("QT_QPA_PLATFORM", c.Platform);
    env.insert("ORV_SIZE_SCALE_CHILD", c.Device);
    scaled.setProcessEnvironment(env);
    scaled.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainWindowTest.TheFirstSizeFitsTheScreen"});
    ASSERT_TRUE(scaled.waitForFinished(60000));
    EXPECT_EQ(scaled.exitCode(), 0) << scaled.readAllStandardOutput().toStdString();
  }
}

// Import and removal of about two thousand hosts: each one write transaction of the
// database; an import names the lines it refused (ports outside 1-65535, a web address) to
// the user.
TEST_F(MainWindowTest, BatchImportAndRemovalAreOneTransactionEach) {
  NoPeers();
  const std::filesystem::path list = Home.Path() / "many.txt";
  {
    std::ofstream out(list);
    for (int i = 0; i < 2000; ++i) out << "host" << i << ".example," << (1000 + i) << "\n";
    out << "high.example:65536\nzero.example,0\nhttps://web.example:8443/\n";
  }
  TfmMain window;
  HostManager().StopChecking();
  std::vector<std::pair<QString, bool>> told;
  window.ShowMessage = [&](const QString& text, bool warning) { told.emplace_back(text, warning); };
  window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(list.string()); };
  const std::filesystem::path file = DB().FileName();
  // A database that another process holds locked takes none of the hosts, and says so.
  {
    std::vector<std::string> errors;
    SetCommandErrorReporter([&](QWidget*, const std::string& message) { errors.push_back(message); });
    DB().SetBusyTimeout(50);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    window.Action("Import Hosts...")->trigger();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    SetCommandErrorReporter({});
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(HostManager().Count(), 0);
    EXPECT_EQ(test::RawValue(file, "SELECT COUNT(*) FROM HOST"), "0");
    EXPECT_TRUE(told.empty());
  }
  const uint32_t before = ChangeCounter(file);
  window.Action("Import Hosts...")->trigger();
  EXPECT_EQ(ChangeCounter(file), before + 1);
  EXPECT_EQ(test::RawValue(file, "SELECT COUNT(*) FROM HOST"), "2000");
  EXPECT_EQ(window.HostList()->GetRootNodeCount(), 2000u);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].second);
  EXPECT_TRUE(told[0].first.contains("Imported 2000 host(s) from many.txt.")) << told[0].first.toStdString();
  EXPECT_TRUE(told[0].first.contains("Line 2001: high.example:65536 (port 65536 is outside 1-65535)"))
      << told[0].first.toStdString();
  EXPECT_TRUE(told[0].first.contains("Line 2002: zero.example,0 (port 0 is outside 1-65535)"));
  EXPECT_TRUE(told[0].first.contains(
      "Line 2003: https://web.example:8443/ (a web address: write the host and port, as web.example:8443)"));
  // Remove all but five, selected in the table.
  window.ConfirmRemove = [](int) { return true; };
  TVetraStringTree& tree = *window.HostList();
  int n = 0;
  for (auto node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node))
    if (n++ >= 5) tree.SetSelected(node, true);
  const uint32_t beforeRemove = ChangeCounter(file);
  window.Action("Remove")->trigger();
  EXPECT_EQ(ChangeCounter(file), beforeRemove + 1);
  EXPECT_EQ(test::RawValue(file, "SELECT GROUP_CONCAT(ADDRESS, ',') FROM (SELECT ADDRESS FROM HOST ORDER BY ID)"),
            "host0.example,host1.example,host2.example,host3.example,host4.example");
  EXPECT_EQ(tree.GetRootNodeCount(), 5u);
  EXPECT_EQ(HostManager().Count(), 5);
}

// One rule gives a typed name its extension, for the table's Save to File (a text file),
// Export Configuration (a database) and Save As (here with Text files chosen): a name without
// one takes it, and a name that ends in a dot takes it after that dot, never after a second.
TEST(SaveFileNames, ATypedNameTakesItsExtensionByOneRule) {
  const struct {
    const char* Typed;
    const char* Table;
    const char* Export;
    const char* Report;
  } cases[] = {
      // No extension: a bare name, one that ends in a dot, or in two (the last one serves).
      {"/d/report", "/d/report.txt", "/d/report.db", "/d/report.txt"},
      {"/d/report.", "/d/report.txt", "/d/report.db", "/d/report.txt"},
      {"/d/report..", "/d/report..txt", "/d/report..db", "/d/report..txt"},
      // A dot in a folder's name is not the file's extension.
      {"/d/my.files/report", "/d/my.files/report.txt", "/d/my.files/report.db", "/d/my.files/report.txt"},
      {"/d/my.files/report.", "/d/my.files/report.txt", "/d/my.files/report.db", "/d/my.files/report.txt"},
      // An extension of its own: kept by the table and the export, part of a report's name
      // unless it is the format's own.
      {"/d/hosts.2024", "/d/hosts.2024", "/d/hosts.2024", "/d/hosts.2024.txt"},
      {"/d/report.txt", "/d/report.txt", "/d/report.txt", "/d/report.txt"},
      {"/d/backup.db", "/d/backup.db", "/d/backup.db", "/d/backup.db.txt"},
  };
  constexpr int kTextFiles = 3;  // the Save As filter of the text report
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(WithExtension(c.Typed, "txt").toStdString(), c.Table);
    EXPECT_EQ(ExportFileName(c.Typed).toStdString(), c.Export);
    EXPECT_EQ(ReportFileName(c.Typed, kTextFiles).toStdString(), c.Report);
  }
}

// Save As through the file dialog: a name typed without extension gets the extension of the
// format chosen in the dialog's type list.
TEST_F(MainWindowTest, SaveAsGivesTheChosenFormatsExtension) {
  NoPeers();
  HostManager().Add("alpha.example", 8443, "Alpha");
  TfmMain window;
  HostManager().StopChecking();
  const std::filesystem::path dir = Home.Path() / "reports";
  std::filesystem::create_directories(dir);
  window.ShowMessage = [](const QString&, bool) {};
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(QString::fromStdString(dir.string()));
    // The user picks the last type, JSON, in the type list, then types the name.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    types->setFocus();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(types, &end);
    ASSERT_EQ(types->currentText(), "JSON (*.json)");
    dialog->selectFile("report");
    QMetaObject::invokeMethod(dialog, "accept");
  });
  window.Action("Save As...")->trigger();
  EXPECT_TRUE(std::filesystem::exists(dir / "report.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "report.htm"));
  EXPECT_EQ(test::ReadFile(dir / "report.json").front(), '{');
}

// Refresh is greyed from the moment a check cycle is due (the window's start, F5 itself) to the
// cycle's end, without waiting for the window's next two-second refresh: F5 in between does
// nothing. Once the cycle is over it is offered again.
TEST_F(MainWindowTest, RefreshIsGreyedFromTheMomentACycleIsDueToItsEnd) {
  HostManager().Add("one.example", 443, "");
  HostManager().Add("two.example", 443, "");
  Settings().SetInteger(kCheckInterval.Key, 3600000);
  struct THeld {
    std::mutex Lock;
    std::condition_variable Released;
    bool Held = true;
    std::atomic<int> Checks{0};
  };
  auto held = std::make_shared<THeld>();
  HostManager().SetCheckFunction([held](const std::string&, int32_t, int32_t) -> TCertCheckResult {
    std::unique_lock guard(held->Lock);
    held->Released.wait(guard, [&] { return !held->Held; });
    ++held->Checks;
    throw Exception("no peer in this test");
  });
  const auto release = [&](bool hold) {
    std::lock_guard guard(held->Lock);
    held->Held = hold;
    held->Released.notify_all();
  };
  TfmMain window;
  window.show();
  QAction* refresh = window.Action("Refresh");
  EXPECT_FALSE(refresh->isEnabled()) << "not greyed as the first cycle is due";
  QTest::keyClick(&window, Qt::Key_F5);
  release(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held->Checks == 2 && refresh->isEnabled(); }, 20000));
  release(true);
  refresh->trigger();
  EXPECT_FALSE(refresh->isEnabled()) << "not greyed as F5 started a cycle";
  QTest::keyClick(&window, Qt::Key_F5);
  release(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held->Checks == 4 && refresh->isEnabled(); }, 20000));
  // Each host checked once a cycle.
  EXPECT_FALSE(QTest::qWaitFor([&] { return held->Checks > 4; }, 1000)) << held->Checks << " checks";
  HostManager().StopChecking();
}

// Exit while the window is hidden (closed to the tray) ends the event loop.
TEST_F(MainWindowTest, ExitWhileHiddenEndsTheEventLoop) {
  NoPeers();
  TfmMain window;
  window.show();
  window.hide();
  QTimer::singleShot(0, &window, [&] { window.Action("Exit")->trigger(); });
  // Should the loop go on, it is ended after a while with another code.
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QApplication::exec(), 0);
  HostManager().StopChecking();
}

}  // namespace
}  // namespace orv
