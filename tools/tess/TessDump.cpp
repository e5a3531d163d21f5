// tess-dump PAGE.html WIDTH [HEIGHT]: lays the page out at WIDTH CSS pixels (in a viewport
// HEIGHT high, 600 by default) and prints, as JSON, the border box of every element with an
// id: {"id": [x, y, width, height], ...}.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tools/tess/TessBoxes.h"
#include "tools/tess/TessPage.h"
#include "tools/tess/TessTool.h"
#include "html/view/Tesselo.Canvas.Qt.h"

int main(int argc, char** argv) {
  using namespace orv::tesselo;
  if (argc < 3) {
    std::fprintf(stderr, "usage: tess-dump PAGE.html WIDTH [HEIGHT]\n");
    return 2;
  }
  TessStartQt(argc, argv);
  try {
    TTesseloQtCanvas canvas;
    const TTessPage page = TessLayOutPage(canvas, argv[1], std::strtof(argv[2], nullptr),
                                          argc > 3 ? std::strtof(argv[3], nullptr) : 600.0f);
    std::fputs(TessBoxesJson(TessElementBoxes(*page.Doc)).c_str(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tess-dump: %s\n", e.what());
    return 1;
  }
  return 0;
}
