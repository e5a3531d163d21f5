// One refresh of the host table with 5,000 hosts (a fresh snapshot list in, rows updated and
// sorted by name, the widget repainted) against a QTreeView over a QStandardItemModel given
// the same rows and sorted the same way, in the same run, on the offscreen platform; and the
// refresh every two seconds that changes nothing, without the repaint, at 2,000 and 20,000
// hosts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>

#include <random>
#include <vector>

#include "bench/BenchApplication.h"
#include "base/Base.DateTime.h"
#include "engine/Common.Types.h"
#include "ui/GUI.TableView.h"

namespace {

using namespace orv;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("HostTableBench"); }

constexpr int kHosts = 5000;

std::vector<THostSnapshot> MakeHosts(int Count = kHosts) {
  std::mt19937 rng(41);
  std::vector<THostSnapshot> hosts(static_cast<size_t>(Count));
  const char grades[] = {'A', 'B', 'C', 'D', 'F', '-'};
  for (int i = 0; i < Count; ++i) {
    THostSnapshot& h = hosts[static_cast<size_t>(i)];
    h.ID = i + 1;
    h.SortOrder = i;
    h.Address = "host" + std::to_string(rng() % 100000) + ".example";
    if (i % 3 == 0) h.DisplayName = "Server " + std::to_string(rng() % 100000);
    h.Port = i % 7 == 0 ? 8443 : 443;
    h.Status = static_cast<TCertStatus>(rng() % 9);
    h.Grade = grades[rng() % 6];
    h.NotAfter = Now() + static_cast<double>(rng() % 400) - 30;
  }
  return hosts;
}

// The host table shown, filled with Hosts and sorted by name.
struct TShownTable {
  explicit TShownTable(const std::vector<THostSnapshot>& Hosts) {
    Tree.resize(800, 600);
    Tree.show();
    Table.UpdateFromSnapshots(Hosts);
    Table.TreeHeaderClick(0);
  }
  TVetraStringTree Tree;
  TTableViewHelper Table{&Tree, nullptr};
};

void BM_HostTableRefresh(benchmark::State& state) {
  EnsureApplication();
  const std::vector<THostSnapshot> hosts = MakeHosts();
  TShownTable shown(hosts);
  TVetraStringTree& tree = shown.Tree;
  TTableViewHelper& table = shown.Table;
  for (auto _ : state) {
    table.UpdateFromSnapshots(hosts);
    benchmark::DoNotOptimize(tree.grab());
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
}
BENCHMARK(BM_HostTableRefresh)->Unit(benchmark::kMillisecond);

// The refresh every two seconds when nothing changed, without the repaint: the rows take the
// fresh snapshots and keep their measured text widths (range(0) hosts).
void BM_HostTableRefreshUnchanged(benchmark::State& state) {
  EnsureApplication();
  const int count = static_cast<int>(state.range(0));
  const std::vector<THostSnapshot> hosts = MakeHosts(count);
  TShownTable shown(hosts);
  TTableViewHelper& table = shown.Table;
  benchmark::DoNotOptimize(shown.Tree.grab());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<THostSnapshot> list = hosts;
    state.ResumeTiming();
    table.UpdateFromSnapshots(std::move(list));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_HostTableRefreshUnchanged)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_QTreeViewRefresh(benchmark::State& state) {
  EnsureApplication();
  const std::vector<THostSnapshot> hosts = MakeHosts();
  QStandardItemModel model(kHosts, 5);
  for (int r = 0; r < kHosts; ++r)
    for (int c = 0; c < 5; ++c) model.setItem(r, c, new QStandardItem());
  QTreeView view;
  view.setModel(&model);
  view.setRootIsDecorated(false);
  view.setSortingEnabled(true);
  view.resize(800, 600);
  view.show();
  for (auto _ : state) {
    // The same work the table does per refresh: every row's texts and colours from the new
    // snapshots, then the sort by name and a repaint.
    const std::vector<THostSnapshot> list = hosts;
    // The rows exist already (as the table's nodes do): only their data changes.
    for (int r = 0; r < kHosts; ++r) {
      const THostSnapshot& h = list[r];
      model.item(r, 0)->setText(QString::fromStdString(h.GetDisplayText()));
      model.item(r, 1)->setText(QString::fromStdString(h.GetHostPort()));
      model.item(r, 3)->setText(QString::fromStdString(h.GetExpiryText()));
      model.item(r, 4)->setText(QString::fromStdString(CertStatusToStr(h.Status)));
      const TColor c = CertStatusToColor(h.Status);
      model.item(r, 4)->setForeground(QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)));
    }
    view.sortByColumn(0, Qt::AscendingOrder);
    benchmark::DoNotOptimize(view.grab());
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
}
BENCHMARK(BM_QTreeViewRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
