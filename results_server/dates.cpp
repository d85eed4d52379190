/*
 * Formats TDateTime values into the stored and shown texts and reads those texts back, all through
 * a Parts record of plain numbers. Values are split with rtl's date and time decoding. Texts are
 * checked digit by digit before any std::stoi, so the reads never throw, and every date read must
 * exist in the calendar according to rtl::DaysInMonth. A failed read answers with an empty string
 * or false.
 */
#include "results_server/dates.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace results_server {

namespace {

// English abbreviations, indexed by month - 1 and used only after the month was checked to lie
// between 1 and 12.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

Parts Split(rtl::TDateTime value) {
  Parts p;
  int millisecond = 0;
  rtl::DecodeDate(value, p.year, p.month, p.day);
  // Milliseconds are decoded and dropped, so every format cuts the value to its last shown unit
  // rather than rounding it.
  rtl::DecodeTime(value, p.hour, p.minute, p.second, millisecond);
  return p;
}

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
  // A range past the end answers false; a count of 0 answers true.
  if (from + count > text.size())
    return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

int Number(const std::string& text, std::size_t from, std::size_t count) {
  return std::stoi(text.substr(from, count));
}

// Stored "YYYY-MM-DD[ HH:MM]" into parts; false when malformed.
bool ReadStored(const std::string& stored, Parts& p, bool withTime) {
  // Text after the date, or after the time, is allowed here; ReadStoreDate adds its own
  // exact-length test.
  if (!AllDigits(stored, 0, 4) || stored.size() < 10 || stored[4] != '-' ||
      !AllDigits(stored, 5, 2) || stored[7] != '-' || !AllDigits(stored, 8, 2))
    return false;
  p.year = Number(stored, 0, 4);
  p.month = Number(stored, 5, 2);
  p.day = Number(stored, 8, 2);
  if (withTime) {
    if (stored.size() < 16 || stored[10] != ' ' || !AllDigits(stored, 11, 2) || stored[13] != ':' ||
        !AllDigits(stored, 14, 2))
      return false;
    p.hour = Number(stored, 11, 2);
    p.minute = Number(stored, 14, 2);
  }
  // "2024-02-29" passes as a leap-year day, while "2023-02-29" fails.
  return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= rtl::DaysInMonth(p.year, p.month);
}

// Takes up to six numbers, and snprintf ignores the ones a pattern does not use. The longest
// result, "dd/mm/yyyy hh:nn", is 16 characters, well inside the 64-byte buffer.
std::string Format(const char* pattern, int a, int b, int c, int d = 0, int e = 0, int f = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d, e, f);
  return buffer;
}

// Splits "d/m/yyyy" into numbers; false unless it is a real date.
bool ReadShownDate(const std::string& text, Parts& p) {
  // The list starts with one empty piece, so "7/3/2024" gives three pieces, while "7/3" or
  // "7/3/2024/1" gives a different count.
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '/')
      pieces.emplace_back();
    else
      pieces.back().push_back(c);
  }
  if (pieces.size() != 3)
    return false;
  const std::size_t widths[3] = {2, 2, 4};
  for (int i = 0; i < 3; ++i) {
    // Day and month take one or two digits, and the year takes up to four here and exactly four
    // below, so "07/3/24" fails.
    if (pieces[i].empty() || pieces[i].size() > widths[i] ||
        !AllDigits(pieces[i], 0, pieces[i].size()))
      return false;
  }
  p.day = std::stoi(pieces[0]);
  p.month = std::stoi(pieces[1]);
  p.year = std::stoi(pieces[2]);
  return pieces[2].size() == 4 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= rtl::DaysInMonth(p.year, p.month);
}

}  // namespace

std::string StoreDate(rtl::TDateTime value) {
  const Parts p = Split(value);
  return Format("%04d-%02d-%02d", p.year, p.month, p.day);
}

std::string StoreDateTime(rtl::TDateTime value) {
  const Parts p = Split(value);
  return Format("%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
}

std::string StoreStamp(rtl::TDateTime value) {
  const Parts p = Split(value);
  return Format("%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string ShownDate(const std::string& stored) {
  Parts p;
  if (!ReadStored(stored, p, false))
    return {};
  return Format("%02d/%02d/%04d", p.day, p.month, p.year);
}

std::string ShownDateTime(const std::string& stored) {
  Parts p;
  if (!ReadStored(stored, p, true))
    return {};
  return Format("%02d/%02d/%04d %02d:%02d", p.day, p.month, p.year, p.hour, p.minute);
}

std::string GraphPointDate(const std::string& stored) {
  Parts p;
  if (!ReadStored(stored, p, true))
    return {};
  // The day has no leading zero: "2024-03-07 09:05" gives "7 Mar 2024 09:05".
  return std::to_string(p.day) + " " + kMonths[p.month - 1] + " " +
         Format("%04d %02d:%02d", p.year, p.hour, p.minute);
}

std::string StoredFromShownDate(const std::string& shown) {
  Parts p;
  if (!ReadShownDate(shown, p))
    return {};
  return Format("%04d-%02d-%02d", p.year, p.month, p.day);
}

std::string StoredFromShownDateTime(const std::string& shown) {
  // With no blank, the whole text is the date and the time stays 00:00, so "7/3/2024" gives
  // "2024-03-07 00:00".
  const std::size_t blank = shown.find(' ');
  Parts p;
  if (!ReadShownDate(shown.substr(0, blank), p))
    return {};
  if (blank != std::string::npos) {
    const std::string time = shown.substr(blank + 1);
    const std::size_t colon = time.find(':');
    // The hour takes one or two digits and the minutes exactly two: "9:05" and "09:05" read, "9:5"
    // and "109:05" do not.
    if (colon == std::string::npos || colon == 0 || colon > 2 || time.size() != colon + 3 ||
        !AllDigits(time, 0, colon) || !AllDigits(time, colon + 1, 2))
      return {};
    p.hour = std::stoi(time.substr(0, colon));
    p.minute = std::stoi(time.substr(colon + 1));
    if (p.hour > 23 || p.minute > 59)
      return {};
  }
  return Format("%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
}

bool ReadStoreDate(const std::string& stored, rtl::TDateTime& value) {
  Parts p;
  // Exactly ten characters are required, so a stored date-time is refused here; TryEncodeDate
  // gives the final answer.
  if (stored.size() != 10 || !ReadStored(stored, p, false))
    return false;
  return rtl::TryEncodeDate(p.year, p.month, p.day, value);
}

}  // namespace results_server
