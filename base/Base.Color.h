// TColor: a colour as the engine and the views exchange it, 0x00BBGGRR (red in the low
// byte). The Qt side converts with one helper of its own.
#pragma once

#include <cstdint>

namespace orv {

using TColor = uint32_t;

[[nodiscard]] constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
[[nodiscard]] constexpr uint8_t ColorRed(TColor c) { return c & 0xFF; }
[[nodiscard]] constexpr uint8_t ColorGreen(TColor c) { return (c >> 8) & 0xFF; }
[[nodiscard]] constexpr uint8_t ColorBlue(TColor c) { return (c >> 16) & 0xFF; }

}  // namespace orv
