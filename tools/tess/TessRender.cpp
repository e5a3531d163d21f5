// tess-render PAGE.html WIDTH OUT.png [HEIGHT]: lays the page out at WIDTH CSS pixels (in a
// viewport HEIGHT high, 600 by default) and paints it offscreen on a white image as wide as
// WIDTH and as high as the page (at least the viewport; at most 16384 pixels and 16 M pixels
// in all), written as PNG.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tools/tess/TessPage.h"
#include "tools/tess/TessTool.h"
#include "html/view/Tesselo.Canvas.Qt.h"

int main(int argc, char** argv) {
  using namespace orv::tesselo;
  if (argc < 4) {
    std::fprintf(stderr, "usage: tess-render PAGE.html WIDTH OUT.png [HEIGHT]\n");
    return 2;
  }
  TessStartQt(argc, argv);
  try {
    const float width = std::strtof(argv[2], nullptr);
    const float height = argc > 4 ? std::strtof(argv[4], nullptr) : 600.0f;
    TTesseloQtCanvas canvas;
    const TTessPage page = TessLayOutPage(canvas, argv[1], width, height);
    // At most 16384 pixels a side and 16 M pixels in all (a picture of 64 MB, painted and
    // written within seconds): a longer page is cut at the bottom.
    const int w = std::clamp(int(std::ceil(width)), 1, 16384);
    const int h =
        std::clamp(int(std::ceil(std::max(height, page.Doc->GetHeight()))), 1, std::min(16384, (16384 * 1024) / w));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    canvas.BeginPaint(TesseloQtDeviceContext(image));
    page.Doc->Draw(TesseloQtDeviceContext(image), 0, 0, nullptr);
    canvas.EndPaint();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
      std::fprintf(stderr, "tess-render: cannot write %s\n", argv[3]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tess-render: %s\n", e.what());
    return 1;
  }
  return 0;
}
