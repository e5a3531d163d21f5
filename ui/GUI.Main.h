// TfmMain: the main window. This first form loads the hosts, starts the check worker and
// shows the hosts in the host table (and as tiles on a second page), refreshed every 2000 ms; closing it ends the
// application unless it hides to the system tray.
#pragma once

#include <QMainWindow>

#include <memory>

class QCloseEvent;
class QLabel;
class QTimer;
class QTabWidget;

namespace orv {

class TDetailPanelHelper;
class TTilesViewHelper;
class TTableViewHelper;
class TVetraStringTree;
namespace arbolith {
class TCustomImageList;
}

class TfmMain : public QMainWindow {
public:
  explicit TfmMain(QWidget* parent = nullptr);
  ~TfmMain() override;

  // Set by the Exit command: the next close ends the application whatever the settings say.
  void SetExiting(bool value) { FExiting = value; }
  // Gives the table and the tiles a fresh snapshot and updates the status line from a fresh snapshot.
  void RefreshHosts();
  // Brings the window to the front (another start of the program asked for it).
  void ShowAndActivate();

  [[nodiscard]] TVetraStringTree* HostList() const { return FHostList; }
  [[nodiscard]] TTableViewHelper* Table() const { return FTable.get(); }
  [[nodiscard]] QLabel* StatusLine() const { return FStatusLine; }
  [[nodiscard]] QTabWidget* Pages() const { return FPages; }
  [[nodiscard]] TTilesViewHelper* Tiles() const { return FTiles.get(); }
  [[nodiscard]] TDetailPanelHelper* Detail() const { return FDetail.get(); }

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
  QTimer* FRefreshTimer;
  bool FExiting = false;
};

// The host table's status images in its order: OK, expiring, expired, unreachable, TLS error,
// pending, checking; each at 16, 32 and 48 pixels.
[[nodiscard]] std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages();

// Whether closing or minimising may hide the window: only where a tray icon can bring it back.
[[nodiscard]] bool CanHideToTray();

}  // namespace orv
