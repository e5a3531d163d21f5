/*
 * Turns a QImage into a tightly packed, top-down buffer of 8-bit BGRA pixels with premultiplied
 * alpha. An empty or too large image gives false and leaves Pixels empty.
 */
#include "html/view/Tesselo.ImageUtils.h"

#include "html/view/Tesselo.Canvas.Qt.h"

namespace orv::tesselo {

bool ConvertFPImageToBGRA(const QImage& Image, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                          int32_t& Stride) {
  Pixels.clear();
  Width = Image.width();
  Height = Image.height();
  // On either failure Width and Height are already set, but Stride keeps the caller's value.
  if (Width <= 0 || Height <= 0) return false;
  // In 64 bits against a bound: width × 4 × height cannot wrap into a short buffer.
  const int64_t bytes = int64_t(Width) * 4 * Height;
  if (bytes > kTesseloMaxImageBytes) return false;
  Stride = Width * 4;
  Pixels.resize(size_t(bytes));
  // Straight 16-bit colours, of which the high bytes are taken.
  const QImage straight = Image.convertToFormat(QImage::Format_RGBA64);
  uint8_t* out = Pixels.data();
  for (int32_t y = 0; y < Height; ++y) {
    const auto* row = reinterpret_cast<const QRgba64*>(straight.constScanLine(y));
    for (int32_t x = 0; x < Width; ++x, out += 4) {
      // An alpha below 256 of 65535 becomes 0 here, so the pixel counts as fully transparent.
      const unsigned r = row[x].red() >> 8, g = row[x].green() >> 8, b = row[x].blue() >> 8, a = row[x].alpha() >> 8;
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
      } else if (a == 255) {
        out[0] = uint8_t(b), out[1] = uint8_t(g), out[2] = uint8_t(r), out[3] = 255;
      } else {
        // The division rounds down and no colour exceeds its alpha: 200 at alpha 128 gives 25600 /
        // 255 = 100.
        out[0] = uint8_t(b * a / 255), out[1] = uint8_t(g * a / 255), out[2] = uint8_t(r * a / 255);
        out[3] = uint8_t(a);
      }
    }
  }
  return true;
}

}  // namespace orv::tesselo
