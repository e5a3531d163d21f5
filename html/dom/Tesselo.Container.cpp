/*
 * Default behaviour for hosts that do not supply their own, plus the hit test that turns an x
 * position into a text offset. SplitText and TextOffsetAtX both step through the UTF-8 text with
 * ReadUtf8Char, which moves a 1-based byte position past each character, so pieces and offsets
 * fall on character boundaries.
 */
#include "html/dom/Tesselo.Container.h"

#include <cmath>

#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo {

bool TTesseloContainer::OnElementClick(TTesseloElement*) { return false; }
void TTesseloContainer::PushOpacity(float) {}
void TTesseloContainer::PopOpacity() {}
void TTesseloContainer::DrawHighlight(uint64_t, TTesseloWebColor, const TTesseloPosition&) {}
void TTesseloContainer::DrawLine(uint64_t, TTesseloWebColor, uint8_t, float, float, float, float, float) {}

static bool IsSplitSpace(uint32_t C) { return C == 32 || C == 9 || C == 10 || C == 12 || C == 13; }

void TTesseloContainer::SplitText(const std::string& Text, const TTesseloTextPieceCallback& Callback) {
  std::string word;
  int32_t pos = 1;
  const auto length = int32_t(Text.size());
  while (pos <= length) {
    const uint32_t c = ReadUtf8Char(Text, pos);
    std::string piece;
    AppendUtf8Char(piece, c);
    // Each ideograph is a piece of its own but not a space; "ab", a blank and one ideograph give
    // three calls, the blank alone with IsSpace true.
    if (IsSplitSpace(c) || (c >= 19968 && c <= 40908)) {
      if (!word.empty()) {
        Callback(word, false);
        word.clear();
      }
      Callback(piece, IsSplitSpace(c));
    } else {
      word += piece;
    }
  }
  if (!word.empty()) Callback(word, false);
}

int32_t TTesseloContainer::TextOffsetAtX(const std::string& Text, uint64_t Font, float X) {
  float best = std::fabs(X);
  int32_t result = 0;
  int32_t pos = 1;
  const auto length = int32_t(Text.size());
  while (pos <= length) {
    (void)ReadUtf8Char(Text, pos);
    // The position is already past the character, so pos - 1 is the prefix's byte length: after a
    // two-byte first character pos is 3 and the prefix 2 bytes.
    const std::string prefix = Text.substr(0, size_t(pos - 1));
    const float distance = std::fabs(X - TextWidth(prefix, Font));
    if (distance < best) {
      best = distance;
      result = int32_t(prefix.size());
    }
  }
  return result;
}

}  // namespace orv::tesselo
