// Internal: a real number as the platform turns it into decimal digits before writing it.
#pragma once

#include <string>

namespace rtl::detail {

struct DecimalDigits {
  enum class Kind { Finite, Infinite, NotANumber };
  Kind kind = Kind::Finite;
  bool negative = false;
  // Significant digits without trailing zeros; empty for zero. The value is
  // 0.<digits> x 10^exponent.
  std::string digits;
  int exponent = 0;
};

// The value is first written with 18 significant digits (round to nearest), then that digit
// string is rounded half away from zero to at most `precision` significant digits and to at
// most `decimals` digits after the decimal point. A value that rounds to zero loses its sign.
DecimalDigits toDecimalDigits(long double value, int precision, int decimals);

}  // namespace rtl::detail
