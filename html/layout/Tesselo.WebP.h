// WebP decoding through libwebp, opened at run time the first time a WebP image is met. Only
// the system's library search is asked, by soname (libwebp.so.7, then libwebp.so.6); a library
// beside the executable is never loaded. Without libwebp every call answers false and WebP
// images are not shown. User-interface thread only: the one-time loading takes no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "html/css/Tesselo.Limits.h"

namespace orv::tesselo {

// Loads the library on the first call; a failed attempt is not repeated.
[[nodiscard]] bool TesseloWebPAvailable();
// Decodes a WebP image into premultiplied B, G, R, A bytes (stride Width × 4). False, with
// Pixels null and the size 0, when WebP is unavailable or the data is not a WebP image.
// A picture whose header declares more than MaxBytes of pixels (never more than
// kTesseloMaxImageBytes) is refused before it is decoded. Pixels are released only with
// TesseloWebPFreePixels.
[[nodiscard]] bool TesseloWebPDecode(const void* Data, int32_t Size, int32_t& Width, int32_t& Height, uint8_t*& Pixels,
                                     int64_t MaxBytes = kTesseloMaxImageBytes);
void TesseloWebPFreePixels(uint8_t* Pixels);

// Tests only: forget the loading attempt and try these sonames at the next call instead.
void TesseloWebPResetForTesting(std::vector<std::string> Sonames);

}  // namespace orv::tesselo
