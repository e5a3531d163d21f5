// Run-time selection of the processor's cryptographic instructions (AES-NI, PCLMULQDQ,
// the SHA extensions, SSSE3/SSE4.1/AVX2) with the portable code as the fallback. The
// portable path can be forced for the whole process, to test both paths on the same
// vectors: ForcePortableCrypto(true), or ORV_CRYPTO_PORTABLE=1 in the environment.
#pragma once

namespace orv {

struct TCpuFeatures {
  bool AESNI = false;
  bool PCLMUL = false;
  bool SSSE3 = false;
  bool SSE41 = false;
  bool AVX2 = false;
  bool SHA = false;
};

// What the processor offers (and the operating system enables, for AVX2).
[[nodiscard]] const TCpuFeatures& DetectedCpuFeatures();
// What the cryptographic code may use now: the detected features, or none when the
// portable path is forced. Objects choose their path when they are keyed or initialised.
[[nodiscard]] TCpuFeatures UsableCpuFeatures();

void ForcePortableCrypto(bool force);
[[nodiscard]] bool PortableCryptoForced();

}  // namespace orv
