// Any byte string must go through ParseSvg and, when it loads, paint twice onto a recording
// canvas without a crash, a sanitizer finding or unbounded work, leaving every save, opacity
// and mask bracket closed.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tests/html/svg/SvgRecordingCanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace orv::tesselo;
  test::TSvgRecordingCanvas canvas;
  canvas.MaxCalls = 256;
  test::TSvgTraceRenderer renderer(&canvas);
  float w = 0, h = 0;
  if (!renderer.ParseSvg(Data, int32_t(std::min<size_t>(Size, INT32_MAX)), w, h)) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    renderer.RenderToRect(1, 2, 300, 200);
    if (canvas.SaveDepth != 0 || canvas.OpacityDepth != 0 || canvas.MaskDepth != 0 || renderer.UseDepth != 0) {
      std::abort();
    }
  }
  return 0;
}
