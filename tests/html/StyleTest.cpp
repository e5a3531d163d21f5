/*
 * Checks what stored declarations rest on: the keyword lists, the expansion of shorthands and the
 * ownership of lists in TTesseloPropertyValue. The first two tests look lists up by property
 * identifier, so a reordered list shows up as a changed index or name. The ownership tests build
 * values from lists handed over by unique_ptr, clone them, then destroy or empty the original and
 * read through the clone. The rule behind them is that a list lives as long as some value still
 * holds it.
 */
#include "html/css/Tesselo.Style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/Tesselo.CssParser.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"

namespace orv::tesselo {
namespace {

// A keyword's stored value is its position in the property's list.
TEST(StyleTest, KeywordListsGiveStoredValues) {
  struct TCase {
    int32_t Property;
    const char* Keyword;
    int32_t Value;  // -1: not a keyword of the property
  };
  const TCase cases[] = {
      {tsid_display, "none", 0},          {tsid_display, "block", 1},          {tsid_display, "inline-text", 15},
      {tsid_display, "flex", 16},         {tsid_display, "grid", 18},          {tsid_display, "flow-root", 20},
      {tsid_display, "contents", -1},     {tsid_position, "absolute", 2},      {tsid_overflow, "auto", 3},
      {tsid_list_style_type, "lower-roman", 17}, {tsid_list_style_type, "upper-roman", 20},
      {tsid_border_left_style, "outset", 9}, {tsid_background_origin, "content-box", 2},
      {tsid_justify_self, "flex-end", 10}, {tsid_text_emphasis_position, "right", 3},
      {tsid_width, "auto", -1},           {tsid_background, "none", -1},       {TesseloId("--custom"), "a", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(TesseloStr(c.Property) + ": " + c.Keyword);
    // The -1 argument is the result for a word that is not in the list, and ';' separates the
    // words. For display, none is word 0 and block word 1, while contents is absent and gives -1.
    EXPECT_EQ(TesseloValueIndex(c.Keyword, TesseloGetValidValues(c.Property), -1, ';'), c.Value);
  }
  // Width has no keyword list at all, which is why auto gives -1 for it in the table above.
  EXPECT_EQ(TesseloGetValidValues(tsid_width), "");
  // Shared lists are one list.
  for (int32_t id : {tsid_border_top_style, tsid_border_right_style, tsid_border_bottom_style})
    EXPECT_EQ(TesseloGetValidValues(id), TesseloGetValidValues(tsid_border_left_style));
  EXPECT_EQ(TesseloGetValidValues(tsid_background_clip), TesseloGetValidValues(tsid_background_origin));
  for (int32_t id : {tsid_align_self, tsid_justify_items, tsid_justify_self})
    EXPECT_EQ(TesseloGetValidValues(id), TesseloGetValidValues(tsid_align_items));
}

TEST(StyleTest, ShorthandsListTheirLonghandsInOrder) {
  // Joins the names in table order, so one comparison covers both the members and their order.
  auto names = [](int32_t id) {
    std::string s;
    for (int32_t l : TesseloGetShorthandLonghands(id)) s += (s.empty() ? "" : " ") + TesseloStr(l);
    return s;
  };
  EXPECT_EQ(names(tsid_font), "font-style font-variant font-weight font-size line-height font-family");
  EXPECT_EQ(names(tsid_list_style), "list-style-image list-style-image-baseurl list-style-position list-style-type");
  EXPECT_EQ(names(tsid_border_left), "border-left-width border-left-style border-left-color");
  // Twelve is four sides times width, style and colour; the entry at index 4 pins the order as
  // well as the count.
  EXPECT_EQ(TesseloGetShorthandLonghands(tsid_border).size(), 12u);
  EXPECT_EQ(TesseloStr(TesseloGetShorthandLonghands(tsid_border)[4]), "border-top-style");
  // Not shorthands of the table: "inherit" applies to their own identifier.
  for (int32_t id : {tsid_border_radius, tsid_border_spacing, tsid_background_position, tsid_border_radius_x,
                     tsid_margin_top, tsid_width})
    EXPECT_TRUE(TesseloGetShorthandLonghands(id).empty()) << TesseloStr(id);
}

// Tokenizes, then nests the contents of functions and brackets under their opening tokens. The
// list is returned in a unique_ptr because FromTokenVec takes it over.
std::unique_ptr<TTesseloCssTokenList> Tokens(std::string_view Css) {
  auto list = std::make_unique<TTesseloCssTokenList>(TesseloCssTokenize(Css));
  TesseloCssComponentize(*list);
  return list;
}

TEST(StyleTest, ClonesShareListsThatOutliveTheOriginal) {
  // The two true flags set Important and HasVar; the calc() inside the text does not set HasCalc
  // by itself.
  auto original = std::make_unique<TTesseloPropertyValue>(
      TTesseloPropertyValue::FromTokenVec(Tokens("var(--a, calc(1px + 2%)) x"), true, true));
  EXPECT_TRUE(original->HasVar);
  EXPECT_FALSE(original->HasCalc);
  original->HasCalc = true;  // deferral of calc() is marked after construction
  // Taken now, since the original is gone when the clone's text is compared.
  const std::string text = TesseloCssGetRepr(*original->TokenVec(), 0, -1, false);

  // The lists are immutable: a clone holds the same one (a long value is not copied for every
  // element and combination of blocks that holds it), with what it parses into.
  TTesseloPropertyValue clone = original->Clone();
  ASSERT_TRUE(clone.TokenVec());
  // Compares addresses, not contents: an equal copy of the list would fail here.
  EXPECT_EQ(clone.TokenVec(), original->TokenVec());
  ASSERT_TRUE(clone.TokenUse());
  EXPECT_EQ(clone.TokenUse(), original->TokenUse());
  // From here the clone has to keep the list alive, so the reads below would fail if the original
  // alone owned it.
  original.reset();
  EXPECT_EQ(clone.Kind, TTesseloPropertyValueKind::pvkTokenVec);
  EXPECT_TRUE(clone.Important && clone.HasVar && clone.HasCalc);
  EXPECT_EQ(TesseloCssGetRepr(*clone.TokenVec(), 0, -1, false), text);

  // Plain lists are shared too, and a clone without lists has none.
  TTesseloPropertyValue sizes = TTesseloPropertyValue::FromSizeVec(
      std::make_unique<std::vector<TTesseloCssSize>>(1, TTesseloCssSize::Create(
                                                             TTesseloCssLength::Create(5, TTesseloCssUnits::cssUnitsPx),
                                                             TTesseloCssLength::PredefValue(0))),
      false);
  TTesseloPropertyValue sizesClone = sizes.Clone();
  // Gives up this value's hold on the list; the clone's hold must survive it.
  sizes.FreeOwnedObjects();
  ASSERT_TRUE(sizesClone.SizeVec());
  EXPECT_EQ((*sizesClone.SizeVec())[0].Width.Val(), 5);
  EXPECT_TRUE((*sizesClone.SizeVec())[0].Height.IsPredefined());
  const TTesseloPropertyValue colour = TTesseloPropertyValue::FromColor(TTesseloWebColor::CurrentColor(), false).Clone();
  EXPECT_TRUE(colour.ColorValue.IsCurrentColor);
  EXPECT_FALSE(colour.IntVec() || colour.LengthVec() || colour.StringVec() || colour.SizeVec() || colour.TokenVec());
}

TEST(StyleTest, FreeOwnedObjectsKeepsScalars) {
  TTesseloPropertyValue v = TTesseloPropertyValue::FromString("a b", true);
  v.FreeOwnedObjects();  // nothing to free
  EXPECT_EQ(v.Kind, TTesseloPropertyValueKind::pvkString);
  EXPECT_EQ(v.String(), "a b");
  EXPECT_TRUE(v.Important);

  TTesseloPropertyValue ints = TTesseloPropertyValue::FromIntVec(std::make_unique<std::vector<int32_t>>(3, 7), false);
  // A scalar set beside the list must outlast it. Kind stays pvkIntVec too, so after freeing, a
  // null list rather than Kind tells that the values are gone.
  ints.IntValue = 9;
  ints.FreeOwnedObjects();
  EXPECT_FALSE(ints.IntVec());
  EXPECT_EQ(ints.Kind, TTesseloPropertyValueKind::pvkIntVec);
  EXPECT_EQ(ints.IntValue, 9);
  ints.FreeOwnedObjects();  // twice is harmless
}

}  // namespace
}  // namespace orv::tesselo
