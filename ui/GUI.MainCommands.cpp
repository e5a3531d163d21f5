// The main window's commands, its refresh tick and the status-change notifications.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <sstream>

#include "base/Base.Exception.h"
#include "base/Base.Files.h"
#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Limits.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "engine/General.KeptFile.h"
#include "engine/OSUtil.h"
#include "reporting/Reporting.CSV.h"
#include "reporting/Reporting.HTML.h"
#include "reporting/Reporting.HostImport.h"
#include "reporting/Reporting.HostReport.h"
#include "reporting/Reporting.JSON.h"
#include "reporting/Reporting.Limits.h"
#include "reporting/Reporting.TXT.h"
#include "reporting/Reporting.XML.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.CommandErrors.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Legend.h"
#include "ui/GUI.SaveFileDialog.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.Settings.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"
#include "ui/TrayIcon.Linux.h"

namespace orv {

namespace {

bool IsProblem(TCertStatus s) {
  switch (s) {
    case TCertStatus::csExpired:
    case TCertStatus::csChainError:
    case TCertStatus::csMismatch:
    case TCertStatus::csUnreachable:
    case TCertStatus::csTLSError: return true;
    default: return false;
  }
}

QString Tr(const char* english) { return QString::fromStdString(Lang().GetItemName(english)); }

// The stored filter texts pair captions with patterns ("Text files (*.txt)|*.txt|..."); the
// file dialogs want the captions, which carry the patterns.
QString DialogFilters(const QString& stored) {
  QStringList names;
  const QStringList parts = stored.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
  return names.join(";;");
}

// The extensions of the report formats, in the order of the Save As filters.
constexpr const char* kReportSuffixes[] = {"htm", "csv", "txt", "xml", "json"};

// The extension of the 1-based filter Index; HTML's for any other value, as the HTML writer
// is then used.
QString ReportSuffix(int index) {
  return kReportSuffixes[index >= 1 && index <= static_cast<int>(std::size(kReportSuffixes)) ? index - 1 : 0];
}

}  // namespace

QString ReportFileName(const QString& name, int filterIndex) {
  const QString suffix = ReportSuffix(filterIndex);
  const QFileInfo info(name);
  const QString own = info.suffix().toLower();
  // The format's own extension (either of HTML's) stays as the user wrote it.
  if (own == suffix || (suffix == "htm" && own == "html")) return name;
  // Another format's extension gives way to this one's; any other is part of the name.
  for (const char* other : kReportSuffixes)
    if (own == other || own == "html") return name.left(name.size() - own.size()) + suffix;
  return AppendExtension(name, suffix);
}

QString ExportFileName(const QString& name) { return WithExtension(name, "db"); }

namespace {

// A file's line as quoted in a message: at most 80 bytes, cut before a UTF-8 sequence, its
// control characters (which a message cannot show, NUL among them) as U+FFFD; a tab, which
// parts the cells of a copied row, shows as a tab.
std::string Shortened(const std::string& text) {
  constexpr size_t kLimit = 80;
  size_t end = text.size();
  if (end > kLimit) {
    end = kLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::string shown;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      shown += "\xEF\xBF\xBD";
    else
      shown += static_cast<char>(c);
  }
  return end < text.size() ? shown + "\xE2\x80\xA6" : shown;
}

}  // namespace

std::string ImportReport(const THostImport& import, const std::string& fileName) {
  std::string text = LangFormat("Imported %d host(s) from %s.", {static_cast<int32_t>(import.Hosts.size()), fileName});
  if (import.RefusedCount == 0) return text;
  text += "\n\n" + LangFormat("Skipped %d line(s):", {static_cast<int32_t>(import.RefusedCount)});
  // The first lines are named (the import keeps no others); a long list ends in a count.
  for (size_t i = 0; i < import.Refused.size() && i < kHostImportRefusalsNamed; ++i) {
    THostImportRefusal r = import.Refused[i];
    r.Port = Shortened(r.Port);
    r.Suggestion = Shortened(r.Suggestion);
    text += "\n" + LangFormat("Line %d: %s (%s)", {r.LineNumber, Shortened(r.Line), RefusalText(r)});
  }
  if (import.RefusedCount > kHostImportRefusalsNamed)
    text +=
        "\n" + LangFormat("... and %d more", {static_cast<int32_t>(import.RefusedCount - kHostImportRefusalsNamed)});
  return text;
}

std::string_view ActionAddHostResource();
std::string_view ActionSettingsResource();
std::string_view ActionViewTableResource();
std::string_view ActionViewTilesResource();
std::string_view ActionRefreshResource();
std::string_view ActionDetailsResource();

namespace {

QIcon ActionIcon(std::string_view svg) {
  QIcon icon;
  // Drawn at each size the menus and the toolbar ask for, at single and double density, so
  // no size is a scaled copy of another.
  for (int px : {16, 24, 32, 48}) icon.addPixmap(QPixmap::fromImage(RenderSVGImage(svg, px, px)));
  return icon;
}

}  // namespace

namespace {

// Of a snapshot, what tells its host and where it is, for the notes kept of it.
THostSnapshot HostAndPlace(const THostSnapshot& s) {
  THostSnapshot place;
  place.ID = s.ID;
  place.Instance = s.Instance;
  place.Address = s.Address;
  place.Port = s.Port;
  place.PortNotANumber = s.PortNotANumber;
  place.PortText = s.PortText;
  return place;
}

}  // namespace

void TNotedStatuses::Follow(const std::vector<THostSnapshot>& snapshots) {
  // In place, as it runs for every list the window takes: a note is made only for a host new
  // to the list, and the notes no host of the list has are dropped at the end.
  ++FRound;
  for (const THostSnapshot& s : snapshots) {
    THostNote& note = FNotes[s.ID];
    // Another host under the ID (the one that had it removed, or read anew by an import) is not
    // this one: its note goes with it.
    if (note.Round == 0 || !SameHostObject(note.Host, s)) {
      note = THostNote{HostAndPlace(s), std::nullopt, std::nullopt, 0};
    } else if (!SameAddressAndPort(note.Host, s)) {
      // Moved by an Edit: its status until the next result is the former place's server's.
      note.Host = HostAndPlace(s);
      note.Status.reset();
      note.FormerCheck = s.LastCheck;
    }
    note.Round = FRound;
  }
  if (FNotes.size() > snapshots.size())
    std::erase_if(FNotes, [this](const auto& entry) { return entry.second.Round != FRound; });
}

std::optional<TCertStatus> TNotedStatuses::Noted(const THostSnapshot& snapshot) const {
  const auto it = FNotes.find(snapshot.ID);
  if (it == FNotes.end() || !SameHostObject(it->second.Host, snapshot) ||
      !SameAddressAndPort(it->second.Host, snapshot))
    return std::nullopt;
  return it->second.Status;
}

std::vector<TStatusChangeInfo> CollectStatusChanges(TNotedStatuses& noted,
                                                    const std::vector<THostSnapshot>& snapshots) {
  std::vector<TStatusChangeInfo> changes;
  noted.Follow(snapshots);
  TSettingsManager& settings = Settings();
  if (!settings.GetBoolean(kAlertNotifications)) return changes;
  for (const THostSnapshot& s : snapshots) {
    // A check in progress or not yet run says nothing about the certificate.
    if (s.Status == TCertStatus::csPending || s.Status == TCertStatus::csChecking) continue;
    TNotedStatuses::THostNote& note = noted.FNotes[s.ID];
    if (note.FormerCheck) {
      // The result of the former place: nothing to note for this one yet.
      if (s.LastCheck == *note.FormerCheck) continue;
      note.FormerCheck.reset();
    }
    if (note.Status && *note.Status != s.Status) {
      const TCertStatus last = *note.Status;
      std::optional<TStatusChangeKind> kind;
      switch (s.Status) {
        case TCertStatus::csOK:
          if (IsProblem(last) && settings.GetBoolean(kAlertOnRecovery)) kind = TStatusChangeKind::sckRecovery;
          break;
        case TCertStatus::csExpiring:
          if (settings.GetBoolean(kAlertOnExpiring)) kind = TStatusChangeKind::sckExpiring;
          break;
        case TCertStatus::csExpired:
          if (settings.GetBoolean(kAlertOnExpired)) kind = TStatusChangeKind::sckExpired;
          break;
        case TCertStatus::csChainError:
        case TCertStatus::csMismatch:
        case TCertStatus::csUnreachable:
        case TCertStatus::csTLSError:
          if (settings.GetBoolean(kAlertOnError)) kind = TStatusChangeKind::sckError;
          break;
        default: break;
      }
      if (kind) changes.push_back({s.GetHostName(), *kind});
    }
    note.Status = s.Status;
  }
  return changes;
}

void TfmMain::PromptRestart() {
  bool restart = false;
  if (ConfirmRestart) {
    restart = ConfirmRestart();
  } else {
    QMessageBox box(QMessageBox::Question, "Orvanta", Tr("Your changes will take effect after a restart. Restart now?"),
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    // The buttons from the same table as the question: Qt has no translation of its own for
    // some of the languages.
    box.button(QMessageBox::Ok)->setText(Tr("OK"));
    box.button(QMessageBox::Cancel)->setText(Tr("Cancel"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    restart = box.exec() == QMessageBox::Ok;
  }
  if (!restart) return;
  // The program's end starts it again, once it has done what every end does: the worker
  // stopped, the results that wait stored or their loss told.
  FRestartAsked = true;
  ExitCommand();
}

void TfmMain::CreateActions() {
  auto add = [this](const char* caption, QKeySequence key, std::function<void()> run) {
    auto* a = new QAction(this);
    // Found by its caption without the access key (Action("Add Host")).
    a->setObjectName(QString::fromStdString(StripMnemonic(caption)));
    if (*caption != '\0') SetActionText(a, caption);
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, [this, run] { RunCommand(run); });
    addAction(a);  // the shortcut works also for actions on no menu
    FActions.push_back(a);
    return a;
  };
  QAction* acAddHost = add("Add &Host", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { AddHostCommand(); });
  QAction* acImportHosts = add("&Import Hosts...", {}, [this] { ImportHostsCommand(); });
  QAction* acSaveAs = add("Save &As...", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveAsCommand(); });
  QAction* acExportConfig = add("&Export Configuration...", {}, [this] { ExportConfigCommand(); });
  QAction* acImportConfig = add("Import &Configuration...", {}, [this] { ImportConfigCommand(); });
  QAction* acSettings = add("&Settings", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { SettingsCommand(); });
  QAction* acExit = add("E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { ExitCommand(); });
  add("", QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_N), [this] { TestNotificationCommand(); });
  QAction* acViewTable = add("&Table", QKeySequence(Qt::CTRL | Qt::Key_1), [this] { SwitchToView(0); });
  QAction* acViewTiles = add("T&iles", QKeySequence(Qt::CTRL | Qt::Key_2), [this] { SwitchToView(1); });
  QAction* acShowDetail = add("&Details", QKeySequence(Qt::CTRL | Qt::Key_D), [this] { ToggleDetailPanel(); });
  QAction* acRefresh = add("&Refresh", QKeySequence(Qt::Key_F5), [this] { RefreshCommand(); });
  QAction* acHostEdit = add("&Edit...", {}, [this] { EditHostCommand(); });
  QAction* acHostDuplicate = add("D&uplicate", {}, [this] { DuplicateHostCommand(); });
  QAction* acHostRemove = add("&Remove", QKeySequence(Qt::Key_Delete), [this] { RemoveHostsCommand(); });
  QAction* acLegend = add("&Legend", {}, [this] { LegendCommand(); });
  QAction* acHelpOnline = add("Online &Help", QKeySequence(Qt::Key_F1), [this] { OnlineHelpCommand(); });
  QAction* acAbout = add("&About Orvanta", {}, [this] { AboutCommand(); });
  for (QAction* a : {acViewTable, acViewTiles, acShowDetail}) a->setCheckable(true);
  const std::pair<QAction*, std::string_view> images[] = {
      {acAddHost, ActionAddHostResource()},   {acSettings, ActionSettingsResource()},
      {acViewTable, ActionViewTableResource()}, {acViewTiles, ActionViewTilesResource()},
      {acRefresh, ActionRefreshResource()},   {acShowDetail, ActionDetailsResource()}};
  for (const auto& [action, svg] : images) action->setIcon(ActionIcon(svg));
  auto* views = new QActionGroup(this);
  views->addAction(acViewTable);
  views->addAction(acViewTiles);
  acViewTable->setChecked(true);
  acShowDetail->setChecked(true);
  // Delete removes hosts only while a host view has the focus, not while a filter is edited.
  acHostRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  removeAction(acHostRemove);
  FPages->addAction(acHostRemove);

  QMenu* file = menuBar()->addMenu("&File");
  SetActionText(file->menuAction(), "&File");
  file->addAction(acAddHost);
  file->addAction(acImportHosts);
  file->addSeparator();
  file->addAction(acSaveAs);
  file->addSeparator();
  file->addAction(acExportConfig);
  file->addAction(acImportConfig);
  file->addSeparator();
  file->addAction(acSettings);
  file->addSeparator();
  file->addAction(acExit);
  QMenu* view = menuBar()->addMenu("&View");
  SetActionText(view->menuAction(), "&View");
  view->addAction(acViewTable);
  view->addAction(acViewTiles);
  view->addSeparator();
  view->addAction(acShowDetail);
  view->addSeparator();
  view->addAction(acRefresh);
  view->addSeparator();
  view->addAction(acLegend);
  QMenu* help = menuBar()->addMenu("&Help");
  SetActionText(help->menuAction(), "&Help");
  help->addAction(acHelpOnline);
  help->addSeparator();
  FLanguageMenu = help->addMenu("&Language");
  FLanguageMenu->menuAction()->setObjectName("Language");
  SetActionText(FLanguageMenu->menuAction(), "&Language");
  FActions.push_back(FLanguageMenu->menuAction());
  help->addSeparator();
  help->addAction(acAbout);
  // F10 opens the first menu, as on every desktop (Alt with a menu's letter opens that one).
  auto* firstMenu = new QAction(this);
  firstMenu->setShortcut(QKeySequence(Qt::Key_F10));
  connect(firstMenu, &QAction::triggered, this, [this] { menuBar()->setActiveAction(menuBar()->actions().value(0)); });
  addAction(firstMenu);

  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("tbMain");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(24, 24));
  bar->addAction(acAddHost);
  bar->addSeparator();
  bar->addAction(acViewTable);
  bar->addAction(acViewTiles);
  bar->addSeparator();
  bar->addAction(acShowDetail);
  bar->addSeparator();
  bar->addAction(acRefresh);
  bar->addSeparator();
  bar->addAction(acSettings);

  FHostMenu->addAction(acHostEdit);
  FHostMenu->addAction(acHostDuplicate);
  FHostMenu->addSeparator();
  FHostMenu->addAction(acHostRemove);
  FHostList->PopupMenu = FHostMenu;
}

std::string_view TrayIconBlackResource();

void TfmMain::CreateTrayIcon() {
  FTrayMenu = new QMenu(this);
  QAction* show = FTrayMenu->addAction("&Show");
  show->setObjectName("Show");
  SetActionText(show, "&Show");
  connect(show, &QAction::triggered, this, [this] { RunCommand([this] { ShowAndActivate(); }); });
  FActions.push_back(show);
  FTrayMenu->addSeparator();
  FTrayMenu->addAction(Action("Exit"));
  FTrayIcon = std::make_unique<TTrayIcon>();
  FTrayIcon->PopupMenu = FTrayMenu;
  // The image first: a tray icon shown without one is refused with a warning and stays
  // empty until the next change.
  const TSize size = FTrayIcon->GetIconSize();
  FTrayIcon->SetIcon(RenderSVGImage(TrayIconBlackResource(), size.cx, size.cy));
  FTrayIcon->SetVisible(true);
}

void TfmMain::BuildLanguageMenu() {
  FLanguageMenu->clear();
  std::vector<std::string> names;
  Lang().GetLanguages(names);
  auto* group = new QActionGroup(FLanguageMenu);
  const std::string chosen = ChosenLanguage();
  for (const std::string& name : names) {
    // Each language under its own name, whatever the interface language. Its first letter is
    // its access key: 26 names cannot each have a letter of their own, and a letter that
    // several share moves from one to the next, as Qt's menus do.
    const QString caption = QString::fromStdString(name);
    QAction* item = FLanguageMenu->addAction("&" + QString(caption).replace("&", "&&"));
    item->setCheckable(true);
    item->setChecked(name == chosen);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, caption] {
      RunCommand([this, caption] { LanguageMenuItemClick(caption); });
    });
  }
}

std::string TfmMain::ChosenLanguage() const {
  // As a start selects it (TSettingsManager::Load, TLanguage::SetCurrLang): an imported
  // database may name a language the table does not have, or none.
  const std::string stored = Settings().GetString(kLanguageKey, TLanguage::GetDefaultLang());
  std::vector<std::string> names;
  Lang().GetLanguages(names);
  for (const std::string& name : {stored, std::string("English")})
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  return Lang().CurrLang();
}

void TfmMain::LanguageMenuItemClick(const QString& name) {
  const std::string chosen = name.toStdString();
  // The menu marks the stored language again, also when the database refuses the choice (the
  // click has moved the mark already). Deferred: the item that was clicked belongs to the menu
  // being rebuilt.
  QTimer::singleShot(0, this, [this] { BuildLanguageMenu(); });
  if (chosen == ChosenLanguage()) return;
  // Only the choice is stored: until the restart every window, the tiles and the status bar
  // keep speaking the language they speak now, and so does the question. A choice the database
  // refuses is not held either: its error ends the command, no restart is offered, and no
  // later save writes it.
  Settings().Store({{kLanguageKey, chosen}});
  // Back to the language the program runs in: there is nothing to restart for.
  if (chosen != Lang().CurrLang()) PromptRestart();
}

QAction* TfmMain::Action(const char* caption) const {
  for (QAction* a : FActions)
    if (a->objectName() == caption) return a;
  return nullptr;
}

void TfmMain::RunCommand(const std::function<void()>& command) { RunUICommand(this, command); }

void TfmMain::Tell(const QString& text, bool warning) {
  if (ShowMessage) {
    ShowMessage(text, warning);
    return;
  }
  if (warning)
    QMessageBox::warning(this, "Orvanta", text);
  else
    QMessageBox::information(this, "Orvanta", text);
}

void TfmMain::TellHelpAddress(const QString& address) {
  constexpr const char* kText = "No web browser could be opened. The online help is at %s";
  if (ShowMessage) {
    ShowMessage(QString::fromStdString(LangFormat(kText, {address.toStdString()})), true);
    return;
  }
  // The address on a line of its own that never breaks (a message box's word wrap breaks it
  // after "https://"), in a text the user can select and copy into a browser.
  const QString marker = QStringLiteral("\x01");
  const QStringList around = QString::fromStdString(LangFormat(kText, {marker.toStdString()})).split(marker);
  QString html;
  for (qsizetype i = 0; i < around.size(); ++i) {
    if (i > 0) html += "<p style=\"white-space:pre\">" + address.toHtmlEscaped() + "</p>";
    if (!around[i].trimmed().isEmpty()) html += "<p>" + around[i].trimmed().toHtmlEscaped() + "</p>";
  }
  QMessageBox box(QMessageBox::Warning, "Orvanta", html, QMessageBox::Ok, this);
  box.setTextFormat(Qt::RichText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void TfmMain::ShowLoadMessages(const std::vector<std::string>& messages) {
  QStringList lines;
  for (const std::string& m : messages) lines << QString::fromStdString(m);
  Tell(lines.join('\n'), true);
}

void TfmMain::Tick() {
  if (FInTick) return;
  FInTick = true;
  try {
    CheckStatusChanges();
    TellStorageFault();
    RefreshHosts();
    FLastTickError.clear();
  } catch (const std::exception& e) {
    // A failed tick leaves the last state on screen and the next one tries again; the error
    // is told like any command's, once until the ticks succeed again or fail otherwise.
    if (e.what() != FLastTickError) {
      FLastTickError = e.what();
      ReportCommandError(this, FLastTickError);
    }
  }
  FInTick = false;
}

void TfmMain::ShowChecking() {
  if (QAction* a = Action("Refresh")) a->setEnabled(!HostManager().Checking());
}

void TfmMain::ApplyStoredChoices() {
  FTiles->UpdateFromSettings();
  BuildLanguageMenu();
}

void TfmMain::CheckStatusChanges() {
  const std::vector<TStatusChangeInfo> changes = CollectStatusChanges(FNoted, HostManager().GetSnapshot());
  if (!changes.empty()) TfmNotification::ShowNotification(changes);
}

void TfmMain::TellStorageFault() {
  const std::string fault = HostManager().StorageFault();
  if (fault == FToldStorageFault) return;
  FToldStorageFault = fault;
  if (fault.empty()) return;
  // Told after the tick, so that the window goes on refreshing while the message is up.
  const QString text = QString::fromStdString(LangFormat("Check results cannot be saved: %s", {fault}));
  QTimer::singleShot(0, this, [this, text] { Tell(text, true); });
}

const THostSnapshot* TfmMain::GetActiveSnapshot() const {
  return FPages->currentIndex() == 0 ? FTable->GetSelectedSnapshot() : FTiles->GetSelectedSnapshot();
}

void TfmMain::UpdateDetailPanel() {
  if (!FDetailVisible) return;
  try {
    FDetail->UpdateFromSnapshot(GetActiveSnapshot());
  } catch (const std::exception&) {
    // A page the view refuses or a failed history read leaves the panel as it was; the next
    // refresh builds it again.
  }
}

void TfmMain::SwitchToView(int index) {
  FPages->setCurrentIndex(index);
  Action("Table")->setChecked(index == 0);
  Action("Tiles")->setChecked(index == 1);
}

void TfmMain::ToggleDetailPanel() {
  FDetailVisible = !FDetailVisible;
  FDetailArea->setVisible(FDetailVisible);
  Action("Details")->setChecked(FDetailVisible);
  if (FDetailVisible) UpdateDetailPanel();
  else FDetail->InvalidateSnapshot();
}

void TfmMain::AddHostCommand() {
  if (ShowAddHostDialog(this) == nullptr) return;
  RefreshHosts();
  HostManager().RefreshAfterChange();
}

void TfmMain::ImportHostsCommand() {
  const QString title = Tr("Import Hosts");
  const QString filters = DialogFilters(Tr("Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|All files (*.*)|*.*"));
  const QString fileName =
      ChooseOpenFile ? ChooseOpenFile(title, filters) : QFileDialog::getOpenFileName(this, title, {}, filters, nullptr, QFileDialog::Options(FileDialogOptions()));
  if (fileName.isEmpty()) return;
  const std::string shownName = QFileInfo(fileName).fileName().toStdString();
  const auto refuse = [&](const std::string& why) {
    return Exception(LangFormat("Cannot import hosts from \"%s\": %s", {shownName, why}));
  };
  // Only a regular file of a hosts list's size is read: a FIFO would block the window, a
  // device or a huge file would fill the memory.
  std::string text;
  try {
    text = ReadRegularFile(fileName.toStdString(), kMaxHostImportBytes);
  } catch (const EFileRefused& e) {
    switch (e.Reason) {
      case EFileRefused::TReason::frNotRegular: throw refuse(Lang().GetItemName("it is not a regular file"));
      case EFileRefused::TReason::frTooLarge:
        throw refuse(LangFormat("it is larger than %d MB", {static_cast<int32_t>(kMaxHostImportBytes >> 20)}));
      case EFileRefused::TReason::frSystem: throw refuse(e.Message);
    }
  }
  const THostImport import = ReadHostImport(text);
  text = std::string();
  switch (import.FileFault) {
    case THostImport::TFileFault::ffNone: break;
    case THostImport::TFileFault::ffEncoding: throw refuse(Lang().GetItemName("its text is neither UTF-8 nor UTF-16"));
    case THostImport::TFileFault::ffTooManyHosts:
      throw refuse(LangFormat("it holds more than %d hosts", {static_cast<int32_t>(kMaxHostImportHosts)}));
    case THostImport::TFileFault::ffDocument:
      throw refuse(
          LangFormat("it is a document in %s, not a list of hosts; Import Hosts reads the reports of "
                     "Orvanta saved as CSV or text",
                     {import.DocumentFormat}));
  }
  std::vector<std::pair<std::string, int32_t>> hosts;
  hosts.reserve(import.Hosts.size());
  for (const THostImportEntry& e : import.Hosts) hosts.emplace_back(e.Address, e.Port);
  {
    // One transaction and one refresh for the whole file; a long one shows its progress.
    // The refresh ticks wait meanwhile: the hosts are half added.
    QProgressDialog progress(Tr("Importing hosts..."), QString(), 0, static_cast<int>(hosts.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    const bool wasInTick = FInTick;
    FInTick = true;
    try {
      HostManager().AddHosts(hosts, [&](size_t stored) {
        progress.setValue(static_cast<int>(stored));
        // Paints and timers go on; what the user does waits for the end of the import.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
    } catch (const ESQLiteException& e) {
      FInTick = wasInTick;
      // Named as the import's other refusals are, with what keeps the database from taking the
      // hosts in the words Add Host uses for it.
      const std::string fault = StorageFaultText(e);
      throw refuse(fault.empty() ? e.Message : fault);
    } catch (...) {
      FInTick = wasInTick;
      throw;
    }
    FInTick = wasInTick;
  }
  RefreshHosts();
  HostManager().RefreshAfterChange();
  Tell(QString::fromStdString(ImportReport(import, shownName)), import.RefusedCount > 0);
}

void TfmMain::SaveAsCommand() {
  const QString title = Tr("Save As");
  const QStringList filters = DialogFilters("HTML (*.htm)|*.htm|CSV (*.csv)|*.csv|" + Tr("Text files") +
                                            " (*.txt)|*.txt|XML (*.xml)|*.xml|JSON (*.json)|*.json")
                                  .split(";;");
  std::pair<QString, int> choice;
  std::optional<TKeptFileLook> asked;
  if (ChooseReportFile) {
    choice = ChooseReportFile(title, filters);
  } else {
    QStringList suffixes;
    for (const char* suffix : kReportSuffixes) suffixes << suffix;
    TSaveFileDialog dialog(this, title, filters, suffixes, ReportFileName);
    if (dialog.exec() == QDialog::Accepted) {
      choice = {dialog.Chosen, dialog.ChosenFilter};
      asked = std::move(dialog.Asked);
    }
  }
  if (choice.first.isEmpty()) return;
  const QString fileName = ReportFileName(choice.first, choice.second);
  // The report replaces only what the question was about, or what stood there when the name was
  // chosen.
  if (!asked) asked = LookAtKeptFile(fileName.toStdString());
  const std::vector<THostSnapshot> hosts = HostManager().GetSnapshot();
  HTMLTitle = "Orvanta";
  std::ostringstream report;
  {
    std::unique_ptr<TReportWriter> writer;
    switch (choice.second) {
      case 2: writer = std::make_unique<TCSVReportWriter>(report); break;
      case 3: writer = std::make_unique<TTextReportWriter>(report); break;
      case 4: writer = std::make_unique<TXMLReportWriter>(report); break;
      case 5: writer = std::make_unique<TJSONReportWriter>(report); break;
      default: writer = std::make_unique<THTMLReportWriter>(report); break;
    }
    WriteHostReport(*writer, hosts);
  }
  // The report is a file the user keeps: all of it replaces an older one, or nothing does.
  try {
    WriteKeptFile(fileName.toStdString(), report.str(), &*asked);
  } catch (const EKeptFile& e) {
    throw Exception(
        LangFormat("Cannot save the report to %s: %s", {fileName.toStdString(), e.Told(fileName.toStdString())}));
  }
  Tell(QString::fromStdString(LangFormat("The report was saved to %s.", {fileName.toStdString()})), false);
}

void TfmMain::ExportConfigCommand() {
  TOrvantaDB& db = DB();
  const QString title = Tr("Export Configuration");
  const QString filters = DialogFilters(Tr("SQLite files (*.db)|*.db|All files (*.*)|*.*"));
  QString fileName;
  std::optional<TKeptFileLook> asked;
  if (ChooseSaveFile) {
    fileName = ChooseSaveFile(title, filters);
  } else {
    // The dialog asks about the file that will be written, ".db" added, as Save As does; not
    // about one the export refuses (a file that is no database), by the export's own rule.
    TSaveFileDialog dialog(
        this, title, filters.split(";;"), {"db", "db"}, [](const QString& name, int) { return ExportFileName(name); },
        [&db](const QString& target) { return !db.ExportRefusal(target.toStdString()).empty(); });
    if (dialog.exec() == QDialog::Accepted) {
      fileName = dialog.Chosen;
      asked = std::move(dialog.Asked);
    }
  }
  if (fileName.isEmpty()) return;
  fileName = ExportFileName(fileName);
  // The copy replaces only what the question was about, or what stood there when the name was
  // chosen.
  if (!asked) asked = LookAtKeptFile(fileName.toStdString());
  try {
    const TBusyPointer busy;
    TSQLiteLockGuard lock(db);
    db.CreateBackup(fileName.toStdString(), true, &*asked);
  } catch (const ESQLiteException& e) {
    // Its message names the file written and why; the database in use is not at fault.
    throw Exception(e.Message);
  }
  Tell(QString::fromStdString(LangFormat("The configuration was exported to %s.", {fileName.toStdString()})), false);
}

namespace {

// The hosts the database holds, every row an import replaces (also rows the host list left
// out at loading).
int32_t StoredHostCount(TOrvantaDB& db) {
  TSQLiteLockGuard lock(db);
  TQueryScope query(db, "SELECT COUNT(*) FROM HOST");
  return db.Next() ? db.GetFieldAsInt(0) : 0;
}

}  // namespace

void TfmMain::ImportConfigCommand() {
  const QString title = Tr("Import Configuration");
  const QString filters = DialogFilters(Tr("SQLite files (*.db)|*.db|All files (*.*)|*.*"));
  const QString fileName =
      ChooseOpenFile ? ChooseOpenFile(title, filters) : QFileDialog::getOpenFileName(this, title, {}, filters, nullptr, QFileDialog::Options(FileDialogOptions()));
  if (fileName.isEmpty()) return;
  TOrvantaDB& db = DB();
  // By the import's own rule (the same file by any name, a hard link included), before the
  // question, whose Yes it would refuse.
  if (db.IsOpenDatabase(fileName.toStdString()))
    throw Exception(Lang().GetItemName("The database in use cannot be imported over itself."));
  // Everything of the user's goes, unlike Import Hosts beside it in the menu, which adds:
  // nothing is touched before the user says so, knowing what and from where.
  int32_t stored = 0;
  try {
    stored = StoredHostCount(db);
  } catch (const ESQLiteException& e) {
    // Another program's lock, or a fault of the storage, keeps the import from the database.
    const std::string why = RestoreFaultText(e);
    if (why.empty()) throw;
    throw Exception(LangFormat("Cannot restore from \"%s\": %s", {fileName.toStdString(), why}));
  }
  const QString question = QString::fromStdString(
      LangFormat("Import the configuration in \"%s\"? It replaces the hosts Orvanta holds now (%d), their history "
                 "and the settings.",
                 {fileName.toStdString(), stored}));
  bool replace = false;
  if (ConfirmImport) {
    replace = ConfirmImport(question);
  } else {
    QMessageBox box(QMessageBox::Warning, title, question, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    replace = box.exec() == QMessageBox::Yes;
  }
  if (!replace) return;
  THostManager& manager = HostManager();
  // The copy, its checks and the waits for locks on either file keep the window busy.
  std::optional<TBusyPointer> busy(std::in_place);
  manager.StopChecking();
  // A fault of the database's storage (another program's lock held past the wait, a full
  // disk, a file or folder that refuses writes) in the words every command uses for it.
  const auto refusal = [&](const ESQLiteException& e) {
    const std::string why = e.Code != 0 ? RestoreFaultText(e) : std::string();
    return why.empty() ? e.Message : LangFormat("Cannot restore from \"%s\": %s", {fileName.toStdString(), why});
  };
  try {
    // The database's own lock is held from the check of the file until its hosts are read and
    // the import is kept or taken back: no other thread's statement can come in between.
    TSQLiteLockGuard lock(db);
    try {
      db.BeginRestore(fileName.toStdString(), kMaxConfigurationBytes);
    } catch (const ERestoreUnsettled&) {
      throw;
    } catch (const ESQLiteException& e) {
      // The database is as it was: monitoring goes on with it.
      manager.StartChecking();
      throw Exception(refusal(e));
    } catch (...) {
      manager.StartChecking();
      throw;
    }
    // The hosts are read from the new content before it is kept.
    std::string failed;
    try {
      manager.LoadFromDB();
    } catch (const std::exception& e) {
      failed = LangFormat("Cannot restore from \"%s\": %s", {fileName.toStdString(), e.what()});
    }
    if (failed.empty()) {
      try {
        db.CommitRestore();
      } catch (const ERestoreUnsettled&) {
        throw;
      } catch (const ESQLiteException& e) {
        failed = refusal(e);
      }
    }
    if (!failed.empty()) {
      db.RevertRestore();
      manager.LoadFromDB();
      manager.StartChecking();
      throw Exception(failed);
    }
  } catch (const ERestoreUnsettled& e) {
    // Neither the imported content nor the previous one can be settled in the file now; the
    // next start puts the previous one back, so nothing more may be done on the file.
    busy.reset();
    ReportCommandError(this, e.Message);
    ExitCommand();
    return;
  }
  // The settings come with the configuration: kept from the old file, the next Flush (the
  // Settings dialog, a language choice) would write them over the imported ones, and the
  // checks would go on with the old interval and time-out.
  Settings().Reload();
  manager.StartChecking();
  // The window shows the imported choices as the next start would.
  ApplyStoredChoices();
  RefreshHosts();
  busy.reset();
  // The import is told as an export is, with the rows the engine refused to load from the
  // imported file, as at start-up.
  QString told =
      QString::fromStdString(LangFormat("The configuration was imported from %s.", {fileName.toStdString()}));
  const std::vector<std::string> messages = manager.LoadMessages();
  for (const std::string& m : messages) told += (&m == &messages.front() ? "\n\n" : "\n") + QString::fromStdString(m);
  Tell(told, !messages.empty());
  // The language alone waits for a restart, which is offered as the Language menu offers it:
  // the menu marks the imported one, which the next start speaks.
  if (ChosenLanguage() != Lang().CurrLang()) PromptRestart();
}

namespace {

// The live host of a snapshot, looked up under the manager's lock; nullptr when it is gone,
// also when another host holds its ID now.
THost* LiveHost(const THostSnapshot* snapshot) {
  if (snapshot == nullptr) return nullptr;
  THostManager& manager = HostManager();
  manager.Lock();
  THost* host = manager.FindCheckedHost(snapshot->ID, snapshot->Instance);
  manager.Unlock();
  return host;
}

}  // namespace

void TfmMain::EditHostCommand() {
  THost* host = LiveHost(GetActiveSnapshot());
  if (host == nullptr || !ShowEditHostDialog(this, *host)) return;
  RefreshHosts();
  HostManager().RefreshAfterChange();
}

void TfmMain::DuplicateHostCommand() {
  THost* host = LiveHost(GetActiveSnapshot());
  if (host == nullptr || ShowDuplicateHostDialog(this, *host) == nullptr) return;
  RefreshHosts();
  HostManager().RefreshAfterChange();
}

void TfmMain::RemoveHostsCommand() {
  std::vector<int32_t> ids;
  const THostSnapshot* first = nullptr;
  if (FPages->currentIndex() == 0) {
    ids = FTable->GetSelectedIDs();
    first = FTable->GetSelectedSnapshot();
  } else if ((first = FTiles->GetSelectedSnapshot()) != nullptr) {
    ids.push_back(first->ID);
  }
  if (ids.empty()) return;
  const int count = static_cast<int>(ids.size());
  bool yes = false;
  if (ConfirmRemove) {
    yes = ConfirmRemove(count);
  } else {
    // The history goes with the hosts and cannot be had back: the question says what goes, by
    // the name the user knows a host by (with its port when it has no display name: rows on one
    // address differ by it alone), and a key pressed on (Return) keeps everything.
    const std::string question =
        count == 1 && first != nullptr
            ? LangFormat("Remove the host \"%s\" and its whole check history?", {first->GetHostName()})
            : LangPlural("Remove %d hosts and their whole check history?", count);
    QMessageBox box(QMessageBox::Question, Tr("Remove Host"), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    yes = box.exec() == QMessageBox::Yes;
  }
  if (!yes) return;
  // One transaction and one refresh for the whole selection.
  HostManager().RemoveByIDs(ids);
  FDetail->Clear();
  RefreshHosts();
}

void TfmMain::SettingsCommand() {
  if (!ShowSettingsDialog(this, [this] { PromptRestart(); })) return;
  ApplyStoredChoices();
  RefreshHosts();
}

void TfmMain::ExitCommand() {
  FExiting = true;
  close();
  // Closing a window that is hidden already (in the tray, or started minimised) is not the
  // last window closing, so the event loop would go on: it is ended here.
  QCoreApplication::quit();
}

void TfmMain::RefreshCommand() {
  HostManager().RefreshAll();
  ShowChecking();
}

void TfmMain::LegendCommand() {
  TfmLegend* legend = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if ((legend = dynamic_cast<TfmLegend*>(w)) != nullptr) break;
  if (legend == nullptr) legend = new TfmLegend(this, FStatusImages.get());
  // The window the user asked for takes the keyboard (a window manager gives none to a tool
  // window of its own accord), so that Esc closes it at once.
  legend->show();
  legend->raise();
  legend->activateWindow();
}

void TfmMain::OnlineHelpCommand() {
  const QString address = QString::fromUtf8(kWebsiteURL);
  const auto cannotOpen = [this, address] { TellHelpAddress(address); };
  // The desktop's opener is watched to its end: it fails (no browser, no handler for web
  // addresses) after it has started, which the desktop services never report.
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl(address))) cannotOpen();
    return;
  }
  auto* process = new QProcess(this);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(process, &QProcess::finished, this, [process, cannotOpen](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (status != QProcess::NormalExit || code != 0) cannotOpen();
  });
  connect(process, &QProcess::errorOccurred, this, [process, cannotOpen](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    cannotOpen();
  });
  process->start(opener, {address});
}

void TfmMain::AboutCommand() {
  TfmAbout about(this);
  about.exec();
}

void TfmMain::TestNotificationCommand() {
  TfmNotification::ShowNotification({{"host1.example.com", TStatusChangeKind::sckExpired},
                                     {"host2.example.com", TStatusChangeKind::sckExpiring},
                                     {"host3.example.com", TStatusChangeKind::sckRecovery}});
}

}  // namespace orv
