#include "ui/GUI.Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "engine/Core.Settings.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.TilesView.h"

namespace orv {

int32_t IndexToInterval(int index) {
  switch (index) {
    case 0: return 21600000;
    case 1: return 43200000;
    case 3: return 172800000;
    default: return 86400000;
  }
}

int IntervalToIndex(int32_t milliseconds) {
  if (milliseconds <= 21600000) return 0;
  if (milliseconds <= 43200000) return 1;
  if (milliseconds <= 86400000) return 2;
  return 3;
}

namespace {

// The retention list's fixed choices, in their order, with their English texts.
constexpr std::pair<int32_t, const char*> kRetentionTexts[] = {
    {7, "7 days"}, {30, "30 days"}, {90, "90 days"}, {0, "Forever"}};

}  // namespace

std::vector<int32_t> RetentionChoices(int32_t days) {
  std::vector<int32_t> choices;
  for (const auto& fixed : kRetentionTexts) choices.push_back(fixed.first);
  // Forever last, the numbers of days before it in their order.
  if (days > 0 && std::find(choices.begin(), choices.end(), days) == choices.end())
    choices.insert(std::find_if(choices.begin(), choices.end(), [&](int32_t c) { return c == 0 || c > days; }), days);
  return choices;
}

namespace {

constexpr int32_t kPreviewWidths[] = {120, 180, 240};
constexpr int32_t kPreviewHeights[] = {70, 110, 150};

// The preview tile: paints the sample host in the dialog's chosen scheme and size, at the
// screen's pixel density.
class TPreviewTile : public QWidget {
public:
  TPreviewTile(QWidget* parent, TfmSettings* form) : QWidget(parent), FForm(form) {
    setAttribute(Qt::WA_TranslucentBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const double scale = devicePixelRatioF();
    QImage bitmap(static_cast<int>(std::lround(width() * scale)), static_cast<int>(std::lround(height() * scale)),
                  QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    const int m = static_cast<int>(std::lround(4 * scale));
    DrawTile(bitmap, QRect(m, m, bitmap.width() - 2 * m, bitmap.height() - 2 * m), TTileDrawData::CreatePreview(),
             FForm->GetPreviewScheme(), FForm->GetPreviewTileSize(), scale, false, false);
    bitmap.setDevicePixelRatio(scale);
    QPainter(this).drawImage(QPointF(0, 0), bitmap);
  }

private:
  TfmSettings* FForm;
};

// Keeps the preview tile under the scheme list when its group box changes size.
class TResizeWatcher : public QObject {
public:
  TResizeWatcher(QObject* parent, std::function<void()> onResize) : QObject(parent), FOnResize(std::move(onResize)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) FOnResize();
    return false;
  }

private:
  std::function<void()> FOnResize;
};

QCheckBox* AddCheck(QLayout* layout, QWidget* parent, const char* caption) {
  auto* box = new QCheckBox(caption, parent);
  layout->addWidget(box);
  return box;
}

}  // namespace

TfmSettings::TfmSettings(QWidget* owner) : QDialog(owner), pcSettings(new QTabWidget(this)) {
  setWindowTitle("Settings");

  // General.
  auto* tsGeneral = new QWidget(pcSettings);
  auto* general = new QVBoxLayout(tsGeneral);
  auto* gbStartup = new QGroupBox("Startup", tsGeneral);
  auto* startup = new QVBoxLayout(gbStartup);
  cbStartMinimised = AddCheck(startup, gbStartup, "Start minimised");
  cbStartWithSystem = AddCheck(startup, gbStartup, "Start with system");
  cbMinimiseToTray = AddCheck(startup, gbStartup, "Minimise to tray");
  auto* gbCheckSettings = new QGroupBox("Check Settings", tsGeneral);
  auto* check = new QGridLayout(gbCheckSettings);
  cbCheckInterval = new QComboBox(gbCheckSettings);
  cbCheckInterval->addItems({"Every 6 hours", "Every 12 hours", "Every 24 hours", "Every 48 hours"});
  MarkFixedList(cbCheckInterval);
  seTimeout = new QSpinBox(gbCheckSettings);
  seTimeout->setRange(5, 120);
  seTimeout->setValue(30);
  check->addWidget(new QLabel("Check interval", gbCheckSettings), 0, 0);
  check->addWidget(cbCheckInterval, 0, 1);
  check->addWidget(new QLabel("Timeout (seconds)", gbCheckSettings), 1, 0);
  check->addWidget(seTimeout, 1, 1);
  auto* gbData = new QGroupBox("Data", tsGeneral);
  auto* data = new QGridLayout(gbData);
  cbRetention = new QComboBox(gbData);
  MarkFixedList(cbRetention);
  data->addWidget(new QLabel("Data retention", gbData), 0, 0);
  data->addWidget(cbRetention, 0, 1);
  general->addWidget(gbStartup);
  general->addWidget(gbCheckSettings);
  general->addWidget(gbData);
  general->addStretch(1);
  pcSettings->addTab(tsGeneral, "General");

  // Notifications.
  auto* tsNotifications = new QWidget(pcSettings);
  auto* notifications = new QVBoxLayout(tsNotifications);
  auto* gbNotifications = new QGroupBox("Desktop Notifications", tsNotifications);
  auto* alerts = new QVBoxLayout(gbNotifications);
  cbAlertNotifications = AddCheck(alerts, gbNotifications, "Show desktop notifications");
  cbAlertOnExpiring = AddCheck(alerts, gbNotifications, "Certificate expiring (30 days)");
  cbAlertOnExpired = AddCheck(alerts, gbNotifications, "Certificate expired");
  cbAlertOnError = AddCheck(alerts, gbNotifications, "Connection errors");
  cbAlertOnRecovery = AddCheck(alerts, gbNotifications, "Host recovery");
  notifications->addWidget(gbNotifications);
  notifications->addStretch(1);
  pcSettings->addTab(tsNotifications, "Notifications");

  // Appearance.
  auto* tsAppearance = new QWidget(pcSettings);
  auto* appearance = new QVBoxLayout(tsAppearance);
  auto* gbTileView = new QGroupBox("Tile Size", tsAppearance);
  auto* tiles = new QVBoxLayout(gbTileView);
  rbTileSmall = new QRadioButton("Small", gbTileView);
  rbTileMedium = new QRadioButton("Medium", gbTileView);
  rbTileLarge = new QRadioButton("Large", gbTileView);
  rbTileMedium->setChecked(true);
  for (QRadioButton* b : {rbTileSmall, rbTileMedium, rbTileLarge}) tiles->addWidget(b);
  gbTheme = new QGroupBox("Theme", tsAppearance);
  auto* theme = new QVBoxLayout(gbTheme);
  rbThemeLight = new QRadioButton("Light", gbTheme);
  rbThemeDark = new QRadioButton("Dark", gbTheme);
  rbThemeSystem = new QRadioButton("System", gbTheme);
  rbThemeSystem->setChecked(true);
  for (QRadioButton* b : {rbThemeLight, rbThemeDark, rbThemeSystem}) theme->addWidget(b);
  gbColorScheme = new QGroupBox("Colour Scheme", tsAppearance);
  cbColorScheme = new QComboBox(gbColorScheme);
  cbColorScheme->setGeometry(12, 28, 200, cbColorScheme->sizeHint().height());
  // Room for the largest preview tile under the list, so that no size is cut off.
  gbColorScheme->setMinimumHeight(cbColorScheme->geometry().bottom() + 1 + 12 + kPreviewHeights[2] + 8 + 12);
  // Side by side, so that the largest preview tile fits under the scheme list.
  auto* choices = new QHBoxLayout;
  choices->addWidget(gbTileView);
  choices->addWidget(gbTheme);
  appearance->addLayout(choices);
  appearance->addWidget(gbColorScheme, 1);
  pcSettings->addTab(tsAppearance, "Appearance");

  btOK = new QPushButton("OK", this);
  btCancel = new QPushButton("Cancel", this);
  btOK->setDefault(true);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcSettings, 1);
  layout->addLayout(buttons);
  // 480 by 400, or larger where the content needs it (the preview, large fonts).
  setFixedSize(QSize(480, 400).expandedTo(sizeHint()));

  PopulateColorSchemes();
  LoadSettings();
  CreatePreviewTile();
  for (QRadioButton* b : {rbTileSmall, rbTileMedium, rbTileLarge})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) AppearanceChanged();
    });
  connect(cbColorScheme, &QComboBox::currentIndexChanged, this, [this] { AppearanceChanged(); });
  // The theme follows the desktop; the other two choices are kept only to show it.
  rbThemeSystem->setChecked(true);
  gbTheme->setEnabled(false);
  TranslateForm(this);
}

void TfmSettings::PopulateColorSchemes() {
  for (const TGraphColorScheme& s : ColorSchemes()) cbColorScheme->addItem(QString::fromStdString(s.Name));
}

void TfmSettings::LoadSettings() {
  TSettingsManager& s = Settings();
  cbStartMinimised->setChecked(s.GetBoolean(kStartMinimised));
  cbStartWithSystem->setChecked(AutoStart != nullptr && AutoStart->GetEnabled());
  cbMinimiseToTray->setChecked(s.GetBoolean(kMinimiseToTray));
  cbAlertNotifications->setChecked(s.GetBoolean(kAlertNotifications));
  cbAlertOnExpiring->setChecked(s.GetBoolean(kAlertOnExpiring));
  cbAlertOnExpired->setChecked(s.GetBoolean(kAlertOnExpired));
  cbAlertOnError->setChecked(s.GetBoolean(kAlertOnError));
  cbAlertOnRecovery->setChecked(s.GetBoolean(kAlertOnRecovery));
  cbCheckInterval->setCurrentIndex(IntervalToIndex(s.GetInteger(kCheckInterval)));
  seTimeout->setValue(s.GetInteger(kTimeout) / 1000);
  // The choices with the stored number of days among them; a choice of its own is already in
  // the interface language, and as a key it names no text, so the list's translation leaves
  // it as it is.
  const int32_t days = std::max(s.GetInteger(kDataRetentionDays), 0);
  cbRetention->clear();
  for (const int32_t choice : RetentionChoices(days)) {
    const auto* fixed = std::find_if(std::begin(kRetentionTexts), std::end(kRetentionTexts),
                                     [&](const auto& t) { return t.first == choice; });
    cbRetention->addItem(fixed != std::end(kRetentionTexts) ? QString(fixed->second)
                                                            : QString::fromStdString(LangPlural("%d days", choice)),
                         choice);
  }
  cbRetention->setCurrentIndex(cbRetention->findData(days));
  switch (s.GetInteger(kTileSize)) {
    case 0: rbTileSmall->setChecked(true); break;
    case 1: rbTileMedium->setChecked(true); break;
    case 2: rbTileLarge->setChecked(true); break;
    default: break;
  }
  FLoadedDarkMode = s.GetInteger(kDarkMode);
  switch (FLoadedDarkMode) {
    case 0: rbThemeLight->setChecked(true); break;
    case 1: rbThemeDark->setChecked(true); break;
    case 2: rbThemeSystem->setChecked(true); break;
    default: break;
  }
  std::string name = s.GetString(kColorScheme);
  if (name.empty()) name = GetDefaultSchemeName();
  const int index = cbColorScheme->findText(QString::fromStdString(name), Qt::MatchFixedString);
  cbColorScheme->setCurrentIndex(index >= 0 ? index : 0);
}

void TfmSettings::SaveSettings() {
  TSettingsManager& s = Settings();
  // The login item first: when it cannot be changed, nothing else is changed either, so a
  // later save does not write half of this one.
  if (AutoStart != nullptr) AutoStart->SetEnabled(cbStartWithSystem->isChecked());
  s.SetBoolean(kStartMinimised.Key, cbStartMinimised->isChecked());
  s.SetBoolean(kMinimiseToTray.Key, cbMinimiseToTray->isChecked());
  s.SetInteger(kCheckInterval.Key, IndexToInterval(cbCheckInterval->currentIndex()));
  s.SetInteger(kTimeout.Key, seTimeout->value() * 1000);
  s.SetInteger(kDataRetentionDays.Key, cbRetention->currentData().toInt());
  s.SetBoolean(kAlertNotifications.Key, cbAlertNotifications->isChecked());
  s.SetBoolean(kAlertOnExpiring.Key, cbAlertOnExpiring->isChecked());
  s.SetBoolean(kAlertOnExpired.Key, cbAlertOnExpired->isChecked());
  s.SetBoolean(kAlertOnError.Key, cbAlertOnError->isChecked());
  s.SetBoolean(kAlertOnRecovery.Key, cbAlertOnRecovery->isChecked());
  s.SetInteger(kTileSize.Key, rbTileSmall->isChecked() ? 0 : rbTileMedium->isChecked() ? 1 : 2);
  const int32_t darkMode = rbThemeLight->isChecked() ? 0 : rbThemeDark->isChecked() ? 1 : 2;
  s.SetInteger(kDarkMode.Key, darkMode);
  FThemeChanged = darkMode != FLoadedDarkMode;
  // The selected scheme's name; none selected stores the empty name (the default scheme).
  const int index = cbColorScheme->currentIndex();
  s.SetString(kColorScheme.Key, index >= 0 && index < static_cast<int>(ColorSchemes().size())
                                    ? ColorSchemes()[index].Name
                                    : std::string());
  s.Flush();
  FSaved = true;
}

const TGraphColorScheme& TfmSettings::GetPreviewScheme() const {
  const int index = cbColorScheme->currentIndex();
  const auto& schemes = ColorSchemes();
  return index >= 0 && index < static_cast<int>(schemes.size()) ? schemes[index] : schemes.front();
}

int32_t TfmSettings::GetPreviewTileSize() const {
  if (rbTileSmall->isChecked()) return 0;
  if (rbTileLarge->isChecked()) return 2;
  return 1;
}

void TfmSettings::CreatePreviewTile() {
  FPreviewTile = new TPreviewTile(gbColorScheme, this);
  gbColorScheme->installEventFilter(new TResizeWatcher(this, [this] { RepositionPreviewTile(); }));
  RepositionPreviewTile();
}

void TfmSettings::RepositionPreviewTile() {
  const int32_t size = GetPreviewTileSize();
  FPreviewTile->setGeometry(cbColorScheme->x() + 4, cbColorScheme->y() + cbColorScheme->height() + 12,
                            kPreviewWidths[size] + 8, kPreviewHeights[size] + 8);
}

void TfmSettings::AppearanceChanged() {
  RepositionPreviewTile();
  FPreviewTile->update();
}

bool ShowSettingsDialog(QWidget* owner, const std::function<void()>& promptRestart) {
  auto dialog = std::make_unique<TfmSettings>(owner);
  if (dialog->exec() != QDialog::Accepted) return false;
  dialog->SaveSettings();
  const bool saved = dialog->Saved();
  const bool themeChanged = dialog->ThemeChanged();
  dialog.reset();
  if (themeChanged && promptRestart) promptRestart();
  return saved;
}

}  // namespace orv
