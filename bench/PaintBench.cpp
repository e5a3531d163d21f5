// Painting one screen (800 x 600) of a laid-out page of 500 paragraphs followed by a table of
// 1,000 rows of 6 cells, at the top of the page and in its middle, through the native
// container on the Qt canvas, against QTextDocument on the same HTML (setHtml and layout
// once, then drawContents with the same clip), on the offscreen platform. The page_px
// counter gives the page height each engine laid out.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <memory>
#include <string>

#include "bench/BenchApplication.h"
#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "html/view/Tesselo.NativeContainer.h"
#include "tests/view/HostileInputs.h"

namespace {

using namespace orv::tesselo;
namespace test = orv::test;

constexpr float kWidth = 800;
constexpr float kHeight = 600;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("PaintBench"); }

const std::string& Page() {
  static const std::string page = [] {
    const char* const words[] = {"certificate", "host", "expires", "in", "the", "chain", "of", "trust",
                                 "validity", "a", "revoked", "issuer", "signature", "monitor", "days"};
    std::string s = "<html><body style='font-family:DejaVu Sans;font-size:14px'>";
    uint32_t seed = 12345;
    for (int p = 0; p < 500; ++p) {
      s += "<p>";
      for (int w = 0; w < 30; ++w) {
        seed = seed * 1103515245u + 12345u;
        s += std::string(words[(seed >> 16) % 15]) + " ";
      }
      s += "</p>";
    }
    s += "<table border=1>";
    for (int r = 0; r < 1000; ++r) {
      s += "<tr>";
      for (int c = 0; c < 6; ++c) s += "<td>host" + std::to_string(r) + "-" + std::to_string(c) + "</td>";
      s += "</tr>";
    }
    return s + "</table></body></html>";
  }();
  return page;
}

struct TOurs {
  TTesseloQtCanvas Canvas;
  TTesseloNativeContainer Container{&Canvas};
  std::unique_ptr<TTesseloDocument> Doc;
  TOurs() {
    Container.ViewportWidth = kWidth;
    Container.ViewportHeight = kHeight;
    Doc = TTesseloDocument::CreateFromString(Page(), &Container, {}, {});
    Doc->Render(kWidth);
  }
};

// Middle = false: the top of the page; true: the screen around its middle.
void BM_Ours(benchmark::State& State) {
  EnsureApplication();
  static TOurs ours;
  const float scroll = State.range(0) != 0 ? ours.Doc->GetHeight() / 2 : 0;
  QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
  const TTesseloPosition clip{0, 0, kWidth, kHeight};
  for (auto _ : State) {
    image.fill(Qt::white);
    ours.Canvas.BeginPaint(TesseloQtDeviceContext(image));
    ours.Doc->Draw(TesseloQtDeviceContext(image), 0, -scroll, &clip);
    ours.Canvas.EndPaint();
    benchmark::DoNotOptimize(image.constBits());
  }
  State.counters["page_px"] = ours.Doc->GetHeight();
}

void BM_QTextDocument(benchmark::State& State) {
  EnsureApplication();
  static QTextDocument* doc = [] {
    auto* d = new QTextDocument;
    d->setHtml(QString::fromStdString(Page()));
    d->setTextWidth(kWidth);
    (void)d->documentLayout()->documentSize();
    return d;
  }();
  const qreal scroll = State.range(0) != 0 ? doc->size().height() / 2 : 0;
  QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -scroll);
    doc->drawContents(&painter, QRectF(0, scroll, kWidth, kHeight));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  State.counters["page_px"] = doc->size().height();
}

// One screen (800 x 600) of each hostile page of tests/view/HostileInputs.h, painted as
// tess-render paints it (layout outside the timing): 0 gradients beyond the float range,
// 1 40 boxes of many repeated stops, 2 1500 nested opacity groups, 3 text at 70,000 px and
// beyond, 4 an SVG background of 200,000 elements on 10 px tiles.
void BM_HostilePage(benchmark::State& State) {
  EnsureApplication();
  const std::string pages[] = {test::GradientsBeyondTheFloatRangePage(), test::GradientManyStopsPage(40),
                               test::NestedOpacityPage(1500), test::HugeFontPage(), test::TiledSvgBackgroundPage()};
  TTesseloQtCanvas canvas;
  TTesseloNativeContainer container(&canvas);
  container.ViewportWidth = kWidth;
  container.ViewportHeight = kHeight;
  const auto doc = TTesseloDocument::CreateFromString(pages[State.range(0)], &container, {}, {});
  doc->Render(kWidth);
  QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) {
    image.fill(Qt::white);
    canvas.BeginPaint(TesseloQtDeviceContext(image));
    doc->Draw(TesseloQtDeviceContext(image), 0, 0, nullptr);
    canvas.EndPaint();
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostilePage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QTextDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
