// The detail panel's history tab of a host with 100 history rows, 600 x 800 on the offscreen
// platform: building the page (with its read of the history from a real database), loading,
// laying out and painting it in the HTML view, against building the same page and rendering
// it with Qt's QTextDocument (setHtml, setTextWidth, drawContents); and a refresh that yields
// the identical page, which loads and lays out nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QWidget>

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

namespace {

using namespace orv;

constexpr int kWidth = 600;
constexpr int kHeight = 800;

struct TSetup {
  QWidget Panel;
  std::unique_ptr<TDetailPanelHelper> Helper;
  THostSnapshot Snap;
  QImage Image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

  TSetup() {
    Panel.resize(kWidth, kHeight);
    // A named scheme: without one, every page build asks the desktop portal for its
    // appearance through a child process, which would be timed instead of the page.
    Settings().SetString("COLOR_SCHEME", "Frost");
    Helper = std::make_unique<TDetailPanelHelper>(&Panel);
    const int32_t id = HostManager().Add("bench.example.test", 443, "Bench").ID;
    for (int r = 0; r < 100; ++r) {
      TCertificateInfo info;
      info.SubjectCN = "bench.example.test";
      info.Issuer = "Bench Issuing CA";
      info.Fingerprint = "FP" + std::to_string(r);
      info.NotAfter = EncodeDateTime(2027, 1, 1);
      HostManager().SaveCheckHistory(id, TCertStatus::csOK, r % 3 == 0 ? 'B' : 'A', info, "",
                                     EncodeDateTime(2026, 1, 1) + r);
    }
    Snap = HostManager().GetSnapshot().at(0);
    Helper->UpdateFromSnapshot(&Snap);
    // The history tab, as a click on it selects it.
    Helper->ViewElementClick(Helper->View(), Helper->View()->GetDocument()->GetElementById("tab-history"));
  }
};

TSetup& Setup() {
  static TSetup* setup = [] {
    orv::bench::UseOwnHomeFolder("orv-detailbench");
    orv::bench::EnsureOffscreenApplication<QApplication>("DetailPanelBench");
    return new TSetup();
  }();
  return *setup;
}

void BM_PanelHistoryBuildLoadLayoutPaint(benchmark::State& State) {
  TSetup& s = Setup();
  tesselo::TTesseloHtmlView* view = s.Helper->View();
  size_t bytes = 0;
  for (auto _ : State) {
    const std::string html = s.Helper->BuildHtml();
    view->LoadFromString(html, "");
    view->render(&s.Image);
    bytes = html.size();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  State.counters["page_bytes"] = double(bytes);
  State.counters["page_px"] = view->Core->DocumentHeight;
}

void BM_QTextDocumentBuildLoadLayoutPaint(benchmark::State& State) {
  TSetup& s = Setup();
  qreal height = 0;
  for (auto _ : State) {
    const std::string html = s.Helper->BuildHtml();
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(html));
    doc.setTextWidth(kWidth);
    s.Image.fill(Qt::white);
    QPainter painter(&s.Image);
    doc.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
    painter.end();
    height = doc.size().height();
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  State.counters["page_px"] = height;
}

void BM_PanelIdenticalRefresh(benchmark::State& State) {
  TSetup& s = Setup();
  s.Helper->UpdateFromSnapshot(&s.Snap);
  const auto* doc = s.Helper->View()->GetDocument();
  int64_t reloads = 0;
  for (auto _ : State) {
    s.Helper->UpdateFromSnapshot(&s.Snap);
    reloads += s.Helper->View()->GetDocument() != doc ? 1 : 0;
  }
  State.counters["reloads"] = double(reloads);
}

BENCHMARK(BM_PanelHistoryBuildLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentBuildLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelIdenticalRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
