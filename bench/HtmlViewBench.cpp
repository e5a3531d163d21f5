// The HTML view on a page shaped like the detail panel's (a flex header, a 14-row label and
// value table, a 100-row history table with one expanded row), 600 x 800 on the offscreen
// platform: loading, laying out and painting it through the view core, against Qt's
// QTextDocument on the same HTML (setHtml, setTextWidth, drawContents); and a repaint after a
// scroll, which lays nothing out again.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <string>

#include "bench/BenchApplication.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.HtmlView.Base.h"

namespace {

using namespace orv::tesselo;

constexpr int kWidth = 600;
constexpr int kHeight = 800;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("HtmlViewBench"); }

const std::string& Page() {
  static const std::string page = [] {
    std::string s =
        "<html><head><style>body{font-family:DejaVu Sans;font-size:13px;margin:8px}"
        ".hdr{display:flex;justify-content:space-between;align-items:center;border-bottom:1px solid #ccc}"
        "table{border-collapse:collapse;width:100%}td{padding:2px 4px;border-bottom:1px solid #eee}"
        "td.l{color:#666;width:35%}.x td{background:#f4f4f4}</style></head><body>"
        "<div class=hdr><span id=title><b>www.example.invalid:443</b></span><span class=tabs>"
        "<a href='#t1'>Certificate</a> <a href='#t2'>History</a></span></div><table id=info>";
    for (int r = 0; r < 14; ++r)
      s += "<tr id=i" + std::to_string(r) + "><td class=l>Label " + std::to_string(r) +
           "</td><td>value of the certificate field number " + std::to_string(r) + "</td></tr>";
    s += "</table><h3 id=t2>History</h3><table id=history>";
    for (int r = 0; r < 100; ++r) {
      // The day runs from 1 to 28 and wraps: row 27 gives 28, row 28 gives 1 again. The days left
      // fall from 300 to 201.
      s += "<tr id=h" + std::to_string(r) + "><td>2026-12-" + std::to_string(1 + r % 28) +
           " 10:00</td><td>valid</td><td>expires in " + std::to_string(300 - r) + " days</td></tr>";
      // Follows the fourth history row with one cell across all three columns, so the table has
      // 101 rows.
      if (r == 3)
        s += "<tr class=x><td colspan=3>Subject CN=www.example.invalid; issuer CN=Example CA; serial 0123456789"
             "abcdef; SHA-256 fingerprint 00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff</td></tr>";
    }
    return s + "</table></body></html>";
  }();
  return page;
}

// Canvas must stay declared before Core: Core is given its address when constructed, and members
// are destroyed in reverse order, so the canvas outlives it. Image has the same size as the view
// that the two callbacks report.
struct TCore {
  TTesseloQtCanvas Canvas;
  TTesseloHtmlViewCore Core{&Canvas};
  QImage Image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
  TCore() {
    Core.HostGetViewWidth = [] { return float(kWidth); };
    Core.HostGetViewHeight = [] { return float(kHeight); };
    Canvas.SetViewSize(kWidth, kHeight, 1);
  }
  void Paint() { Core.HandlePaint(TesseloQtDeviceContext(Image)); }
};

void BM_ViewLoadLayoutPaint(benchmark::State& State) {
  EnsureApplication();
  TCore view;
  for (auto _ : State) {
    // The same core takes every load, so its construction is not timed, while the Qt benchmark
    // below makes a new document in each pass.
    view.Core.LoadFromString(Page(), "");
    view.Paint();
    benchmark::DoNotOptimize(view.Image.constBits());
  }
  // The height after the last load, reported under the same name as Qt's so that the two layouts
  // can be compared.
  State.counters["page_px"] = view.Core.DocumentHeight;
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Page().size()));
}

void BM_QTextDocumentLoadLayoutPaint(benchmark::State& State) {
  EnsureApplication();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  // Converted once before the loop, so the change to UTF-16 is not part of Qt's time.
  const QString html = QString::fromStdString(Page());
  qreal height = 0;
  for (auto _ : State) {
    QTextDocument doc;
    doc.setHtml(html);
    doc.setTextWidth(kWidth);
    // The image is reused, and without the fill the text of the previous pass would remain under
    // the new one.
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
    painter.end();
    // Taken inside the loop because the document is gone when the pass ends.
    height = doc.size().height();
    benchmark::DoNotOptimize(image.constBits());
  }
  State.counters["page_px"] = height;
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Page().size()));
}

void BM_ViewRepaintAfterScroll(benchmark::State& State) {
  EnsureApplication();
  TCore view;
  // Loads and paints once before timing starts, so the loop does not pay for the first layout.
  view.Core.LoadFromString(Page(), "");
  view.Paint();
  float y = 0;
  int64_t layouts = 0;
  for (auto _ : State) {
    // Steps down 40 at a time and returns to the top once the end is reached. With a largest
    // scroll of 100 the requested positions are 40, 80, 120, 0. If the page fits the view, y stays
    // 0 and the same position is repainted.
    y = y >= view.Core.MaxScroll() ? 0 : y + 40;
    view.Core.SetScrollY(y);
    // Read between the scroll and the paint, to catch a layout that the scroll itself asked for.
    // The counter is the total over all passes, and 0 means that no scroll caused one.
    layouts += view.Core.NeedsLayout ? 1 : 0;
    view.Paint();
    benchmark::DoNotOptimize(view.Image.constBits());
  }
  State.counters["layouts"] = double(layouts);
}

BENCHMARK(BM_ViewLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocumentLoadLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaintAfterScroll)->Unit(benchmark::kMicrosecond);

}  // namespace
