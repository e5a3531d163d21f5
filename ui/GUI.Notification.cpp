/*
 * Pops up a small frameless window at the top right of the primary screen that lists certificate
 * status changes by kind, and closes it after a few timer ticks or on a click. ShowNotification
 * closes the previous window, then has FitContent load the page and set the height before the new
 * one is placed and shown. The text runs from BuildLines and DotColor through PageHtml into the
 * HTML view. GActive points to the current window; ticks, clicks and replacement all go through
 * close(), whose closeEvent clears that pointer and schedules the deletion.
 */
#include "ui/GUI.Notification.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/Common.Lang.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.DetailPanel.h"

namespace orv {

namespace {

// Does not own the window; being a QPointer, it reads as null once the widget is destroyed.
QPointer<TfmNotification> GActive;

constexpr int kWidth = 320;
constexpr int kHeight = 120;
// The tallest the window grows to fit its lines; beyond it lines give way to a count.
constexpr int kMaxHeight = 240;
constexpr int kMargin = 8;
// Counted in ticks of the one-second timer set up in the constructor.
constexpr int kTicksToClose = 5;

}  // namespace

TfmNotification::TfmNotification()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FView(new tesselo::TTesseloHtmlView(this)),
      FCloseTimer(new QTimer(this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(230.0 / 255.0);
  resize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  // The view fills the window without margins, so clicks land on it and not on this widget; the
  // filter lets them close the window too.
  FView->installEventFilter(this);
  FCloseTimer->setInterval(1000);
  connect(FCloseTimer, &QTimer::timeout, this, [this] { CloseTimerTick(); });
  FCloseTimer->start();
}

TfmNotification::~TfmNotification() {
  // A replaced window is destroyed after its successor is already in GActive, so only a pointer to
  // this very window may be cleared.
  if (GActive == this) GActive = nullptr;
}

TfmNotification* TfmNotification::ActiveNotification() { return GActive.data(); }

// One dot stands for the whole list, so the gravest kind wins: expired, then error, then expiring.
// This ranking differs from the line order in BuildLines, where expiring comes before error.
std::string TfmNotification::DotColor(const std::vector<TStatusChangeInfo>& list) {
  const auto any = [&](TStatusChangeKind kind) {
    for (const TStatusChangeInfo& info : list)
      if (info.Kind == kind) return true;
    return false;
  };
  if (any(TStatusChangeKind::sckExpired)) return "#E75329";
  if (any(TStatusChangeKind::sckError)) return "#EF4444";
  if (any(TStatusChangeKind::sckExpiring)) return "#FFC61A";
  return "#63BE1E";
}

std::vector<std::string> TfmNotification::BuildLines(const std::vector<TStatusChangeInfo>& list) {
  struct TLine {
    TStatusChangeKind Kind;
    const char* One;
    const char* Many;
  };
  // One takes just the name, Many the count and then the names. FitContent walks the kinds in this
  // same order, so a change here must be made there too.
  static constexpr std::array<TLine, 4> kLines{{
      {TStatusChangeKind::sckExpired, "%s certificate expired", "%d certificates expired: %s"},
      {TStatusChangeKind::sckExpiring, "%s certificate expiring soon", "%d certificates expiring: %s"},
      {TStatusChangeKind::sckError, "%s has an error", "%d hosts have errors: %s"},
      {TStatusChangeKind::sckRecovery, "%s recovered", "%d hosts recovered: %s"},
  }};
  std::vector<std::string> lines;
  for (const TLine& line : kLines) {
    int32_t count = 0;
    std::string names;
    for (const TStatusChangeInfo& info : list) {
      if (info.Kind != line.Kind) continue;
      // Every match is counted but only the first three are named: five expired hosts a to e give
      // "5 certificates expired: a, b, c... and 2 more" before any translation.
      if (++count <= 3) names += (count > 1 ? ", " : "") + info.HostName;
    }
    if (count == 0) continue;
    if (count > 3) names += LangFormat("... and %d more", {count - 3});
    lines.push_back(count == 1 ? LangFormat(line.One, {names}) : LangFormat(line.Many, {count, names}));
  }
  return lines;
}

std::string TfmNotification::BuildHtml(const std::vector<TStatusChangeInfo>& list) {
  return PageHtml(BuildLines(list), DotColor(list));
}

namespace {

// A "#RRGGBB" dot colour in its nearest shade that stands out from the window's background;
// any other text as it stands.
std::string ReadableDot(const std::string& color, TColor background) {
  uint32_t rgb = 0;
  // The parse must reach the end of the text: "#12G456" stops at the G and is returned unchanged.
  if (color.size() != 7 || color[0] != '#' ||
      std::from_chars(color.data() + 1, color.data() + 7, rgb, 16).ptr != color.data() + 7)
    return color;
  const TColor dot = RGBToColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  const TColor readable = ReadableColor(dot, {background}, kMinGraphicContrast);
  return readable == dot ? color : ColorToHtml(readable);
}

}  // namespace

std::string TfmNotification::PageHtml(const std::vector<std::string>& lines, const std::string& dotColor) {
  const std::unique_ptr<TGraphColorScheme> scheme = GetSavedColorScheme();
  std::string body;
  // Each line is escaped before joining, so markup characters in a host name show as text while
  // the <br> between lines still works.
  for (const std::string& line : lines) body += (body.empty() ? "" : "<br>") + HtmlEscape(line);
  return "<html><head><style>html, body { height: 100%; margin: 0; padding: 0; font-family: system-ui, sans-serif; "
         "background: " +
         ColorToHtml(scheme->Background) + "; color: " +
         ColorToHtml(ReadableColor(scheme->TextColor, {scheme->Background})) +
         "; }.dot { width: 12px; height: 12px; border-radius: 50%; display: inline-block; vertical-align: middle; "
         "}</style></head><body><div style=\"padding: 10px 12px;\"><div style=\"font-weight: bold;\"><span "
         "class=\"dot\" style=\"background: " +
         ReadableDot(dotColor, scheme->Background) + ";\"></span> " + HtmlEscape(Lang().GetItemName("Certificate Status Change")) +
         "</div><div style=\"margin-top: 4px; padding-left: 20px;\">" + body + "</div></div></body></html>";
}

namespace {

// The height of the loaded page's content at the view's width, in points: the outer box of
// the body's first element (the page's padded block).
int ContentHeight(tesselo::TTesseloHtmlView& view, int width) {
  tesselo::TTesseloDocument* doc = view.GetDocument();
  if (doc == nullptr || doc->Root == nullptr) return 0;
  // Layout has to run at the final width first, since wrapping decides the height read below.
  doc->Render(static_cast<float>(width));
  const tesselo::TTesseloElement* body = nullptr;
  for (const tesselo::TTesseloElement* c : doc->Root->Children())
    if (c->GetTagName() == "body") body = c;
  if (body == nullptr) return 0;
  for (const tesselo::TTesseloElement* c : body->Children()) {
    const tesselo::TTesseloRenderItem* item = c->GetRenderItem();
    if (c->IsText() || item == nullptr) continue;
    // Rounded up so that a fractional height does not cut off the last row of pixels.
    return static_cast<int>(std::ceil(item->Pos.Height + item->OutlineTop() + item->OutlineBottom()));
  }
  return 0;
}

}  // namespace

void TfmNotification::ShowNotification(const std::vector<TStatusChangeInfo>& list) {
  // An empty list leaves a notification already on screen untouched.
  if (list.empty()) return;
  if (TfmNotification* old = GActive.data()) {
    old->FCloseTimer->stop();
    // closeEvent runs inside this call, so GActive is already cleared when the new window is
    // stored in it.
    old->close();
  }
  // Has no parent; once shown, it is freed by its own closeEvent.
  auto* form = new TfmNotification();
  GActive = form;
  try {
    const std::unique_ptr<TGraphColorScheme> scheme = GetSavedColorScheme();
    const QColor background = ColorToQColor(scheme->Background);
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, background);
    form->setPalette(palette);
    form->setAutoFillBackground(true);
    form->FView->Color = background;
    form->FitContent(list);
  } catch (...) {
    // A window that cannot show its page is not left behind half built.
    GActive = nullptr;
    delete form;
    throw;
  }
  form->PositionNearTaskbar();
  form->show();
}

void TfmNotification::FitContent(const std::vector<TStatusChangeInfo>& list) {
  int maxHeight = kMaxHeight;
  // On a low screen the limit shrinks: 200 available points leave 184 after both margins.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    maxHeight = std::min(maxHeight, screen->availableGeometry().height() - 2 * kMargin);
  // Per kind the number of hosts its line names, to count what a dropped line leaves out.
  std::vector<int32_t> hostsPerLine;
  // Kinds without hosts are skipped just as in BuildLines, so entry i here belongs to line i
  // there.
  for (const TStatusChangeKind kind : {TStatusChangeKind::sckExpired, TStatusChangeKind::sckExpiring,
                                       TStatusChangeKind::sckError, TStatusChangeKind::sckRecovery}) {
    const auto n = std::count_if(list.begin(), list.end(), [kind](const TStatusChangeInfo& i) { return i.Kind == kind; });
    if (n > 0) hostsPerLine.push_back(static_cast<int32_t>(n));
  }
  const std::vector<std::string> all = BuildLines(list);
  const std::string dot = DotColor(list);
  // All lines when they fit; else as many as fit, the last line telling how many hosts the
  // lines left out name.
  for (size_t keep = all.size();; --keep) {
    std::vector<std::string> lines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep));
    int32_t more = 0;
    for (size_t i = keep; i < hostsPerLine.size(); ++i) more += hostsPerLine[i];
    if (more > 0) lines.push_back(LangFormat("... and %d more", {more}));
    FView->LoadFromString(PageHtml(lines, dot), "");
    const int height = ContentHeight(*FView, kWidth);
    if (height <= maxHeight || keep <= 1) {
      resize(kWidth, std::clamp(height, 1, maxHeight));
      return;
    }
  }
}

void TfmNotification::PositionNearTaskbar() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // An area of 1920 by 1040 at the origin puts the 320-wide window at x 1592, y 8.
  move(area.x() + area.width() - width() - kMargin, area.y() + kMargin);
}

void TfmNotification::CloseTimerTick() {
  if (++FTickCount >= kTicksToClose) {
    FCloseTimer->stop();
    close();
  }
}

void TfmNotification::AnyClick() {
  FCloseTimer->stop();
  close();
}

void TfmNotification::closeEvent(QCloseEvent* event) {
  event->accept();
  // Cleared now because deletion comes later; until then ActiveNotification would still return a
  // closed window.
  if (GActive == this) GActive = nullptr;
  // Deleted later: the click or tick that closes the window still returns into it.
  deleteLater();
}

void TfmNotification::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  AnyClick();
}

bool TfmNotification::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FView && event->type() == QEvent::MouseButtonRelease) AnyClick();
  // The release is passed on, not swallowed, so the view still handles it after close(); the
  // deferred deletion keeps the view alive for that.
  return QWidget::eventFilter(watched, event);
}

}  // namespace orv
