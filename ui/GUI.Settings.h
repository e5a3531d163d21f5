// TfmSettings: the modal settings dialog. Three tabs bound to the stored settings and the
// login item, with a preview tile in the chosen colour scheme and tile size. Nothing is
// stored before OK.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Core.AutoStart.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace orv {

class TGraphColorScheme;

// The intervals (milliseconds) the check interval list offers for the interval the checks run
// at: 6, 12, 24 and 48 hours, and that interval in its place among them when it is none of
// those, so that the list shows what runs.
[[nodiscard]] std::vector<int32_t> IntervalChoices(int32_t milliseconds);
// The text of an interval the list shows as a choice of its own, in the interface language:
// "Every 7 hours", "Every 90 minutes", in the largest unit that holds it whole.
[[nodiscard]] std::string IntervalText(int32_t milliseconds);
// The days the data retention list offers for a stored number of days (0 or less: forever),
// 0 standing for Forever: 7, 30, 90 and Forever, and the stored number in its place among them
// when it is none of those, so that the list shows what will be done.
[[nodiscard]] std::vector<int32_t> RetentionChoices(int32_t days);

class TfmSettings : public QDialog {
public:
  explicit TfmSettings(QWidget* owner = nullptr);

  void LoadSettings();
  // Stores the value of every control the user changed since LoadSettings and writes them to
  // the database; a setting whose control shows what it showed then stays as it is stored,
  // byte for byte. Then sets the login item, asking first about each autostart entry that the
  // program did not write and that the change would replace or remove (AskAboutEntry: an entry
  // the user declines stays as it is); a failure there leaves the settings saved and is kept in
  // AutoStartError. A database error throws: the settings in force, and the login item, are
  // then left as they were.
  void SaveSettings();

  [[nodiscard]] bool Saved() const { return FSaved; }
  // Why the login item could not be changed, saying that the other settings were saved where
  // the user changed some; empty when it was (or needed no change).
  [[nodiscard]] const std::string& AutoStartError() const { return FAutoStartError; }
  [[nodiscard]] bool ThemeChanged() const { return FThemeChanged; }
  [[nodiscard]] const TGraphColorScheme& GetPreviewScheme() const;
  [[nodiscard]] int32_t GetPreviewTileSize() const;
  [[nodiscard]] QWidget* PreviewTile() const { return FPreviewTile; }

  QTabWidget* pcSettings;
  QCheckBox* cbStartMinimised;
  QCheckBox* cbStartWithSystem;
  QCheckBox* cbMinimiseToTray;
  QComboBox* cbCheckInterval;
  QSpinBox* seTimeout;
  QComboBox* cbRetention;
  QCheckBox* cbAlertNotifications;
  QCheckBox* cbAlertOnExpiring;
  QCheckBox* cbAlertOnExpired;
  QCheckBox* cbAlertOnError;
  QCheckBox* cbAlertOnRecovery;
  QRadioButton* rbTileSmall;
  QRadioButton* rbTileMedium;
  QRadioButton* rbTileLarge;
  QGroupBox* gbTheme;
  QRadioButton* rbThemeLight;
  QRadioButton* rbThemeDark;
  QRadioButton* rbThemeSystem;
  QGroupBox* gbColorScheme;
  QComboBox* cbColorScheme;
  QPushButton* btOK;
  QPushButton* btCancel;

private:
  // Asks whether the entry that the program did not write may be replaced (replacing), saying
  // what it starts at login and, for a link, which file Yes writes; or removed (a link's file
  // named as one Yes leaves as it is), or, for a system entry and for an entry of the user's that
  // stands in place of one that starts the program too, turned off by the user's own entry, which
  // the question names. The default answer is No.
  bool AskAboutEntry(const TAutoStartEntry& entry, bool replacing);
  void PopulateColorSchemes();
  void CreatePreviewTile();
  void RepositionPreviewTile();
  void AppearanceChanged();
  // Each setting the dialog shows, by its key, and the text a save stores for what its
  // control shows now, in the order a save stores them.
  [[nodiscard]] std::vector<std::pair<std::string_view, std::string>> ShownValues() const;

  // ShownValues as LoadSettings left the controls.
  std::vector<std::pair<std::string_view, std::string>> FShown;
  bool FSaved = false;
  std::string FAutoStartError;
  bool FThemeChanged = false;
  int32_t FLoadedDarkMode = 2;
  QWidget* FPreviewTile = nullptr;
};

// Runs the dialog; on OK stores the settings, tells the user (ReportCommandError) when the login
// item could not be changed, and, when the theme changed, calls PromptRestart. True when the
// settings were stored.
bool ShowSettingsDialog(QWidget* owner, const std::function<void()>& promptRestart);

}  // namespace orv
