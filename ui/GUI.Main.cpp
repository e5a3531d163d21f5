#include "ui/GUI.Main.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "engine/Common.Lang.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "ui/GUI.TilesView.h"

namespace orv {

bool CanHideToTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), FPages(new QTabWidget(this)), FHostList(new QTreeWidget(FPages)), FStatusLine(new QLabel(this)), FRefreshTimer(new QTimer(this)) {
  setWindowTitle("Orvanta");
  resize(900, 600);
  FHostList->setRootIsDecorated(false);
  FHostList->setSelectionMode(QAbstractItemView::SingleSelection);
  FHostList->setHeaderLabels({QString::fromStdString(Lang().GetItemName("Name")),
                              QString::fromStdString(Lang().GetItemName("Host")),
                              QString::fromStdString(Lang().GetItemName("Grade")),
                              QString::fromStdString(Lang().GetItemName("Expires")),
                              QString::fromStdString(Lang().GetItemName("Status"))});
  FHostList->header()->setStretchLastSection(true);
  // The list and the tiles on two pages.
  FPages->addTab(FHostList, QString::fromStdString(Lang().GetItemName("List")));
  auto* tilesPage = new QWidget(FPages);
  FPages->addTab(tilesPage, QString::fromStdString(Lang().GetItemName("Tiles")));
  FTiles = std::make_unique<TTilesViewHelper>(tilesPage, nullptr);
  setCentralWidget(FPages);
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
  FHostList->clear();
  for (const THostSnapshot& h : hosts) {
    QString status = QString::fromStdString(CertStatusToStr(h.Status));
    if (!h.ErrorMessage.empty() && h.Status != TCertStatus::csOK && h.Status != TCertStatus::csExpiring)
      status += " — " + QString::fromStdString(h.ErrorMessage).simplified();
    auto* item = new QTreeWidgetItem(FHostList, {QString::fromStdString(h.GetDisplayText()),
                                                 QString::fromStdString(h.GetHostPort()), QString(QChar(h.Grade)),
                                                 QString::fromStdString(h.GetExpiryText()), status});
    item->setData(0, Qt::UserRole, h.ID);
  }
  FTiles->UpdateFromSnapshots(hosts);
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
