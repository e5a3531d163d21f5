// The detail panel's history tab of a host with 100 history rows, 600 x 800 on the offscreen
// platform: building the page (with its read of the history from a real database), loading,
// laying out and painting it in the HTML view, against building the same page and rendering
// it with Qt's QTextDocument (setHtml, setTextWidth, drawContents); and a refresh that yields
// the identical page, which loads and lays out nothing.
//
// The certificate tab of hosts checked by the engine against real servers (openssl s_server
// on 127.0.0.1 with the chains of tests/ui/hostile_certificate.py): an ordinary certificate,
// and certificates at the TLS client's limits (10,000 names; 64 KB names with markup, bidi
// controls and combining marks; an otherName of 120 KB shown in hexadecimal): building,
// loading, laying out and painting the page, against a QTextBrowser given the same page
// (setHtml, then painting its viewport).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "base/Base.DateTime.h"
#include "engine/Core.CertChecker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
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

// The history tab of the setup's host, as the history benchmarks time it.
void ShowHistory(TSetup& s) {
  s.Helper->UpdateFromSnapshot(&s.Snap);
  if (s.Helper->ActiveTab() != 1)
    s.Helper->ViewElementClick(s.Helper->View(), s.Helper->View()->GetDocument()->GetElementById("tab-history"));
}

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
  ShowHistory(s);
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
  ShowHistory(s);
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
  ShowHistory(s);
  s.Helper->UpdateFromSnapshot(&s.Snap);
  const auto* doc = s.Helper->View()->GetDocument();
  int64_t reloads = 0;
  for (auto _ : State) {
    s.Helper->UpdateFromSnapshot(&s.Snap);
    reloads += s.Helper->View()->GetDocument() != doc ? 1 : 0;
  }
  State.counters["reloads"] = double(reloads);
}

// The chains a benchmark argument names.
constexpr const char* kKinds[] = {"ordinary", "sans", "names", "hex"};

// One host per kind of chain, checked by the engine against its own server, in the database
// of the setup above; the snapshots the host manager makes of them.
struct TCheckedHosts {
  test::TTempDir Dir;
  std::vector<THostSnapshot> Snapshots;

  TCheckedHosts() {
    TSetup& s = Setup();
    (void)s;
    (void)test::RunCommand(test::kPython + " '" + orv::build::SourcePath("tests/ui/hostile_certificate.py") + "' '" +
                           Dir.Path().string() + "' ordinary sans names hex");
    for (const char* kind : kKinds) {
      const std::filesystem::path certs = Dir.Path() / kind;
      test::TOpenSSLServer server({"-cert", (certs / "leaf.pem").string(), "-key", (certs / "key.pem").string(),
                                   "-cert_chain", (certs / "chain.pem").string(), "-quiet"});
      const int32_t id = HostManager().Add("127.0.0.1", server.Port(), kind).ID;
      TCertChecker checker(nullptr, false);
      HostManager().UpdateCheckResult(id, checker.Check("127.0.0.1", server.Port(), 30));
      for (const THostSnapshot& host : HostManager().GetSnapshot())
        if (host.ID == id) Snapshots.push_back(host);
    }
  }
};

TCheckedHosts& Checked() {
  static TCheckedHosts* hosts = new TCheckedHosts();
  return *hosts;
}

// The certificate tab of the host of the argument's kind.
const std::string& CertificatePage(benchmark::State& State) {
  static std::string pages[std::size(kKinds)];
  std::string& page = pages[State.range(0)];
  if (page.empty()) {
    TSetup& s = Setup();
    const THostSnapshot& host = Checked().Snapshots.at(size_t(State.range(0)));
    s.Helper->ViewElementClick(s.Helper->View(), s.Helper->View()->GetDocument()->GetElementById("tab-cert"));
    s.Helper->UpdateFromSnapshot(&host);
    page = s.Helper->LastHtml();
  }
  State.SetLabel(kKinds[State.range(0)]);
  return page;
}

void BM_PanelCertificateBuildLoadLayoutPaint(benchmark::State& State) {
  TSetup& s = Setup();
  const std::string& page = CertificatePage(State);
  const THostSnapshot& host = Checked().Snapshots.at(size_t(State.range(0)));
  s.Helper->UpdateFromSnapshot(&host);
  tesselo::TTesseloHtmlView* view = s.Helper->View();
  for (auto _ : State) {
    const std::string html = s.Helper->BuildHtml();
    view->LoadFromString(html, "");
    view->render(&s.Image);
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  State.counters["page_bytes"] = double(page.size());
  State.counters["page_px"] = view->Core->DocumentHeight;
}

void BM_QTextBrowserCertificateLoadPaint(benchmark::State& State) {
  TSetup& s = Setup();
  const std::string& page = CertificatePage(State);
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  const QString html = QString::fromStdString(page);
  for (auto _ : State) {
    browser.setHtml(html);
    browser.viewport()->render(&s.Image);
    benchmark::DoNotOptimize(s.Image.constBits());
  }
  State.counters["page_bytes"] = double(page.size());
  State.counters["page_px"] = browser.document()->size().height();
}

BENCHMARK(BM_PanelCertificateBuildLoadLayoutPaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextBrowserCertificateLoadPaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelHistoryBuildLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentBuildLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelIdenticalRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
