/*
 * Checks FreeTextToDateTime, which turns free text into a day number with the time of day as a
 * fraction, by comparing each answer with an expected value to within 1e-9. Expected values are
 * either the literal 38364.0, which these tests pair with 12 January 2005, or are built by date()
 * and at() from the library's encoders, so the two kinds of value check each other. The fixture
 * resets the process-wide format settings after each test, because one test changes the short date
 * format and the separator and the other tests rely on the defaults. The last test feeds random
 * texts and accepts only a value or the date-encode conversion error.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/txttopitdefUnit.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

using namespace std::string_literals;

double date(int year, int month, int day) {
  return rtl::EncodeDate(year, month, day);
}
double at(int hour, int minute, int second = 0, int millisecond = 0) {
  return rtl::EncodeTime(hour, minute, second, millisecond);
}

class FreeTextDateTest : public ::testing::Test {
 protected:
  // Format settings are shared by the whole process, so without this reset the short date format
  // and separator changed in NumericDatesGoThroughTheLocale would carry over into whichever test
  // runs next.
  void TearDown() override { rtl::resetFormatSettings(); }
};

struct Case {
  std::string text;
  double expected;
};

void expectAll(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    // A tolerance is used instead of equality because a time is a fraction of a day, for example
    // 16.5 / 24 = 0.6875, and sums of such fractions need not be exact.
    EXPECT_NEAR(FreeTextToDateTime(c.text), c.expected, 1e-9) << '"' << c.text << '"';
  }
}

TEST_F(FreeTextDateTest, ReadsDatesWrittenInWords) {
  expectAll({
      {"12 January 2005", 38364.0},
      {"January 12, 2005", 38364.0},
      {"Monday, 12th of January 2005", 38364.0},
      {"  monday 12TH of january 2005\r\n", 38364.0},
      {"1st of August 2005", date(2005, 8, 1)},
      {"Tue 12 Jan 2005", 38364.0},
      {"Tuesday 12 January 2005", 38364.0},
      {"Thursday 3rd March 2005", date(2005, 3, 3)},
      {"22nd Dec 2005", date(2005, 12, 22)},
      {"Sep 9 2010", date(2010, 9, 9)},
      {"7 April 2006", date(2006, 4, 7)},
      {"7 June 2006", date(2006, 6, 7)},
      {"7 July 2006", date(2006, 7, 7)},
      {"7 May 2006", date(2006, 5, 7)},
      {"7 Oct 2006", date(2006, 10, 7)},
      {"7 Nov 2006", date(2006, 11, 7)},
      {"7 Feb 2006", date(2006, 2, 7)},
  });
}

TEST_F(FreeTextDateTest, ReadsTheTimeOfDayByFixedPositions) {
  // 04:30 pm becomes 16:30, which adds 0.6875 to 38364. An hour or minute out of range is dropped
  // on its own and the other part is kept: 25:30 keeps 30 minutes and 16:75 keeps 16 hours.
  expectAll({
      {"January 12 2005 04:30 pm", 38364.6875},
      {"January 12 2005 12:30 am", 38364.0 + at(0, 30)},
      {"January 12 2005 12:30 pm", 38364.0 + at(12, 30)},
      {"January 12 2005 16:30 pm", 38364.0 + at(16, 30)},  // hour above 12 keeps its value
      {"12 Jan 2005 9:30", 38364.0},               // one-digit hour after a blank: empty time text
      {"12 Jan 2005 25:30", 38364.0 + at(0, 30)},  // only the hour is dropped
      {"12 Jan 2005 16:75", 38364.0 + at(16, 0)},
      {"12 Jan 2005 16:30:05.007", 38364.0 + at(16, 30, 5, 7)},
      {"12 Jan 2005 04:30 pm (Amsterdam)", 38364.0 + at(4, 30)},  // "am" anywhere wins
      {"12 Jan 2005 -1:30", 38364.0 + at(0, 30)},  // a negative hour counts as too large
  });
}

TEST_F(FreeTextDateTest, TimeBeforeTheDateReadsTheDateBehindIt) {
  // A time in front of the date is passed over and the date behind it is read, while a time with
  // no date at all answers 0.
  expectAll({
      {"04:30 pm 12 Jan 2005", 38364.6875},
      {"16:30, January 12 2005", 38364.6875},
      {"Wednesday 16:30 12 January 2005", 38364.6875},
      {"12:30", 0.0},  // no date at all
  });
}

TEST_F(FreeTextDateTest, TwoDigitYearsAndTheTwoThresholds) {
  // Which rule applies depends on the order. With the month first, 1885 stays as written. With the
  // day first, any year below 1900 gets 1900 added, so 1885 becomes 3785. Of the short years, 15
  // and 99 land in the 1900s while 05 and 5 land in 2005.
  expectAll({
      {"12 Jan 05", date(2005, 1, 12)},
      {"12 Jan 5", date(2005, 1, 12)},
      {"12 Jan 15", date(1915, 1, 12)},
      {"12 Jan 99", date(1999, 1, 12)},
      {"Jan 12 99", date(1999, 1, 12)},
      {"Jan 12 1885", date(1885, 1, 12)},
      // Day first: a year below 1900 gets 1900 added.
      {"12 Jan 1885", date(3785, 1, 12)},
  });
}

TEST_F(FreeTextDateTest, NumericDatesGoThroughTheLocale) {
  // In the default day-first format, dots and dashes are read like slashes.
  expectAll({
      {"12/01/2005", 38364.0},
      {"12.01.2005", 38364.0},
      {"12-01-2005", 38364.0},
      {"12/01/2005 16:30", 38364.6875},
      {"12/01/2005 4:30 pm", 38364.5},  // one-digit hour: empty time text, "pm" gives 12:00
  });
  // With a month-first format, "1/12/2005" reads as 12 January.
  rtl::formatSettings().shortDateFormat = "M/d/yyyy";
  expectAll({{"1/12/2005", 38364.0}});
  rtl::formatSettings().shortDateFormat = "d-MM-yyyy";
  rtl::formatSettings().dateSeparator = '-';
  // Dots and dashes became slashes, which this locale cannot read: "12 01 2005", month "01".
  expectAll({{"12.01.2005", 0.0}, {"12-01-2005", 0.0}});
}

TEST_F(FreeTextDateTest, TextsWithoutAMonthAnswerZero) {
  expectAll({
      {"", 0.0},
      {"    ", 0.0},
      {"\t\r\n", 0.0},
      {"2005", 0.0},
      {"12 XYZ 2005", 0.0},
      {"hello", 0.0},
      {"12 Ja 2005", 0.0},
      {":", 0.0},
      {"\0\0\0"s, 0.0},
  });
}

// Each text gives the encoder something it cannot accept: 31 February, a missing year or day, day
// 0, or trailing text. Returning normally counts as a failure, and only EConvertError with exactly
// this message passes.
TEST_F(FreeTextDateTest, ImpossibleDatesRaiseTheDateEncodeError) {
  for (const std::string text : {"31 Feb 2005", "12 Jan", "Jan 2005", "12 Jan 2005 (x)",
                                 "Jan 12 2005 (x)", "0 Jan 2005", "12 Jan 2005x"}) {
    try {
      FreeTextToDateTime(text);
      ADD_FAILURE() << '"' << text << "\" did not raise";
    } catch (const rtl::EConvertError& error) {
      EXPECT_STREQ(error.what(), "Invalid argument to date encode") << text;
    }
  }
}

// Texts built from the pieces the parser reacts to, NUL bytes and arbitrary bytes included:
// the answer is a value or the one documented conversion error, never anything else.
TEST_F(FreeTextDateTest, AnyTextAnswersAValueOrTheDateEncodeError) {
  const std::string pieces[] = {
      " ",          "  ",  "12",  "2005", "1885", "05",   "JAN",  "august", "MONDAY",
      "th",         "of",  ",",   ".",    "-",    "/",    ":",    "pm",     "am",
      "30",         "\t",  "\r",  "\n",   "\0"s,  "\xff", "$1F",  "-7",     "99999",
      "4294967296", "SEP", "jun", "mar",  "X",    "0",    "9:30",
  };
  // A fixed seed makes every run feed the same 20000 texts, so a text printed on failure can be
  // reproduced.
  std::mt19937 generator(38364);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 10);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // A drawn length of 0 gives the empty text, so that case is always part of the mix.
    for (int n = length(generator); n > 0; --n) {
      text += pieces[pick(generator)];
    }
    try {
      FreeTextToDateTime(text);
    } catch (const rtl::EConvertError& error) {
      ASSERT_STREQ(error.what(), "Invalid argument to date encode") << '"' << text << '"';
    } catch (...) {
      FAIL() << "unexpected exception for \"" << text << '"';
    }
  }
}

}  // namespace
