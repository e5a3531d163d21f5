/*
 * Checks the lookup of named character references, the names that may lack a semicolon, and the
 * remapping of numeric references. The tables behind them are reached only through three free
 * functions, so the cases share no state.
 */
#include <gtest/gtest.h>

#include "html/dom/Tesselo.HtmlEntities.h"

namespace orv::tesselo {
namespace {

TEST(HtmlEntities, LookUpNamesCaseSensitively) {
  TTesseloEntityData data;
  ASSERT_TRUE(TesseloLookupEntity("amp", data));
  EXPECT_EQ(data.EntityCodePoint1, '&');
  EXPECT_EQ(data.EntityCodePoint2, 0u);
  ASSERT_TRUE(TesseloLookupEntity("AMP", data));
  EXPECT_EQ(data.EntityCodePoint1, '&');
  // A name can stand for two code points; the second field is 0 when there is only one.
  ASSERT_TRUE(TesseloLookupEntity("NotNestedGreaterGreater", data));
  EXPECT_EQ(data.EntityCodePoint1, 0x2AA2);
  EXPECT_EQ(data.EntityCodePoint2, 0x338u);
  EXPECT_FALSE(TesseloLookupEntity("Amp", data));
  EXPECT_FALSE(TesseloLookupEntity("amp;", data));
  EXPECT_FALSE(TesseloLookupEntity("", data));
}

TEST(HtmlEntities, LegacyNamesWorkWithoutSemicolon) {
  for (const char* name : {"amp", "lt", "gt", "quot", "copy", "nbsp", "eacute", "AMP", "yuml"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(TesseloIsLegacyEntity(name));
  }
  EXPECT_FALSE(TesseloIsLegacyEntity("hellip"));
  EXPECT_FALSE(TesseloIsLegacyEntity("notin"));
}

// Unassigned bytes such as 0x81 and the noncharacter 0xFFFE pass unchanged, while 0, surrogates
// and values above 0x10FFFF become U+FFFD.
TEST(HtmlEntities, NumericRemapping) {
  const struct {
    uint32_t In;
    uint32_t Out;
  } cases[] = {
      {0x26, 0x26},     {0x80, 0x20AC},   {0x81, 0x81},     {0x9F, 0x178},    {0x8D, 0x8D}, {0, 0xFFFD},
      {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD}, {0x110000, 0xFFFD}, {0x10FFFF, 0x10FFFF}, {0x1, 0x1}, {0xFFFE, 0xFFFE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(TesseloDecodeNumericRef(c.In), c.Out);
  }
}

}  // namespace
}  // namespace orv::tesselo
