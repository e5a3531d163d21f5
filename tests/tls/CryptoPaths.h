// Known-answer tests of the crypto units run once per processor path: Native (every
// instruction set the processor has), NoAvx512 (the AVX2 code), Portable (no
// processor-specific code at all).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tls/crypto/TlCpuSupport.h"

namespace orv::test {

enum class TPath { Native, NoAvx512, Portable };

class TCryptoPathTest : public ::testing::TestWithParam<TPath> {
protected:
  void SetUp() override {
    ForcePortableCrypto(GetParam() == TPath::Portable);
    TCpuFeatures mask = AllCpuFeatures();
    mask.AVX512VL = GetParam() == TPath::Native;
    SetCpuFeatureMask(mask);
  }
  void TearDown() override {
    ForcePortableCrypto(false);
    SetCpuFeatureMask(AllCpuFeatures());
  }
};

inline std::string PathName(const ::testing::TestParamInfo<TPath>& info) {
  switch (info.param) {
    case TPath::Native: return "Native";
    case TPath::NoAvx512: return "NoAvx512";
    case TPath::Portable: return "Portable";
  }
  return "";
}

}  // namespace orv::test
