// TfmMain: the main window. This first form loads the hosts, starts the check worker and
// shows the hosts in the host table (and as tiles on a second page), refreshed every 2000 ms; closing it ends the
// application unless it hides to the system tray.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Common.Types.h"
#include "engine/Core.Snapshot.h"
#include "ui/GUI.Notification.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QLineEdit;
class QString;
class QTimer;
class QTabWidget;

namespace orv {

class TDetailPanelHelper;
class TTrayIcon;
class TTilesViewHelper;
class TTableViewHelper;
class TVetraStringTree;
namespace arbolith {
class TCustomImageList;
}

// What the notifications noted of the hosts: each host's last settled status where it is, kept
// for the host object (SameHostObject, the rule the selection follows a host by), never for its
// row ID alone. A host that joins the list (Add, Duplicate, Import Hosts, Import Configuration:
// a new object, whatever ID it takes) has nothing noted, so its first result is not told. An
// Edit that moves a host to another address or port (SameAddressAndPort) starts it afresh: the
// status it still holds, the other server's, is passed over until a result comes for where it
// is now. A host that leaves the list takes what was noted of it along.
class TNotedStatuses {
public:
  // Follows the hosts into a fresh list: what was noted of a host that is gone, or whose ID
  // another host holds now, goes; a host moved since is started afresh. Statuses are not
  // noted here. Run for every list the window takes, so that a host moved or replaced between
  // two ticks is known as such before a result of its new place comes.
  void Follow(const std::vector<THostSnapshot>& snapshots);
  // The status noted of Snapshot's host where Snapshot has it; none when nothing is noted.
  [[nodiscard]] std::optional<TCertStatus> Noted(const THostSnapshot& snapshot) const;

private:
  friend std::vector<TStatusChangeInfo> CollectStatusChanges(TNotedStatuses& noted,
                                                             const std::vector<THostSnapshot>& snapshots);
  struct THostNote {
    // The host the note is of: its ID, object, address and port, nothing more.
    THostSnapshot Host;
    std::optional<TCertStatus> Status;
    // Since a move: the time of the last result the host holds, which is its former place's.
    std::optional<TDateTime> FormerCheck;
    // The last Follow whose list held the host; 0 for a note not yet made.
    uint64_t Round = 0;
  };
  std::unordered_map<int32_t, THostNote> FNotes;
  uint64_t FRound = 0;
};

class TfmMain : public QMainWindow {
public:
  explicit TfmMain(QWidget* parent = nullptr);
  ~TfmMain() override;

  // Set by the Exit command: the next close ends the application whatever the settings say.
  void SetExiting(bool value) { FExiting = value; }
  // The user agreed to a restart (PromptRestart): the program ends as Exit ends it, and its
  // end then starts it again.
  [[nodiscard]] bool RestartAsked() const { return FRestartAsked; }
  // Shows every choice the settings hold as a start shows it: the tiles' size and colour
  // scheme, and the language the next start speaks marked in Help > Language. The others are
  // read where they act (the checks' interval and time-out, the retention, the alerts,
  // minimising to the tray); a start's own (starting minimised) and the language the window
  // speaks wait for the next start.
  void ApplyStoredChoices();
  // Asks whether to restart now for a change to take effect; OK ends the program as Exit does
  // (the results that wait are stored, or their loss told) and starts it again.
  void PromptRestart();
  // Gives the table, the tiles and the notifications' notes (TNotedStatuses::Follow) a fresh
  // snapshot and updates the status line from a fresh snapshot, with the note that check
  // results wait to be stored.
  void RefreshHosts();
  // Brings the window to the front (another start of the program asked for it).
  void ShowAndActivate();

  [[nodiscard]] TVetraStringTree* HostList() const { return FHostList; }
  [[nodiscard]] TTableViewHelper* Table() const { return FTable.get(); }
  [[nodiscard]] QLabel* StatusLine() const { return FStatusLine; }
  [[nodiscard]] QTabWidget* Pages() const { return FPages; }
  [[nodiscard]] TTilesViewHelper* Tiles() const { return FTiles.get(); }
  [[nodiscard]] TDetailPanelHelper* Detail() const { return FDetail.get(); }
  [[nodiscard]] QLabel* StatusPanel(int index) const { return FStatusPanels[index]; }
  // The status bar's note that check results wait to be stored, and why; empty and hidden
  // while none waits.
  [[nodiscard]] QLabel* WaitingResultsLine() const { return FWaitingLine; }
  [[nodiscard]] TTrayIcon* TrayIcon() const { return FTrayIcon.get(); }
  [[nodiscard]] QMenu* TrayMenu() const { return FTrayMenu; }

  // The commands of the menus, the toolbar and the host views' popup menu. Each reports a
  // failure in a message box instead of letting it out of the event handler.
  void AddHostCommand();
  void ImportHostsCommand();
  // Copies the database into the name chosen with ".db" added when it has none
  // (ExportFileName); its dialog asks before that file is replaced, naming it, as Save As's does.
  void ExportConfigCommand();
  // Writes a report of all hosts in the format of the chosen filter into the name shown with
  // that format's extension (ReportFileName), all of it or nothing, and says where it went.
  void SaveAsCommand();
  // Replaces the database by a chosen copy, after a question that names the file and what
  // goes (the hosts held now, their history and the settings); No changes nothing. A file
  // that is no database of ours, or the live database itself, is refused; monitoring then
  // goes on with the database as it was. A finished import is told, as an export is.
  void ImportConfigCommand();
  void EditHostCommand();
  void DuplicateHostCommand();
  void RemoveHostsCommand();
  void SettingsCommand();
  void ExitCommand();
  void RefreshCommand();
  void LegendCommand();
  // Opens the product's web page in the desktop's browser; tells the user the address when
  // no browser could be opened.
  void OnlineHelpCommand();
  void AboutCommand();
  void TestNotificationCommand();
  void SwitchToView(int index);
  // The Help menu's list of interface languages, the current one checked.
  void BuildLanguageMenu();
  // Stores Name as the interface language of the next start and offers a restart; what is
  // shown keeps its language until then. The language chosen already does nothing. A database
  // error throws: the language stored, and the menu's mark on it, stay as they were.
  void LanguageMenuItemClick(const QString& name);
  // The language the next start speaks, as a start selects it: LANGUAGE when it names a
  // language of the table, English for any other name, and the environment's when none is
  // stored. The Language menu checks it.
  [[nodiscard]] std::string ChosenLanguage() const;
  [[nodiscard]] QMenu* LanguageMenu() const { return FLanguageMenu; }
  void ToggleDetailPanel();
  [[nodiscard]] bool DetailVisible() const { return FDetailVisible; }
  // The selected host of the page shown; nullptr when none.
  [[nodiscard]] const THostSnapshot* GetActiveSnapshot() const;

  // Raises the notifications of the status changes since the last tick.
  void CheckStatusChanges();
  // Tells the user once that check results cannot be stored, and why, each time the engine
  // meets such a fault after a time without one (run by every refresh tick).
  void TellStorageFault();
  // Asks whether to go on with the removal of Count hosts; the message box by default.
  std::function<bool(int count)> ConfirmRemove;
  // Asks Question (which names the chosen file and what an import replaces) before a
  // configuration is imported; true for Yes. The message box by default.
  std::function<bool(const QString& question)> ConfirmImport;
  // Asks the restart question (PromptRestart); true for OK. The message box by default.
  std::function<bool()> ConfirmRestart;
  // Asks for a file to open (title, name filters); empty when cancelled. The file dialog by
  // default.
  std::function<QString(const QString& title, const QString& filters)> ChooseOpenFile;
  std::function<QString(const QString& title, const QString& filters)> ChooseSaveFile;
  // The report file and the 1-based index of the chosen filter; an empty name when cancelled.
  std::function<std::pair<QString, int>(const QString& title, const QStringList& filters)> ChooseReportFile;
  // Tells the user Text (a result or a warning) in a message box titled "Orvanta"; tests
  // replace it. Warning is true for what went wrong.
  std::function<void(const QString& text, bool warning)> ShowMessage;
  // The rows the engine left out at loading, told once after start-up.
  void ShowLoadMessages(const std::vector<std::string>& messages);
  [[nodiscard]] QLineEdit* TableFilterEdit() const { return FTableFilterEdit; }
  [[nodiscard]] QLineEdit* TilesFilterEdit() const { return FTilesFilterEdit; }

  [[nodiscard]] QAction* Action(const char* caption) const;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  QTabWidget* FPages;
  TVetraStringTree* FHostList;
  std::unique_ptr<arbolith::TCustomImageList> FStatusImages;
  std::unique_ptr<TTableViewHelper> FTable;
  std::unique_ptr<TTilesViewHelper> FTiles;
  std::unique_ptr<TDetailPanelHelper> FDetail;
  QLabel* FStatusLine;
  QLabel* FStatusPanels[4] = {};
  QLabel* FWaitingLine = nullptr;
  QTimer* FRefreshTimer;
  QWidget* FDetailArea = nullptr;
  QLineEdit* FTableFilterEdit = nullptr;
  QLineEdit* FTilesFilterEdit = nullptr;
  std::vector<QAction*> FActions;
  QMenu* FTrayMenu = nullptr;
  QMenu* FHostMenu = nullptr;
  QMenu* FLanguageMenu = nullptr;
  std::unique_ptr<TTrayIcon> FTrayIcon;
  TNotedStatuses FNoted;
  bool FExiting = false;
  bool FRestartAsked = false;
  bool FDetailVisible = true;
  bool FInTick = false;
  bool FDetailUpdatePending = false;
  std::string FLastTickError;
  std::string FToldStorageFault;

  void CreateActions();
  void CreateTrayIcon();
  void RunCommand(const std::function<void()>& command);
  void Tell(const QString& text, bool warning);
  // Tells that no browser could be opened, with the help's address whole and selectable.
  void TellHelpAddress(const QString& address);
  void UpdateDetailPanel();
  void Tick();
  // Greys Refresh while a check cycle is under way or about to start; told by the engine.
  void ShowChecking();
  // The engine's way to this window (see ShowChecking), cut when the window goes.
  struct TCheckingRelay;
  std::shared_ptr<TCheckingRelay> FCheckingRelay;
};

// The notifications one refresh tick raises: follows the hosts (TNotedStatuses::Follow), then
// compares each snapshot's status with the one noted for its host and notes the new one. Only
// settled statuses are noted (pending and checking are passed over), so a problem that persists
// through a check cycle is not reported again and a recovery is seen. With ALERT_NOTIFICATIONS
// off the hosts are followed, and no status is compared or noted.
[[nodiscard]] std::vector<TStatusChangeInfo> CollectStatusChanges(TNotedStatuses& noted,
                                                                  const std::vector<THostSnapshot>& snapshots);

// The file a report of the 1-based filter index FilterIndex is written to when Save As
// shows Name: Name with that format's extension. The format's own extension stays as
// written; another report format's is replaced, so that no file of another format is ever
// written over; any other extension is part of the name ("hosts.2024" gives "hosts.2024.txt").
// The extension is added by the rule of every save (AppendExtension: "report." gives
// "report.txt").
[[nodiscard]] QString ReportFileName(const QString& name, int filterIndex);
// The file Export Configuration writes when its dialog shows Name: Name, with ".db" added
// when it has no extension (WithExtension: "backup." gives "backup.db").
[[nodiscard]] QString ExportFileName(const QString& name);

struct THostImport;
// What an import of hosts from FileName tells the user: how many hosts were imported, and
// each refused line with its number and reason (the first 20, then a count).
[[nodiscard]] std::string ImportReport(const THostImport& import, const std::string& fileName);

// The host table's status images in its order: certificate valid, expiring soon, certificate
// problem, host unreachable, TLS handshake failed, pending check, check in progress; each
// drawn at 16, 32 and 48 pixels as its SVG marks over a disc in the colour of its status's
// dot, readable on Background (ReadableDotColor). Without a background, for the window's base
// colour (the rows' colour of a tree on the application's palette).
[[nodiscard]] std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages(TColor background);
[[nodiscard]] std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages();

// Whether closing or minimising may hide the window: only where a tray icon can bring it back.
[[nodiscard]] bool CanHideToTray();

}  // namespace orv
