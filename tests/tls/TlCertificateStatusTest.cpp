#include <gtest/gtest.h>

#include "tls/certificates/TlCertificateStatus.h"

namespace orv {
namespace {

using CS = TTlCertificateStatus;

TEST(CertificateStatusSetTest, BitValuesFollowTheOrdinals) {
  EXPECT_EQ((TTlCertificateStatusSet{CS::csOtherError, CS::csUntrustedRoot}).ToBits(), 0x4002u);
  EXPECT_EQ(TTlCertificateStatusSet{CS::csExpired}.ToBits(), 0x0004u);
  EXPECT_EQ(TTlCertificateStatusSet{CS::csInvalidKeyUsage}.ToBits(), 0x0800u);
  EXPECT_EQ(TTlCertificateStatusSet{CS::csInvalidSubjectName}.ToBits(), 0x2000u);
  EXPECT_EQ(TTlCertificateStatusSet{CS::csInvalidSignature}.ToBits(), 0x8000u);
  EXPECT_EQ(sizeof(TTlCertificateStatus), 1u);
}

TEST(CertificateStatusSetTest, AddRemoveAndEmpty) {
  TTlCertificateStatusSet s;
  EXPECT_TRUE(s.Empty());
  s.Include(CS::csUntrustedRoot).Include(CS::csExpired);
  EXPECT_TRUE(s.Contains(CS::csUntrustedRoot));
  s.Exclude(CS::csUntrustedRoot);
  EXPECT_EQ(s, TTlCertificateStatusSet{CS::csExpired});
  s.Clear();
  EXPECT_TRUE(s.Empty());
}

}  // namespace
}  // namespace orv
