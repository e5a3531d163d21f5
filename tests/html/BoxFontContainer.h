// A recording container that measures and sizes text as the box test font of tests/fonts does
// (each character a square of 1 em, ascent 0.8 em, descent 0.2 em, x-height 0.5 em), so pages
// laid out with it compare with what Chromium reports for the same font.
#pragma once

#include <map>
#include <string>

#include "tests/html/RecordingContainer.h"

namespace orv::tesselo::test {

class TBoxFontContainer : public TRecordingContainer {
 public:
  uint64_t CreateFont(const TTesseloFontDescription& Descr, TTesseloDocument*, TTesseloFontMetrics& Metrics) override {
    const float s = Descr.Size;
    Metrics.FontSize = s;
    Metrics.Height = s;
    Metrics.Ascent = 0.8f * s;
    Metrics.Descent = 0.2f * s;
    Metrics.XHeight = 0.5f * s;
    Metrics.ChWidth = s;
    Metrics.CalcShifts();
    Metrics.Filled = 1;
    Sizes[NextFont] = s;
    return NextFont++;
  }
  float TextWidth(const std::string& Text, uint64_t Font) override {
    float n = 0;
    int32_t pos = 1;
    while (pos <= int32_t(Text.size())) {
      (void)ReadUtf8Char(Text, pos);
      ++n;
    }
    return n * Sizes[Font];
  }
  std::map<uint64_t, float> Sizes;
};

}  // namespace orv::tesselo::test
