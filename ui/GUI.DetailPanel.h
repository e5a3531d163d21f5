// TDetailPanelHelper: the detail panel under the host list. It shows the selected host as
// one generated HTML page (header, a certificate tab and a history tab) in an HTML view
// that fills the panel, switches tabs and expands history rows from the view's element
// clicks. Expanded rows live only in the loaded document: a refresh that yields the same
// page text leaves the view alone, so they survive it; any other page collapses them.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.Color.h"
#include "engine/Common.Types.h"
#include "engine/Core.Snapshot.h"

class QObject;
class QWidget;

namespace orv {

namespace tesselo {
class TTesseloElement;
class TTesseloHtmlView;
}  // namespace tesselo

// Text as page content: "&", "<", ">" and the double quote become entities; the C0 control
// characters other than TAB, LF and CR, and DEL, become U+FFFD, so a certificate field
// cannot make the view refuse the page as binary. Nothing else changes.
[[nodiscard]] std::string HtmlEscape(const std::string& text);
// "#RRGGBB" with upper-case digits.
[[nodiscard]] std::string ColorToHtml(TColor color);
// "d mmm yyyy hh:nn" (24-hour clock, English month abbreviation).
[[nodiscard]] std::string FormatPanelDate(TDateTime value);

class TDetailPanelHelper {
 public:
  // Creates the view filling Panel (owned by it) and shows the no-host page.
  explicit TDetailPanelHelper(QWidget* panel);
  ~TDetailPanelHelper();
  TDetailPanelHelper(const TDetailPanelHelper&) = delete;
  TDetailPanelHelper& operator=(const TDetailPanelHelper&) = delete;

  // Shows the host (a copy is kept); nullptr shows the no-host page. The tab stays.
  // Errors of the history read reach the caller.
  void UpdateFromSnapshot(const THostSnapshot* snapshot);
  // No host, certificate tab, no history; the no-host page.
  void Clear();
  // Forgets the host without touching the page.
  void InvalidateSnapshot() { FSnapshot.reset(); }
  // Loads Html unless it is the page shown now. A page the view refuses raises
  // ETesseloBinaryContent; the page text is then forgotten so the next refresh tries again.
  void ApplyHtml(const std::string& html);

  [[nodiscard]] std::string BuildCss();
  [[nodiscard]] std::string BuildHtml();
  [[nodiscard]] std::string BuildCertHtml();
  // Reads the host's history from the database and keeps it for expanding rows.
  [[nodiscard]] std::string BuildHistoryHtml();
  [[nodiscard]] std::string BuildHistoryDetailHtml(int32_t index, const TCheckHistoryRecord& record);

  // The view's element-click handler: true when the click was consumed.
  bool ViewElementClick(QObject* sender, tesselo::TTesseloElement* el);
  // Inserts the card of history row Index under it, or removes the card when open.
  void HandleHistoryRowClick(int32_t index);

  [[nodiscard]] tesselo::TTesseloHtmlView* View() const { return FView; }
  [[nodiscard]] const THostSnapshot* Snapshot() const { return FSnapshot.get(); }
  [[nodiscard]] int32_t ActiveTab() const { return FActiveTab; }
  [[nodiscard]] const std::string& LastHtml() const { return FLastHtml; }

 private:
  QWidget* FPanel;
  std::unique_ptr<THostSnapshot> FSnapshot;
  tesselo::TTesseloHtmlView* FView;  // a child of FPanel
  int32_t FActiveTab = 0;
  std::string FLastHtml;
  std::unique_ptr<std::vector<TCheckHistoryRecord>> FHistory;
  // The error and expiry text colours of the scheme the last style sheet was built for,
  // made readable on their backgrounds.
  // The page's background and hover colours as the last style sheet chose them.
  TColor FBackground = RGBToColor(0xFF, 0xFF, 0xFF);
  TColor FHoverColor = RGBToColor(0xF5, 0xF5, 0xF5);
  std::string FErrorColor = "#EF4444";
  std::string FExpiryColors[2] = {"#E75329", "#FFC61A"};
};

}  // namespace orv
