// Conversion of an image decoded by Qt's image readers into the premultiplied B, G, R, A
// bytes that LoadImageFromPixels takes.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace orv::tesselo {

// Pixels: Width × 4 bytes per row (Stride), top row first, each colour byte multiplied by
// alpha / 255 and rounded down. An empty image, or one larger than kTesseloMaxImageBytes,
// leaves Pixels empty (and Stride unset) and returns false.
bool ConvertFPImageToBGRA(const QImage& Image, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                          int32_t& Stride);

}  // namespace orv::tesselo
