/*
 * Checks that the usable CPU features are the detected ones narrowed by two settings, a portable
 * switch and a per-feature mask. Both settings persist after the call that makes them, so the test
 * undoes each one to keep it from affecting later checks.
 */
#include <gtest/gtest.h>

#include "tls/crypto/TlCpuSupport.h"

namespace orv {
namespace {

TEST(CpuSupportTest, PortableSwitchAndMaskLimitWhatIsUsable) {
  const TCpuFeatures detected = DetectedCpuFeatures();
  // Extensions are used only with the shuffles they are paired with.
  EXPECT_TRUE(!(detected.SHA || detected.AESNI) || (detected.SSSE3 && detected.SSE41));
  EXPECT_TRUE(!detected.AVX512VL || detected.AVX2);

  ForcePortableCrypto(true);
  EXPECT_TRUE(PortableCryptoForced());
  const TCpuFeatures none = UsableCpuFeatures();
  EXPECT_FALSE(none.AESNI || none.PCLMUL || none.AVX2 || none.AVX512VL || none.SHA || none.BMI2 || none.ADX);
  ForcePortableCrypto(false);

  TCpuFeatures mask = AllCpuFeatures();
  mask.AVX512VL = false;
  mask.SHA = false;
  mask.ADX = false;
  SetCpuFeatureMask(mask);
  const TCpuFeatures limited = UsableCpuFeatures();
  EXPECT_FALSE(limited.AVX512VL);
  EXPECT_FALSE(limited.SHA);
  EXPECT_FALSE(limited.ADX);
  // The mask leaves AESNI set, so it must still follow what was detected.
  EXPECT_EQ(limited.AESNI, detected.AESNI);
  SetCpuFeatureMask(AllCpuFeatures());
  EXPECT_EQ(UsableCpuFeatures().SHA, detected.SHA);
  EXPECT_EQ(UsableCpuFeatures().ADX, detected.ADX);
}

}  // namespace
}  // namespace orv
