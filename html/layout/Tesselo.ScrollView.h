// The scroll view of a box with overflow scroll or auto: its viewport (the content box), the
// extent of its content and the scroll offsets, kept within the range the two allow. Nothing
// in the engine scrolls a box yet, so its content is drawn and hit at offset 0.
#pragma once

#include <algorithm>

#include "html/css/Tesselo.Types.h"

namespace orv::tesselo {

class TTesseloScrollView {
 public:
  TTesseloScrollView() = default;
  TTesseloScrollView(const TTesseloPosition& AViewport, const TTesseloSize& AContentSize)
      : Viewport(AViewport), ContentSize(AContentSize) {}

  TTesseloPosition Viewport;
  TTesseloSize ContentSize;
  float ScrollLeft = 0;
  float ScrollTop = 0;

  [[nodiscard]] float GetLeft() const { return ScrollLeft; }
  [[nodiscard]] float GetTop() const { return ScrollTop; }
  [[nodiscard]] float GetMaxHScroll() const { return std::max(0.0f, ContentSize.Width - Viewport.Width); }
  [[nodiscard]] float GetMaxVScroll() const { return std::max(0.0f, ContentSize.Height - Viewport.Height); }
  // Takes the new extents and pulls the offsets back into range.
  void SetViewport(const TTesseloPosition& AViewport, const TTesseloSize& AContentSize) {
    Viewport = AViewport;
    ContentSize = AContentSize;
    ScrollLeft = std::clamp(ScrollLeft, 0.0f, GetMaxHScroll());
    ScrollTop = std::clamp(ScrollTop, 0.0f, GetMaxVScroll());
  }
};

}  // namespace orv::tesselo
