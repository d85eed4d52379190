/*
 * Runs StrToDate, StrToDateTime, StrToTime and TryStrToDateTime over tables of accepted and
 * rejected text. The fixture installs a manual clock at noon on 2025-06-15, so missing and
 * two-digit years resolve the same way on every run. It also holds a SettingsGuard, so changes to
 * the short date format, separator or century window stay inside one test. Each accepted value is
 * written back with kIso and compared as text.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "settings_guard.h"

namespace rtl {
namespace {

struct ParseCase {
  std::string text;
  std::optional<std::string> expected;  // written as yyyy-mm-dd hh:nn:ss.zzz; empty: rejected
};

constexpr const char* kIso = "yyyy-mm-dd hh:nn:ss.zzz";

// Two-digit years depend on the current year: the clock stands in mid-2025.
class DateParseTest : public ::testing::Test {
 protected:
  // Installed in the constructor body, so every test body already sees the 2025 clock.
  DateParseTest() : clock_(EncodeDate(2025, 6, 15) + 0.5) { clock_.install(); }

  static void expectDates(const ParseCase* begin, const ParseCase* end) {
    for (const ParseCase* c = begin; c != end; ++c) {
      SCOPED_TRACE("text '" + c->text + "'");
      if (c->expected) {
        EXPECT_EQ(FormatDateTime(kIso, StrToDate(c->text)), *c->expected);
      } else {
        EXPECT_THROW(StrToDate(c->text), EConvertError);
      }
    }
  }

  testing::SettingsGuard guard_;
  ManualClock clock_;
};

TEST_F(DateParseTest, ReadsDayFirstDatesWithTheLocaleSeparator) {
  // Only the '/' separator is accepted, along with spaces around the parts and one trailing
  // separator. A missing year is taken from the clock as 2025, and a three-digit year is kept as
  // written. A leading tab, a five-digit year, a following time, other text or a NUL makes the
  // date invalid.
  const ParseCase cases[] = {
      {"12/01/2005", "2005-01-12 00:00:00.000"},
      {" 12 / 1 /2005 ", "2005-01-12 00:00:00.000"},
      {"12/01/2005/", "2005-01-12 00:00:00.000"},
      {"12/01", "2025-01-12 00:00:00.000"},
      {"12/01/105", "0105-01-12 00:00:00.000"},
      {"29/02/2024", "2024-02-29 00:00:00.000"},
      {"29/02/2025", std::nullopt},
      {"12-01-2005", std::nullopt},
      {"12.01.2005", std::nullopt},
      {"12/01/20055", std::nullopt},
      {"12/01/2005 x", std::nullopt},
      {"12/01/2005 16:30", std::nullopt},
      {"\t12/01/2005", std::nullopt},
      {"12/", std::nullopt},
      {"12", std::nullopt},
      {"/01/2005", std::nullopt},
      {"", std::nullopt},
      {"0/01/2005", std::nullopt},
      {std::string("12/01/2005\0", 11), std::nullopt},
  };
  expectDates(std::begin(cases), std::end(cases));
}

TEST_F(DateParseTest, TwoDigitYearsTakeTheCurrentCenturyUnderWindowZero) {
  // With the default window of zero, a one- or two-digit year goes into the current century. A
  // four-digit year is kept, so 0005 stays year 5.
  const ParseCase cases[] = {
      {"12/01/05", "2005-01-12 00:00:00.000"},
      {"12/01/99", "2099-01-12 00:00:00.000"},
      {"12/01/5", "2005-01-12 00:00:00.000"},
      {"12/01/0005", "0005-01-12 00:00:00.000"},
  };
  expectDates(std::begin(cases), std::end(cases));
}

TEST_F(DateParseTest, TwoDigitYearsFallInTheWindowWhenOneIsSet) {
  formatSettings().twoDigitYearCenturyWindow = 50;  // 1975 .. 2074 in 2025
  const ParseCase cases[] = {
      {"12/01/99", "1999-01-12 00:00:00.000"},
      {"12/01/75", "1975-01-12 00:00:00.000"},
      {"12/01/74", "2074-01-12 00:00:00.000"},
      {"12/01/05", "2005-01-12 00:00:00.000"},
  };
  expectDates(std::begin(cases), std::end(cases));
}

TEST_F(DateParseTest, FollowsTheOrderOfTheShortDateFormat) {
  formatSettings().shortDateFormat = "M/d/yyyy";
  const ParseCase monthFirst[] = {
      {"1/12/2005", "2005-01-12 00:00:00.000"},
      {"1/12", "2025-01-12 00:00:00.000"},
      {"13/1/2005", std::nullopt},
  };
  expectDates(std::begin(monthFirst), std::end(monthFirst));

  // With the year first, a two-digit leading year still reads as 2005. A two-part date is read as
  // month then day, with the year taken from the clock.
  formatSettings().shortDateFormat = "yyyy-MM-dd";
  formatSettings().dateSeparator = '-';
  const ParseCase yearFirst[] = {
      {"2005-01-12", "2005-01-12 00:00:00.000"},
      {"05-1-12", "2005-01-12 00:00:00.000"},
      {"1-12", "2025-01-12 00:00:00.000"},
      {"2005/01/12", std::nullopt},
  };
  expectDates(std::begin(yearFirst), std::end(yearFirst));
}

TEST_F(DateParseTest, DateTimeReadsAnOptionalTime) {
  // A time may follow the date after a space, or may stand alone, which gives day 0 (1899-12-30).
  // AM or PM may come before or after the time, with or without a space. With one present, hours
  // 13 and 0 are rejected and 12 AM is midnight. Hour 24, minute 60 and a millisecond field of
  // 1000 are rejected.
  const ParseCase cases[] = {
      {"12/01/2005", "2005-01-12 00:00:00.000"},
      {"12/01/2005 16:30", "2005-01-12 16:30:00.000"},
      {"12/01/2005 16:30:05.007", "2005-01-12 16:30:05.007"},
      {"12/01/2005 16", "2005-01-12 16:00:00.000"},
      {"12/01/2005 4:30 PM", "2005-01-12 16:30:00.000"},
      {"12/01/2005 4:30pm", "2005-01-12 16:30:00.000"},
      {"12/01/2005 PM 4:30", "2005-01-12 16:30:00.000"},
      {"12/01/2005 12:15 AM", "2005-01-12 00:15:00.000"},
      {"12/01/2005 12:15 PM", "2005-01-12 12:15:00.000"},
      {"12/01/2005 16:30  ", "2005-01-12 16:30:00.000"},
      {"16:30", "1899-12-30 16:30:00.000"},
      {"12/01/2005 13:00 PM", std::nullopt},
      {"12/01/2005 0:30 AM", std::nullopt},
      {"12/01/2005 24:00", std::nullopt},
      {"12/01/2005 16:60", std::nullopt},
      {"12/01/2005 16:30:05.1000", std::nullopt},
      {"12/01/2005 16:30 x", std::nullopt},
      {"12/01/2005 16:", std::nullopt},
      {"12/01/2005T16:30", std::nullopt},
      {"", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    double value = -1;
    EXPECT_EQ(TryStrToDateTime(c.text, value), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(FormatDateTime(kIso, StrToDateTime(c.text)), *c.expected);
    } else {
      EXPECT_THROW(StrToDateTime(c.text), EConvertError);
    }
  }
}

TEST_F(DateParseTest, TimeAloneReadsTheTimeOfDay) {
  EXPECT_EQ(StrToTime("16:30:05"), EncodeTime(16, 30, 5, 0));
  EXPECT_EQ(StrToTime(" 4:30 pm "), EncodeTime(16, 30, 0, 0));
  // Text that is a date is not a time, so StrToTime rejects it.
  EXPECT_THROW(StrToTime("12/01/2005"), EConvertError);
  EXPECT_THROW(StrToTime(""), EConvertError);
}

TEST_F(DateParseTest, ErrorsQuoteTheText) {
  const auto messageOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EConvertError& e) {
      return e.what();
    }
    return "no exception";
  };
  // Each reader names its own kind of value in the message.
  EXPECT_EQ(messageOf([] { StrToDate("12-01-2005"); }), "'12-01-2005' is not a valid date");
  EXPECT_EQ(messageOf([] { StrToDateTime("soon"); }), "'soon' is not a valid date and time");
  EXPECT_EQ(messageOf([] { StrToTime("25:00"); }), "'25:00' is not a valid time");
}

TEST_F(DateParseTest, WrittenDatesReadBack) {
  const double value = EncodeDate(2005, 1, 12) + EncodeTime(16, 30, 5, 0);
  // The general form written under the default settings reads back as exactly the same double.
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value)), value);
  EXPECT_EQ(StrToDate(DateToStr(value)), EncodeDate(2005, 1, 12));
}

}  // namespace
}  // namespace rtl
