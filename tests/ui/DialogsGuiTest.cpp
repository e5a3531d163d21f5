// The host dialog, the settings dialog, the legend and the About box against a real
// database file, driven as the user drives them while they run modally.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPainter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "tests/engine/RawSQLite.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Legend.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.Settings.h"
#include "ui/GUI.TilesView.h"

namespace orv {
namespace {

using test::RawExec;
using test::RawQuery;
using test::TRows;

class DialogsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void TearDown() override {
    AutoStart.reset();
    Lang().SetCurrLang("English");
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  void Store(const std::string& sql) {
    (void)DB();
    RawExec(File, sql);
  }
  // Shows the Settings dialog's scheme page and runs Look once each tile size is chosen.
  static void ForEachPreviewSize(TfmSettings& settings, const std::function<void()>& look) {
    settings.show();
    settings.pcSettings->setCurrentIndex(2);
    for (QRadioButton* size : {settings.rbTileSmall, settings.rbTileMedium, settings.rbTileLarge}) {
      SCOPED_TRACE(size->text().toStdString());
      size->setChecked(true);
      QApplication::processEvents();
      look();
    }
  }
  // Runs Act on the next modal dialog once it is open (the dialog's own event loop runs it).
  template <typename TDialog>
  static void WhenOpen(std::function<void(TDialog&)> act) {
    QTimer::singleShot(0, [act] {
      auto* dialog = dynamic_cast<TDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
    });
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  test::TScopedEnv ConfigEnv{"XDG_CONFIG_HOME", (Home.Path() / "config").c_str()};
  std::filesystem::path File = Home.Path() / ".local/share/Tarvessa/Orvanta/Orvanta.db";
  // Every SETTING row as it is stored: its name, the kind of its value and the value's bytes.
  static constexpr const char* kSettingRows = "SELECT NAME, typeof(VALUE), hex(VALUE) FROM SETTING ORDER BY NAME";

  // A stored value (an SQL expression) of a setting one of the dialog's lists shows, the
  // values of the list's entries and the text of the one it shows.
  struct TListCase {
    const char* Stored;
    std::vector<int32_t> Choices;
    const char* Shown;
  };
  // For each case, the setting key stored so: what the dialog's list shows (check, when given,
  // judges the open dialog further), and after OK without a change every row as it was.
  void JudgeList(const std::string& key, QComboBox* TfmSettings::*list, const std::vector<TListCase>& cases,
                 const std::function<void(TfmSettings&)>& check = {}) {
    for (const TListCase& c : cases) {
      SCOPED_TRACE(c.Stored);
      FreeSettings();
      Store("INSERT OR REPLACE INTO SETTING VALUES ('" + key + "', " + c.Stored + ")");
      const TRows stored = RawQuery(File, kSettingRows);
      WhenOpen<TfmSettings>([&](TfmSettings& d) {
        std::vector<int32_t> choices;
        for (int i = 0; i < (d.*list)->count(); ++i) choices.push_back((d.*list)->itemData(i).toInt());
        EXPECT_EQ(choices, c.Choices);
        EXPECT_EQ((d.*list)->currentText(), c.Shown);
        if (check) check(d);
        d.btOK->click();
      });
      EXPECT_TRUE(ShowSettingsDialog(nullptr, {}));
      EXPECT_EQ(RawQuery(File, kSettingRows), stored);
    }
  }
};

TEST_F(DialogsTest, HostDialogAddModeAndPresets) {
  TfmHostDialog dialog;
  dialog.SelectPreset(443);
  EXPECT_EQ(dialog.GetPort(), 443);
  EXPECT_EQ(dialog.cbPortPreset->currentText(), "HTTPS (443)");
  EXPECT_FALSE(dialog.btOK->isEnabled());
  dialog.leAddress->setText("   \t ");
  EXPECT_FALSE(dialog.btOK->isEnabled());
  dialog.leAddress->setText(" a ");
  EXPECT_TRUE(dialog.btOK->isEnabled());
  // A preset sets the port; a port typed by hand selects its preset.
  dialog.cbPortPreset->setCurrentIndex(5);
  EXPECT_EQ(dialog.GetPort(), 8883);
  dialog.sePort->setValue(993);
  EXPECT_EQ(dialog.cbPortPreset->currentIndex(), 2);
  // A port outside the list selects "Custom"; the spin box keeps to 1..65535.
  dialog.SelectPreset(8080);
  EXPECT_EQ(dialog.cbPortPreset->currentText(), "Custom");
  dialog.sePort->setValue(70000);
  EXPECT_EQ(dialog.GetPort(), 65535);
}

TEST_F(DialogsTest, HostDialogThreeModesStoreTrimmedValues) {
  // Add: trimmed values reach the database.
  WhenOpen<TfmHostDialog>([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Add Host");
    d.leAddress->setText("  add.example \t");
    d.leDisplayName->setText(" Added ");
    d.cbPortPreset->setCurrentIndex(4);
    d.btOK->click();
  });
  THost* added = ShowAddHostDialog(nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(RawQuery(File, "SELECT ADDRESS, DISPLAY_NAME, PORT FROM HOST"),
            (TRows{{"add.example", "Added", "8443"}}));

  // Duplicate: prefilled, the original untouched, a second row.
  WhenOpen<TfmHostDialog>([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Duplicate Host");
    EXPECT_EQ(d.btOK->text(), "Add Host");
    EXPECT_TRUE(d.btOK->isEnabled());
    EXPECT_EQ(d.leAddress->text(), "add.example");
    EXPECT_EQ(d.cbPortPreset->currentIndex(), 4);
    d.leDisplayName->setText("Copy");
    d.btOK->click();
  });
  THost* copy = ShowDuplicateHostDialog(nullptr, *added);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(added->DisplayName, "Added");
  EXPECT_EQ(RawQuery(File, "SELECT ADDRESS, DISPLAY_NAME, PORT FROM HOST ORDER BY ID"),
            (TRows{{"add.example", "Added", "8443"}, {"add.example", "Copy", "8443"}}));

  // Edit: a port outside the presets shows "Custom"; the change is stored in place.
  WhenOpen<TfmHostDialog>([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Edit Host");
    EXPECT_EQ(d.btOK->text(), "Save");
    EXPECT_EQ(d.GetPort(), 8443);
    d.sePort->setValue(8080);
    EXPECT_EQ(d.cbPortPreset->currentText(), "Custom");
    d.leAddress->setText(" edited.example ");
    d.btOK->click();
  });
  EXPECT_TRUE(ShowEditHostDialog(nullptr, *copy));
  EXPECT_EQ(RawQuery(File, "SELECT ADDRESS, DISPLAY_NAME, PORT FROM HOST ORDER BY ID"),
            (TRows{{"add.example", "Added", "8443"}, {"edited.example", "Copy", "8080"}}));

  // Cancel in each mode writes nothing.
  const TRows before = RawQuery(File, "SELECT * FROM HOST ORDER BY ID");
  auto cancel = [](TfmHostDialog& d) {
    d.leAddress->setText("never.example");
    d.btCancel->click();
  };
  WhenOpen<TfmHostDialog>(cancel);
  EXPECT_EQ(ShowAddHostDialog(nullptr), nullptr);
  WhenOpen<TfmHostDialog>(cancel);
  EXPECT_EQ(ShowDuplicateHostDialog(nullptr, *added), nullptr);
  WhenOpen<TfmHostDialog>(cancel);
  EXPECT_FALSE(ShowEditHostDialog(nullptr, *added));
  EXPECT_EQ(added->Address, "add.example");
  EXPECT_EQ(HostManager().Count(), 2);
  EXPECT_EQ(RawQuery(File, "SELECT * FROM HOST ORDER BY ID"), before);
}

TEST_F(DialogsTest, EditInGermanKeepsTheDisplayNameAndTranslatesOnlyFixedTexts) {
  // "Data" is a word of the interface too: as a display name it is the user's and stays.
  THost& host = HostManager().Add("data.example", 443, "Data");
  Lang().SetCurrLang("German");
  ASSERT_EQ(Lang().CurrLang(), "German");
  ASSERT_NE(Lang().GetItemName("Data"), "Data");
  WhenOpen<TfmHostDialog>([](TfmHostDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), Lang().GetItemName("Edit Host"));
    EXPECT_EQ(d.btCancel->text().toStdString(), Lang().GetItemName("Cancel"));
    EXPECT_EQ(d.leDisplayName->text(), "Data");
    d.btOK->click();
  });
  EXPECT_TRUE(ShowEditHostDialog(nullptr, host));
  EXPECT_EQ(RawQuery(File, "SELECT DISPLAY_NAME FROM HOST"), (TRows{{"Data"}}));
}

// OK stores what the user changed and nothing else: the values the dialog shows in a form of
// its own (an hour's interval, 365 days, 45.5 seconds, a scheme of no such name, a theme the
// dialog cannot change) stay as they are stored, and the theme asks for no restart.
TEST_F(DialogsTest, SettingsOKStoresWhatTheUserChanged) {
  Store("INSERT INTO SETTING VALUES ('CHECK_INTERVAL', '3600000'), ('DATA_RETENTION_DAYS', '365'),"
        " ('TIMEOUT', '45500'), ('DARK_MODE', '0'), ('COLOR_SCHEME', 'no such scheme'), ('TILE_SIZE', '2')");
  const TRows stored = RawQuery(File, kSettingRows);
  int prompts = 0;
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    EXPECT_EQ(d.cbCheckInterval->currentText(), "Every 1 hour");
    EXPECT_EQ(d.cbRetention->currentText(), "365 days");
    EXPECT_EQ(d.seTimeout->value(), 45);
    EXPECT_TRUE(d.rbThemeSystem->isChecked());
    EXPECT_FALSE(d.gbTheme->isEnabled());
    // The scheme the windows are painted in.
    EXPECT_EQ(d.cbColorScheme->currentText().toStdString(), GetSavedColorScheme()->Name);
    EXPECT_TRUE(d.rbTileLarge->isChecked());
    EXPECT_EQ(d.PreviewTile()->size(), QSize(248, 158));
    d.rbTileSmall->setChecked(true);
    EXPECT_EQ(d.PreviewTile()->size(), QSize(128, 78));
    d.btOK->click();
  });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, [&] { ++prompts; }));
  EXPECT_EQ(prompts, 0);
  TRows expected = stored;
  for (auto& row : expected)
    if (row[0] == "TILE_SIZE") row = {"TILE_SIZE", "text", "30"};  // "0"
  EXPECT_EQ(RawQuery(File, kSettingRows), expected);
  // Saved again unchanged: nothing is written.
  WhenOpen<TfmSettings>([](TfmSettings& d) { d.btOK->click(); });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, [&] { ++prompts; }));
  EXPECT_EQ(prompts, 0);
  EXPECT_EQ(RawQuery(File, kSettingRows), expected);
  // A value changed and changed back is no change; one changed is stored as the dialog shows it.
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    d.cbRetention->setCurrentIndex(0);
    d.cbRetention->setCurrentIndex(3);
    d.seTimeout->setValue(60);
    d.cbCheckInterval->setCurrentIndex(d.cbCheckInterval->findData(43200000));
    d.btOK->click();
  });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, {}));
  EXPECT_EQ(RawQuery(File,
                     "SELECT NAME, VALUE FROM SETTING WHERE NAME IN ('CHECK_INTERVAL', 'DATA_RETENTION_DAYS', "
                     "'TIMEOUT') ORDER BY NAME"),
            (TRows{{"CHECK_INTERVAL", "43200000"}, {"DATA_RETENTION_DAYS", "365"}, {"TIMEOUT", "60000"}}));
  // Cancel stores nothing.
  const TRows before = RawQuery(File, kSettingRows);
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    d.cbCheckInterval->setCurrentIndex(3);
    d.btCancel->click();
  });
  EXPECT_FALSE(ShowSettingsDialog(nullptr, {}));
  EXPECT_EQ(RawQuery(File, kSettingRows), before);
}

// Stored values in forms the dialog never writes (another version's, a sync tool's, a hand's)
// are shown as the program uses them, and OK without a change leaves every row as it is, byte
// for byte and of the same kind; where nothing was stored, nothing is written.
TEST_F(DialogsTest, SettingsOKWithoutAChangeRewritesNothing) {
  for (const char* rows : {"",
                           "('START_MINIMISED', 'true'), ('MINIMISE_TO_TRAY', ' On '), ('CHECK_INTERVAL', 25200000), "
                           "('TIMEOUT', '7500'), ('DATA_RETENTION_DAYS', '365.0'), ('ALERT_NOTIFICATIONS', 'false'), "
                           "('ALERT_ON_EXPIRING', 'NO'), ('ALERT_ON_EXPIRED', CAST('0' AS BLOB)), "
                           "('ALERT_ON_ERROR', NULL), ('ALERT_ON_RECOVERY', 'yes'), ('TILE_SIZE', '7'), "
                           "('DARK_MODE', '1'), ('COLOR_SCHEME', ' Ocean '), ('check_interval', '-5')"}) {
    SCOPED_TRACE(rows);
    FreeSettings();
    Store("DELETE FROM SETTING");
    if (*rows != '\0') Store(std::string("INSERT INTO SETTING VALUES ") + rows);
    const TRows stored = RawQuery(File, kSettingRows);
    WhenOpen<TfmSettings>([&](TfmSettings& d) {
      if (*rows != '\0') {
        EXPECT_TRUE(d.cbStartMinimised->isChecked());
        EXPECT_TRUE(d.cbMinimiseToTray->isChecked());
        // Of two rows whose names differ in case, the last read gives the value.
        EXPECT_EQ(d.cbCheckInterval->currentText(), "Every 1 minute");
        EXPECT_EQ(d.seTimeout->value(), 7);
        EXPECT_EQ(d.cbRetention->currentText(), "365 days");
        EXPECT_FALSE(d.cbAlertNotifications->isChecked());
        EXPECT_FALSE(d.cbAlertOnExpiring->isChecked());
        EXPECT_FALSE(d.cbAlertOnExpired->isChecked());
        EXPECT_TRUE(d.cbAlertOnError->isChecked());
        EXPECT_TRUE(d.cbAlertOnRecovery->isChecked());
        EXPECT_TRUE(d.rbTileMedium->isChecked());
        EXPECT_EQ(d.cbColorScheme->currentText(), "Ocean");
      }
      d.btOK->click();
    });
    EXPECT_TRUE(ShowSettingsDialog(nullptr, {}));
    EXPECT_EQ(RawQuery(File, kSettingRows), stored);
  }
}

// The check interval list shows the interval the checks run at: its fixed choices as they
// are, and any other interval as a choice of its own in its place, in the largest unit that
// holds it whole and in the interface language. OK without a change keeps the stored value.
TEST_F(DialogsTest, TheIntervalListShowsWhatRuns) {
  constexpr int32_t h = 3600000;
  JudgeList("CHECK_INTERVAL", &TfmSettings::cbCheckInterval,
            {
                {"'21600000'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 6 hours"},
                {"'43200000'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 12 hours"},
                {"'86400000'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 24 hours"},
                {"'172800000'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 48 hours"},
                {"'60000'", {60000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 1 minute"},
                {"'0'", {60000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 1 minute"},
                {"'-5'", {60000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 1 minute"},
                {"'10'", {60000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 1 minute"},
                {"'120000'", {120000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 2 minutes"},
                {"'3600000'", {h, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 1 hour"},
                {"' 7200000.0 '", {2 * h, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 2 hours"},
                {"'5400000'", {5400000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 90 minutes"},
                {"'25200000'", {6 * h, 7 * h, 12 * h, 24 * h, 48 * h}, "Every 7 hours"},
                {"'90000'", {90000, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 90 seconds"},
                {"'3600500'", {3600500, 6 * h, 12 * h, 24 * h, 48 * h}, "Every 3600500 milliseconds"},
                {"'100000000'", {6 * h, 12 * h, 24 * h, 100000000, 48 * h}, "Every 100000 seconds"},
                {"'604800000'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 48 hours"},
                {"'99999999999'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 48 hours"},
                {"'hourly'", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 24 hours"},
                {"NULL", {6 * h, 12 * h, 24 * h, 48 * h}, "Every 24 hours"},
            },
            [](TfmSettings& d) {
              // What is shown is what the check worker waits.
              EXPECT_EQ(d.cbCheckInterval->currentData().toInt(), TCertCheckThread::IntervalMilliseconds());
            });
  // In another language, the fixed choices and the stored interval are both in it.
  FreeSettings();
  Store("INSERT OR REPLACE INTO SETTING VALUES ('CHECK_INTERVAL', '25200000')");
  (void)Settings();  // loaded first: a load selects the stored language
  Lang().SetCurrLang("German");
  ASSERT_EQ(Lang().CurrLang(), "German");
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    ASSERT_EQ(d.cbCheckInterval->count(), 5);
    EXPECT_EQ(d.cbCheckInterval->itemText(0).toStdString(), Lang().GetItemName("Every 6 hours"));
    EXPECT_EQ(d.cbCheckInterval->itemText(1).toStdString(), LangPlural("Every %d hours", 7));
    EXPECT_EQ(d.cbCheckInterval->itemText(2).toStdString(), Lang().GetItemName("Every 12 hours"));
    EXPECT_EQ(d.cbCheckInterval->currentIndex(), 1);
    d.btCancel->click();
  });
  EXPECT_FALSE(ShowSettingsDialog(nullptr, {}));
  // A long one is not cut off: the dialog grows to show it whole.
  FreeSettings();
  Store("INSERT OR REPLACE INTO SETTING VALUES ('CHECK_INTERVAL', '3600500')");
  (void)Settings();
  Lang().SetCurrLang("Greek");
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    EXPECT_EQ(d.cbCheckInterval->currentText().toStdString(), LangPlural("Every %d milliseconds", 3600500));
    EXPECT_GE(d.cbCheckInterval->width(), d.cbCheckInterval->sizeHint().width());
    d.btCancel->click();
  });
  EXPECT_FALSE(ShowSettingsDialog(nullptr, {}));
}

// The data retention list shows what the stored value does: its fixed choices as they are,
// Forever for 0 or less and for a value that cannot be read (which deletes nothing), and any
// other number of days as a choice of its own in its place, in the interface language. OK
// without a change keeps the stored value.
TEST_F(DialogsTest, TheRetentionListShowsWhatTheStoredValueDoes) {
  JudgeList("DATA_RETENTION_DAYS", &TfmSettings::cbRetention,
            {
                {"'7'", {7, 30, 90, 0}, "7 days"},
                {"'30'", {7, 30, 90, 0}, "30 days"},
                {"'90'", {7, 30, 90, 0}, "90 days"},
                {"'0'", {7, 30, 90, 0}, "Forever"},
                {"'-5'", {7, 30, 90, 0}, "Forever"},
                {"'1'", {1, 7, 30, 90, 0}, "1 day"},
                {"'8'", {7, 8, 30, 90, 0}, "8 days"},
                {"' 45 '", {7, 30, 45, 90, 0}, "45 days"},
                {"'365.0'", {7, 30, 90, 365, 0}, "365 days"},
                {"'99999999999999999999'", {7, 30, 90, 2147483647, 0}, "2147483647 days"},
                {"'forever'", {7, 30, 90, 0}, "Forever"},
                {"'30.5'", {7, 30, 90, 0}, "Forever"},
                {"NULL", {7, 30, 90, 0}, "90 days"},
            });
  // In another language, the fixed choices and the stored number are both in it.
  FreeSettings();
  Store("INSERT OR REPLACE INTO SETTING VALUES ('DATA_RETENTION_DAYS', '365')");
  (void)Settings();  // loaded first: a load selects the stored language
  Lang().SetCurrLang("German");
  ASSERT_EQ(Lang().CurrLang(), "German");
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    ASSERT_EQ(d.cbRetention->count(), 5);
    EXPECT_EQ(d.cbRetention->itemText(0).toStdString(), Lang().GetItemName("7 days"));
    EXPECT_EQ(d.cbRetention->itemText(3).toStdString(), LangPlural("%d days", 365));
    EXPECT_EQ(d.cbRetention->itemText(4).toStdString(), Lang().GetItemName("Forever"));
    EXPECT_EQ(d.cbRetention->currentIndex(), 3);
    d.btCancel->click();
  });
  EXPECT_FALSE(ShowSettingsDialog(nullptr, {}));
}

// A login item that cannot be set (the autostart folder's parent is a file) costs the user none
// of the other changes made with it: OK stores them, and the message says that Start with system
// alone could not be changed, and why.
TEST_F(DialogsTest, AFailingLoginItemChangeLeavesTheOtherChangesSavedAndSaysSo) {
  std::ofstream(Home.Path() / "config") << "x";
  AutoStart = std::make_unique<TAutoStart>("/usr/bin/true");
  Store("INSERT INTO SETTING VALUES ('START_MINIMISED', '0'), ('TIMEOUT', '30000')");
  std::vector<std::string> told;
  SetCommandErrorReporter([&](QWidget*, const std::string& message) { told.push_back(message); });
  WhenOpen<TfmSettings>([](TfmSettings& d) {
    d.cbStartMinimised->setChecked(true);
    d.cbStartWithSystem->setChecked(true);
    d.seTimeout->setValue(60);
    d.btOK->click();
  });
  EXPECT_TRUE(ShowSettingsDialog(nullptr, {}));
  SetCommandErrorReporter({});
  EXPECT_EQ(told, std::vector<std::string>{"The other settings were saved, but \"Start with system\" could not be "
                                           "changed: Cannot add application to login items (" +
                                           (Home.Path() / "config/autostart/orvanta.desktop").string() + ": " +
                                           std::strerror(ENOTDIR) + ")"});
  EXPECT_TRUE(Settings().GetBoolean(kStartMinimised));
  EXPECT_EQ(
      RawQuery(File, "SELECT NAME, VALUE FROM SETTING WHERE NAME IN ('START_MINIMISED', 'TIMEOUT') ORDER BY NAME"),
      (TRows{{"START_MINIMISED", "1"}, {"TIMEOUT", "60000"}}));
  EXPECT_FALSE(AutoStart->GetEnabled());
}

TEST_F(DialogsTest, LegendShowsSevenStatusRows) {
  auto images = CreateStatusImages();
  auto* legend = new TfmLegend(nullptr, images.get());
  TVetraStringTree& tree = *legend->stLegend;
  ASSERT_EQ(tree.GetRootNodeCount(), 7u);
  const char* texts[] = {"Certificate valid", "Expiring soon", "Certificate problem", "Host unreachable",
                         "TLS handshake failed", "Pending check", "Check in progress"};
  int i = 0;
  for (auto node = tree.GetFirst(); node != nullptr; node = tree.GetNext(node), ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tree.GetText(node, arbolith::NoColumn), texts[i]);
    bool ghosted = false;
    int32_t image = -2;
    tree.OnGetImageIndex(tree, node, arbolith::TVTImageKind::ikSelected, arbolith::NoColumn, ghosted, image);
    EXPECT_EQ(image, i);
    tree.OnGetImageIndex(tree, node, arbolith::TVTImageKind::ikOverlay, arbolith::NoColumn, ghosted, image);
    EXPECT_EQ(image, -1);
  }
  EXPECT_EQ(i, 7);
  EXPECT_EQ(LegendText(7), "");
  const auto& paint = tree.TreeOptions().PaintOptions();
  EXPECT_FALSE(paint.Contains(arbolith::TVTPaintOption::toShowButtons));
  EXPECT_FALSE(paint.Contains(arbolith::TVTPaintOption::toShowTreeLines));
  EXPECT_FALSE(tree.TreeOptions().SelectionOptions().Contains(arbolith::TVTSelectionOption::toFullRowSelect));
  // Translated at the next look.
  Lang().SetCurrLang("German");
  EXPECT_EQ(tree.GetText(tree.GetFirst(), arbolith::NoColumn), Lang().GetItemName("Certificate valid"));
  legend->show();
  legend->close();  // frees itself
  QApplication::processEvents();
}

// The legend is read-only: the Delete key on a selected row removes nothing.
TEST_F(DialogsTest, DeleteInTheLegendRemovesNoRow) {
  auto images = CreateStatusImages();
  TfmLegend legend(nullptr, images.get());
  legend.setAttribute(Qt::WA_DeleteOnClose, false);
  legend.show();
  TVetraStringTree& tree = *legend.stLegend;
  legend.activateWindow();
  tree.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&legend));
  arbolith::PVetraNode second = tree.GetNext(tree.GetFirst());
  tree.SetFocusedNode(second);
  tree.SetSelected(second, true);
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_EQ(tree.GetRootNodeCount(), 7u);
  EXPECT_EQ(tree.GetText(tree.GetNext(tree.GetFirst()), arbolith::NoColumn), "Expiring soon");
}

TEST_F(DialogsTest, AboutTextsAndLogo) {
  // The title in each language's own word order, with the words the language needs around
  // the name.
  const struct {
    const char* Language;
    const char* Title;
  } titles[] = {{"English", "About Tarvessa Orvanta"},
                {"French", "À propos de Tarvessa Orvanta"},
                {"Italian", "Informazioni su Tarvessa Orvanta"},
                {"Turkish", "Tarvessa Orvanta Hakkında"},
                {"Korean", "Tarvessa Orvanta 정보"}};
  for (const auto& c : titles) {
    SCOPED_TRACE(c.Language);
    Lang().SetCurrLang(c.Language);
    TfmAbout about;
    EXPECT_EQ(about.windowTitle().toStdString(), c.Title);
  }
  Lang().SetCurrLang("German");
  TfmAbout about;
  EXPECT_EQ(about.windowTitle().toStdString(), "Über Tarvessa Orvanta");
  EXPECT_EQ(about.lbAppName->text(), "Tarvessa Orvanta");
  EXPECT_TRUE(about.lbVersion->text().startsWith(QString::fromStdString(Lang().GetItemName("Version") + " ")));
  EXPECT_NE(about.lbVersion->text().toStdString(), Lang().GetItemName("Version") + " ");
  // The logo: drawn where the box is, transparent in no part of its middle.
  const QImage logo = DrawMainIcon(128, 64);
  EXPECT_EQ(qAlpha(logo.pixel(64, 32)), 255);
  EXPECT_EQ(qAlpha(logo.pixel(5, 32)), 0);  // centred: the sides stay clear
}

// On a screen of scale factor 2 the 64-point logo box paints a 128-pixel logo. The scale is
// chosen when the application starts, so this runs in a process of its own.
TEST_F(DialogsTest, AboutLogoAtScaleTwo) {
  if (qEnvironmentVariableIsSet("ORV_ABOUT_SCALE_CHILD")) {
    TfmAbout about;
    about.show();
    about.pbLogo->repaint();
    QApplication::processEvents();
    ASSERT_EQ(about.LastLogo().size(), QSize(128, 128));
    return;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_SCALE_FACTOR", "2");
  env.insert("ORV_ABOUT_SCALE_CHILD", "1");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DialogsTest.AboutLogoAtScaleTwo"});
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}


// The largest preview tile stands whole inside its group box: no part is cut off.
TEST_F(DialogsTest, SettingsLargePreviewIsNotClipped) {
  TfmSettings settings;
  ForEachPreviewSize(settings, [&] {
    QWidget* tile = settings.PreviewTile();
    const QRect inBox = tile->geometry();
    EXPECT_TRUE(settings.gbColorScheme->contentsRect().contains(inBox))
        << inBox.y() << "+" << inBox.height() << " in " << settings.gbColorScheme->height();
    EXPECT_EQ(tile->visibleRegion().boundingRect(), tile->rect());
  });
  EXPECT_EQ(settings.PreviewTile()->size(), QSize(248, 158));
  EXPECT_GE(settings.width(), 480);
  EXPECT_GE(settings.height(), 400);
}

// The preview shows what a tile of the chosen size shows for a host like its sample (a medium
// or large tile's expiry line holds the days left alone, no date): each size paints as the
// tiles view paints the snapshot of such a host.
TEST_F(DialogsTest, SettingsPreviewDrawsWhatATileOfItsSizeDraws) {
  SetClockForTesting([] { return EncodeDateTime(2026, 5, 1, 12, 0, 0, 0); });
  const int32_t id = HostManager().Add("www.example.com", 443, "").ID;
  HostManager().Lock();
  THost* host = HostManager().FindByID(id);
  host->Status = TCertStatus::csOK;
  host->Grade = 'A';
  host->CertInfo.NotAfter = Now() + 48.5;
  HostManager().Unlock();
  const TTileDrawData tile = TTileDrawData::FromSnapshot(HostManager().GetSnapshot().at(0));
  TfmSettings settings;
  ForEachPreviewSize(settings, [&] {
    QWidget* preview = settings.PreviewTile();
    ASSERT_EQ(preview->devicePixelRatioF(), 1.0);
    QImage shown(preview->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    preview->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
    // The card in the preview's margin of 4 points, in the scheme the dialog shows.
    QImage drawn(preview->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    DrawTile(drawn, QRect(4, 4, drawn.width() - 8, drawn.height() - 8), tile, settings.GetPreviewScheme(),
             settings.GetPreviewTileSize(), 1.0, false, false);
    EXPECT_TRUE(shown == drawn);
  });
  SetClockForTesting(nullptr);
}

// The legend opens centred on the main window, and each of its seven rows has its own
// picture.
TEST_F(DialogsTest, LegendIsCentredOnItsOwnerWithSevenDistinctPictures) {
  QWidget owner;
  owner.setGeometry(100, 80, 900, 600);
  owner.show();
  auto images = CreateStatusImages();
  auto* legend = new TfmLegend(&owner, images.get());
  legend->show();
  QApplication::processEvents();
  EXPECT_LE((legend->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
  legend->close();
  QApplication::processEvents();
  ASSERT_EQ(images->Count(), 7);
  for (int px : {16, 32}) {
    std::vector<QImage> pictures;
    for (int32_t i = 0; i < 7; ++i) {
      QImage picture(px, px, QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      images->Draw(painter, 0, 0, i, {px, px}, true);
      painter.end();
      pictures.push_back(picture);
    }
    for (size_t a = 0; a < pictures.size(); ++a)
      for (size_t b = a + 1; b < pictures.size(); ++b) EXPECT_NE(pictures[a], pictures[b]) << px << ": " << a << " and " << b;
  }
}

// Esc closes the legend, wherever the keyboard focus is in it (the list has it when it opens).
TEST_F(DialogsTest, EscClosesTheLegend) {
  QWidget owner;
  owner.show();
  auto images = CreateStatusImages();
  QPointer<TfmLegend> legend = new TfmLegend(&owner, images.get());
  legend->show();
  legend->activateWindow();
  legend->stLegend->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(legend));
  QTest::keyClick(legend->stLegend, Qt::Key_Escape);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(legend.isNull());
}

// The About box's emoji are drawn as colour pictures, not as the boxes of a missing glyph.
TEST_F(DialogsTest, AboutEmojiAreDrawnInColour) {
  TfmAbout about;
  about.show();
  QApplication::processEvents();
  QLabel probe(QString::fromUtf8("\xF0\x9F\x92\xAC \xF0\x9F\x92\xA1 \xF0\x9F\x90\x9B"));
  probe.setFont(about.lbFeedback->font());
  probe.adjustSize();
  for (QWidget* w : {static_cast<QWidget*>(about.lbFeedback), static_cast<QWidget*>(&probe)}) {
    const QImage image = w->grab().toImage();
    int colourful = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) colourful += QColor(image.pixel(x, y)).hsvSaturation() > 120;
    EXPECT_GT(colourful, 30);
  }
}

}  // namespace
}  // namespace orv
