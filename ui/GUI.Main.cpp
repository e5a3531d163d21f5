#include "ui/GUI.Main.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QPainter>
#include <QPixmap>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "ui/Common.SVGAssets.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.TableView.h"
#include "ui/GUI.TilesView.h"

namespace orv {

std::unique_ptr<arbolith::TCustomImageList> CreateStatusImages() {
  auto list = std::make_unique<arbolith::TCustomImageList>(16, 16);
  for (TCertStatus status : {TCertStatus::csOK, TCertStatus::csExpiring, TCertStatus::csExpired,
                             TCertStatus::csUnreachable, TCertStatus::csTLSError, TCertStatus::csPending,
                             TCertStatus::csChecking}) {
    std::vector<QPixmap> sizes;
    for (int px : {16, 32, 48}) {
      QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      DrawSVG(painter, StatusDotSVG(status), 0, 0, px, px);
      painter.end();
      sizes.push_back(QPixmap::fromImage(image));
    }
    list->Add(sizes);
  }
  return list;
}

bool CanHideToTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), FPages(new QTabWidget(this)), FHostList(new TVetraStringTree(FPages)), FStatusLine(new QLabel(this)), FRefreshTimer(new QTimer(this)) {
  setWindowTitle("Orvanta");
  resize(900, 600);
  FStatusImages = CreateStatusImages();
  FTable = std::make_unique<TTableViewHelper>(FHostList, FStatusImages.get());
  // The list and the tiles on two pages.
  FPages->addTab(FHostList, QString::fromStdString(Lang().GetItemName("List")));
  auto* tilesPage = new QWidget(FPages);
  FPages->addTab(tilesPage, QString::fromStdString(Lang().GetItemName("Tiles")));
  FTiles = std::make_unique<TTilesViewHelper>(tilesPage, nullptr);
  // The detail panel of the selected host under the list and the tiles.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(FPages);
  auto* detailPanel = new QWidget(splitter);
  splitter->addWidget(detailPanel);
  splitter->setSizes({360, 240});
  FDetail = std::make_unique<TDetailPanelHelper>(detailPanel);
  setCentralWidget(splitter);
  statusBar()->addWidget(FStatusLine, 1);

  HostManager().LoadFromDB();
  HostManager().StartChecking();
  RefreshHosts();
  FRefreshTimer->setInterval(2000);
  connect(FRefreshTimer, &QTimer::timeout, this, [this] {
    try {
      RefreshHosts();
    } catch (const std::exception&) {
      // A failed refresh leaves the last list on screen; the next tick tries again.
    }
  });
  FRefreshTimer->start();
}

TfmMain::~TfmMain() = default;

void TfmMain::RefreshHosts() {
  const std::vector<THostSnapshot> hosts = HostManager().GetSnapshot();
  FTable->UpdateFromSnapshots(hosts);
  FTiles->UpdateFromSnapshots(hosts);
  try {
    FDetail->UpdateFromSnapshot(FTable->GetSelectedSnapshot());
  } catch (const std::exception&) {
    // A page the view refuses or a failed history read leaves the panel as it was; the
    // next refresh builds it again.
  }
  int32_t total, ok, expiring, problems;
  HostManager().GetStatusCounts(total, ok, expiring, problems);
  QString line = QString::fromStdString(LangFormat("Total: %d", {total}) + "   " + LangFormat("OK: %d", {ok}) + "   " +
                                        LangFormat("Expiring: %d", {expiring}) + "   " +
                                        LangFormat("Errors: %d", {problems}));
  if (hosts.empty()) line = QString::fromStdString(Lang().GetItemName("No hosts configured."));
  FStatusLine->setText(line);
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
