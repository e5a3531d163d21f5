// The Qt canvas against plain Qt on the same work, in the same run, on the offscreen
// platform: drawing 10,000 words through the canvas against QPainter::drawText of the same
// strings, and measuring them with a warm width cache against QFontMetricsF.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "html/view/Tesselo.Canvas.Qt.h"

namespace {

using namespace orv::tesselo;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QApplication>("CanvasQtBench"); }

constexpr int kWords = 10000;

// Built once on first use from a fixed seed, so each benchmark here works on the same 10,000
// strings. Lengths run from 2 (remainder 0) to 10 letters (remainder 8), all in a to z.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::mt19937 rng(7);
    std::vector<std::string> w;
    for (int i = 0; i < kWords; ++i) {
      std::string s;
      const int n = 2 + int(rng() % 9);
      for (int k = 0; k < n; ++k) s += char('a' + rng() % 26);
      w.push_back(s);
    }
    return w;
  }();
  return words;
}

// Gives the canvas and the plain Qt benchmarks one and the same font, so that their timings differ
// by the drawing or measuring path and not by the typeface.
struct TCanvasSetup {
  TTesseloQtCanvas Canvas;
  uint64_t Font = 0;
  TTesseloFontMetrics Metrics;
  QFont QtFont;
  TCanvasSetup() {
    EnsureApplication();
    TTesseloFontDescription d;
    d.Family = "sans-serif";
    d.Size = 13;
    Font = Canvas.CreateFont(d, Metrics);
    // The canvas's font handle is a pointer carried in an integer; casting it back reaches the
    // QFont behind it.
    QtFont = reinterpret_cast<TTesseloQtFont*>(uintptr_t(Font))->Font;
  }
};

void BM_CanvasDrawWords(benchmark::State& state) {
  TCanvasSetup s;
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  const TTesseloWebColor black = TTesseloWebColor::Black();
  for (auto _ : state) {
    // Clearing the image is timed here and in the QPainter loop alike, so it weighs equally on
    // both.
    image.fill(Qt::white);
    s.Canvas.BeginPaint(TesseloQtDeviceContext(image));
    int i = 0;
    for (const std::string& w : Words()) {
      // Ten columns of 80 px and forty rows of 15 px fill the 800 x 600 image exactly. Word 437
      // lands at x = 560, y = 45 (row 43 wraps to 3), over word 37.
      s.Canvas.DrawText(w, s.Font, black, float(i % 10) * 80, float(i / 10 % 40) * 15, 80, 15);
      ++i;
    }
    s.Canvas.EndPaint();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CanvasDrawWords)->Unit(benchmark::kMillisecond);

void BM_QPainterDrawText(benchmark::State& state) {
  TCanvasSetup s;
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  // 3780 dots per metre is about 96 per inch (3780 x 0.0254 = 96.01); Qt uses it to turn point
  // sizes into pixels.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  std::vector<QString> words;
  // Converted before the loop, so QPainter's time holds no UTF-8 decoding.
  for (const std::string& w : Words()) words.push_back(QString::fromStdString(w));
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setFont(s.QtFont);
    p.setPen(Qt::black);
    int i = 0;
    for (const QString& w : words) {
      // QPainter places text by its baseline, hence the ascent added to the top of the cell.
      p.drawText(QPointF(float(i % 10) * 80, float(i / 10 % 40) * 15 + s.Metrics.Ascent), w);
      ++i;
    }
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_QPainterDrawText)->Unit(benchmark::kMillisecond);

void BM_CanvasMeasureWarm(benchmark::State& state) {
  TCanvasSetup s;
  // Fills the width cache before timing starts; otherwise the first iteration would include the
  // real measurements.
  for (const std::string& w : Words()) (void)s.Canvas.MeasureText(w, s.Font);
  for (auto _ : state)
    for (const std::string& w : Words()) benchmark::DoNotOptimize(s.Canvas.MeasureText(w, s.Font));
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_CanvasMeasureWarm)->Unit(benchmark::kMicrosecond);

void BM_QFontMetricsAdvance(benchmark::State& state) {
  TCanvasSetup s;
  // Nothing is drawn on this image: it only lends the font metrics its resolution.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  const QFontMetricsF fm(s.QtFont, &device);
  std::vector<QString> words;
  for (const std::string& w : Words()) words.push_back(QString::fromStdString(w));
  for (auto _ : state)
    for (const QString& w : words) benchmark::DoNotOptimize(fm.horizontalAdvance(w));
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_QFontMetricsAdvance)->Unit(benchmark::kMicrosecond);

// One word drawn at 16, 2048 (the largest glyph size rasterised) and 70,000 px: beyond the
// limit glyphs are filled as outlines, whose cost does not grow with the size.
void BM_CanvasDrawHugeText(benchmark::State& state) {
  EnsureApplication();
  TTesseloQtCanvas canvas;
  TTesseloFontDescription d;
  d.Family = "sans-serif";
  d.Size = float(state.range(0));
  TTesseloFontMetrics metrics;
  // Created once outside the loop, so only painting with the font is timed.
  const uint64_t font = canvas.CreateFont(d, metrics);
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    canvas.BeginPaint(TesseloQtDeviceContext(image));
    canvas.DrawText("Wide", font, TTesseloWebColor::Black(), 0, 0, 800, 600);
    canvas.EndPaint();
    benchmark::DoNotOptimize(image.constBits());
  }
  // The handle is released after the last paint that uses it, while its canvas still exists.
  canvas.DeleteFont(font);
}
BENCHMARK(BM_CanvasDrawHugeText)->Arg(16)->Arg(2048)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace
