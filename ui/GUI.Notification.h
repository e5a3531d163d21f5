// TfmNotification: the small window that reports the status changes of one refresh. A
// frameless, slightly transparent tool window that stays on top, takes no focus and has no
// task-bar entry, placed 8 pixels below the top and 8 from the right edge of the primary
// screen's available area. It shows a generated page in the HTML view, closes after five
// ticks of its one-second timer or on a click, and deletes itself later (the click that
// closes it still returns into a live view). Only one is shown at a time. The window is as
// tall as its page up to a maximum.
// User-interface thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QCloseEvent;
class QMouseEvent;
class QTimer;

namespace orv {

namespace tesselo {
class TTesseloHtmlView;
}

enum class TStatusChangeKind : uint8_t { sckExpiring = 0, sckExpired, sckError, sckRecovery };

struct TStatusChangeInfo {
  std::string HostName;  // the host as the window names it (THostSnapshot::GetHostName), shown unchanged
  TStatusChangeKind Kind = TStatusChangeKind::sckExpiring;
};

class TfmNotification : public QWidget {
 public:
  TfmNotification();
  ~TfmNotification() override;

  // Shows one notification for the list, closing the one shown now; an empty list shows
  // nothing and leaves a shown notification open.
  static void ShowNotification(const std::vector<TStatusChangeInfo>& list);
  // The notification shown now, or nullptr.
  [[nodiscard]] static TfmNotification* ActiveNotification();

  // The page, its lines and its dot colour for a list (the translated texts).
  [[nodiscard]] static std::vector<std::string> BuildLines(const std::vector<TStatusChangeInfo>& list);
  [[nodiscard]] static std::string DotColor(const std::vector<TStatusChangeInfo>& list);
  [[nodiscard]] static std::string BuildHtml(const std::vector<TStatusChangeInfo>& list);
  // The page of the given lines under the dot of the given colour.
  [[nodiscard]] static std::string PageHtml(const std::vector<std::string>& lines, const std::string& dotColor);

  // One tick of the close timer; the fifth closes the window.
  void CloseTimerTick();
  void AnyClick();
  void PositionNearTaskbar();
  // Loads the page of List and sizes the window to it: 320 points wide, as tall as its
  // content up to a maximum; lines that do not fit give way to one "... and %d more" line
  // counting the hosts they name.
  void FitContent(const std::vector<TStatusChangeInfo>& list);

  [[nodiscard]] tesselo::TTesseloHtmlView* View() const { return FView; }
  [[nodiscard]] QTimer* CloseTimer() const { return FCloseTimer; }
  [[nodiscard]] int32_t TickCount() const { return FTickCount; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // A click on the view closes the window as well.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  tesselo::TTesseloHtmlView* FView;
  QTimer* FCloseTimer;
  int32_t FTickCount = 0;
};

}  // namespace orv
