/*
 * Converts between calendar parts, day-count doubles, Unix seconds and text, and supplies the
 * current time. Encoding and decoding go through a pair of civil-day helpers that count from 1970,
 * with kUnixDateDelta shifting to the 1899 epoch; the text functions build on those two. The
 * current time comes from the system clock unless a replacement is installed, which is the state
 * shared between threads here. A replacement supplies local time, so the UTC reading is then
 * worked back from it.
 */
#include "base/Base.DateTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "base/Base.Exception.h"

namespace orv {
namespace {

// Days from civil date (proleptic Gregorian), after H. Hinnant's public-domain algorithm.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end and January and February belong
  // to the year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365; otherwise days late in the 400-year era would
  // land in a later year. Day 0 has doe 135080, which gives (135080 - 92 + 3) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table; EncodeDateTime tests it before calling.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::mutex gClockLock;
std::function<TDateTime()> gClock;  // guarded by gClockLock
// Lets Now and NowUTC skip the mutex while no replacement clock is installed.
std::atomic<bool> gClockSet{false};

TDateTime SystemNowUTC() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return kUnixDateDelta + static_cast<double>(ms) / kMSecsPerDay;
}

// Offset of local time from UTC, in seconds, at the given UTC instant.
long LocalOffsetAt(time_t utc) {
  struct tm local {};
  localtime_r(&utc, &local);
  return local.tm_gmtoff;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || msec < 0 || msec > 999)
    throw EConvertError("Invalid argument to date encode");
  // 1899-12-29 06:00 has days -1 and time 0.25, and is stored as -1.25, not -0.75.
  const double days = static_cast<double>(DaysFromCivil(year, month, day)) + kUnixDateDelta;
  const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
  // Before the epoch the fraction counts away from zero, as Pascal's TDateTime does.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  // Whole milliseconds since the epoch, with the sign convention undone for negatives.
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  int64_t ms = std::llround(frac * kMSecsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can fill the whole day, which would show as hour 24: 2.999999999 rounds to 86400000
  // ms and becomes day 3 at 00:00.
  if (ms >= static_cast<int64_t>(kMSecsPerDay)) {
    ms -= static_cast<int64_t>(kMSecsPerDay);
    days += value >= 0 ? 1 : -1;
  }
  CivilFromDays(days - static_cast<int64_t>(kUnixDateDelta), p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MSec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime UnixToDateTime(int64_t seconds) {
  return kUnixDateDelta + static_cast<double>(seconds) / kSecsPerDay;
}

int64_t DateTimeToUnix(TDateTime value) {
  // Rounded, not truncated: a whole second stored as a fraction of a day may come back slightly
  // below itself.
  return std::llround((value - kUnixDateDelta) * kSecsPerDay);
}

TDateTime UTCToLocal(TDateTime utc) {
  return utc + static_cast<double>(LocalOffsetAt(static_cast<time_t>(DateTimeToUnix(utc)))) / kSecsPerDay;
}

TDateTime LocalToUTC(TDateTime local) {
  // Two passes find the offset in force at the resulting instant, also near a change of
  // daylight-saving time.
  const time_t guess = static_cast<time_t>(DateTimeToUnix(local));
  // The first lookup reads local time as if it were UTC and can land beyond a change. Where the
  // offset goes from 1 to 2 hours at 01:00 UTC, local 01:30 first finds 2 hours; the second
  // lookup, at 23:30 UTC, finds 1, giving 00:30 UTC.
  long offset = LocalOffsetAt(guess);
  offset = LocalOffsetAt(guess - offset);
  return local - static_cast<double>(offset) / kSecsPerDay;
}

TDateTime Now() {
  if (gClockSet.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(gClockLock);
    // Tested again under the lock, as the clock may have been removed since the flag was read. It
    // runs with the lock held, so it must not call Now, NowUTC or SetClockForTesting itself.
    if (gClock) return gClock();
  }
  return UTCToLocal(SystemNowUTC());
}

TDateTime NowUTC() {
  if (gClockSet.load(std::memory_order_acquire)) return LocalToUTC(Now());
  return SystemNowUTC();
}

void SetClockForTesting(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> guard(gClockLock);
  gClockSet.store(static_cast<bool>(clock), std::memory_order_release);
  gClock = std::move(clock);
}

int32_t WholeDaysBetween(TDateTime a, TDateTime b) {
  // Counts elapsed time, not calendar dates: 23:00 to 01:00 the next day is 0. The added half
  // millisecond keeps a difference of 2.9999999999 at 3.
  return static_cast<int32_t>(std::trunc(std::fabs(a - b) + 0.5 / kMSecsPerDay));
}

std::string FormatSqlDateTime(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", p.Year, p.Month, p.Day, p.Hour,
                     p.Minute, p.Second);
}

bool TryParseSqlDateTime(std::string_view text, TDateTime& value) {
  auto digits = [&](size_t pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h = 0, mi = 0, s = 0;
  // The length is tested before text[4] and text[7] are read.
  if (!digits(0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(5, 2, mo) ||
      text[7] != '-' || !digits(8, 2, d))
    return false;
  if (text.size() != 10) {
    if (text.size() != 19 || text[10] != ' ' || !digits(11, 2, h) || text[13] != ':' ||
        !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s))
      return false;
  }
  // The shape alone does not make a date: 2027-02-30 gets this far and is refused by
  // EncodeDateTime, leaving value unchanged.
  try {
    value = EncodeDateTime(y, mo, d, h, mi, s);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

std::string_view ShortMonthName(int month) {
  static constexpr std::string_view kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return {};
  return kNames[month - 1];
}

std::string FormatDayMonthYear(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  return fmt::format("{} {} {:04}", p.Day, ShortMonthName(p.Month), p.Year);
}

}  // namespace orv
