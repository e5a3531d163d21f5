/*
 * Probes the processor through CPUID once, caches the result, and works out on each query which
 * instruction extensions may be used. A query packs the cached features into bits, ANDs them with
 * the test mask and unpacks the rest, while the portable flag overrides both and gives an empty
 * set. On other architectures the probe leaves every feature false. Flag and mask are independent
 * relaxed atomics, so changing them orders no other memory.
 */
#include "tls/crypto/TlCpuSupport.h"

#include <atomic>
#include <cstdlib>
#include <cstdint>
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
    bool zmmEnabled = false;
    if (osxsave && avx) {
      unsigned lo, hi;
      // XGETBV is an invalid opcode unless the system has set OSXSAVE, hence the guard around it.
      __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      // XCR0 bits 1 and 2 cover XMM and YMM state; 0xE6 adds the three AVX-512 bits. A low word of
      // 0x07 thus enables ymm but not zmm, 0xE7 both.
      ymmEnabled = (lo & 6) == 6;
      zmmEnabled = (lo & 0xE6) == 0xE6;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
      f.AVX2 = ymmEnabled && ((b >> 5) & 1);
      f.AVX512VL = f.AVX2 && zmmEnabled && ((b >> 16) & 1) && ((b >> 31) & 1);
      f.SHA = (b >> 29) & 1;
      f.BMI2 = (b >> 8) & 1;
      f.ADX = (b >> 19) & 1;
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
  // Unset, empty and exactly "0" mean not forced; any other text forces, even "false".
  return v && *v && std::strcmp(v, "0") != 0;
}

std::atomic<bool> gForcePortable{ForcedFromEnvironment()};

// The features tests allow, one bit each in the order of TCpuFeatures' fields.
std::atomic<uint32_t> gMask{~0u};

// Bit positions must match FromBits: AESNI with SSE41 packs to 1 | 8 = 9.
uint32_t ToBits(const TCpuFeatures& f) {
  return uint32_t(f.AESNI) | uint32_t(f.PCLMUL) << 1 | uint32_t(f.SSSE3) << 2 | uint32_t(f.SSE41) << 3 |
         uint32_t(f.AVX2) << 4 | uint32_t(f.AVX512VL) << 5 | uint32_t(f.SHA) << 6 | uint32_t(f.BMI2) << 7 | uint32_t(f.ADX) << 8;
}

TCpuFeatures FromBits(uint32_t b) {
  TCpuFeatures f;
  f.AESNI = b & 1, f.PCLMUL = b & 2, f.SSSE3 = b & 4, f.SSE41 = b & 8;
  f.AVX2 = b & 16, f.AVX512VL = b & 32, f.SHA = b & 64, f.BMI2 = b & 128, f.ADX = b & 256;
  return f;
}

}  // namespace

const TCpuFeatures& DetectedCpuFeatures() {
  static const TCpuFeatures features = Detect();
  return features;
}

TCpuFeatures AllCpuFeatures() {
  TCpuFeatures all;
  all.AESNI = all.PCLMUL = all.SSSE3 = all.SSE41 = all.AVX2 = all.AVX512VL = all.SHA = all.BMI2 = all.ADX = true;
  return all;
}

void SetCpuFeatureMask(const TCpuFeatures& allowed) { gMask.store(ToBits(allowed), std::memory_order_relaxed); }

TCpuFeatures UsableCpuFeatures() {
  if (gForcePortable.load(std::memory_order_relaxed)) return {};
  // The mask can only remove features, never add one the processor lacks.
  return FromBits(ToBits(DetectedCpuFeatures()) & gMask.load(std::memory_order_relaxed));
}

void ForcePortableCrypto(bool force) { gForcePortable.store(force, std::memory_order_relaxed); }

bool PortableCryptoForced() { return gForcePortable.load(std::memory_order_relaxed); }

}  // namespace orv
