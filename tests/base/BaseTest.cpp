/*
 * Compares the base library's sets, dates, string helpers and formatter with results worked out by
 * hand. A date is a floating-point count of days from 30 December 1899 with the time of day as its
 * fraction, so the date tests can compare plain numbers, with a small tolerance where a time has
 * no exact binary fraction. The tests build their own input and share no fixture. The time zone
 * and the clock belong to the whole process, so the two tests that change them reset them before
 * they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "base/Base.Sets.h"
#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// A member's value is its bit number in the set: cRed is bit 0 and cWhite bit 3. Reordering the
// names would change the masks expected below.
enum class TColourName : uint8_t { cRed, cGreen, cBlue, cWhite };
using TColourSet = TSet<TColourName, 16>;

TEST(SetTest, OperationsMatchPascalSemantics) {
  TColourSet s{TColourName::cRed, TColourName::cBlue};
  EXPECT_EQ(s.ToBits(), 0b101u);
  EXPECT_TRUE(s.Contains(TColourName::cBlue));
  EXPECT_FALSE(s.Contains(TColourName::cGreen));
  // Both calls change s itself and can be chained: bit 1 goes on and bit 0 off, which turns 0b101
  // into 0b110.
  s.Include(TColourName::cGreen).Exclude(TColourName::cRed);
  EXPECT_EQ(s.ToBits(), 0b110u);
  const TColourSet other{TColourName::cGreen, TColourName::cWhite};
  // With s at 0b110 and other at 0b1010, the union is 0b1110, the difference 0b100 and the
  // intersection 0b10.
  EXPECT_EQ((s + other).ToBits(), 0b1110u);
  EXPECT_EQ((s - other).ToBits(), 0b100u);
  EXPECT_EQ((s * other).ToBits(), 0b10u);
  EXPECT_TRUE(TColourSet().Empty());
  EXPECT_EQ(TColourSet::FromBits(0b1001), (TColourSet{TColourName::cRed, TColourName::cWhite}));
}

TEST(SetTest, MembersOutsideTheSetWidthAreIgnored) {
  TColourSet s;
  // The set holds 16 bits. Shifting by 200 would be undefined behaviour, so the range has to be
  // checked before the bit is formed.
  s.Include(static_cast<TColourName>(200));
  EXPECT_TRUE(s.Empty());
  EXPECT_FALSE(s.Contains(static_cast<TColourName>(200)));
}

TEST(DateTimeTest, EpochAndKnownDates) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDateTime(1970, 1, 1), kUnixDateDelta);
  EXPECT_EQ(EncodeDateTime(2000, 2, 29), 36585.0);  // also the day count of a leap day
  // 1 January 2024 is day 45292, and noon adds half a day.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 1, 1, 12), 45292.5);
}

TEST(DateTimeTest, EncodeRejectsImpossibleDates) {
  // Year, month, day, hour, minute, second. A row breaks one field only, so an exception points to
  // the check for that field.
  const int cases[][6] = {{2023, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 4, 31, 0, 0, 0},
                          {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {0, 1, 1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << "-" << c[1] << "-" << c[2] << " " << c[3] << ":" << c[4]);
    EXPECT_THROW((void)EncodeDateTime(c[0], c[1], c[2], c[3], c[4], c[5]), EConvertError);
  }
}

TEST(DateTimeTest, DecodeRoundTripsToTheMillisecond) {
  // The last millisecond of a year shows rounding errors best: rounding up would carry through to
  // 1 January. In 9999 neighbouring doubles lie about 0.04 ms apart, so decoding has to round to
  // the nearest millisecond, as cutting off could give 998.
  for (int y : {1900, 1969, 1970, 2000, 2038, 2100, 9999}) {
    const TDateTime v = EncodeDateTime(y, 12, 31, 23, 59, 59, 999);
    const TDateTimeParts p = DecodeDateTime(v);
    SCOPED_TRACE(y);
    EXPECT_EQ(p.Year, y);
    EXPECT_EQ(p.Month, 12);
    EXPECT_EQ(p.Day, 31);
    EXPECT_EQ(p.Hour, 23);
    EXPECT_EQ(p.Minute, 59);
    EXPECT_EQ(p.Second, 59);
    EXPECT_EQ(p.MSec, 999);
  }
}

TEST(DateTimeTest, SqlTextRoundTripAndRejects) {
  const TDateTime v = EncodeDateTime(2026, 3, 9, 7, 5, 3);
  EXPECT_EQ(FormatSqlDateTime(v), "2026-03-09 07:05:03");
  TDateTime back = 0;
  ASSERT_TRUE(TryParseSqlDateTime("2026-03-09 07:05:03", back));
  EXPECT_NEAR(back, v, 1e-9);
  ASSERT_TRUE(TryParseSqlDateTime("2026-03-09", back));
  EXPECT_EQ(back, EncodeDateTime(2026, 3, 9));
  // A date alone is accepted above as midnight, but a time must have its seconds, fields keep
  // their leading zeros, and nothing may follow.
  for (const char* bad : {"", "2026-3-9", "2026-02-30 00:00:00", "2026-03-09T07:05:03", "2026-03-09 07:05",
                          "abcd-ef-gh", "2026-03-09 07:05:03x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TryParseSqlDateTime(bad, back));
  }
}

TEST(DateTimeTest, DayMonthYearText) {
  // At 18:00 the fraction is 0.75, so rounding the day instead of cutting it off would give 4 Jan.
  EXPECT_EQ(FormatDayMonthYear(EncodeDateTime(2027, 1, 3, 18)), "3 Jan 2027");
  EXPECT_EQ(FormatDayMonthYear(EncodeDateTime(2026, 12, 25)), "25 Dec 2026");
}

TEST(DateTimeTest, WholeDaysBetweenTruncatesWithHalfMillisecondSlack) {
  const TDateTime base = EncodeDateTime(2026, 6, 1);
  const double ms = 1.0 / kMSecsPerDay;
  EXPECT_EQ(WholeDaysBetween(base, base + 0.5), 0);
  // The order of the two dates does not matter: 1.5 days backwards counts as 1, not -1.
  EXPECT_EQ(WholeDaysBetween(base + 1.5, base), 1);
  EXPECT_EQ(WholeDaysBetween(base, base + 1 - ms), 0);
  EXPECT_EQ(WholeDaysBetween(base, base + 1 - 0.4 * ms), 1);  // within half a millisecond
  EXPECT_EQ(WholeDaysBetween(base, base - 30), 30);
}

TEST(DateTimeTest, LocalAndUtcConvertUnderTheZoneInForce) {
  test::TScopedEnv tz("TZ", "America/Los_Angeles");
  // Changing the variable is not enough; tzset makes the C library take up the new zone. Noon UTC
  // is then 04:00 in January and 05:00 in July, under daylight saving time.
  tzset();
  const TDateTime winterUtc = EncodeDateTime(2026, 1, 15, 12);
  EXPECT_NEAR(UTCToLocal(winterUtc), winterUtc - 8.0 / 24, 1e-9);
  const TDateTime summerUtc = EncodeDateTime(2026, 7, 15, 12);
  EXPECT_NEAR(UTCToLocal(summerUtc), summerUtc - 7.0 / 24, 1e-9);
  EXPECT_NEAR(LocalToUTC(UTCToLocal(summerUtc)), summerUtc, 1e-9);
  unsetenv("TZ");
  tzset();
}

TEST(DateTimeTest, ClockCanBeReplacedAndRestored) {
  const TDateTime fixed = EncodeDateTime(2030, 5, 5, 5, 5, 5);
  SetClockForTesting([&] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  // The replacement clock refers to the local variable fixed, so it must be gone before this test
  // returns. An empty function brings the real clock back.
  SetClockForTesting({});
  EXPECT_GT(Now(), EncodeDateTime(2020, 1, 1));
}

TEST(StringsTest, StrToIntDefAcceptsSignAndDigitsOnly) {
  struct Case {
    const char* Text;
    int32_t Expected;
  } cases[] = {
      {"0", 0},           {"42", 42},         {"-17", -17},      {"+8", 8},
      {"2147483647", 2147483647},             {"-2147483648", INT32_MIN},
      {"2147483648", -1}, {"", -1},           {"-", -1},         {" 1", -1},
      {"1 ", -1},         {"0x10", -1},       {"1e3", -1},       {"١٢", -1},
      {"99999999999999999999", -1},
  };
  // The default of -1 marks a rejected text, and no valid case has that value. Out of range counts
  // as rejected, by one (2147483648) or by far (twenty digits).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToIntDef(c.Text, -1), c.Expected);
  }
  // The lowest value has no positive counterpart in 64 bits, so reading the digits first and
  // negating afterwards would overflow.
  EXPECT_EQ(StrToInt64Def("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 7), 7);
}

TEST(StringsTest, CaseFoldingTouchesAsciiOnly) {
  EXPECT_EQ(LowerCase("ÀBC-É"), "Àbc-É");
  EXPECT_EQ(UpperCase("straße"), "STRAßE");
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("é", "É"));
  // By bytes "B" (0x42) sorts before "a" (0x61); ignoring case, apple comes first.
  EXPECT_LT(CompareText("apple", "Banana"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_TRUE(StartsText("HTTP", "http://x"));
  EXPECT_TRUE(EndsText(".COM", "example.com"));
  EXPECT_TRUE(ContainsText("ecdsa-with-SHA1", "sha1"));
}

TEST(StringsTest, TrimRemovesEverythingBelowExclamationMark) {
  EXPECT_EQ(Trim("\t\r\n  x y \x01\x1f"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  // Both bytes are negative where char is signed, so a signed comparison with the space would
  // strip them.
  EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // a UTF-8 no-break space is text, not blank
}

TEST(StringsTest, SplitJoinHexAndUtf8Validity) {
  EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(JoinStrings({"a", "b", "c"}, "; "), "a; b; c");
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(BytesToHex(bytes, 3), "00ab7f");
  EXPECT_EQ(BytesToHex(bytes, 3, true), "00AB7F");
  EXPECT_TRUE(IsValidUtf8("plain é 日本 \xF0\x9F\x92\xAC"));
  // In order: an overlong form in two bytes and one in three, a surrogate, a value above U+10FFFF,
  // a sequence cut short and a lone continuation byte.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "\x80"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    EXPECT_FALSE(IsValidUtf8(bad));
  }
}

TEST(FormatTest, PlaceholdersAndFlags) {
  EXPECT_EQ(Format("%d days", {12}), "12 days");
  EXPECT_EQ(Format("Weak key: %s %d-bit", {"RSA", 1024}), "Weak key: RSA 1024-bit");
  EXPECT_EQ(Format("Socket Error Code: %d($%X)", {111, 111}), "Socket Error Code: 111($6F)");
  // A negative int prints as its 32-bit pattern, eight digits and not sixteen.
  EXPECT_EQ(Format("%x", {-1}), "ffffffff");
  EXPECT_EQ(Format("[%5d|%-4s|%.3d]", {42, "ab", 7}), "[   42|ab  |007]");
  EXPECT_EQ(Format("100%% of %s", {"it"}), "100% of it");
  EXPECT_EQ(Format("%d", {INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(Format("no placeholders", {1, "extra"}), "no placeholders");
}

TEST(FormatTest, MismatchedPatternsRaiseInsteadOfReadingGarbage) {
  struct Case {
    const char* Pattern;
    std::initializer_list<TFormatArg> Args;
  };
  // In order: a number for %s, a text for %d, one argument too few, a lone percent sign, an
  // unknown letter and a precision without digits. Surplus arguments, by contrast, are ignored, as
  // the test above shows.
  const Case cases[] = {
      {"%s", {42}}, {"%d", {"text"}}, {"%d and %d", {1}}, {"%", {1}}, {"%q", {1}}, {"%.s", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_THROW((void)Format(c.Pattern, c.Args), EConvertError);
  }
}

TEST(FormatTest, PlaceholderSignature) {
  // One letter per placeholder in the order of the text; %% adds none and an unknown letter
  // becomes a question mark.
  EXPECT_EQ(PlaceholderSignature("%d certificates expired: %s"), "ds");
  EXPECT_EQ(PlaceholderSignature("100%% sure"), "");
  EXPECT_EQ(PlaceholderSignature("%s %q"), "s?");
}

}  // namespace
}  // namespace orv
