// WebP decoding through the run-time loaded libwebp: premultiplication checked against the
// straight colours dwebp decodes from the same file, and a run where libwebp cannot be found.
#include "html/layout/Tesselo.WebP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace orv::tesselo {
namespace {

const std::string kTinyWebP = orv::build::SourcePath("tests/html/webp/tiny.webp");

TEST(WebP, DecodesPremultipliedBGRA) {
  ASSERT_TRUE(TesseloWebPAvailable());
  const std::vector<uint8_t> file = test::ReadBytes(kTinyWebP);
  // The straight R, G, B, A values, from libwebp's own command-line decoder.
  test::TTempDir dir;
  const std::string pam = (dir.Path() / "tiny.pam").string();
  (void)test::RunCommand("dwebp -quiet '" + kTinyWebP + "' -pam -o '" + pam + "'");
  const std::vector<uint8_t> pamBytes = test::ReadBytes(pam);
  ASSERT_GE(pamBytes.size(), 16u);
  const std::vector<uint8_t> rgba(pamBytes.end() - 16, pamBytes.end());

  int32_t w = 0, h = 0;
  uint8_t* pixels = nullptr;
  ASSERT_TRUE(TesseloWebPDecode(file.data(), int32_t(file.size()), w, h, pixels));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      const int straight = rgba[i * 4 + 2 - c];  // B, G, R from R, G, B
      EXPECT_EQ(pixels[i * 4 + c], a == 0 ? 0 : (straight * a + 127) / 255);
    }
    EXPECT_EQ(pixels[i * 4 + 3], a);
  }
  // The half-transparent white pixel: 255 × 128 rounds to 128.
  EXPECT_EQ(pixels[0], 128);
  TesseloWebPFreePixels(pixels);

  const char notWebP[] = "RIFF\x10\0\0\0WAVEfmt ";
  EXPECT_FALSE(TesseloWebPDecode(notWebP, int32_t(sizeof notWebP), w, h, pixels));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w + h, 0);
}

TEST(WebP, APictureDeclaringMoreThanTheImageLimitIsRefusedBeforeDecoding) {
  ASSERT_TRUE(TesseloWebPAvailable());
  // 3 KB declaring 9000 x 9000 pixels: 324 MB decoded, beyond kTesseloMaxImageBytes.
  const std::string huge = orv::build::SourcePath("tests/html/webp/huge.webp");
  const std::string info = test::RunCommand("webpinfo '" + huge + "'");
  EXPECT_NE(info.find("Width: 9000"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 9000"), std::string::npos) << info;
  const std::vector<uint8_t> file = test::ReadBytes(huge);
  int32_t w = 1, h = 1;
  uint8_t* pixels = nullptr;
  EXPECT_FALSE(TesseloWebPDecode(file.data(), int32_t(file.size()), w, h, pixels));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w + h, 0);
}

TEST(WebP, WithoutTheLibraryNothingDecodes) {
  const std::vector<uint8_t> file = test::ReadBytes(kTinyWebP);
  TesseloWebPResetForTesting({"libwebp-not-installed.so.7"});
  EXPECT_FALSE(TesseloWebPAvailable());
  int32_t w = 1, h = 1;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(&w);
  EXPECT_FALSE(TesseloWebPDecode(file.data(), int32_t(file.size()), w, h, pixels));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w + h, 0);
  TesseloWebPFreePixels(nullptr);
  // Back to the real sonames.
  TesseloWebPResetForTesting({"libwebp.so.7", "libwebp.so.6"});
  EXPECT_TRUE(TesseloWebPAvailable());
}

}  // namespace
}  // namespace orv::tesselo
