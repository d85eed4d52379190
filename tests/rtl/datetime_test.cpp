/*
 * Tests the calendar arithmetic behind the day numbers. EncodeDate counts days from 1899-12-30,
 * and EncodeTime gives the fraction of a day. DecodeDate, DecodeTime, DayOfWeek, DateOf and TimeOf
 * take those values apart. An independent count built on std::chrono civil days checks encoding
 * across years 1 to 9999. Invalid arguments must raise EConvertError with fixed messages.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

using namespace std::chrono;

// Day numbers of the platform counted independently with the standard calendar.
double dayNumber(int y, unsigned m, unsigned d) {
  // Subtracting 1899-12-30 from a sys_days value gives the platform day number; for example,
  // 1900-01-01 is day 2.
  const sys_days day = year{y} / month{m} / std::chrono::day{d};
  const sys_days zero = year{1899} / December / std::chrono::day{30};
  return static_cast<double>((day - zero).count());
}

TEST(EncodeDateTest, CountsDaysFrom18991230) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2005, 1, 1), 38353);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
}

TEST(EncodeDateTest, AgreesWithTheCivilCalendarAcrossTheWholeRange) {
  // Covers every seventh year and each month, on its first, fifteenth and last day.
  for (int y = 1; y <= 9999; y += 7) {
    for (unsigned m = 1; m <= 12; ++m) {
      const unsigned last = static_cast<unsigned>(DaysInMonth(y, static_cast<int>(m)));
      for (unsigned d : {1u, 15u, last}) {
        const double expected = dayNumber(y, m, d);
        ASSERT_EQ(EncodeDate(y, static_cast<int>(m), static_cast<int>(d)), expected)
            << y << "-" << m << "-" << d;
        int yy = 0, mm = 0, dd = 0;
        // A time of day moves away from day 0 on both sides.
        DecodeDate(expected >= 0 ? expected + 0.75 : expected - 0.75, yy, mm, dd);
        ASSERT_EQ(yy, y);
        ASSERT_EQ(mm, static_cast<int>(m));
        ASSERT_EQ(dd, static_cast<int>(d));
      }
    }
  }
}

TEST(EncodeDateTest, RejectsDatesOutsideTheCalendar) {
  // These are outside the calendar: years 0, 10000 and -5, months 0 and 13, days 0 and -1, 29
  // February in the common years 2005 and 1900, and 31 April.
  const int bad[][3] = {{0, 1, 1},     {10000, 1, 1}, {2005, 0, 1},  {2005, 13, 1}, {2005, 1, 0},
                        {2005, 2, 29}, {1900, 2, 29}, {2005, 4, 31}, {2005, 1, -1}, {-5, 1, 1}};
  for (const auto& b : bad) {
    double result = 0;
    EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], result));
    try {
      EncodeDate(b[0], b[1], b[2]);
      ADD_FAILURE() << b[0] << "-" << b[1] << "-" << b[2];
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
  }
  EXPECT_EQ(EncodeDate(2000, 2, 29), dayNumber(2000, 2, 29));
}

TEST(EncodeTimeTest, IsTheFractionOfADay) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  // 16:30:05.007 is 59405007 ms, divided by the 86400000 ms in a day.
  EXPECT_EQ(EncodeTime(16, 30, 5, 7), (((16 * 60 + 30) * 60 + 5) * 1000 + 7) / 86400000.0);
  const int bad[][4] = {
      {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& b : bad) {
    try {
      EncodeTime(b[0], b[1], b[2], b[3]);
      ADD_FAILURE() << b[0] << ":" << b[1] << ":" << b[2] << "." << b[3];
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to time encode");
    }
  }
}

TEST(DecodeTest, RoundsToTheNearestMillisecondFirst) {
  // 0.4 ms short of midnight rounds up to 2005-01-13 00:00:00.000 in both decoders, so the date
  // and the time agree.
  const double almostMidnight = EncodeDate(2005, 1, 12) + 86399999.6 / 86400000.0;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDate(almostMidnight, y, m, d);
  DecodeTime(almostMidnight, h, n, s, ms);
  EXPECT_EQ((std::array{y, m, d, h, n, s, ms}), (std::array{2005, 1, 13, 0, 0, 0, 0}));

  const double value = EncodeDate(2005, 1, 12) + EncodeTime(16, 30, 5, 7);
  DecodeTime(value, h, n, s, ms);
  EXPECT_EQ((std::array{h, n, s, ms}), (std::array{16, 30, 5, 7}));
}

TEST(DecodeTest, NegativeValuesCountDaysBackWithAPositiveTime) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  // -1.25 is one day back from day 0 plus a quarter of a day forward, which is 1899-12-29 06:00.
  // -0.25 is still on day 0.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::array{y, m, d, h}), (std::array{1899, 12, 29, 6}));
  DecodeDate(-0.25, y, m, d);
  EXPECT_EQ((std::array{y, m, d}), (std::array{1899, 12, 30}));
}

TEST(DecodeTest, ValuesOutsideTheCalendarReadAsZero) {
  for (double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), 2958466.0, -693595.0}) {
    int y = 1, m = 1, d = 1;
    DecodeDate(v, y, m, d);
    EXPECT_EQ((std::array{y, m, d}), (std::array{0, 0, 0})) << v;
    EXPECT_EQ(DayOfWeek(v), 0);
  }
}

TEST(DayOfWeekTest, CountsFromSunday) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);       // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2005, 1, 12) + 0.9), 4);  // Wednesday
  EXPECT_EQ(DayOfWeek(EncodeDate(2008, 3, 5)), 4);         // Wednesday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 6, 2)), 1);         // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 29)), 6);       // Friday
}

TEST(DateOfTimeOfTest, SplitWholeDaysAndFraction) {
  EXPECT_EQ(DateOf(38353.75), 38353);
  EXPECT_EQ(TimeOf(38353.75), 0.75);
}

TEST(FileTimeTest, CountsHundredNanosecondsSince1601) {
  // 1970 lies 116444736000000000 units of 100 ns after 1601. One second and 500 ns add 10000005
  // units. Results below zero clamp to 0, and results past 64 bits clamp to UINT64_MAX.
  EXPECT_EQ(UnixTimeToFileTime(0, 0), 116444736000000000ULL);
  EXPECT_EQ(UnixTimeToFileTime(1, 500), 116444736010000005ULL);
  EXPECT_EQ(UnixTimeToFileTime(-11644473600LL, 0), 0u);
  EXPECT_EQ(UnixTimeToFileTime(INT64_MIN, 0), 0u);
  EXPECT_EQ(UnixTimeToFileTime(INT64_MAX, 0), UINT64_MAX);
}

}  // namespace
}  // namespace rtl
