// TfmMain: the main window. This first form loads the hosts, starts the check worker and
// shows the hosts as a read-only list refreshed every 2000 ms; closing it ends the
// application unless it hides to the system tray.
#pragma once

#include <QMainWindow>

#include <memory>

class QCloseEvent;
class QLabel;
class QTimer;
class QTabWidget;
class QTreeWidget;

namespace orv {

class TTilesViewHelper;

class TfmMain : public QMainWindow {
public:
  explicit TfmMain(QWidget* parent = nullptr);
  ~TfmMain() override;

  // Set by the Exit command: the next close ends the application whatever the settings say.
  void SetExiting(bool value) { FExiting = value; }
  // Rebuilds the list and the status line from a fresh snapshot.
  void RefreshHosts();
  // Brings the window to the front (another start of the program asked for it).
  void ShowAndActivate();

  [[nodiscard]] QTreeWidget* HostList() const { return FHostList; }
  [[nodiscard]] QLabel* StatusLine() const { return FStatusLine; }
  [[nodiscard]] QTabWidget* Pages() const { return FPages; }
  [[nodiscard]] TTilesViewHelper* Tiles() const { return FTiles.get(); }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  QTabWidget* FPages;
  QTreeWidget* FHostList;
  std::unique_ptr<TTilesViewHelper> FTiles;
  QLabel* FStatusLine;
  QTimer* FRefreshTimer;
  bool FExiting = false;
};

// Whether closing or minimising may hide the window: only where a tray icon can bring it back.
[[nodiscard]] bool CanHideToTray();

}  // namespace orv
