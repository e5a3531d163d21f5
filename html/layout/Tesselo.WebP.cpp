#include "html/layout/Tesselo.WebP.h"

#include <dlfcn.h>

#include <algorithm>

namespace orv::tesselo {

namespace {

using TWebPGetInfo = int (*)(const uint8_t* data, size_t size, int* width, int* height);
using TWebPDecodeBGRA = uint8_t* (*)(const uint8_t* data, size_t size, int* width, int* height);
using TWebPFree = void (*)(void* ptr);

struct TWebPLibrary {
  bool Tried = false;
  bool Available = false;
  void* Handle = nullptr;  // stays loaded for the life of the process
  TWebPGetInfo GetInfo = nullptr;
  TWebPDecodeBGRA DecodeBGRA = nullptr;
  TWebPFree Free = nullptr;
  std::vector<std::string> Sonames{"libwebp.so.7", "libwebp.so.6"};
};

TWebPLibrary& Library() {
  static TWebPLibrary library;
  return library;
}

}  // namespace

bool TesseloWebPAvailable() {
  TWebPLibrary& lib = Library();
  if (lib.Tried) return lib.Available;
  lib.Tried = true;
  for (const std::string& name : lib.Sonames) {
    // A bare soname: only the system's library search path is consulted.
    lib.Handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.Handle) break;
  }
  if (!lib.Handle) return false;
  lib.GetInfo = reinterpret_cast<TWebPGetInfo>(dlsym(lib.Handle, "WebPGetInfo"));
  lib.DecodeBGRA = reinterpret_cast<TWebPDecodeBGRA>(dlsym(lib.Handle, "WebPDecodeBGRA"));
  lib.Free = reinterpret_cast<TWebPFree>(dlsym(lib.Handle, "WebPFree"));
  lib.Available = lib.GetInfo && lib.DecodeBGRA && lib.Free;
  return lib.Available;
}

bool TesseloWebPDecode(const void* Data, int32_t Size, int32_t& Width, int32_t& Height, uint8_t*& Pixels,
                       int64_t MaxBytes) {
  Pixels = nullptr;
  Width = 0;
  Height = 0;
  if (!TesseloWebPAvailable() || !Data || Size <= 0) return false;
  TWebPLibrary& lib = Library();
  const auto* bytes = static_cast<const uint8_t*>(Data);
  int w = 0;
  int h = 0;
  if (!lib.GetInfo(bytes, static_cast<size_t>(Size), &w, &h)) return false;
  // The header's size is checked before any pixel is decoded, as the other image readers do:
  // a few kilobytes can declare a picture of hundreds of megabytes.
  if (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) * 4 > std::min(MaxBytes, kTesseloMaxImageBytes)) return false;
  uint8_t* buffer = lib.DecodeBGRA(bytes, static_cast<size_t>(Size), &w, &h);
  if (!buffer) return false;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = buffer + i * 4;
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = a == 0 ? 0 : static_cast<uint8_t>((p[c] * a + 127) / 255);
  }
  Width = w;
  Height = h;
  Pixels = buffer;
  return true;
}

void TesseloWebPFreePixels(uint8_t* Pixels) {
  TWebPLibrary& lib = Library();
  if (Pixels && lib.Available) lib.Free(Pixels);
}

void TesseloWebPResetForTesting(std::vector<std::string> Sonames) {
  TWebPLibrary& lib = Library();
  // The previous handle stays loaded, as it would for the life of the process.
  lib = TWebPLibrary{};
  lib.Sonames = std::move(Sonames);
}

}  // namespace orv::tesselo
