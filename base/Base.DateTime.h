// TDateTime: days since 1899-12-30 as a double, the fraction being the time of day.
// The epoch is kept because stored values and day arithmetic depend on it. Values are
// local time unless a function says UTC. 0 means "unset" throughout the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orv {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixDateDelta = 25569.0;

// Builds a date-time from its parts; throws EConvertError on an impossible date or time.
[[nodiscard]] TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                                       int second = 0, int msec = 0);
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// The calendar parts of a date-time, rounded to the nearest millisecond.
[[nodiscard]] TDateTimeParts DecodeDateTime(TDateTime value);

// Seconds since the Unix epoch <-> date-time on the same clock (no time-zone shift).
[[nodiscard]] TDateTime UnixToDateTime(int64_t seconds);
[[nodiscard]] int64_t DateTimeToUnix(TDateTime value);

// Time-zone shifts through the C library's rules for the TZ in force at that instant.
[[nodiscard]] TDateTime UTCToLocal(TDateTime utc);
[[nodiscard]] TDateTime LocalToUTC(TDateTime local);

// The current time. Tests replace the clock with SetClockForTesting; the override applies
// to both, NowUTC being derived from the local value through LocalToUTC.
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime NowUTC();
// Installs (or, with an empty function, removes) a replacement for the local clock.
void SetClockForTesting(std::function<TDateTime()> clock);

// Whole days between two date-times: the absolute difference plus half a millisecond,
// truncated (so 23:59:59.9995 later still counts as the same day).
[[nodiscard]] int32_t WholeDaysBetween(TDateTime a, TDateTime b);

// "yyyy-mm-dd hh:nn:ss", the form dates take in the database.
[[nodiscard]] std::string FormatSqlDateTime(TDateTime value);
// Parses "yyyy-mm-dd hh:nn:ss" (the time part optional); false on anything else.
[[nodiscard]] bool TryParseSqlDateTime(std::string_view text, TDateTime& value);
// "d mmm yyyy" with English short month names: "3 Jan 2027".
[[nodiscard]] std::string FormatDayMonthYear(TDateTime value);
// English short month name for 1..12 ("Jan"), empty outside that range.
[[nodiscard]] std::string_view ShortMonthName(int month);

}  // namespace orv
