// A click on a row of the main window's host table with 500 hosts until the detail panel has
// painted the host's page (certificate tab, or history tab with 100 history rows), on the
// offscreen platform; against a QTreeWidget of the same rows beside a QTextBrowser that is
// given the same page on each selection change, clicked and waited for the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchApplication.h"
#include "base/Base.DateTime.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.CommonTree.h"

namespace {

using namespace orv;

constexpr int kHosts = 500;
constexpr int kHistoryRows = 100;
constexpr int kWidth = 1200;
constexpr int kHeight = 800;

// Runs the event loop until Done says so (a bounded number of passes).
template <class TDone>
void ProcessUntil(TDone&& done) {
  for (int pass = 0; pass < 10000 && !done(); ++pass) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct TWindow {
  std::unique_ptr<TfmMain> Window;
  bool Painted = false;

  TWindow() {
    // A named scheme: without one, every page build asks the desktop portal for its
    // appearance through a child process, which would be timed instead of the page.
    Settings().SetString("COLOR_SCHEME", "Frost");
    for (int h = 0; h < kHosts; ++h) {
      char name[32];
      std::snprintf(name, sizeof name, "Host %03d", h);
      HostManager().Add("host" + std::to_string(h) + ".example.test", 443, name);
    }
    // No checks while timing: they would refresh the window in between.
    HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
      throw std::runtime_error("no peers in this benchmark");
    });
    Window = std::make_unique<TfmMain>();
    HostManager().StopChecking();
    // The history of the first two hosts, under the identities the window loaded them with.
    for (const THostSnapshot& host : HostManager().GetSnapshot()) {
      if (host.DisplayName != "Host 000" && host.DisplayName != "Host 001") continue;
      for (int r = 0; r < kHistoryRows; ++r) {
        TCertificateInfo info;
        info.SubjectCN = host.Address;
        info.Issuer = "Bench Issuing CA";
        info.Fingerprint = "FP" + std::to_string(r);
        info.NotAfter = EncodeDateTime(2027, 1, 1);
        HostManager().SaveCheckHistory(host.ID, TCertStatus::csOK, r % 3 == 0 ? 'B' : 'A', info, "",
                                       EncodeDateTime(2026, 1, 1) + r);
      }
    }
    Window->resize(kWidth, kHeight);
    Window->show();
    if (!QTest::qWaitForWindowExposed(Window.get())) std::abort();
    Window->Detail()->View()->SetOnAfterPaint([this](QObject*) { Painted = true; });
    ClickRow(0);
  }

  void ClickRow(int row) {
    TVetraStringTree& tree = *Window->HostList();
    arbolith::PVetraNode node = tree.GetFirst();
    for (int r = 0; r < row; ++r) node = tree.GetNext(node);
    const arbolith::TRect rect = tree.GetDisplayRect(node, 1, true);
    Painted = false;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.Left + 3, (rect.Top + rect.Bottom) / 2));
    ProcessUntil([&] { return Painted; });
    if (!Painted) std::abort();
  }

  void ShowTab(int tab) {
    TDetailPanelHelper& panel = *Window->Detail();
    if (panel.ActiveTab() == tab) return;
    panel.ViewElementClick(panel.View(),
                           panel.View()->GetDocument()->GetElementById(tab == 0 ? "tab-cert" : "tab-history"));
  }
};

TWindow& Window() {
  static TWindow* window = [] {
    orv::bench::UseOwnHomeFolder("orv-mainwindowbench");
    orv::bench::EnsureOffscreenApplication<QApplication>("MainWindowBench");
    return new TWindow();
  }();
  return *window;
}

// Arg: the panel's tab (0 certificate, 1 history).
void BM_MainWindowRowClickShowsPanel(benchmark::State& State) {
  TWindow& w = Window();
  w.ShowTab(int(State.range(0)));
  int row = 0;
  size_t bytes = 0;
  for (auto _ : State) {
    row ^= 1;
    w.ClickRow(row);
    // What the window does once the page is up (and before a user could click again) is
    // not part of the click.
    State.PauseTiming();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    bytes = w.Window->Detail()->BuildHtml().size();
    State.ResumeTiming();
  }
  State.counters["page_bytes"] = double(bytes);
}

// Marks the browser painted after its viewport's paint event.
class TPaintWatch : public QObject {
 public:
  bool Painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted = true;
    return QObject::eventFilter(watched, event);
  }
};

void BM_QTreeWidgetRowClickShowsQTextBrowser(benchmark::State& State) {
  TWindow& w = Window();
  w.ShowTab(int(State.range(0)));
  // The pages our panel shows for the first two rows.
  std::string pages[2];
  for (int row : {0, 1}) {
    w.ClickRow(row);
    pages[row] = w.Window->Detail()->BuildHtml();
  }
  QMainWindow window;
  auto* splitter = new QSplitter(&window);
  auto* tree = new QTreeWidget(splitter);
  auto* browser = new QTextBrowser(splitter);
  window.setCentralWidget(splitter);
  tree->setColumnCount(6);
  tree->setHeaderLabels({"Name", "Address", "Status", "Grade", "Expires", "Checked"});
  for (int h = 0; h < kHosts; ++h) {
    char name[32];
    std::snprintf(name, sizeof name, "Host %03d", h);
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, name);
    item->setText(1, QString::fromStdString("host" + std::to_string(h) + ".example.test:443"));
    item->setText(2, "Pending");
    item->setText(3, "-");
    item->setText(4, "");
    item->setText(5, "");
  }
  TPaintWatch watch;
  browser->viewport()->installEventFilter(&watch);
  QObject::connect(tree, &QTreeWidget::currentItemChanged, [&](QTreeWidgetItem* item) {
    if (item != nullptr) browser->setHtml(QString::fromStdString(pages[tree->indexOfTopLevelItem(item) & 1]));
  });
  window.resize(kWidth, kHeight);
  splitter->setSizes({kWidth - 600, 600});
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::abort();
  int row = 0;
  const auto click = [&](int r) {
    const QRect rect = tree->visualItemRect(tree->topLevelItem(r));
    watch.Painted = false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ProcessUntil([&] { return watch.Painted; });
    if (!watch.Painted) std::abort();
  };
  click(0);
  for (auto _ : State) {
    row ^= 1;
    click(row);
    State.PauseTiming();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    State.ResumeTiming();
  }
  window.hide();
}

BENCHMARK(BM_MainWindowRowClickShowsPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTreeWidgetRowClickShowsQTextBrowser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
