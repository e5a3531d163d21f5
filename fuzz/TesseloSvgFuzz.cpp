// Any byte string must go through ParseSvg and, when it loads, paint without a crash, a
// sanitizer finding or unbounded work, leaving every save, opacity and mask bracket closed:
// twice with stand-in shapes, once drawn by the renderer itself, and (in builds with the Qt
// canvas) once onto the Qt canvas, fitted into an 800 x 600 picture as svg2png or the view
// would paint it.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tests/html/svg/SvgRecordingCanvas.h"

#ifdef ORV_FUZZ_QT
#include <QImage>

#include "fuzz/FuzzQtApplication.h"
#include "html/view/Tesselo.Canvas.Qt.h"
#endif

namespace {

using namespace orv::tesselo;

void CheckBalanced(const test::TSvgRecordingCanvas& Canvas, const TTesseloSvgRendererBase& Renderer) {
  if (Canvas.SaveDepth != 0 || Canvas.OpacityDepth != 0 || Canvas.MaskDepth != 0 || Renderer.UseDepth != 0) {
    std::abort();
  }
}

#ifdef ORV_FUZZ_QT
void PaintOnQt(const uint8_t* Data, int32_t Size) {
  orv::fuzz::EnsureQtApplication();
  TTesseloQtCanvas canvas;
  TTesseloSvgCanvasRenderer renderer(&canvas);
  float w = 0, h = 0;
  if (!renderer.ParseSvg(Data, Size, w, h)) return;
  // One picture for every input: a fresh one cost more than most inputs (mapping and first
  // touch of its pages).
  static QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  canvas.BeginPaint(TesseloQtDeviceContext(image));
  renderer.RenderToRect(0, 0, 800, 600);
  canvas.EndPaint();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const int32_t size = int32_t(std::min<size_t>(Size, INT32_MAX));
  test::TSvgRecordingCanvas canvas;
  canvas.MaxCalls = 256;
  test::TSvgTraceRenderer renderer(&canvas);
  float w = 0, h = 0;
  if (!renderer.ParseSvg(Data, size, w, h)) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    renderer.RenderToRect(1, 2, 300, 200);
    CheckBalanced(canvas, renderer);
  }
  TTesseloSvgCanvasRenderer real(&canvas);
  if (real.ParseSvg(Data, size, w, h)) {
    real.RenderToRect(1, 2, 300, 200);
    CheckBalanced(canvas, real);
  }
#ifdef ORV_FUZZ_QT
  PaintOnQt(Data, size);
#endif
  return 0;
}
