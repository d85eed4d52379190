/*
 * Converts between time_t and HTTP date text. formatHttpDate always writes the IMF-fixdate form in
 * GMT. parseHttpDate tries the IMF-fixdate, RFC 850 and asctime forms in turn, each of which must
 * match the whole string, and hands the fields to makeTime, which checks ranges and converts them
 * as UTC. formatLogTime writes the access-log form from the same month table.
 */
#include "host/http_date.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

// Indexed by tm_wday, where 0 is Sunday, and by tm_mon, where 0 is January.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Case-sensitive, so "nov" gives -1 and the date is refused.
int monthIndex(std::string_view name) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (name == kMonths[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Reads "DD MON YYYY HH:MM:SS" style fields from the pieces each date form supplies.
std::optional<std::time_t> makeTime(int day, std::string_view month, int year, int hour, int minute,
                                    int second) {
  const int mon = monthIndex(month);
  // A second of 60 is let through for a leap second; years before 1970 are refused.
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = mon;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, whatever the local time zone.
  return ::timegm(&tm);
}

}  // namespace

std::string formatHttpDate(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
  const std::string s(text);
  char month[4] = {};
  char zone[4] = {};
  // used receives the count of characters consumed through %n; comparing it with the length
  // refuses trailing text such as "... GMT x".
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (std::sscanf(s.c_str(), "%*3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", &day, month,
                  &year, &hour, &minute, &second, zone, &used) == 7 &&
      std::strcmp(zone, "GMT") == 0 && static_cast<std::size_t>(used) == s.size()) {
    return makeTime(day, month, year, hour, minute, second);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  used = 0;
  if (std::sscanf(s.c_str(), "%*[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3[A-Z]%n", &day, month,
                  &year, &hour, &minute, &second, zone, &used) == 7 &&
      std::strcmp(zone, "GMT") == 0 && static_cast<std::size_t>(used) == s.size()) {
    // Two-digit years: 94 becomes 1994 and 05 becomes 2005.
    return makeTime(day, month, year + (year < 70 ? 2000 : 1900), hour, minute, second);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  used = 0;
  // In asctime form the day may be space-padded, as in "Nov  6"; the space before %2d skips any
  // number of blanks.
  if (std::sscanf(s.c_str(), "%*3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", month, &day, &hour,
                  &minute, &second, &year, &used) == 6 &&
      static_cast<std::size_t>(used) == s.size()) {
    return makeTime(day, month, year, hour, minute, second);
  }
  return std::nullopt;
}

std::string formatLogTime(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[40];
  // The common log format: a time of 06 Nov 1994 08:49:37 UTC prints as "06/Nov/1994:08:49:37
  // +0000".
  std::snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d +0000", tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace host
