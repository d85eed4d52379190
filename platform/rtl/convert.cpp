#include "platform/rtl/convert.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

// The platform reads numbers as C strings: a NUL byte ends the text.
std::string_view untilNul(const std::string& text) {
  const std::size_t nul = text.find('\0');
  return std::string_view(text).substr(0, nul);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Leading blanks, then either a signed decimal number or an unsigned hex number ($, x, X, 0x,
// 0X). Decimal values must lie in [minimum, maximum]; hex values may use every bit of `bits`
// and wrap into the negative range.
bool parseInteger(std::string_view text, std::int64_t minimum, std::uint64_t maximum, unsigned bits,
                  std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  if (i == text.size())
    return false;

  std::size_t hexStart = 0;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != 0) {
    if (hexStart == text.size())
      return false;
    const std::uint64_t limit = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    std::uint64_t result = 0;
    for (std::size_t k = hexStart; k < text.size(); ++k) {
      const int digit = hexValue(text[k]);
      if (digit < 0 || result > (limit >> 4))
        return false;
      result = result * 16 + static_cast<unsigned>(digit);
    }
    if (bits == 32) {
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
    } else {
      value = static_cast<std::int64_t>(result);
    }
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size())
    return false;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : maximum;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

std::string invalidInteger(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

// Blanks, sign, digits, the locale's decimal separator and digits, an exponent, blanks. The
// accepted characters are copied into a C-locale text for strtold.
bool parseReal(std::string_view text, char decimalSeparator, double& value) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && text[i] == ' ')
      ++i;
  };
  const auto isDigit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  std::string plain;
  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    plain += text[i++];
  bool mantissa = false;
  while (isDigit(i)) {
    plain += text[i++];
    mantissa = true;
  }
  bool separator = false;
  if (i < text.size() && text[i] == decimalSeparator) {
    separator = true;
    plain += '.';
    ++i;
    while (isDigit(i)) {
      plain += text[i++];
      mantissa = true;
    }
  }
  // A lone separator (".", "-.") reads as 0, as on the platform.
  if (!mantissa && !separator)
    return false;
  if (!mantissa)
    plain = "0";
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      plain += text[i++];
    if (!isDigit(i))
      return false;
    while (isDigit(i))
      plain += text[i++];
  }
  skipBlanks();
  if (i != text.size())
    return false;
  errno = 0;
  const long double result = std::strtold(plain.c_str(), nullptr);
  // Beyond the range of a double the value cannot be stored: reported as a bad value.
  if (!std::isfinite(result) || std::fabs(result) > static_cast<long double>(DBL_MAX)) {
    return false;
  }
  value = static_cast<double>(result);
  return true;
}

}  // namespace

bool TryStrToInt(const std::string& text, int& value) {
  std::int64_t result = 0;
  if (!parseInteger(untilNul(text), INT32_MIN, INT32_MAX, 32, result))
    return false;
  value = static_cast<int>(result);
  return true;
}

int StrToInt(const std::string& text) {
  int value = 0;
  if (!TryStrToInt(text, value))
    throw EConvertError(invalidInteger(text));
  return value;
}

int StrToIntDef(const std::string& text, int fallback) {
  int value = 0;
  return TryStrToInt(text, value) ? value : fallback;
}

std::int64_t StrToInt64(const std::string& text) {
  std::int64_t value = 0;
  if (!parseInteger(untilNul(text), INT64_MIN, INT64_MAX, 64, value)) {
    throw EConvertError(invalidInteger(text));
  }
  return value;
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

bool TryStrToFloat(const std::string& text, double& value) {
  return parseReal(untilNul(text), formatSettings().decimalSeparator, value);
}

double StrToFloat(const std::string& text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) {
    throw EConvertError("'" + text + "' is not a valid floating point value");
  }
  return value;
}

}  // namespace rtl
