// TDetailPanelHelper: the detail panel under the host list. It shows the selected host as
// one generated HTML page (header, a certificate tab and a history tab) in an HTML view
// that fills the panel, switches tabs and expands history rows from the view's element
// clicks. Expanded rows live only in the loaded document: a refresh that yields the same
// page text leaves the view alone, so they survive it; any other page collapses them.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/qnamespace.h>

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

// How much of a certificate's text the panel shows. A server writes its certificate's names
// itself: shown whole, a name of 64 KB or a value of a hundred kilobytes in hexadecimal would
// take the view seconds and hundreds of megabytes to lay out, and nobody reads it in a panel.
// A longer text is cut and ends in "…".
//
// One fact (a subject, an issuer, a serial, an error message): far beyond any real
// distinguished name or message.
inline constexpr size_t kPanelValueChars = 2048;
// One subject alternative name: a DNS name has at most 253 characters.
inline constexpr size_t kPanelSanChars = 256;
// The subject alternative names together: several hundred names; the names after these
// characters are counted ("… (+N)") rather than shown.
inline constexpr size_t kPanelSanListChars = 16384;
// One text in a row of the history table (a status or error message, a subject): a row shows
// the start of a long message, and its card (a click on the row) the message as far as
// kPanelValueChars, so that a page of rows with long messages still lays out at once.
inline constexpr size_t kPanelHistoryCellChars = 256;
// Combining marks on one letter: written languages put up to three or four on a letter; a
// longer run would stack above its line over the rows before it, so the rest are left out.
inline constexpr size_t kPanelMarksPerLetter = 4;

// A certificate's text as the panel shows one fact of it: at most MaxChars characters (the
// rest cut, "…" after), at most kPanelMarksPerLetter combining marks on a letter, and,
// when it holds right-to-left letters or bidi controls, isolated from the text around it:
// between FSI (U+2068) and PDI (U+2069), with the isolates it opens closed and any closing
// PDI it holds without an opening left out, so that it cannot turn round the panel's own
// text, separators and other facts beside it. Paragraph separators (U+0085, U+2029) become
// spaces and bytes that are not UTF-8 U+FFFD. Ordinary left-to-right text within the limits
// comes back unchanged. Not escaped.
[[nodiscard]] std::string PanelText(std::string_view text, size_t maxChars = kPanelValueChars);

// A stored text as a copy carries it beside others (a copied row, a saved list): whole, every
// character as stored (no cut, no mark left out, right-to-left letters as they are), so that
// it reads back as itself; only a text that holds bidi controls is isolated as PanelText
// isolates it, so that its override or embedding cannot turn round the cells after it.
[[nodiscard]] std::string CopiedText(std::string_view text);

// A check's error message as the panel shows it: a connection failure of the socket layer in
// the interface's language (with the system's reason where the table has its words), any
// other message as it is.
[[nodiscard]] std::string CheckErrorText(const std::string& message);

class TDetailPanelHelper {
 public:
  // Creates the view filling Panel (owned by it) and shows the no-host page.
  explicit TDetailPanelHelper(QWidget* panel);
  ~TDetailPanelHelper();
  TDetailPanelHelper(const TDetailPanelHelper&) = delete;
  TDetailPanelHelper& operator=(const TDetailPanelHelper&) = delete;

  // Shows the host (a copy is kept); nullptr shows the no-host page. The tab stays; another
  // host than the one shown (SameHostObject: another configuration's host under its ID too)
  // opens at its newest runs, and the runs kept of the host before are forgotten.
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
  // Reads one page of the host's history (kHistoryRunsShown runs from HistoryFirst on, newest
  // first) from the database and keeps it for expanding rows; with more runs than a page, the
  // page says which runs it shows of how many and links to the newer and the older ones. The
  // read never waits: when the database cannot be read at once (another program keeps it
  // locked), the page says so, above the runs it showed last of the same host and page.
  [[nodiscard]] std::string BuildHistoryHtml();
  [[nodiscard]] std::string BuildHistoryDetailHtml(int32_t index, const TCheckHistoryRecord& record);

  // The view's element-click handler: true when the click was consumed.
  bool ViewElementClick(QObject* sender, tesselo::TTesseloElement* el);
  // Inserts the card of history row Index under it, or removes the card when open.
  void HandleHistoryRowClick(int32_t index);
  // Shows tab Tab (0 certificate, 1 history) of the host shown.
  void SwitchTab(int32_t tab);
  // Shows the page of newer (Pages < 0) or older (Pages > 0) runs of the history tab.
  void TurnHistoryPage(int32_t pages);
  // A key pressed in the view: Right and Left go to the history and certificate tabs,
  // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down and Ctrl+Page Up to the other tab. False for any
  // other key, and while no host is shown.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  [[nodiscard]] tesselo::TTesseloHtmlView* View() const { return FView; }
  [[nodiscard]] const THostSnapshot* Snapshot() const { return FSnapshot.get(); }
  [[nodiscard]] int32_t ActiveTab() const { return FActiveTab; }
  [[nodiscard]] const std::string& LastHtml() const { return FLastHtml; }

 private:
  QWidget* FPanel;
  std::unique_ptr<THostSnapshot> FSnapshot;
  tesselo::TTesseloHtmlView* FView;  // a child of FPanel
  QObject* FKeys = nullptr;          // the view's key filter, a child of FView
  int32_t FActiveTab = 0;
  std::string FLastHtml;
  std::unique_ptr<std::vector<TCheckHistoryRecord>> FHistory;
  // The page of the history tab, by its newest run; it goes back to the newest page for
  // another host.
  int32_t FHistoryFirst = 0;
  // How many runs the host had when its page was last read.
  int64_t FHistoryTotal = 0;
  // The history tab's body as last read of the host shown (forgotten when another host is
  // shown), and from which run: shown again while the database cannot be read.
  std::string FHistoryBody;
  int32_t FHistoryBodyFirst = 0;

  // The history tab's body for the runs read into FHistory, of Total runs.
  [[nodiscard]] std::string BuildHistoryBody(int64_t total);
  // The error and expiry text colours of the scheme the last style sheet was built for,
  // made readable on their backgrounds.
  // The page's background and hover colours as the last style sheet chose them.
  TColor FBackground = RGBToColor(0xFF, 0xFF, 0xFF);
  TColor FHoverColor = RGBToColor(0xF5, 0xF5, 0xF5);
  std::string FErrorColor = "#EF4444";
  std::string FExpiryColors[2] = {"#E75329", "#FFC61A"};
};

}  // namespace orv
