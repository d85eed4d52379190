// The process-wide format settings that stand in for the Windows user locale: how dates,
// times and numbers are written and read. One object for the whole process; its default is an
// English, day-first locale. Tests may change it (and must put it back).
#pragma once

#include <array>
#include <string>

namespace rtl {

struct FormatSettings {
  std::string shortDateFormat = "d/MM/yyyy";
  std::string longDateFormat = "dddd, d MMMM yyyy";
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string shortTimeFormat = "hh:mm";
  std::string longTimeFormat = "hh:mm:ss";
  std::string timeAMString = "AM";
  std::string timePMString = "PM";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Sunday first, as the platform counts them.
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  std::string currencyString = "$";
  int currencyFormat = 0;
  int negCurrFormat = 1;
  // 0: a one- or two-digit year takes the current century.
  int twoDigitYearCenturyWindow = 0;
};

// The one settings object of the process.
FormatSettings& formatSettings();

// Restores the default settings (for tests).
void resetFormatSettings();

}  // namespace rtl
