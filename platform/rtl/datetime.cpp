/*
 * Converts between calendar dates and TDateTime values, which count days from 1899-12-30 with the
 * time of day as the fraction of a day. Encoding checks its fields, then counts days with the
 * Gregorian leap rules. Decoding goes through splitDateTime, which rounds to the millisecond,
 * splits off the time of day and hands the whole days to civilFromDays. Unix seconds are also
 * turned into 100-nanosecond ticks since 1601, and the local offset from UTC into minutes.
 */
#include "platform/rtl/datetime.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/datetime_parts.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

// Days from 0001-01-01 (day 1) to 1899-12-30 (day 0 of a date-time value).
constexpr std::int64_t kDateDelta = 693594;
constexpr std::int64_t kMsPerDay = 86400000;
// Largest day number that still lies in year 9999.
constexpr std::int64_t kLastDay = 2958465;
constexpr std::int64_t kFirstDay = -693593;  // 0001-01-01

// Days before each month, indexed from month 1 (index 0 unused); the second row is for leap years.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Days since 1899-12-30 (negative before) to a calendar date; year 1..9999 assumed.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Day 0 traces as t = 693593: 4 cycles give 1601 with 109205 left, 2 centuries give 1801 with
  // 36157, 24 four-year spans give 1897 with 1093, and 2 years give 1899 with 363, which is
  // December 30.
  std::int64_t t = days + kDateDelta - 1;  // days since 0001-01-01, from 0
  std::int64_t y = 1;
  // 146097 days make a 400-year cycle, 36524 a century without its 400th-year leap day, and 1461
  // four years.
  y += (t / 146097) * 400;
  t %= 146097;
  std::int64_t centuries = t / 36524;
  if (centuries == 4)
    centuries = 3;  // the last day of a 400-year cycle
  y += centuries * 100;
  t -= centuries * 36524;
  y += (t / 1461) * 4;
  t %= 1461;
  std::int64_t years = t / 365;
  if (years == 4)
    years = 3;  // the last day of a 4-year cycle
  y += years;
  t -= years * 365;
  year = static_cast<int>(y);
  const int leap = IsLeapYear(year) ? 1 : 0;
  month = 1;
  while (month < 12 && t >= kDaysBeforeMonth[leap][month + 1])
    ++month;
  day = static_cast<int>(t - kDaysBeforeMonth[leap][month]) + 1;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  const std::int64_t y = year - 1;
  // 1899-12-30 gives 692770 + 474 - 18 + 4 + 334 + 30 = 693594, so the result is 0.
  const std::int64_t days =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
  result = static_cast<TDateTime>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  // For example, 12:00:00.000 is 43200000 ms, which gives 0.5.
  result = static_cast<TDateTime>(ms) / kMillisecondsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

namespace detail {

DateTimeParts splitDateTime(TDateTime value) {
  DateTimeParts parts;
  // Values far outside the calendar (and NaN) have no parts; they read as all zero.
  if (!std::isfinite(value) || value < kFirstDay - 1 || value > kLastDay + 1)
    return parts;
  // Round to the nearest millisecond (ties to even), then split: the whole days count back for
  // negative values while the time of day stays positive.
  const auto total = static_cast<std::int64_t>(std::nearbyint(value * kMillisecondsPerDay));
  const std::int64_t days = total / kMsPerDay;  // truncates toward zero
  std::int64_t ms = total % kMsPerDay;
  // For -1.25, total is -108000000, days is -1 and ms is -21600000, which reads as 06:00 on
  // 1899-12-29.
  if (ms < 0)
    ms = -ms;
  parts.millisecond = static_cast<int>(ms % 1000);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.hour = static_cast<int>(ms / 3600000);
  // Such values keep their time fields, while year, month, day and day of week stay zero.
  if (days < kFirstDay || days > kLastDay)
    return parts;
  civilFromDays(days, parts.year, parts.month, parts.day);
  // 1899-12-30 was a Saturday.
  parts.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
  return parts;
}

}  // namespace detail

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const detail::DateTimeParts parts = detail::splitDateTime(value);
  year = parts.year;
  month = parts.month;
  day = parts.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  const detail::DateTimeParts parts = detail::splitDateTime(value);
  hour = parts.hour;
  minute = parts.minute;
  second = parts.second;
  millisecond = parts.millisecond;
}

int DayOfWeek(TDateTime value) {
  return detail::splitDateTime(value).dayOfWeek;
}

TDateTime DateOf(TDateTime value) {
  return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
  // Truncation goes toward zero, so a negative value gives a negative fraction: TimeOf(-1.25) is
  // -0.25.
  return value - std::trunc(value);
}

FileTime UnixTimeToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // The largest second count whose tick value still fits in 64 bits once the 1601 offset is added.
  constexpr std::int64_t kMaxSeconds =
      static_cast<std::int64_t>(UINT64_MAX / 10000000ULL) - kSecondsFrom1601To1970 - 1;
  // Times before 1601 clamp to 0, and times past the range clamp to UINT64_MAX.
  if (seconds < -kSecondsFrom1601To1970)
    return 0;
  if (seconds > kMaxSeconds)
    return UINT64_MAX;
  const auto since1601 = static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970);
  // Ticks are 100 ns each, so the Unix epoch itself gives 11644473600 * 10000000.
  return since1601 * 10000000ULL + (nanoseconds % 1000000000U) / 100U;
}

int TimeZoneBiasMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC and the bias has the opposite sign, so UTC+2 gives -120.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

}  // namespace rtl
