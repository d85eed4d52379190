// The session stamp "<C>yyddmmhhnnsszzz": making it, and judging a posted one.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

using namespace talvenorchat;

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Date-time values are compared and split in whole milliseconds so that floating-point noise
// (10:15:00.000 read back as 10:14:59.9999) never moves a stamp across a second.
std::int64_t toMilliseconds(rtl::TDateTime value) {
  return std::llround(value * static_cast<double>(kMsPerDay));
}

// The digit value of a character: its code minus 48, for any character, so that a non-digit
// character still counts (and alters the sum) instead of being skipped.
std::int64_t digitSum(std::string_view text) {
  std::int64_t sum = 0;
  for (char ch : text) {
    sum += static_cast<std::int64_t>(static_cast<unsigned char>(ch)) - 48;
  }
  return sum;
}

bool isDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A whole decimal number: one or more digits, nothing else (no sign, blank or hex prefix).
// Values beyond any check number are capped; they cannot match a sum modulo the modulus.
bool readCheckNumber(std::string_view text, std::int64_t& value) {
  if (text.empty()) {
    return false;
  }
  value = 0;
  for (char ch : text) {
    if (!isDigit(ch)) {
      return false;
    }
    if (value < 1000000) {
      value = value * 10 + (ch - '0');
    }
  }
  return true;
}

// The two-character piece at a 0-based offset, as a number of two digits.
bool readPair(std::string_view digits, std::size_t offset, int& value) {
  const char high = digits[offset];
  const char low = digits[offset + 1];
  if (!isDigit(high) || !isDigit(low)) {
    return false;
  }
  value = (high - '0') * 10 + (low - '0');
  return true;
}

}  // namespace

std::string NewMessageID() {
  // Whole milliseconds: the expiry is the clock's time plus exactly fifteen minutes.
  const std::int64_t expiry = toMilliseconds(rtl::Now()) + kStampLifetimeMinutes * 60000LL;
  std::int64_t day = expiry / kMsPerDay;
  std::int64_t msOfDay = expiry % kMsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMsPerDay;
    --day;
  }
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  rtl::DecodeDate(static_cast<rtl::TDateTime>(day), year, month, dayOfMonth);
  const int hour = static_cast<int>(msOfDay / 3600000);
  const int minute = static_cast<int>(msOfDay / 60000 % 60);
  const int second = static_cast<int>(msOfDay / 1000 % 60);
  const int millisecond = static_cast<int>(msOfDay % 1000);

  // yyddmmhhnnsszzz: the day stands before the month.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d%02d%02d%03d", year % 100, dayOfMonth,
                month, hour, minute, second, millisecond);
  const std::int64_t check = digitSum(digits) % kStampCheckModulus;
  return "<" + std::to_string(check) + ">" + digits;
}

namespace talvenorchat {

StampVerdict CheckSessionStamp(std::string_view stamp) {
  return CheckSessionStamp(stamp, rtl::Now());
}

StampVerdict CheckSessionStamp(std::string_view stamp, rtl::TDateTime now) {
  StampVerdict verdict;
  verdict.now = now;

  // 1. The check number: between the first "<" and the first ">" after it (the whole rest
  //    when no ">" follows).
  const std::size_t open = stamp.find('<');
  if (open == std::string_view::npos) {
    return verdict;  // Malformed
  }
  std::string_view checkText = stamp.substr(open + 1);
  checkText = checkText.substr(0, checkText.find('>'));
  std::int64_t check = 0;
  if (!readCheckNumber(checkText, check)) {
    return verdict;  // Malformed
  }

  // 2. The digits: after the first ">" of the whole text, blanks and control characters
  //    removed from both ends.
  const std::size_t close = stamp.find('>');
  const std::string digits =
      close == std::string_view::npos ? std::string() : rtl::Trim(stamp.substr(close + 1));

  // 3. Untampered: tested before the digits are read, over every character of them.
  if (digitSum(digits) % kStampCheckModulus != check) {
    verdict.status = StampStatus::Altered;
    return verdict;
  }

  // 4. Year of the century, day, month, hour, minutes, seconds as two-digit pieces.
  if (digits.size() < 12) {
    return verdict;  // Malformed
  }
  int pieces[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    if (!readPair(digits, 2 * i, pieces[i])) {
      return verdict;  // Malformed
    }
  }
  const int year = 2000 + pieces[0];
  const int day = pieces[1];
  const int month = pieces[2];

  // 5. A real date and time; the milliseconds take no part.
  rtl::TDateTime date = 0;
  rtl::TDateTime time = 0;
  if (!rtl::TryEncodeDate(year, month, day, date) ||
      !rtl::TryEncodeTime(pieces[3], pieces[4], pieces[5], 0, time)) {
    return verdict;  // Malformed
  }
  verdict.expiry = date + time;
  const std::string_view d = digits;
  verdict.shownExpiry = std::string(d.substr(2, 2)) + "/" + std::string(d.substr(4, 2)) + "/" +
                        std::string(d.substr(0, 2)) + " " + std::string(d.substr(6, 2)) + ":" +
                        std::string(d.substr(8, 2)) + ":" + std::string(d.substr(10, 2));

  // 6. Valid up to and including the second of its expiry.
  verdict.status = toMilliseconds(now) > toMilliseconds(verdict.expiry) ? StampStatus::Expired
                                                                        : StampStatus::Valid;
  return verdict;
}

}  // namespace talvenorchat
