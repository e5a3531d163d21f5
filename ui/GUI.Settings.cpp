#include "ui/GUI.Settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Strings.h"
#include "engine/Common.Lang.h"
#include "engine/Core.AutoStart.h"
#include "engine/Core.Settings.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.TilesView.h"

namespace orv {

namespace {

// A fixed choice of a list: the value stored for it and its English text.
struct TChoice {
  int32_t Value;
  const char* Text;
};

constexpr TChoice kIntervalTexts[] = {{21600000, "Every 6 hours"},
                                      {43200000, "Every 12 hours"},
                                      {86400000, "Every 24 hours"},
                                      {172800000, "Every 48 hours"}};
constexpr TChoice kRetentionTexts[] = {{7, "7 days"}, {30, "30 days"}, {90, "90 days"}, {0, "Forever"}};

// The fixed choices' values, and value among them when it is none of them: before the first
// one that goes after it.
template <size_t N, typename TAfter>
std::vector<int32_t> ChoicesWith(const TChoice (&fixed)[N], int32_t value, TAfter after) {
  std::vector<int32_t> choices;
  for (const TChoice& c : fixed) choices.push_back(c.Value);
  if (std::find(choices.begin(), choices.end(), value) == choices.end())
    choices.insert(std::find_if(choices.begin(), choices.end(), [&](int32_t c) { return after(c, value); }), value);
  return choices;
}

// Fills the list with the choices and selects value among them: a fixed choice by its English
// text, which the form's translation translates, another by its own text, already in the
// interface language (as a key it names no text, so the translation leaves it as it is).
template <size_t N, typename TOwnText>
void ShowChoices(QComboBox* list, const TChoice (&fixed)[N], const std::vector<int32_t>& choices, int32_t value,
                 TOwnText ownText) {
  list->clear();
  for (const int32_t choice : choices) {
    const auto* f =
        std::find_if(std::begin(fixed), std::end(fixed), [&](const TChoice& c) { return c.Value == choice; });
    list->addItem(f != std::end(fixed) ? QString(f->Text) : QString::fromStdString(ownText(choice)), choice);
  }
  list->setCurrentIndex(list->findData(value));
}

}  // namespace

std::vector<int32_t> IntervalChoices(int32_t milliseconds) {
  return ChoicesWith(kIntervalTexts, milliseconds, [](int32_t c, int32_t v) { return c > v; });
}

std::string IntervalText(int32_t milliseconds) {
  // In the largest unit that holds it whole, so that it says exactly what runs.
  if (milliseconds % 3600000 == 0) return LangPlural("Every %d hours", milliseconds / 3600000);
  if (milliseconds % 60000 == 0) return LangPlural("Every %d minutes", milliseconds / 60000);
  if (milliseconds % 1000 == 0) return LangPlural("Every %d seconds", milliseconds / 1000);
  return LangPlural("Every %d milliseconds", milliseconds);
}

std::vector<int32_t> RetentionChoices(int32_t days) {
  // Forever last, the numbers of days before it in their order.
  if (days <= 0) days = 0;
  return ChoicesWith(kRetentionTexts, days, [](int32_t c, int32_t v) { return c == 0 || c > v; });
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

// What a message about an autostart entry holds is sized for the screen: a message box is as
// wide as its longest line that cannot break, and one wider than the screen is cut off at its
// edge. A command (a script of a page on one line) is cut where a part of it without blanks
// would take more than a third of the screen's width; a path, which the message names whole,
// may break within it where it would take more than two thirds.
class TMessageFit {
public:
  explicit TMessageFit(const QWidget* near) : FMetrics(QApplication::font("QMessageBox")) {
    const QScreen* screen = near != nullptr ? near->screen() : QGuiApplication::primaryScreen();
    FScreenWidth = screen != nullptr ? screen->availableGeometry().width() : 640;
  }

  // The command cut at the first part without blanks that is too wide, ending in "…".
  [[nodiscard]] std::string Command(const std::string& command) const {
    const QString text = QString::fromStdString(command);
    const QString ellipsis = QString::fromUtf8("\u2026");
    const int width = FScreenWidth / 3;
    for (qsizetype start = 0, end; start <= text.size(); start = end + 1) {
      end = text.indexOf(' ', start);
      if (end < 0) end = text.size();
      if (FMetrics.horizontalAdvance(text.mid(start, end - start)) <= width) continue;
      qsizetype cut = end;
      while (cut > start && FMetrics.horizontalAdvance(text.mid(start, cut - start) + ellipsis) > width) --cut;
      if (cut > start && text[cut - 1].isHighSurrogate()) --cut;
      return (text.left(cut) + ellipsis).toStdString();
    }
    return command;
  }

  // The path with a zero-width space where a line may break: after the last slash before the
  // line would grow too wide, or within a name that is too wide alone.
  [[nodiscard]] std::string Path(const std::string& path) const {
    const QString text = QString::fromStdString(path);
    const int width = FScreenWidth * 2 / 3;
    if (FMetrics.horizontalAdvance(text) <= width) return path;
    QString fitted, line;
    for (const QChar c : text) {
      if (!line.isEmpty() && !c.isLowSurrogate() && FMetrics.horizontalAdvance(line + c) > width) {
        const qsizetype slash = line.lastIndexOf('/');
        const qsizetype cut = slash > 0 ? slash + 1 : line.size();
        fitted += line.left(cut) + QChar(0x200B);
        line = line.mid(cut);
      }
      line += c;
    }
    return (fitted + line).toStdString();
  }

private:
  QFontMetrics FMetrics;
  int FScreenWidth;
};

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
  // Wide enough for what they hold once filled and translated, a choice of its own included.
  for (QComboBox* list : {cbCheckInterval, cbRetention}) list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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

  PopulateColorSchemes();
  LoadSettings();
  CreatePreviewTile();
  for (QRadioButton* b : {rbTileSmall, rbTileMedium, rbTileLarge})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) AppearanceChanged();
    });
  connect(cbColorScheme, &QComboBox::currentIndexChanged, this, [this] { AppearanceChanged(); });
  gbTheme->setEnabled(false);
  TranslateForm(this);
  // 480 by 400, or larger where the content needs it (the preview, large fonts, a translation,
  // a stored value shown as a choice of its own), so that nothing is cut off.
  setFixedSize(QSize(480, 400).expandedTo(sizeHint()));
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
  // The interval the check worker waits and the retention the history is kept for, each a
  // choice of its own when the list does not offer it.
  const int32_t interval = s.GetInteger(kCheckInterval);
  ShowChoices(cbCheckInterval, kIntervalTexts, IntervalChoices(interval), interval, IntervalText);
  seTimeout->setValue(s.GetInteger(kTimeout) / 1000);
  const int32_t days = std::max(s.GetInteger(kDataRetentionDays), 0);
  ShowChoices(cbRetention, kRetentionTexts, RetentionChoices(days), days,
              [](int32_t d) { return LangPlural("%d days", d); });
  switch (s.GetInteger(kTileSize)) {
    case 0: rbTileSmall->setChecked(true); break;
    case 1: rbTileMedium->setChecked(true); break;
    case 2: rbTileLarge->setChecked(true); break;
    default: break;
  }
  FLoadedDarkMode = s.GetInteger(kDarkMode);
  // The theme follows the desktop; the other two choices are kept only to show it.
  rbThemeSystem->setChecked(true);
  // The scheme the windows are painted in.
  const int index = cbColorScheme->findText(QString::fromStdString(GetSavedColorScheme()->Name), Qt::MatchFixedString);
  cbColorScheme->setCurrentIndex(index >= 0 ? index : 0);
  FShown = ShownValues();
}

std::vector<std::pair<std::string_view, std::string>> TfmSettings::ShownValues() const {
  const auto flag = [](const QCheckBox* box) { return std::string(box->isChecked() ? "1" : "0"); };
  const int scheme = cbColorScheme->currentIndex();
  return {
      {kStartMinimised.Key, flag(cbStartMinimised)},
      {kMinimiseToTray.Key, flag(cbMinimiseToTray)},
      {kCheckInterval.Key, std::to_string(cbCheckInterval->currentData().toInt())},
      {kTimeout.Key, std::to_string(seTimeout->value() * 1000)},
      {kDataRetentionDays.Key, std::to_string(cbRetention->currentData().toInt())},
      {kAlertNotifications.Key, flag(cbAlertNotifications)},
      {kAlertOnExpiring.Key, flag(cbAlertOnExpiring)},
      {kAlertOnExpired.Key, flag(cbAlertOnExpired)},
      {kAlertOnError.Key, flag(cbAlertOnError)},
      {kAlertOnRecovery.Key, flag(cbAlertOnRecovery)},
      {kTileSize.Key, std::to_string(rbTileSmall->isChecked()    ? 0
                                     : rbTileMedium->isChecked() ? 1
                                                                 : 2)},
      {kDarkMode.Key, std::to_string(rbThemeLight->isChecked()  ? 0
                                     : rbThemeDark->isChecked() ? 1
                                                                : 2)},
      // The selected scheme's name; none selected stores the empty name (the default scheme).
      {kColorScheme.Key,
       scheme >= 0 && scheme < static_cast<int>(ColorSchemes().size()) ? ColorSchemes()[scheme].Name : std::string()},
  };
}

void TfmSettings::SaveSettings() {
  // Only what the user changed: a value whose control shows what it showed when loaded stays
  // as it is stored, in whatever form another version, a sync tool or a hand wrote it.
  const auto shown = ShownValues();
  std::vector<std::pair<std::string_view, std::string>> changed;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].second != FShown[i].second) changed.push_back(shown[i]);
  // In force once stored, and not before: a change the database refuses (another program's
  // lock, a read-only or full disk) leaves what runs and what the dialog shows next time as
  // stored, and its error ends the command before anything else of it is done.
  Settings().Store(changed);
  for (const auto& [key, value] : changed)
    if (key == kDarkMode.Key) FThemeChanged = std::stoi(value) != FLoadedDarkMode;
  FSaved = true;
  // The login item last: it is no row of the database, and an autostart folder that refuses it
  // must not cost the user the rest of what they chose. What failed is kept for the message.
  if (AutoStart == nullptr) return;
  const bool wanted = cbStartWithSystem->isChecked();
  try {
    // An entry the program did not write (the user's own, one that starts Orvanta through a
    // wrapper, the system's) is replaced, removed or turned off only when the user says so,
    // knowing which file it is and which file Yes writes.
    const std::vector<TAutoStartEntry> foreign = AutoStart->ForeignEntries(wanted);
    std::vector<TAutoStartEntry> agreed;
    for (const TAutoStartEntry& entry : foreign)
      if (AskAboutEntry(entry, wanted)) agreed.push_back(entry);
    // Enabling over a file the user keeps writes nothing; disabling still removes the entries
    // the program wrote itself.
    if (wanted && agreed.size() < foreign.size()) return;
    AutoStart->SetEnabled(wanted, agreed);
  } catch (const EOSError& e) {
    // The three texts of the login item in the interface's language, with the file at fault and
    // why where there is one.
    const TMessageFit fit(parentWidget());
    std::string why = Lang().GetItemName(e.Message);
    const auto* detail = dynamic_cast<const EAutoStart*>(&e);
    if (detail != nullptr && !detail->Why.empty())
      why += " (" + (detail->Path.empty() ? detail->Why : fit.Path(detail->Path) + ": " + detail->Why) + ")";
    else if (detail == nullptr && e.ErrorCode != 0)
      why += " (" + fit.Path(AutoStart->EntryPath()) + ": " + std::strerror(e.ErrorCode) + ")";
    // Where entries were changed before the failure, which: the box then stands for none of
    // the states it can show.
    if (detail != nullptr && !detail->Changed.empty()) {
      std::string entries;
      for (const std::string& path : detail->Changed) entries += (entries.empty() ? "" : ", ") + fit.Path(path);
      why += " " + LangFormat("Before that, Orvanta changed %s; the other entries are as they were.", {entries});
    }
    // "The other settings" only where there were some: a change of the box alone failed whole.
    FAutoStartError =
        changed.empty()
            ? LangFormat("\"Start with system\" could not be changed: %s", {why})
            : LangFormat("The other settings were saved, but \"Start with system\" could not be changed: %s", {why});
  }
}

bool TfmSettings::AskAboutEntry(const TAutoStartEntry& read, bool replacing) {
  // Replacing an entry stops what it starts at login: the question says what that is, and
  // which file Yes writes where that is not the entry itself.
  const TMessageFit fit(parentWidget());
  const std::string entry = fit.Path(read.Path), command = fit.Command(read.Command);
  std::string question, writes;
  if (!replacing && read.System)
    question = LangFormat(
        "The system's autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Turn it off "
        "for you? Yes writes %s, an entry of yours that keeps the desktop from starting it when you log in.",
        {entry, fit.Path(AutoStart->HiddenEntryPath(read))});
  else if (!replacing && !read.Covers.empty())
    // Removed, the entry would let the system's of its name start the program: Yes puts the
    // user's turned-off entry in its place, and the question says so.
    question = LangFormat(
        "The autostart entry %s was not written by Orvanta, and it starts Orvanta at login, in place of the "
        "system's entry %s, which starts Orvanta too. Turn both off for you? Yes replaces %s with an entry of "
        "yours that keeps the desktop from starting either when you log in.",
        {entry, fit.Path(read.Covers), entry});
  else if (!replacing)
    question = LangFormat(
        "The autostart entry %s was not written by Orvanta, and it starts Orvanta at login. Remove it?", {entry});
  else if (!read.Content.Read)
    question = LangFormat("The autostart entry %s was not written by Orvanta. Replace it with Orvanta's own?", {entry});
  else if (read.Command.empty())
    question = LangFormat(
        "The autostart entry %s was not written by Orvanta, and it starts no program. Replace it with Orvanta's own?",
        {entry});
  else if (read.TurnedOff)
    question = LangFormat(
        "The autostart entry %s was not written by Orvanta. It is turned off; turned on, it would start %s. Replace "
        "it with Orvanta's own?",
        {entry, command});
  else
    question = LangFormat(
        "The autostart entry %s was not written by Orvanta. At login it starts %s. Replace it with Orvanta's own?",
        {entry, command});
  if (replacing && read.Link)
    writes = LangFormat("It is a link to %s: Yes replaces that file with Orvanta's entry.", {fit.Path(read.Target)});
  else if (read.Link && !read.Target.empty())
    writes = LangFormat("It is a link to %s, which Yes leaves as it is.", {fit.Path(read.Target)});
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(Lang().GetItemName("Start with system")),
                  QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No, parentWidget());
  if (!writes.empty()) box.setInformativeText(QString::fromStdString(writes));
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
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
  const std::string autoStartError = dialog->AutoStartError();
  dialog.reset();
  if (!autoStartError.empty()) ReportCommandError(owner, autoStartError);
  if (themeChanged && promptRestart) promptRestart();
  return saved;
}

}  // namespace orv
