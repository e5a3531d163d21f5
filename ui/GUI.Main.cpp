#include "ui/GUI.Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QSplitter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QTimer>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include <mutex>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/Common.SVGAssets.h"
#include "ui/GUI.AboutForm.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.FormTranslate.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"
#include "ui/TrayIcon.Linux.h"

namespace orv {

std::string_view StatusValidResource();
std::string_view StatusExpiringResource();
std::string_view StatusProblemResource();
std::string_view StatusUnreachableResource();
std::string_view StatusTlsFailedResource();
std::string_view StatusPendingResource();
std::string_view StatusCheckingResource();

std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages() {
  return CreateStatusImages(arbolith::ColorToRGB(arbolith::clWindow, QApplication::palette()));
}

std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages(TColor background) {
  struct TPicture {
    TCertStatus Status;
    std::string_view Marks;
  };
  // Each status its own picture, so that the legend tells all seven apart.
  const TPicture pictures[] = {
      {TCertStatus::csOK, StatusValidResource()},           {TCertStatus::csExpiring, StatusExpiringResource()},
      {TCertStatus::csExpired, StatusProblemResource()},    {TCertStatus::csUnreachable, StatusUnreachableResource()},
      {TCertStatus::csTLSError, StatusTlsFailedResource()}, {TCertStatus::csPending, StatusPendingResource()},
      {TCertStatus::csChecking, StatusCheckingResource()}};
  auto list = std::make_unique<arbolith::TCustomImageList>(16, 16);
  for (const TPicture& picture : pictures) {
    // The disc in the colour of the status's dot on the tiles, by the same rule: a status
    // shows one colour in the table, the legend and the tiles wherever the background allows.
    const QColor disc = ReadableDotColor(picture.Status, {background});
    std::vector<QPixmap> sizes;
    for (int px : {16, 32, 48}) {
      QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(disc);
      // A disc of radius 7 centred in the marks' 16 by 16 picture.
      const double unit = px / 16.0;
      p.drawEllipse(QPointF(8 * unit, 8 * unit), 7 * unit, 7 * unit);
      p.drawImage(0, 0, RenderSVGImage(picture.Marks, px, px));
      p.end();
      sizes.push_back(QPixmap::fromImage(image));
    }
    list->Add(sizes);
  }
  return list;
}

bool CanHideToTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

struct TfmMain::TCheckingRelay {
  std::mutex Lock;
  TfmMain* Window = nullptr;
};

namespace {

// The status bar's panels: total, OK, expiring and problem counts.
constexpr int kStatusPanelWidths[] = {120, 100, 100, 100};

// A frame around a view that shows where the keyboard is: a line in the highlight colour
// round the view while it (or a field inside it) has the focus, nothing otherwise. The line
// takes a margin of its own, so nothing moves when the focus comes or goes.
class TFocusFrame : public QWidget {
public:
  static constexpr int kWidth = 2;

  explicit TFocusFrame(QWidget* parent) : QWidget(parent), FContent(new QWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kWidth, kWidth, kWidth, kWidth);
    layout->addWidget(FContent);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
      if (Holds(before) != Holds(now)) update();
    });
  }
  // The widget inside the frame, for the view to be placed in.
  [[nodiscard]] QWidget* Content() const { return FContent; }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!Holds(QApplication::focusWidget())) return;
    QPainter p(this);
    const QColor line = palette().color(QPalette::Highlight);
    const QRect r = rect();
    p.fillRect(QRect(r.left(), r.top(), r.width(), kWidth), line);
    p.fillRect(QRect(r.left(), r.bottom() - kWidth + 1, r.width(), kWidth), line);
    p.fillRect(QRect(r.left(), r.top(), kWidth, r.height()), line);
    p.fillRect(QRect(r.right() - kWidth + 1, r.top(), kWidth, r.height()), line);
  }

private:
  bool Holds(const QWidget* w) const { return w != nullptr && isAncestorOf(w); }
  QWidget* FContent;
};

// Content inside a focus frame (its layout holds the content alone). Both are made without a
// window: the frame joins the keyboard's Tab order where it is put into one.
QWidget* Framed(QWidget* content) {
  auto* frame = new TFocusFrame(nullptr);
  auto* layout = new QVBoxLayout(frame->Content());
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(frame->Content());
  layout->addWidget(content);
  return frame;
}

}  // namespace

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), FPages(new QTabWidget(this)), FHostList(new TVetraStringTree()),
      FStatusLine(new QLabel(this)), FRefreshTimer(new QTimer(this)) {
  setWindowTitle("Orvanta");
  // The first size fits the screen's free area (a scaled screen can be smaller than it).
  QSize first(900, 600);
  QSize least(600, 400);
  if (const QScreen* s = screen()) {
    // The size leaves out the window manager's title bar and borders: room is kept for them.
    const QSize frame(2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth),
                      style()->pixelMetric(QStyle::PM_TitleBarHeight) + style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    // On a scaled screen the free area's logical size is rounded to whole pixels, up by as much
    // as half a pixel (803 device pixels at scale 2 read as 402): one pixel less stays inside it.
    const int rounding = qFuzzyCompare(s->devicePixelRatio(), 1.0) ? 0 : 1;
    first = first.boundedTo(s->availableGeometry().size() - frame - QSize(rounding, rounding));
    least = least.boundedTo(first);
  }
  setMinimumSize(least);
  resize(first);
  FStatusImages = CreateStatusImages(arbolith::ColorToRGB(FHostList->GetBackgroundColor(), FHostList->palette()));
  FTable = std::make_unique<TTableViewHelper>(FHostList, FStatusImages.get());
  // The table and the tiles on two pages, switched by the View commands, each under its
  // own filter box.
  auto filtered = [this](QWidget* content, QLineEdit*& edit) {
    auto* page = new QWidget(FPages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit = new QLineEdit(page);
    SetFormHint(edit, "Filter...");
    edit->setClearButtonEnabled(true);
    auto* box = new QHBoxLayout;
    box->setContentsMargins(10, 10, 10, 10);
    box->addWidget(edit);
    layout->addLayout(box);
    content->setParent(page);
    layout->addWidget(content, 1);
    return page;
  };
  // Tab goes from a filter to the hosts it filters and on to the panel of the one selected:
  // the keyboard's order is the order in which the views join the window.
  FPages->addTab(filtered(Framed(FHostList), FTableFilterEdit), "Table");
  auto* tilesPage = new QWidget(FPages);
  FPages->addTab(filtered(Framed(tilesPage), FTilesFilterEdit), "Tiles");
  if (auto* bar = FPages->findChild<QTabBar*>()) bar->hide();
  // Its tabs are hidden (the View commands switch the pages): the keyboard passes it by, as
  // it would otherwise stop on the hidden tab bar and show nothing.
  FPages->setFocusPolicy(Qt::NoFocus);
  FPages->setDocumentMode(true);
  // The host menu (filled with its commands below) opens on the table's rows and on every tile.
  FHostMenu = new QMenu(this);
  FTiles = std::make_unique<TTilesViewHelper>(tilesPage, FHostMenu);
  connect(FTableFilterEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { RunCommand([&] { FTable->SetFilter(text.toStdString()); }); });
  connect(FTilesFilterEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { RunCommand([&] { FTiles->SetFilter(text.toStdString()); }); });
  // The detail panel of the selected host under the table and the tiles.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(FPages);
  auto* detailFrame = new TFocusFrame(splitter);
  FDetailArea = detailFrame;
  splitter->addWidget(FDetailArea);
  splitter->setSizes({360, 240});
  FDetail = std::make_unique<TDetailPanelHelper>(detailFrame->Content());
  setCentralWidget(splitter);
  FStatusPanels[0] = FStatusLine;
  for (int i = 1; i < 4; ++i) FStatusPanels[i] = new QLabel(this);
  for (int i = 0; i < 4; ++i) {
    FStatusPanels[i]->setMinimumWidth(kStatusPanelWidths[i]);
    statusBar()->addWidget(FStatusPanels[i]);
  }
  FWaitingLine = new QLabel(this);
  FWaitingLine->setObjectName("WaitingResults");
  // The note takes the room the counts leave, never widening the window: a narrow window
  // shows its start, and its tip the whole of it.
  FWaitingLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FWaitingLine->hide();
  statusBar()->addWidget(FWaitingLine, 1);
  CreateActions();
  // The stored choices as an import of another configuration shows them too.
  ApplyStoredChoices();
  // Every form is translated on each show and hide from then on, this one included.
  InstallFormTranslator(this);
  // A click on another row first empties the selection and then selects the row, each a
  // change: the panel follows the selection once the event is done, so that the empty one
  // between never clears it (which would also take it back to its first tab).
  FHostList->OnChange = [this](arbolith::TBaseVetraTree&, arbolith::PVetraNode) {
    if (FDetailUpdatePending) return;
    FDetailUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
      FDetailUpdatePending = false;
      UpdateDetailPanel();
    });
  };
  FHostList->OnNodeDblClick = [this](arbolith::TVetraTreeControl&, const arbolith::TVetraTreeControl::THitInfo&) {
    RunCommand([this] { EditHostCommand(); });
  };
  FTiles->OnSelectionChanged = [this](TTilesViewHelper&) { UpdateDetailPanel(); };
  FTiles->OnActivate = [this](TTilesViewHelper&) { RunCommand([this] { EditHostCommand(); }); };

  // The desktop's light or dark preference is asked once and then followed, never waited for.
  WatchDesktopAppearance(this, [this] {
    RunCommand([this] {
      FTiles->UpdateColorScheme();
      if (FTrayIcon) FTrayIcon->IconChange();
      RefreshHosts();
    });
  });
  // Refresh is greyed the moment a cycle is due, whichever thread made it so: a refresh asked
  // then would start nothing.
  FCheckingRelay = std::make_shared<TCheckingRelay>();
  FCheckingRelay->Window = this;
  HostManager().SetOnCheckingChanged([relay = FCheckingRelay] {
    std::lock_guard<std::mutex> guard(relay->Lock);
    if (TfmMain* window = relay->Window)
      QMetaObject::invokeMethod(
          window, [window] { window->ShowChecking(); }, Qt::AutoConnection);
  });
  HostManager().LoadFromDB();
  // Rows the engine refused to load are told once, when the window is up.
  if (std::vector<std::string> messages = HostManager().LoadMessages(); !messages.empty())
    QTimer::singleShot(0, this, [this, messages] { ShowLoadMessages(messages); });
  HostManager().StartChecking();
  ShowChecking();
  RefreshHosts();
  FRefreshTimer->setInterval(2000);
  connect(FRefreshTimer, &QTimer::timeout, this, [this] { Tick(); });
  FRefreshTimer->start();
  CreateTrayIcon();
}

TfmMain::~TfmMain() {
  {
    // The engine may outlive the window: its next word about the checks reaches nothing. A
    // word under way ends first (it posts to the window, which is still whole here).
    std::lock_guard<std::mutex> guard(FCheckingRelay->Lock);
    FCheckingRelay->Window = nullptr;
  }
  FTrayIcon.reset();
  // The views' members go before the widgets: their last events must not reach the window.
  FRefreshTimer->stop();
  FHostList->OnChange = nullptr;
  FHostList->OnNodeDblClick = nullptr;
  FTiles->OnSelectionChanged = nullptr;
  FTiles->OnActivate = nullptr;
}

void TfmMain::RefreshHosts() {
  const std::vector<THostSnapshot> hosts = HostManager().GetSnapshot();
  // The notifications follow the hosts as the views do: a host moved or replaced since is known
  // as such before a result of its new place comes.
  FNoted.Follow(hosts);
  FTable->UpdateFromSnapshots(hosts);
  FTiles->UpdateFromSnapshots(hosts);
  UpdateDetailPanel();
  int32_t total, ok, expiring, problems;
  HostManager().GetStatusCounts(total, ok, expiring, problems);
  const std::string texts[] = {LangFormat("Total: %d", {total}), LangFormat("OK: %d", {ok}),
                               LangFormat("Expiring: %d", {expiring}), LangFormat("Errors: %d", {problems})};
  for (int i = 0; i < 4; ++i) {
    QLabel* panel = FStatusPanels[i];
    panel->setText(QString::fromStdString(texts[i]));
    // A count keeps its panel's width, or its text's and a gap of two line heights where a
    // language's words are longer, so that no count runs into the next.
    const QFontMetrics metrics = panel->fontMetrics();
    panel->setMinimumWidth(
        std::max(kStatusPanelWidths[i], metrics.horizontalAdvance(panel->text()) + 2 * metrics.height()));
  }
  // Results another program's lock keeps from the database wait in memory: said while they do.
  const std::string why = HostManager().WaitingReason();
  const QString waiting =
      why.empty() ? QString() : QString::fromStdString(LangFormat("Check results wait to be stored: %s", {why}));
  if (FWaitingLine->text() != waiting) {
    FWaitingLine->setText(waiting);
    FWaitingLine->setToolTip(waiting);
  }
  FWaitingLine->setVisible(!waiting.isEmpty());
}

void TfmMain::ShowAndActivate() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  bool hide = false;
  try {
    hide = !FExiting && Settings().GetBoolean(kMinimiseToTray) && CanHideToTray();
  } catch (const std::exception&) {
  }
  if (hide) {
    event->ignore();
    this->hide();
    return;
  }
  event->accept();
}

}  // namespace orv
