// Run-time selection of the processor's cryptographic instructions (AES-NI, PCLMULQDQ,
// the SHA extensions, BMI2, ADX, SSSE3/SSE4.1/AVX2/AVX-512VL) with the portable code as the
// fallback. The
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
  bool AVX512VL = false;  // AVX-512 F and VL with the registers enabled by the system
  bool SHA = false;
  bool BMI2 = false;
  bool ADX = false;  // ADCX/ADOX: two independent carry chains in multi-precision products
};

// Limits what UsableCpuFeatures reports to the features set in allowed (all by default),
// so that tests can run each path the processor offers.
void SetCpuFeatureMask(const TCpuFeatures& allowed);
[[nodiscard]] TCpuFeatures AllCpuFeatures();

// What the processor offers (and the operating system enables, for AVX2).
[[nodiscard]] const TCpuFeatures& DetectedCpuFeatures();
// What the cryptographic code may use now: the detected features, or none when the
// portable path is forced. Objects choose their path when they are keyed or initialised.
[[nodiscard]] TCpuFeatures UsableCpuFeatures();

void ForcePortableCrypto(bool force);
[[nodiscard]] bool PortableCryptoForced();

}  // namespace orv
