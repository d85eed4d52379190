/*
 * Tests FormatDateTime and its DateTimeToStr, DateToStr and TimeToStr wrappers against one fixed
 * sample time. The first tests use the default format settings, and later ones change the locale
 * fields. The cases cover every specifier, quoted literals and twelve-hour markers. They also
 * cover millisecond rounding, self-referring locale formats and values outside the calendar.
 */
#include <gtest/gtest.h>

#include "platform/rtl/datetime.h"
#include "settings_guard.h"

namespace rtl {
namespace {

struct FormatCase {
  std::string format;
  std::string expected;
};

// 2005-01-12 (a Wednesday) 16:30:05.007
double sample() {
  return EncodeDate(2005, 1, 12) + EncodeTime(16, 30, 5, 7);
}

TEST(FormatDateTimeTest, WritesEverySpecifier) {
  const testing::SettingsGuard guard;
  // Under the defaults, ddddd writes dd/mm/yyyy with '/', c writes that date plus the long time,
  // and t and tt write the short and long times. Specifiers match in either case. An unclosed
  // quote runs to the end of the format, and unknown letters are copied as they are.
  const FormatCase cases[] = {
      {"yyyymmddhhnnss", "20050112163005"},
      {"yyddmmhhnnsszzz", "051201163005007"},
      {"yyyymmddhh", "2005011216"},
      {"ddd mmm yyyy hh:nn:ss", "Wed Jan 2005 16:30:05"},
      {"HH:nn", "16:30"},
      {"dmmmyy", "12Jan05"},
      {"d/m/y", "12/1/05"},
      {"dd/mm/yyy", "12/01/2005"},
      {"dddd d mmmm", "Wednesday 12 January"},
      {"ddddd", "12/01/2005"},
      {"dddddd", "Wednesday, 12 January 2005"},
      {"c", "12/01/2005 16:30:05"},
      {"t", "16:30"},
      {"tt", "16:30:05"},
      {"h:n:s.z", "16:30:5.7"},
      {"zz", "07"},
      {"hh:mm", "16:30"},          // m after an hour is the minute
      {"hh 'at' mm", "16 at 30"},  // a literal between does not break that
      {"mm", "01"},
      {"hh:nn mm", "16:30 01"},
      {"h:nn am/pm", "4:30 pm"},
      {"h:nn AM/PM", "4:30 PM"},
      {"h:nn a/p", "4:30 p"},
      {"h:nn ampm", "4:30 PM"},
      {"\"yyyy\" yyyy", "yyyy 2005"},
      {"'mm' 'unclosed", "mm unclosed"},
      {"YYYY-MM-DD", "2005-01-12"},
      {"x!q", "x!q"},
      {"a", "a"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE("format '" + c.format + "'");
    EXPECT_EQ(FormatDateTime(c.format, sample()), c.expected);
  }
}

TEST(FormatDateTimeTest, TwelveHourClockShowsMidnightAndNoonAsTwelve) {
  const testing::SettingsGuard guard;
  const double day = EncodeDate(2005, 1, 12);
  EXPECT_EQ(FormatDateTime("h:nn am/pm", day), "12:00 am");
  EXPECT_EQ(FormatDateTime("hh:nn AMPM", day + 0.5), "12:00 PM");
  EXPECT_EQ(FormatDateTime("h:nn AMPM", day + EncodeTime(9, 5, 0, 0)), "9:05 AM");
}

TEST(FormatDateTimeTest, GeneralFormLeavesOutMidnight) {
  const testing::SettingsGuard guard;
  const double day = EncodeDate(2005, 1, 12);
  EXPECT_EQ(DateTimeToStr(day), "12/01/2005");
  // Half a second after midnight still writes only the date, but one full second adds the time.
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 0, 500)), "12/01/2005");
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 1, 0)), "12/01/2005 00:00:01");
  EXPECT_EQ(FormatDateTime("", day + 0.5), "12/01/2005 12:00:00");
  EXPECT_EQ(DateToStr(day + 0.5), "12/01/2005");
  EXPECT_EQ(TimeToStr(day + 0.5), "12:00:00");
}

TEST(FormatDateTimeTest, RoundsToTheMillisecondBeforeWriting) {
  const testing::SettingsGuard guard;
  // 86399999.6 ms is 0.4 ms before midnight. Rounding to the nearest millisecond carries it into
  // the next day, so both the date and the time roll over.
  const double almost = EncodeDate(2005, 1, 12) + 86399999.6 / 86400000.0;
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", almost), "2005-01-13 00:00:00.000");
  EXPECT_EQ(DateTimeToStr(almost), "13/01/2005");
}

TEST(FormatDateTimeTest, FollowsTheLocaleSettings) {
  const testing::SettingsGuard guard;
  FormatSettings& s = formatSettings();
  s.shortDateFormat = "M/d/yyyy";
  s.dateSeparator = '-';
  s.timeSeparator = '.';
  s.longTimeFormat = "h:mm:ss AMPM";
  s.timePMString = "pm";
  // The time uses longTimeFormat with its h, the '.' time separator and the 'pm' string. The '/'
  // in the short date is written as the '-' date separator.
  EXPECT_EQ(DateTimeToStr(sample()), "1-12-2005 4.30.05 pm");
  // The listing pattern: short date plus " hh:nn".
  EXPECT_EQ(FormatDateTime(s.shortDateFormat + " hh:nn", sample()), "1-12-2005 16.30");
}

TEST(FormatDateTimeTest, SelfReferringLocaleFormatsStop) {
  const testing::SettingsGuard guard;
  formatSettings().shortDateFormat = "c ddddd";
  formatSettings().longTimeFormat = "tt";
  // Each format refers to the other; the call only has to return, whatever it writes.
  EXPECT_NO_THROW(FormatDateTime("c", sample()));
  EXPECT_NO_THROW(FormatDateTime("ddddd", sample()));
}

TEST(FormatDateTimeTest, DatesOutsideTheCalendarWriteZeros) {
  const testing::SettingsGuard guard;
  // 1e300 lies past the calendar, so the numbers are written as zeros and the day and month names
  // as empty text.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd ddd mmm", 1e300), "0000-00-00  ");
}

}  // namespace
}  // namespace rtl
