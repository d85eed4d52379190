// Date-time values as the platform keeps them: a double counting days since 1899-12-30, the
// time of day as the fraction. Encoding, decoding, formatting and reading dates under the
// process format settings.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

using TDateTime = double;

constexpr double kMillisecondsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);

// Splitting rounds to the nearest millisecond first, so 23:59:59.9996 is the next day.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The whole-day part (the date) and the fraction (the time of day).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// FormatDateTime with every specifier of the platform (c, d..dddddd, m..mmmm, yy, yyyy, h, hh,
// n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, /, :, quoted literals); letters are
// case-insensitive and "m" after an hour specifier means minutes.
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string DateTimeToStr(TDateTime value);  // format "c"
std::string DateToStr(TDateTime value);      // short date
std::string TimeToStr(TDateTime value);      // long time

// Read a date (and an optional time) under the process format settings. Raise EConvertError
// "'S' is not a valid date" / "'S' is not a valid date and time" / "'S' is not a valid time".
TDateTime StrToDate(const std::string& text);
TDateTime StrToDateTime(const std::string& text);
TDateTime StrToTime(const std::string& text);
bool TryStrToDateTime(const std::string& text, TDateTime& result);

// File times: 100-nanosecond intervals since 1601-01-01 UTC, as Windows counts them.
using FileTime = std::uint64_t;
// Unix seconds (with nanoseconds) to a file time.
FileTime UnixTimeToFileTime(std::int64_t seconds, std::uint32_t nanoseconds);
// The local time zone's bias in minutes (UTC = local + bias) in force now.
int TimeZoneBiasMinutes();

}  // namespace rtl
