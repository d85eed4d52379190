/*
 * Formats a number by a pattern of up to three sections, for positive, negative and zero values,
 * separated by semicolons outside quotes. FormatFloat picks a section, layoutOf reads its
 * placeholders, roundFor rounds the value to what the section can show, and formatSection walks
 * the section again, writing digits, separators, the exponent and literal text where they stand.
 * The zero section is chosen only after rounding, so a value that rounds to nothing uses it. An
 * empty pattern, NaN or infinity goes to FloatToStr instead.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/rtl/convert.h"
#include "platform/rtl/decimal_digits.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

using detail::DecimalDigits;

constexpr int kAllDecimals = 1 << 20;

// What a pattern section asks for: digit placeholders before and after the decimal point,
// grouping, and an optional exponent.
struct SectionLayout {
  // Every 0 and # before the point.
  int integerPlaces = 0;
  int minimumIntegerDigits = 0;  // placeholders from the first '0' on
  // Every 0 and # after the point; fixed sections round to this many decimals.
  int decimalPlaces = 0;
  int minimumDecimals = 0;  // up to the last '0' after the point
  // Set by any comma before the point, wherever it stands.
  bool grouping = false;
  bool scientific = false;
};

// E or e counts as an exponent only when a sign follows; a bare E is literal text.
bool isExponentAt(std::string_view section, std::size_t i) {
  return (section[i] == 'E' || section[i] == 'e') && i + 1 < section.size() &&
         (section[i + 1] == '+' || section[i + 1] == '-');
}

// Skips a quoted literal starting at i; answers the index of its closing quote (or the end).
std::size_t skipLiteral(std::string_view section, std::size_t i) {
  const std::size_t close = section.find(section[i], i + 1);
  return close == std::string_view::npos ? section.size() : close;
}

SectionLayout layoutOf(std::string_view section) {
  SectionLayout layout;
  bool afterPoint = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '\'' || c == '"') {
      i = skipLiteral(section, i);
    } else if (isExponentAt(section, i)) {
      layout.scientific = true;
      break;  // what follows the exponent is its digits and literals
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
    } else if (c == ',' && !afterPoint) {
      layout.grouping = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++layout.decimalPlaces;
        if (c == '0')
          layout.minimumDecimals = layout.decimalPlaces;
      } else {
        if (c == '0' && firstZero < 0)
          firstZero = layout.integerPlaces;
        ++layout.integerPlaces;
      }
    }
  }
  // For "#,#00.0#" this gives four integer places with two minimum digits, two decimal places with
  // one minimum decimal, and grouping on.
  if (firstZero >= 0)
    layout.minimumIntegerDigits = layout.integerPlaces - firstZero;
  return layout;
}

DecimalDigits roundFor(const SectionLayout& layout, long double value) {
  if (layout.scientific) {
    // The exponent form shows a fixed count of significant digits, the integer places (at least
    // one) plus the decimal places, so "0.00E+00" keeps 3.
    const int significant =
        std::clamp(std::max(layout.integerPlaces, 1) + layout.decimalPlaces, 1, 18);
    return detail::toDecimalDigits(value, significant, kAllDecimals);
  }
  return detail::toDecimalDigits(value, 18, layout.decimalPlaces);
}

std::string formatSection(std::string_view section, const SectionLayout& layout,
                          const DecimalDigits& d, bool writeMinus) {
  const FormatSettings& settings = formatSettings();
  const auto digitAt = [&](long long k) {
    return k >= 0 && k < static_cast<long long>(d.digits.size()) ? d.digits[k] : '0';
  };
  // Integer digits: for the exponent form as many as there are integer places.
  const int integerCount =
      layout.scientific ? std::max(layout.integerPlaces, 1) : std::max(d.exponent, 0);
  // 1234.5 under "0.00E+00" rounds to digits "123" with exponent 4; one integer digit leaves
  // exponent 3, giving "1.23E+03".
  const int exponent = layout.scientific && !d.digits.empty() ? d.exponent - integerCount : 0;
  std::string integer;
  for (long long k = 0; k < integerCount; ++k)
    integer += digitAt(k);
  if (layout.scientific && d.digits.empty())
    integer.assign(integerCount, '0');
  // Leading zeros go, then the 0 placeholders put back what they require: 0.5 shows ".5" under
  // "#.##" and "0.5" under "0.##".
  const auto firstNonZero = integer.find_first_not_of('0');
  integer.erase(0, firstNonZero == std::string::npos ? integer.size() : firstNonZero);
  if (static_cast<int>(integer.size()) < layout.minimumIntegerDigits) {
    integer.insert(0, layout.minimumIntegerDigits - integer.size(), '0');
  }
  std::string decimals;
  for (int k = 0; k < layout.decimalPlaces; ++k)
    decimals += digitAt(integerCount + k);
  // Trailing zeros go until only the places up to the last 0 placeholder remain.
  while (static_cast<int>(decimals.size()) > layout.minimumDecimals && decimals.back() == '0') {
    decimals.pop_back();
  }

  std::string out;
  // The minus goes before the first integer placeholder, point or exponent, or at the end; literal
  // text ahead of them comes first, so "'$'0" writes -5 as "$-5".
  bool minusWritten = !writeMinus;
  const auto writeMinusOnce = [&] {
    if (!minusWritten)
      out += '-';
    minusWritten = true;
  };
  // Integer digits go to the integer placeholders from the right; the first placeholder takes
  // every digit left over.
  std::size_t integerIndex = 0;
  int placeholdersSeen = 0;
  const auto writeIntegerDigits = [&](std::size_t count) {
    for (std::size_t k = 0; k < count && integerIndex < integer.size(); ++k, ++integerIndex) {
      out += integer[integerIndex];
      // A separator follows a digit when a multiple of three digits stands to its right, so
      // "1234567" gets one after the 1 and after the 4.
      const std::size_t fromRight = integer.size() - integerIndex - 1;
      if (layout.grouping && fromRight > 0 && fromRight % 3 == 0)
        out += settings.thousandSeparator;
    }
  };
  std::size_t decimalIndex = 0;
  bool afterPoint = false;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = skipLiteral(section, i);
      out.append(section.substr(i + 1, close - i - 1));
      i = close;
    } else if (isExponentAt(section, i)) {
      writeMinusOnce();
      writeIntegerDigits(integer.size());
      int zeros = 0;
      std::size_t k = i + 2;
      // The zeros after the sign set the exponent's minimum digits, at most four, and are consumed
      // here.
      while (k < section.size() && section[k] == '0') {
        ++zeros;
        ++k;
      }
      out += section[i];
      // A negative exponent always gets its minus; a plus appears only when the section spells
      // one.
      if (exponent < 0) {
        out += '-';
      } else if (section[i + 1] == '+') {
        out += '+';
      }
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%0*d", std::min(zeros, 4), std::abs(exponent));
      out += buffer;
      i = k - 1;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        // Decimal placeholders past the trimmed decimals write nothing.
        if (decimalIndex < decimals.size())
          out += decimals[decimalIndex++];
      } else {
        writeMinusOnce();
        ++placeholdersSeen;
        // For integer "12345" under "##0" the first placeholder takes "123" and the others one
        // digit each; for "7" only the last one writes, so digits align to the right.
        const int placesLeft = layout.integerPlaces - placeholdersSeen;
        const std::size_t remaining = integer.size() - integerIndex;
        // Leave one digit for each later placeholder that has one to show.
        const std::size_t take =
            remaining > static_cast<std::size_t>(placesLeft) ? remaining - placesLeft : 0;
        writeIntegerDigits(take);
      }
    } else if (c == '.' && !afterPoint) {
      writeMinusOnce();
      // The point flushes pending integer digits; the decimal separator appears only when some
      // decimal survives trimming.
      writeIntegerDigits(integer.size());
      afterPoint = true;
      if (!decimals.empty())
        out += settings.decimalSeparator;
    } else if (c == ',' && !afterPoint) {
      // Grouping is a property of the whole integer part.
    } else {
      out += c;
    }
  }
  // Pending digits are flushed at the end, so a section without placeholders still shows the
  // integer digits after its text.
  writeMinusOnce();
  writeIntegerDigits(integer.size());
  return out;
}

std::vector<std::string_view> sectionsOf(std::string_view pattern) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size() && sections.size() < 2; ++i) {
    if (pattern[i] == '\'' || pattern[i] == '"') {
      i = skipLiteral(pattern, i);
    } else if (pattern[i] == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view last = pattern.substr(std::min(start, pattern.size()));
  // A third section ends at a further ';' too.
  if (sections.size() == 2) {
    for (std::size_t i = 0; i < last.size(); ++i) {
      if (last[i] == '\'' || last[i] == '"') {
        i = skipLiteral(last, i);
      } else if (last[i] == ';') {
        // Anything after a third separator is dropped: "0;(0);'nil';x" keeps three sections.
        last = last.substr(0, i);
        break;
      }
    }
  }
  sections.push_back(last);
  return sections;
}

}  // namespace

std::string FormatFloat(const std::string& pattern, long double value) {
  if (pattern.empty() || !std::isfinite(value))
    return FloatToStr(value);
  const std::vector<std::string_view> sections = sectionsOf(pattern);
  // Negative zero counts as positive.
  const bool negative = std::signbit(value) && value != 0;
  std::size_t chosen = 0;
  // An empty negative section falls back to the first section, which then writes a minus.
  if (negative && sections.size() > 1 && !sections[1].empty())
    chosen = 1;
  SectionLayout layout = layoutOf(sections[chosen]);
  DecimalDigits d = roundFor(layout, value);
  // A value that shows as zero takes the zero section when there is one.
  if (d.digits.empty() && sections.size() > 2 && !sections[2].empty()) {
    chosen = 2;
    layout = layoutOf(sections[2]);
    d = roundFor(layout, value);
  }
  // Only the first section writes a minus, and a value that rounded to zero has lost its sign; the
  // negative section shows a sign only through its own text.
  const bool writeMinus = chosen == 0 && d.negative;
  return formatSection(sections[chosen], layout, d, writeMinus);
}

}  // namespace rtl
