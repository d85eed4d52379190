#include "common/txttopitdefUnit.h"

#include <cstdint>
#include <exception>
#include <string>

#include "common/KtStringManip.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// Applied in this order to the upper-cased text. The first rows glue an ordinal suffix to the
// month word that follows it ("1ST JAN" spelled "1 STJAN"), then weekday names, ordinal suffixes
// and filler words go, and separators become blanks or slashes. The deletions also act inside
// words ("AUGUST" becomes "AUGU"); the month rules only read the first three letters.
constexpr Replacement kReplacements[] = {
    {" SJ", " J"},    {" NJ", " J"},   {" RJ", " J"},    {" TJ", " J"},   {" SF", " F"},
    {" NF", " F"},    {" RF", " F"},   {" TF", " F"},    {" SM", " M"},   {" NM", " M"},
    {" RM", " M"},    {" TM", " M"},   {" SD", " D"},    {" ND", " D"},   {" RD", " D"},
    {" TD", " D"},    {" SO", " O"},   {" NOC", " OC"},  {" RO", " O"},   {" TO", " O"},
    {" SN", " N"},    {" NN", " N"},   {" RN", " N"},    {" TN", " N"},   {" SAP", " AP"},
    {" NAP", " AP"},  {" RAP", " AP"}, {" TAP", " AP"},  {" SAU", " AU"}, {" NAU", " AU"},
    {" RAU", " AU"},  {" TAU", " AU"}, {"MONDAY", ""},   {"TUESDAY", ""}, {"WEDNESDAY", ""},
    {"THURSDAY", ""}, {"FRIDAY", ""},  {"SATURDAY", ""}, {"SUNDAY", ""},  {"THUR", ""},
    {"MON", ""},      {"TUE", ""},     {"WED", ""},      {"THU", ""},     {"FRI", ""},
    {"SAT", ""},      {"SUN", ""},     {"RD", ""},       {"TH", ""},      {"ND", ""},
    {"ST", ""},       {",", " "},      {".", "/"},       {"-", "/"},      {"OF", ""},
    {"\t", ""},       {"\r", " "},     {"\n", ""},
};

// Replaces in place, without building a new text when the pattern does not occur (most rows
// find nothing in a typical date).
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) != std::string::npos) {
    text = StrReplaceAll(text, from, to);
  }
}

bool hasDigit(std::string_view text) {
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      return true;
    }
  }
  return false;
}

// n characters from 1-based position i, taking what exists.
std::string copy(std::string_view text, std::int64_t index, std::int64_t count) {
  return rtl::Copy(text, index, count);
}

// The platform's integer reading of a text; 0 when the text is not an integer.
int integerOrZero(const std::string& text) {
  int value = 0;
  return rtl::TryStrToInt(text, value) ? value : 0;
}

// The time of day of a time text read by fixed positions ("hh:nn:ss.zzz"); each part that is
// not a number or out of range counts as 0 on its own.
rtl::TDateTime readTimeOfDay(const std::string& timeText, int hourOffset) {
  int hour = integerOrZero(copy(timeText, 1, 2));
  if (hourOffset == -12) {
    hourOffset = 0;
    if (hour == 12) {
      hour = 0;
    }
  } else if (hourOffset == 12) {
    if (hour > 12) {
      hourOffset = 0;
    }
    if (hour == 12) {
      hour = 0;
    }
  }
  // Kept as unsigned 16-bit numbers: a negative part counts as too large.
  auto h = static_cast<std::uint16_t>(hour + hourOffset);
  auto n = static_cast<std::uint16_t>(integerOrZero(copy(timeText, 4, 2)));
  auto s = static_cast<std::uint16_t>(integerOrZero(copy(timeText, 7, 2)));
  auto ms = static_cast<std::uint16_t>(integerOrZero(copy(timeText, 10, 3)));
  if (h > 23)
    h = 0;
  if (n > 59)
    n = 0;
  if (s > 59)
    s = 0;
  if (ms > 999)
    ms = 0;
  return rtl::EncodeTime(h, n, s, ms);
}

// Drops an "AM" or "PM" word at the start of a text (upper case here).
std::string withoutMeridiem(std::string text) {
  text = rtl::Trim(text);
  if (text.size() >= 2 && (text.compare(0, 2, "AM") == 0 || text.compare(0, 2, "PM") == 0) &&
      (text.size() == 2 || !(text[2] >= 'A' && text[2] <= 'Z'))) {
    text.erase(0, 2);
  }
  return text;
}

// Cuts the time of day out of S (upper case, trimmed) and reads it. S keeps the date text.
rtl::TDateTime takeTimeOfDay(std::string& S) {
  const std::size_t colon = rtl::Pos(":", S);
  if (colon == 0) {
    return 0;
  }
  const auto P = static_cast<std::int64_t>(colon);
  std::string timeText = copy(S, P - 2, INT32_MAX);
  const std::string lower = rtl::LowerCase(timeText);
  int hourOffset = 0;
  if (lower.find("pm") != std::string::npos) {
    hourOffset = 12;
  }
  if (lower.find("am") != std::string::npos) {
    hourOffset = -12;
  }
  const std::size_t blank = rtl::Pos(" ", timeText);
  const std::string front = copy(S, 1, P - 3);
  // Text behind the time word, kept for a date written after the time.
  const std::string behind = blank > 0 ? timeText.substr(blank) : std::string();
  if (blank > 0) {
    timeText = copy(timeText, 1, static_cast<std::int64_t>(blank) - 1);
  }
  timeText = rtl::Trim(timeText);
  if (hasDigit(rtl::Trim(front))) {
    S = front;  // the date stands in front of the time
  } else {
    // The time comes first: the date is what stands around it, less an am/pm word.
    S = front + " " + withoutMeridiem(behind);
  }
  try {
    return readTimeOfDay(timeText, hourOffset);
  } catch (const std::exception&) {
    return 0;  // an unreadable time leaves the time of day at 0
  }
}

// Month number from a month word (upper case), 0 when the word is no month.
int monthOf(const std::string& word) {
  switch (word[0]) {
    case 'A':
      return word[1] == 'P' ? 4 : 8;
    case 'D':
      return 12;
    case 'F':
      return 2;
    case 'J':
      return word[1] == 'A' ? 1 : (word[2] == 'N' ? 6 : 7);
    case 'M':
      return word[2] == 'R' ? 3 : 5;
    case 'N':
      return 11;
    case 'O':
      return 10;
    case 'S':
      return 9;
    default:
      return 0;
  }
}

}  // namespace

rtl::TDateTime FreeTextToDateTime(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  std::string S = rtl::Trim(rtl::UpperCase(text));
  const rtl::TDateTime timeOfDay = takeTimeOfDay(S);

  for (const Replacement& row : kReplacements) {
    replaceAll(S, row.from, row.to);
  }
  while (StrCount(S, "  ") != 0) {
    S = StrReplaceAll(S, "  ", " ");
  }
  S = rtl::Trim(rtl::UpperCase(S));

  if (S.find('/') != std::string::npos) {
    rtl::TDateTime value = 0;
    try {
      if (rtl::TryStrToDateTime(S, value)) {
        return value + timeOfDay;
      }
    } catch (const std::exception&) {
      // not a locale date: read on as words
    }
    replaceAll(S, "/", " ");
  }

  std::string monthText;
  std::uint16_t day = 0;
  std::uint16_t year = 0;
  const std::string first = StrBefore(S, " ");
  int number = 0;
  if (rtl::TryStrToInt(first, number)) {
    monthText = StrBetween(S, " ", " ");
    day = static_cast<std::uint16_t>(number);
    if (rtl::TryStrToInt(StrAfter(StrAfter(S, " "), " "), number)) {
      year = static_cast<std::uint16_t>(number);
      if (year < 1900) {
        year = static_cast<std::uint16_t>(year + (year < 10 ? 2000 : 1900));
      }
    }
  } else {
    monthText = first;
    if (rtl::TryStrToInt(StrBetween(S, " ", " "), number)) {
      day = static_cast<std::uint16_t>(number);
      if (rtl::TryStrToInt(StrAfter(S, std::to_string(day) + " "), number)) {
        year = static_cast<std::uint16_t>(number);
        if (year < 1880) {
          year = static_cast<std::uint16_t>(year + (year < 10 ? 2000 : 1900));
        }
      }
    }
  }

  if (monthText.size() < 3) {
    return 0;
  }
  const int month = monthOf(monthText);
  if (month == 0) {
    rtl::TDateTime value = 0;
    try {
      return rtl::TryStrToDateTime(S, value) ? value : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }
  // Not guarded: a day, month and year that make no date raise the conversion error.
  return rtl::EncodeDate(year, month, day) + timeOfDay;
}
