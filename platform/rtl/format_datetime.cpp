/*
 * Writes a date-time value as text from a format string of platform specifiers. FormatDateTime
 * splits the value into calendar and clock parts once, then a DateTimeWriter walks the format,
 * consuming each run of one specifier letter and writing the matching number, a name from the
 * format settings, a separator, or a nested locale format; anything else is copied unchanged.
 * Month and day names are left out when the parts hold zero for a value outside the calendar
 * range.
 */
#include <cctype>
#include <cstdio>

#include "platform/rtl/datetime.h"
#include "platform/rtl/datetime_parts.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Compares word against text from at, ignoring case; at must not exceed the text's size.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper(text[at + i]) != upper(word[i]))
      return false;
  }
  return true;
}

// The formatter for one call. Nested formats (c, ddddd, t ...) are expanded at most two levels
// deep, so a locale format that names itself cannot recurse without end.
class DateTimeWriter {
 public:
  DateTimeWriter(const detail::DateTimeParts& parts, const FormatSettings& settings)
      : parts_(parts), settings_(settings) {}

  void write(std::string_view format, int level) {
    if (level > 2)
      return;
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < format.size()) {
      const char original = format[i];
      char token = upper(original);
      const std::size_t start = i;
      ++i;
      if (isLetter(token)) {
        // An m right after an hour (letters only count; ':' does not break it) is the minute.
        if (token == 'M' && lastToken == 'H')
          token = 'N';
        // Every letter replaces lastToken, so "hh dd mm" writes a month for mm while "hh:mm"
        // writes minutes.
        lastToken = token;
      }
      switch (token) {
        case 'Y': {
          const std::size_t count = runLength(format, i, 'Y');
          if (count <= 2) {
            // One or two y's give the last two digits, zero-padded; three or more give the full
            // year with at least four digits.
            number(parts_.year % 100, 2);
          } else {
            number(parts_.year, 4);
          }
          break;
        }
        case 'M': {
          const std::size_t count = runLength(format, i, 'M');
          if (count <= 2) {
            // One m writes the month unpadded, two with a leading zero; three gives the short name
            // and four or more the long name.
            number(parts_.month, static_cast<int>(count));
          } else if (parts_.month >= 1) {
            out_ += count == 3 ? settings_.shortMonthNames[parts_.month - 1]
                               : settings_.longMonthNames[parts_.month - 1];
          }
          break;
        }
        case 'D': {
          const std::size_t count = runLength(format, i, 'D');
          if (count <= 2) {
            number(parts_.day, static_cast<int>(count));
          } else if (count <= 4) {
            if (parts_.dayOfWeek >= 1) {
              out_ += count == 3 ? settings_.shortDayNames[parts_.dayOfWeek - 1]
                                 : settings_.longDayNames[parts_.dayOfWeek - 1];
            }
          } else {
            write(count == 5 ? settings_.shortDateFormat : settings_.longDateFormat, level + 1);
          }
          break;
        }
        case 'H': {
          const std::size_t count = runLength(format, i, 'H');
          int hour = parts_.hour;
          // Only the format after this run is searched for am/pm; on the twelve-hour clock hours 0
          // and 12 show as 12, so 13:05 under "h:nn am/pm" gives "1:05 pm".
          if (usesTwelveHourClock(format, i)) {
            hour %= 12;
            if (hour == 0)
              hour = 12;
          }
          number(hour, count >= 2 ? 2 : 1);
          break;
        }
        case 'N': {
          // After an hour, "m" arrives here as well; its run counts m's, not n's.
          const std::size_t count = runLength(format, i, upper(original));
          number(parts_.minute, count >= 2 ? 2 : 1);
          break;
        }
        case 'S': {
          const std::size_t count = runLength(format, i, 'S');
          number(parts_.second, count >= 2 ? 2 : 1);
          break;
        }
        case 'Z': {
          const std::size_t count = runLength(format, i, 'Z');
          // z writes the milliseconds with as many digits as there are z's, up to three: 7 ms is
          // "7" with z, "07" with zz and "007" with zzz.
          number(parts_.millisecond, count >= 3 ? 3 : static_cast<int>(count));
          break;
        }
        case 'T': {
          const std::size_t count = runLength(format, i, 'T');
          // A single t expands the short time format; tt or longer the long time format.
          write(count == 1 ? settings_.shortTimeFormat : settings_.longTimeFormat, level + 1);
          break;
        }
        case 'C': {
          // The run of c's is consumed and ignored; the time follows only when hour, minute or
          // second is non-zero, so milliseconds alone do not bring it.
          runLength(format, i, 'C');
          write(settings_.shortDateFormat, level + 1);
          if (parts_.hour != 0 || parts_.minute != 0 || parts_.second != 0) {
            out_ += ' ';
            write(settings_.longTimeFormat, level + 1);
          }
          break;
        }
        case 'A':
          i = amPm(format, start);
          break;
        case '/':
          out_ += settings_.dateSeparator;
          break;
        case ':':
          out_ += settings_.timeSeparator;
          break;
        case '\'':
        case '"': {
          // A quoted literal is copied without its quotes up to the next quote of the same kind;
          // an unclosed one runs to the end of the format.
          const std::size_t close = format.find(original, i);
          const std::size_t end = close == std::string_view::npos ? format.size() : close;
          out_.append(format.substr(i, end - i));
          i = close == std::string_view::npos ? format.size() : close + 1;
          break;
        }
        default:
          out_ += original;
          break;
      }
    }
  }

  std::string take() { return std::move(out_); }

 private:
  // Consumes the rest of a run of one letter (either case); answers the run's length.
  static std::size_t runLength(std::string_view format, std::size_t& i, char letter) {
    // The caller already consumed the run's first letter, so counting starts at 1.
    std::size_t count = 1;
    while (i < format.size() && upper(format[i]) == letter) {
      ++i;
      ++count;
    }
    return count;
  }

  // An hour is written on a 12-hour clock when the first a/A after it (outside literals) starts
  // an am/pm specifier.
  static bool usesTwelveHourClock(std::string_view format, std::size_t from) {
    // Quoted literals are skipped; an unclosed quote, or a first a that starts no am/pm form,
    // means the 24-hour clock.
    for (std::size_t i = from; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '\'' || c == '"') {
        const std::size_t close = format.find(c, i + 1);
        if (close == std::string_view::npos)
          return false;
        i = close;
      } else if (c == 'a' || c == 'A') {
        return startsWithNoCase(format, i, "am/pm") || startsWithNoCase(format, i, "a/p") ||
               startsWithNoCase(format, i, "ampm");
      }
    }
    return false;
  }

  // Writes an am/pm specifier starting at `at` (or the letter itself); answers where to go on.
  std::size_t amPm(std::string_view format, std::size_t at) {
    const bool afternoon = parts_.hour >= 12;
    if (startsWithNoCase(format, at, "am/pm")) {
      // The letters are written as the format spells them.
      out_.append(format.substr(afternoon ? at + 3 : at, 2));
      return at + 5;
    }
    if (startsWithNoCase(format, at, "a/p")) {
      out_ += format[afternoon ? at + 2 : at];
      return at + 3;
    }
    if (startsWithNoCase(format, at, "ampm")) {
      out_ += afternoon ? settings_.timePMString : settings_.timeAMString;
      return at + 4;
    }
    // An a that starts none of the forms is copied as itself.
    out_ += format[at];
    return at + 1;
  }

  void number(int value, int minimumDigits) {
    char buffer[16];
    // Pads with zeros to minimumDigits and never cuts: minute 5 gives "05" with 2 and "5" with 1.
    std::snprintf(buffer, sizeof buffer, "%0*d", minimumDigits, value);
    out_ += buffer;
  }

  const detail::DateTimeParts& parts_;
  const FormatSettings& settings_;
  std::string out_;
};

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value) {
  // The value is rounded to the millisecond once here, so every specifier sees the same rounded
  // parts.
  const detail::DateTimeParts parts = detail::splitDateTime(value);
  DateTimeWriter writer(parts, formatSettings());
  // An empty format means the general date-time form.
  writer.write(format.empty() ? std::string_view("c") : std::string_view(format), 0);
  return writer.take();
}

std::string DateTimeToStr(TDateTime value) {
  return FormatDateTime("c", value);
}

std::string DateToStr(TDateTime value) {
  return FormatDateTime("ddddd", value);
}

std::string TimeToStr(TDateTime value) {
  return FormatDateTime("tt", value);
}

}  // namespace rtl
