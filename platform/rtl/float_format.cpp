/*
 * Turns a long double into text in the platform's general, exponent, fixed, number and currency
 * forms under the process format settings. FloatToStrF rounds the value once through
 * toDecimalDigits, to the precision alone or, for the fixed kinds, also to the requested decimals,
 * and hands the digit string to one of the writers here, which read positions past the stored
 * digits as zeros. The fixed kinds fall back to general form when the integer part needs more
 * digits than the precision allows.
 */
#include <algorithm>
#include <cstdio>

#include "platform/rtl/convert.h"
#include "platform/rtl/decimal_digits.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

using detail::DecimalDigits;

// Rounding only to significant digits, never to a decimal place.
constexpr int kAllDecimals = 1 << 20;

// The digit at position k of 0.<digits>, '0' past the end.
char digitAt(const DecimalDigits& d, long long k) {
  return k >= 0 && k < static_cast<long long>(d.digits.size()) ? d.digits[k] : '0';
}

// Writes the sign, then the magnitude zero-padded to minimumDigits: exponent 5 with 2 and plusSign
// gives "+05", exponent -12 with 0 gives "-12".
std::string exponentText(int exponent, int minimumDigits, bool plusSign) {
  std::string text;
  if (exponent < 0) {
    text += '-';
  } else if (plusSign) {
    text += '+';
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", minimumDigits, exponent < 0 ? -exponent : exponent);
  return text + buffer;
}

// Integer part, optionally grouped, then `decimals` decimals padded with zeros.
std::string fixedText(const DecimalDigits& d, int decimals, char thousandSeparator,
                      char decimalSeparator) {
  // Integer digits are positions 0 to exponent-1 of 0.<digits>, so a value below 1 has none and
  // shows "0".
  std::string integer;
  for (long long k = 0; k < d.exponent; ++k)
    integer += digitAt(d, k);
  if (integer.empty())
    integer = "0";
  if (thousandSeparator != '\0') {
    // Separators go in from the right every three digits; inserting at the rightmost spot first
    // keeps the earlier positions valid, so "1234567" becomes "1234,567" and then "1,234,567".
    for (long long k = static_cast<long long>(integer.size()) - 3; k > 0; k -= 3) {
      integer.insert(static_cast<std::size_t>(k), 1, thousandSeparator);
    }
  }
  if (decimals > 0) {
    integer += decimalSeparator;
    // Decimal k is position exponent + k, and negative positions are the zeros right after the
    // point: 0.005 (digits "5", exponent -2) with 3 decimals reads positions -2, -1 and 0, giving
    // "005".
    for (int k = 0; k < decimals; ++k)
      integer += digitAt(d, d.exponent + k);
  }
  return integer;
}

std::string generalText(const DecimalDigits& d, int precision, int digits, char decimalSeparator) {
  if (d.digits.empty())
    return "0";
  std::string text = d.negative ? "-" : "";
  // Fixed notation for magnitudes from 0.0001 (exponent -3) up to `precision` integer digits.
  // The platform's documentation names 0.00001 as the limit; observed behaviour is 0.0001.
  if (d.exponent <= precision && d.exponent >= -3) {
    const auto count = static_cast<long long>(d.digits.size());
    // A magnitude below 1 writes the zeros that the negative exponent stands for: digits "12" with
    // exponent -3 give "0.00012".
    if (d.exponent <= 0) {
      text += '0';
      text += decimalSeparator;
      text.append(static_cast<std::size_t>(-d.exponent), '0');
      text += d.digits;
    } else {
      for (long long k = 0; k < d.exponent; ++k)
        text += digitAt(d, k);
      if (count > d.exponent) {
        text += decimalSeparator;
        text += d.digits.substr(static_cast<std::size_t>(d.exponent));
      }
    }
    return text;
  }
  // Scientific form keeps every significant digit with one before the point, and the written
  // exponent is one less than the stored one: digits "15" with exponent 21 give "1.5E20" when
  // digits is 0.
  text += d.digits[0];
  if (d.digits.size() > 1) {
    text += decimalSeparator;
    text += d.digits.substr(1);
  }
  text += 'E';
  text += exponentText(d.exponent - 1, std::clamp(digits, 0, 4), false);
  return text;
}

std::string exponentFormText(const DecimalDigits& d, int precision, int digits,
                             char decimalSeparator) {
  std::string text = d.negative ? "-" : "";
  // Zero has no digits, so it shows a single 0 and exponent 0; the mantissa always shows exactly
  // precision digits, padded with zeros.
  text += d.digits.empty() ? '0' : d.digits[0];
  if (precision > 1) {
    text += decimalSeparator;
    for (int k = 1; k < precision; ++k)
      text += digitAt(d, k);
  }
  text += 'E';
  text += exponentText(d.digits.empty() ? 0 : d.exponent - 1, std::clamp(digits, 0, 4), true);
  return text;
}

// Places the currency string around a (positive) number text.
std::string currencyText(const std::string& number, bool negative, const FormatSettings& s) {
  const std::string& c = s.currencyString;
  if (!negative) {
    switch (s.currencyFormat) {
      case 1:
        return number + c;
      case 2:
        return c + " " + number;
      case 3:
        return number + " " + c;
      default:
        return c + number;
    }
  }
  // The number arrives without a sign; values of negCurrFormat outside 0 and 2 to 15 use layout 1,
  // which with the defaults writes "-$1.00".
  switch (s.negCurrFormat) {
    case 0:
      return "(" + c + number + ")";
    case 2:
      return c + "-" + number;
    case 3:
      return c + number + "-";
    case 4:
      return "(" + number + c + ")";
    case 5:
      return "-" + number + c;
    case 6:
      return number + "-" + c;
    case 7:
      return number + c + "-";
    case 8:
      return "-" + number + " " + c;
    case 9:
      return "-" + c + " " + number;
    case 10:
      return number + " " + c + "-";
    case 11:
      return c + " " + number + "-";
    case 12:
      return c + " -" + number;
    case 13:
      return number + "- " + c;
    case 14:
      return "(" + c + " " + number + ")";
    case 15:
      return "(" + number + " " + c + ")";
    default:  // 1
      return "-" + c + number;
  }
}

}  // namespace

std::string FloatToStrF(long double value, FloatFormat format, int precision, int digits) {
  const FormatSettings& s = formatSettings();
  precision = std::clamp(precision, 1, 18);
  const int decimals = std::clamp(digits, 0, 18);
  const bool fixedKind = format == FloatFormat::Fixed || format == FloatFormat::Number ||
                         format == FloatFormat::Currency;
  const DecimalDigits d =
      detail::toDecimalDigits(value, precision, fixedKind ? decimals : kAllDecimals);
  if (d.kind == DecimalDigits::Kind::NotANumber)
    return "NAN";
  if (d.kind == DecimalDigits::Kind::Infinite)
    return d.negative ? "-INF" : "INF";

  switch (format) {
    case FloatFormat::Exponent:
      return exponentFormText(d, precision, digits, s.decimalSeparator);
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
      // More integer digits than the precision can show: general (scientific) form instead.
      if (d.exponent > precision) {
        return generalText(detail::toDecimalDigits(value, precision, kAllDecimals), precision, 0,
                           s.decimalSeparator);
      }
      const char grouping = format == FloatFormat::Fixed ? '\0' : s.thousandSeparator;
      const std::string number = fixedText(d, decimals, grouping, s.decimalSeparator);
      if (format == FloatFormat::Currency)
        return currencyText(number, d.negative, s);
      return d.negative ? "-" + number : number;
    }
    case FloatFormat::General:
    default:
      return generalText(d, precision, digits, s.decimalSeparator);
  }
}

std::string FloatToStr(long double value) {
  return FloatToStrF(value, FloatFormat::General, 15, 0);
}

}  // namespace rtl
