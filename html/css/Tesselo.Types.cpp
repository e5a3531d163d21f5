/*
 * Implements the out-of-line parts of the value records: rounding a box by its edges, resetting a
 * containing block and deriving copies of it with a new size, and scanning the start of a text for
 * control characters.
 */
#include "html/css/Tesselo.Types.h"

#include <algorithm>
#include <cmath>

namespace orv::tesselo {

void TTesseloPosition::DoRound() {
  const float left = std::nearbyint(X);
  const float top = std::nearbyint(Y);
  // Needs the unrounded X, so X is overwritten last. X 0.6 and Width 10.6 give edges 1 and 11,
  // hence width 10, not 11.
  Width = std::nearbyint(X + Width) - left;
  Height = std::nearbyint(Y + Height) - top;
  X = left;
  Y = top;
}

void TTesseloContainingBlockContext::Init() {
  using enum TTesseloCbcValueType;
  Width = RenderWidth = Height = TTesseloTypedPixel::Create(0, cbcvAuto);
  MinWidth = MaxWidth = MinHeight = MaxHeight = TTesseloTypedPixel::Create(0, cbcvNone);
  Depth = 0;
  SizeMode = 0;
}

TTesseloContainingBlockContext TTesseloContainingBlockContext::NewWidth(float W, int32_t Mode) const {
  TTesseloContainingBlockContext result = *this;
  result.Width.Value = W;
  // Width 200 with RenderWidth 180 and W 300 gives 300 - 20 = 280.
  result.RenderWidth.Value = W - (Width.Value - RenderWidth.Value);
  result.SizeMode = Mode;
  return result;
}

TTesseloContainingBlockContext TTesseloContainingBlockContext::NewWidthHeight(float W, float H, int32_t Mode) const {
  TTesseloContainingBlockContext result = NewWidth(W, Mode);
  result.Height.Value = H;
  return result;
}

bool TesseloIsBinaryString(std::string_view Text) {
  const std::string_view head = Text.substr(0, std::min<size_t>(Text.size(), 4096));
  return std::any_of(head.begin(), head.end(), [](char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the "below 9"
    // test.
    const auto b = static_cast<unsigned char>(c);
    return b < 9 || (b >= 14 && b <= 31);
  });
}

}  // namespace orv::tesselo
