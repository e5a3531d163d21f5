// The SVG renderer on the Qt canvas against librsvg on cairo, in the same run: every file of
// tests/view/svg rendered at its intrinsic size times 1 and 2 onto a white image of that
// size. Both sides parse their documents once, outside the timing.
#include <benchmark/benchmark.h>

// GLib's headers name a member "signals", which Qt's headers define as a macro: GLib first.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "html/svg/Tesselo.SvgRenderer.Canvas.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#include "tests/html/HostilePages.h"
#include "tests/support/BuildPaths.h"
#include "tests/view/HostileInputs.h"

namespace {

using namespace orv::tesselo;

void EnsureApplication() { orv::bench::EnsureOffscreenApplication<QGuiApplication>("SvgRenderBench"); }

std::vector<std::string> Files() {
  std::vector<std::string> texts;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(orv::build::SourcePath("tests/view/svg"))) {
    if (e.path().extension() == ".svg") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return texts;
}

void BM_Tesselo(benchmark::State& State) {
  EnsureApplication();
  const float scale = float(State.range(0));
  TTesseloQtCanvas canvas;
  canvas.SetScale(scale);
  struct TDoc {
    std::unique_ptr<TTesseloSvgCanvasRenderer> R;
    float W = 0, H = 0;
  };
  std::vector<TDoc> docs;
  for (const std::string& t : Files()) {
    TDoc d{std::make_unique<TTesseloSvgCanvasRenderer>(&canvas)};
    if (d.R->ParseSvg(t.data(), int32_t(t.size()), d.W, d.H)) docs.push_back(std::move(d));
  }
  for (auto _ : State) {
    for (TDoc& d : docs) {
      QImage image(int(std::lround(d.W * scale)), int(std::lround(d.H * scale)), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::white);
      canvas.BeginPaint(TesseloQtDeviceContext(image));
      d.R->RenderToRect(0, 0, d.W, d.H);
      canvas.EndPaint();
      benchmark::DoNotOptimize(image.constBits());
    }
  }
  State.counters["files"] = double(docs.size());
}

void BM_Librsvg(benchmark::State& State) {
  const double scale = double(State.range(0));
  struct TDoc {
    RsvgHandle* H = nullptr;
    double W = 0, Ht = 0;
  };
  std::vector<TDoc> docs;
  for (const std::string& t : Files()) {
    GError* error = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(t.data()), t.size(), &error);
    if (h == nullptr) {
      if (error) g_error_free(error);
      continue;
    }
    gdouble w = 0, ht = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &ht)) w = ht = 200;
    docs.push_back({h, w, ht});
  }
  for (auto _ : State) {
    for (const TDoc& d : docs) {
      cairo_surface_t* surface =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(d.W * scale)), int(std::lround(d.Ht * scale)));
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_scale(cr, scale, scale);
      const RsvgRectangle viewport{0, 0, d.W, d.Ht};
      rsvg_handle_render_document(d.H, cr, &viewport, nullptr);
      cairo_destroy(cr);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      cairo_surface_destroy(surface);
    }
  }
  State.counters["files"] = double(docs.size());
  for (const TDoc& d : docs) g_object_unref(d.H);
}

// Text parsed and painted at its intrinsic size onto a white image, as svg2png does.
void PaintAsSvg2Png(TTesseloQtCanvas& Canvas, const std::string& Text) {
  TTesseloSvgCanvasRenderer renderer(&Canvas);
  float w = 0, h = 0;
  if (!renderer.ParseSvg(Text.data(), int32_t(Text.size()), w, h)) return;
  QImage image(int(std::lround(w)), int(std::lround(h)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  Canvas.BeginPaint(TesseloQtDeviceContext(image));
  renderer.RenderToRect(0, 0, w, h);
  Canvas.EndPaint();
  benchmark::DoNotOptimize(image.constBits());
}

// Each hostile picture of tests/view/HostileInputs.h parsed and painted at its intrinsic size
// as svg2png does: 0 400 nested opacity groups at 2000 x 2000, 1 text at 70,000 px, 2 pattern
// image tiles three levels deep, 3 40 pattern images searched through 60^4 uses each, 4 a clip path
// of 2000 children on 2000 elements, 5 style rules of repeated selectors and classes, 6 an
// entity of 2000 elements used 1100 times (refused when read).
void BM_HostilePicture(benchmark::State& State) {
  EnsureApplication();
  const std::string pictures[] = {
      orv::test::NestedOpacityPicture(400), orv::test::HugeFontPicture(),
      orv::test::PatternImageTilesPicture(orv::test::PngDataUri()),
      orv::test::PatternImageSearchPicture(60, 40), orv::test::ClipPathChildrenPicture(2000),
      orv::test::StyleRulesPicture(3000), orv::test::EntityOfManyElementsPicture(1100)};
  const std::string& text = pictures[State.range(0)];
  TTesseloQtCanvas canvas;
  for (auto _ : State) PaintAsSvg2Png(canvas, text);
}

// The pictures of shapes that cost far more to paint than their elements (tests/html/
// HostilePages.h: 0 a polygon of 5,000 scattered points, 1 a stroked polyline of 100,000,
// 2 a path of 50,000 large arcs, 3 20,000 rectangles over the whole picture, 4 10,000 texts in
// two sizes, 5 6,000 texts of 300 px glyphs, 6 a path of 200,000 small arcs stroked far beyond
// the picture, 7 the same dashed), each painted as svg2png does against a picture of 10,000
// small rectangles in the same run: x_plain says how many plain pictures' time it takes.
void BM_CostlyShapes(benchmark::State& State) {
  EnsureApplication();
  const orv::tesselo::test::THostilePage picture = orv::tesselo::test::TesseloCostlySvgPictures()[size_t(State.range(0))];
  const std::string plain = orv::tesselo::test::TesseloSvgSmallRectsPicture(10'000);
  State.SetLabel(picture.Name);
  TTesseloQtCanvas canvas;
  double plainSeconds = 0, ownSeconds = 0;
  const auto timed = [&](const std::string& Text) {
    const auto start = std::chrono::steady_clock::now();
    PaintAsSvg2Png(canvas, Text);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : State) {
    State.PauseTiming();
    plainSeconds += timed(plain);
    State.ResumeTiming();
    ownSeconds += timed(picture.Html);
  }
  State.counters["x_plain"] = ownSeconds / std::max(plainSeconds, 1e-9);
}

BENCHMARK(BM_Tesselo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostilePicture)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostlyShapes)
    ->DenseRange(0, int64_t(orv::tesselo::test::TesseloCostlySvgPictures().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Librsvg)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
