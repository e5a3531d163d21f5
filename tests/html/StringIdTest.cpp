/*
 * Pins the two-way mapping between style names and integer ids. Members take the ids below 353,
 * the empty string and "*" take the next two, and other strings get later ids when first looked
 * up. TesseloId therefore changes state that outlives a single call, while TesseloStr only reads
 * the text back.
 */
#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"

namespace orv::tesselo {
namespace {

TEST(StringId, MembersMapToTheirTextsInOrdinalOrder) {
  const struct {
    int32_t Id;
    const char* Text;
  } cases[] = {
      {tsid_a, "a"},
      {tsid_body, "body"},
      {tsid_annotation_xml, "annotation-xml"},
      {tsid__tag_before, "-tag-before"},
      {tsid__tesselo_border_spacing_x, "-tesselo-border-spacing-x"},
      {tsid_border_top_left_radius_x, "border-top-left-radius-x"},
      {tsid_monochrome, "monochrome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TesseloStr(c.Id), c.Text);
    EXPECT_EQ(TesseloId(c.Text), c.Id);
  }
  // Fixed numbers, so that inserting or moving a member is noticed even when both lookups still
  // agree.
  EXPECT_EQ(int32_t(tsid_body), 18);
  EXPECT_EQ(int32_t(tsid__tag_before), 152);
  EXPECT_EQ(int32_t(tsid__tesselo_border_spacing_x), 193);
  EXPECT_EQ(int32_t(tsid_border_top_left_radius_x), 218);
  EXPECT_EQ(kStringIdCount, 353);
}

TEST(StringId, AsciiCaseIsIgnored) {
  EXPECT_EQ(TesseloId("BODY"), 18);
  EXPECT_EQ(TesseloId("Border-Top-Left-Radius-X"), 218);
}

TEST(StringId, EmptyAndStarFollowTheMembers) {
  EXPECT_EQ(TesseloEmptyId, 353);
  EXPECT_EQ(TesseloStarId, 354);
  EXPECT_EQ(TesseloId(""), TesseloEmptyId);
  EXPECT_EQ(TesseloId("*"), TesseloStarId);
  EXPECT_EQ(TesseloStr(TesseloStarId), "*");
}

TEST(StringId, UnknownStringsAreInternedOnce) {
  const int32_t id = TesseloId("x-unknown-tag-for-this-test");
  EXPECT_GT(id, TesseloStarId);
  EXPECT_EQ(TesseloId("X-Unknown-TAG-for-this-test"), id);
  EXPECT_EQ(TesseloStr(id), "x-unknown-tag-for-this-test");
  // Must be a string not looked up before in this process; otherwise it would return its older id
  // instead of id + 1.
  const int32_t next = TesseloId("another-unknown-string-for-this-test");
  EXPECT_EQ(next, id + 1);
  EXPECT_EQ(TesseloStr(next + 1), "");  // not given out yet
}

TEST(StringId, NonAsciiBytesAreNotFolded) {
  // The second bytes differ by 0x20, the same distance as between ASCII "A" and "a".
  EXPECT_NE(TesseloId("\xC3\x84"), TesseloId("\xC3\xA4"));  // capital and small A-umlaut
}

TEST(StringId, OutOfRangeIdsGiveTheEmptyString) {
  EXPECT_EQ(TesseloStr(-1), "");
  EXPECT_EQ(TesseloStr(INT32_MAX), "");
}

}  // namespace
}  // namespace orv::tesselo
