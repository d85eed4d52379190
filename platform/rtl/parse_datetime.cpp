/*
 * Turns text into TDateTime values by the platform's scanning rules. A Scanner walks the text once
 * with a position that only moves forward, reading numbers, separators and AM/PM words, and
 * skipping blanks before each. Its date() and time() each read one part and leave the position
 * after it, so scanDateTime calls time() on the same scanner after date(), and starts a second
 * scanner for a text that is a time alone. Separators, date order, AM/PM words and the
 * two-digit-year window all come from formatSettings().
 */
#include <cctype>
#include <string_view>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/datetime_parts.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

// The order of the parts follows the first d, m or y of the short date format.
DateOrder dateOrder(const std::string& shortDateFormat) {
  // The first of these letters decides: "dd/mm/yyyy" gives DayMonthYear and "yyyy-mm-dd" gives
  // YearMonthDay; a format with none of them falls back to MonthDayYear.
  for (char c : shortDateFormat) {
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::DayMonthYear;
      case 'm':
      case 'M':
        return DateOrder::MonthDayYear;
      case 'y':
      case 'Y':
        return DateOrder::YearMonthDay;
      default:
        break;
    }
  }
  return DateOrder::MonthDayYear;
}

// Reads a date or a time the way the platform scans it: blanks (byte 32 only) may stand before
// every number and separator.
class Scanner {
 public:
  Scanner(std::string_view text, const FormatSettings& settings)
      : text_(text), settings_(settings) {}

  bool atEnd() const { return pos_ >= text_.size(); }

  void skipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ')
      ++pos_;
  }

  // Up to four digits; `digits` answers how many were read.
  bool number(int& value, int& digits) {
    skipBlanks();
    value = 0;
    digits = 0;
    // At most four digits are taken, so "20245" stops after "2024" and leaves "5" for the caller,
    // where a later separator or end check then fails.
    while (pos_ < text_.size() && digits < 4 && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    return digits > 0;
  }

  bool number(int& value) {
    int digits = 0;
    return number(value, digits);
  }

  bool character(char expected) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == expected) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A word compared without regard to case; an empty word never matches.
  bool word(std::string_view expected) {
    // Blanks are not skipped here, so callers skip them first; pos_ never passes the text's size,
    // so the remaining length cannot wrap.
    if (expected.empty() || text_.size() - pos_ < expected.size())
      return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) !=
          std::toupper(static_cast<unsigned char>(expected[i]))) {
        return false;
      }
    }
    pos_ += expected.size();
    return true;
  }

  bool date(TDateTime& result) {
    const DateOrder order = dateOrder(settings_.shortDateFormat);
    const char separator = settings_.dateSeparator;
    int first = 0;
    int firstDigits = 0;
    int second = 0;
    // Two numbers with a separator between them are the least a date needs; a third number is
    // optional.
    if (!(number(first, firstDigits) && character(separator) && number(second)))
      return false;
    // A date without a year takes the current one, so with DayMonthYear order "5/3" is 5 March of
    // this year.
    const int currentYear = detail::splitDateTime(Now()).year;
    int year = currentYear;
    int month = 0;
    int day = 0;
    if (character(separator)) {
      int third = 0;
      int thirdDigits = 0;
      if (!number(third, thirdDigits))
        return false;
      // In YearMonthDay order the year is the first number, so that number's digit count decides
      // the expansion: "24-3-5" expands 24, while "2024-3-5" keeps 2024.
      int yearDigits = thirdDigits;
      switch (order) {
        case DateOrder::MonthDayYear:
          year = third, month = first, day = second;
          break;
        case DateOrder::DayMonthYear:
          year = third, month = second, day = first;
          break;
        case DateOrder::YearMonthDay:
          year = first, month = second, day = third, yearDigits = firstDigits;
          break;
      }
      if (yearDigits <= 2)
        year = expandTwoDigitYear(year, currentYear);
    } else if (order == DateOrder::DayMonthYear) {
      day = first, month = second;
    } else {
      month = first, day = second;
    }
    // So "5/3/2024/" is accepted, and the blanks after it are skipped so that atEnd() can hold
    // before a time or at the end.
    character(separator);  // a trailing separator is allowed
    skipBlanks();
    // TryEncodeDate decides whether the month and day exist; the scanner only checks their form.
    return TryEncodeDate(year, month, day, result);
  }

  bool time(TDateTime& result) {
    skipBlanks();
    // An AM/PM word may stand before the hour or after the time; when it is found first, it is not
    // looked for again.
    int amPm = readAmPm();
    if (amPm >= 0)
      skipBlanks();
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    if (!number(hour))
      return false;
    if (character(settings_.timeSeparator)) {
      if (!number(minute))
        return false;
      if (character(settings_.timeSeparator)) {
        if (!number(second))
          return false;
        // The digits after the decimal separator are taken as a count of milliseconds as they
        // stand, so ".5" gives 5 and ".500" gives 500.
        if (character(settings_.decimalSeparator) && !number(millisecond))
          return false;
      }
    }
    if (amPm < 0) {
      skipBlanks();
      amPm = readAmPm();
    }
    if (amPm >= 0) {
      // With an AM/PM word the hour must be 1..12: 12 becomes 0 and an afternoon word adds 12, so
      // "12 AM" is 0, "12 PM" is 12 and "3 PM" is 15.
      if (hour == 0 || hour > 12)
        return false;
      if (hour == 12)
        hour = 0;
      if (amPm == 1)
        hour += 12;
    }
    skipBlanks();
    return TryEncodeTime(hour, minute, second, millisecond, result);
  }

 private:
  // 0 for a morning word, 1 for an afternoon word, -1 for none.
  int readAmPm() {
    // The setting's word is tried before the literal one; an empty setting never matches, because
    // word() rejects an empty word.
    if (word(settings_.timeAMString) || word("AM"))
      return 0;
    if (word(settings_.timePMString) || word("PM"))
      return 1;
    return -1;
  }

  // With no window, the year lands in the current century: 24 in 2025 gives 2024. With a window of
  // 50 in 2024, base is 1974, so 80 gives 1980, and 5 gives 1905, which is below base and becomes
  // 2005.
  int expandTwoDigitYear(int year, int currentYear) const {
    const int window = settings_.twoDigitYearCenturyWindow;
    if (window <= 0)
      return year + currentYear / 100 * 100;
    const int base = currentYear - window;
    year += base / 100 * 100;
    if (year < base)
      year += 100;
    return year;
  }

  std::string_view text_;
  const FormatSettings& settings_;
  std::size_t pos_ = 0;
};

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

bool scanDateTime(const std::string& text, TDateTime& result) {
  const FormatSettings& settings = formatSettings();
  Scanner scanner(text, settings);
  TDateTime date = 0;
  TDateTime time = 0;
  // A date may stand alone or be followed by a time, and nothing may follow either; any failure
  // here falls through to the time-only reading.
  if (scanner.date(date) && (scanner.atEnd() || scanner.time(time)) && scanner.atEnd()) {
    // For a date below zero the time is subtracted rather than added, so in either case the time
    // moves the value further from zero.
    result = date >= 0 ? date + time : date - time;
    return true;
  }
  // A time alone is a date-time on day 0.
  Scanner timeOnly(text, settings);
  // A fresh scanner starts again at the first character, because the failed attempt moved the
  // first scanner's position.
  if (timeOnly.time(time) && timeOnly.atEnd()) {
    result = time;
    return true;
  }
  return false;
}

}  // namespace

TDateTime StrToDate(const std::string& text) {
  Scanner scanner(text, formatSettings());
  TDateTime result = 0;
  // date() consumes trailing blanks, so only other leftover text makes this fail.
  if (!scanner.date(result) || !scanner.atEnd()) {
    throw EConvertError(quoted(text) + " is not a valid date");
  }
  return result;
}

TDateTime StrToTime(const std::string& text) {
  Scanner scanner(text, formatSettings());
  TDateTime result = 0;
  if (!scanner.time(result) || !scanner.atEnd()) {
    throw EConvertError(quoted(text) + " is not a valid time");
  }
  return result;
}

bool TryStrToDateTime(const std::string& text, TDateTime& result) {
  return scanDateTime(text, result);
}

TDateTime StrToDateTime(const std::string& text) {
  TDateTime result = 0;
  if (!scanDateTime(text, result)) {
    throw EConvertError(quoted(text) + " is not a valid date and time");
  }
  return result;
}

}  // namespace rtl
