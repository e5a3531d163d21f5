// svg2png: renders an SVG file through the engine's SVG renderer on the Qt canvas, offscreen,
// into a PNG file at the document's intrinsic size (times the scale).
//
//   svg2png [-s SCALE] [-b COLOUR] input.svg output.png
//
// COLOUR is any CSS colour the renderer reads (default transparent). Image references in the
// document are read only from the input's own folder. Exit status: 0 on success, 1 when the
// input cannot be read or parsed or the output cannot be written, 2 for bad arguments.
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "html/svg/Tesselo.SvgRenderer.Canvas.h"
#include "html/view/Tesselo.Canvas.Qt.h"

namespace {

using namespace orv::tesselo;

// Documents larger than this are refused rather than read into memory.
constexpr std::uintmax_t kMaxInputBytes = 64u * 1024 * 1024;
// The output is refused beyond this many pixels a side, or this many pixels in all (64 MB
// of picture, which is painted and written within seconds; a 16384 x 16384 one took a
// gigabyte and over a minute).
constexpr double kMaxSide = 16384;
constexpr double kMaxPixels = 16384.0 * 1024;

int Usage() {
  std::fprintf(stderr, "usage: svg2png [-s SCALE] [-b COLOUR] input.svg output.png\n");
  return 2;
}

int Run(int Argc, char** Argv) {
  float scale = 1;
  std::string background;
  std::string input;
  std::string output;
  for (int i = 1; i < Argc; ++i) {
    const std::string a = Argv[i];
    if ((a == "-s" || a == "-b") && i + 1 < Argc) {
      const std::string v = Argv[++i];
      if (a == "-s") {
        char* end = nullptr;
        scale = std::strtof(v.c_str(), &end);
        if (end == v.c_str() || *end != 0 || !(scale > 0) || !std::isfinite(scale)) return Usage();
      } else {
        background = v;
      }
    } else if (input.empty()) {
      input = a;
    } else if (output.empty()) {
      output = a;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();

  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(input, ec);
  if (ec || size == 0 || size > kMaxInputBytes) {
    std::fprintf(stderr, "svg2png: cannot read %s\n", input.c_str());
    return 1;
  }
  std::ifstream in(input, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in && !in.eof()) {
    std::fprintf(stderr, "svg2png: cannot read %s\n", input.c_str());
    return 1;
  }

  TTesseloQtCanvas canvas;
  TTesseloSvgCanvasRenderer renderer(&canvas);
  renderer.ImageBaseDirectory = std::filesystem::absolute(input, ec).parent_path().string();
  float w = 0;
  float h = 0;
  if (!renderer.ParseSvg(text.data(), int32_t(text.size()), w, h)) {
    std::fprintf(stderr, "svg2png: %s is not an SVG document\n", input.c_str());
    return 1;
  }
  const double pw = std::nearbyint(double(w) * scale);
  const double ph = std::nearbyint(double(h) * scale);
  if (!(pw >= 1 && ph >= 1 && pw <= kMaxSide && ph <= kMaxSide && pw * ph <= kMaxPixels)) {
    std::fprintf(stderr, "svg2png: output size %g x %g is out of range\n", pw, ph);
    return 1;
  }
  QImage image(int(pw), int(ph), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!background.empty()) {
    TTesseloWebColor c;
    if (!ParseSvgColor(background, c)) {
      std::fprintf(stderr, "svg2png: unknown colour %s\n", background.c_str());
      return 2;
    }
    image.fill(QColor(c.R, c.G, c.B, c.A));
  }
  canvas.SetScale(scale);
  canvas.BeginPaint(TesseloQtDeviceContext(image));
  renderer.RenderToRect(0, 0, float(pw / scale), float(ph / scale));
  canvas.EndPaint();
  if (!image.save(QString::fromStdString(output), "PNG")) {
    std::fprintf(stderr, "svg2png: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  // No display is needed: the offscreen platform gives Qt its fonts and image readers.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, Argv);
  try {
    return Run(Argc, Argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "svg2png: %s\n", e.what());
    return 1;
  }
}
