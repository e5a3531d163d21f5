#include "tls/crypto/TlCpuSupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orv {

namespace {

TCpuFeatures Detect() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    f.SSSE3 = (c >> 9) & 1;
    f.SSE41 = (c >> 19) & 1;
    f.PCLMUL = (c >> 1) & 1;
    f.AESNI = (c >> 25) & 1;
    const bool osxsave = (c >> 27) & 1;
    const bool avx = (c >> 28) & 1;
    bool ymmEnabled = false;
    if (osxsave && avx) {
      unsigned lo, hi;
      __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      ymmEnabled = (lo & 6) == 6;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
      f.AVX2 = ymmEnabled && ((b >> 5) & 1);
      f.SHA = (b >> 29) & 1;
    }
  }
  // The accelerated code uses SSSE3/SSE4.1 shuffles next to each extension.
  f.SHA = f.SHA && f.SSSE3 && f.SSE41;
  f.AESNI = f.AESNI && f.SSSE3 && f.SSE41;
  f.PCLMUL = f.PCLMUL && f.SSSE3 && f.SSE41;
#endif
  return f;
}

bool ForcedFromEnvironment() {
  const char* v = std::getenv("ORV_CRYPTO_PORTABLE");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::atomic<bool> gForcePortable{ForcedFromEnvironment()};

}  // namespace

const TCpuFeatures& DetectedCpuFeatures() {
  static const TCpuFeatures features = Detect();
  return features;
}

TCpuFeatures UsableCpuFeatures() {
  if (gForcePortable.load(std::memory_order_relaxed)) return {};
  return DetectedCpuFeatures();
}

void ForcePortableCrypto(bool force) { gForcePortable.store(force, std::memory_order_relaxed); }

bool PortableCryptoForced() { return gForcePortable.load(std::memory_order_relaxed); }

}  // namespace orv
