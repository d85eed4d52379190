#include "platform/web/cookie.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "platform/web/header_text.h"

namespace web {
namespace {

// "Wed, 05 Mar 2008 14:07:00 GMT" for a local date and time: the time is converted to GMT
// with the zone offset in force at that moment, and the names are English whatever the locale,
// as HTTP dates are.
std::string httpDate(rtl::TDateTime local) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  rtl::DecodeDate(local, year, month, day);
  rtl::DecodeTime(local, hour, minute, second, millisecond);
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  const std::time_t moment = std::mktime(&parts);
  std::tm gmt{};
  if (moment == static_cast<std::time_t>(-1) || !gmtime_r(&moment, &gmt)) {
    // Outside what the system clock can convert: the bias in force now.
    const rtl::TDateTime utc = local + rtl::TimeZoneBiasMinutes() / (24.0 * 60.0);
    rtl::DecodeDate(utc, year, month, day);
    rtl::DecodeTime(utc, hour, minute, second, millisecond);
    gmt.tm_wday = rtl::DayOfWeek(utc) - 1;
    gmt.tm_year = year - 1900;
    gmt.tm_mon = month - 1;
    gmt.tm_mday = day;
    gmt.tm_hour = hour;
    gmt.tm_min = minute;
    gmt.tm_sec = second;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[gmt.tm_wday],
                gmt.tm_mday, kMonths[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min,
                gmt.tm_sec);
  return text;
}

}  // namespace

std::string TCookie::HeaderValue() const {
  std::string text = Name + "=" + Value + "; ";
  if (!Domain.empty())
    text += "domain=" + Domain + "; ";
  if (!Path.empty())
    text += "path=" + Path + "; ";
  if (Expires > -1) {
    text += "expires=" + httpDate(Expires) + "; ";
  }
  if (HttpOnly)
    text += "HttpOnly; ";
  if (!SameSite.empty())
    text += "SameSite=" + SameSite + "; ";
  if (Secure)
    text += "secure";
  return HeaderSafe(text);
}

}  // namespace web
