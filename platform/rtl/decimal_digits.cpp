#include "platform/rtl/decimal_digits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtl::detail {

DecimalDigits toDecimalDigits(long double value, int precision, int decimals) {
  DecimalDigits result;
  if (std::isnan(value)) {
    result.kind = DecimalDigits::Kind::NotANumber;
    return result;
  }
  result.negative = std::signbit(value);
  if (std::isinf(value)) {
    result.kind = DecimalDigits::Kind::Infinite;
    return result;
  }
  if (value == 0) {
    result.negative = false;
    return result;
  }
  // "d.ddddddddddddddddde+XXXX": 18 significant digits.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17Le", std::fabs(value));
  std::string digits;
  const char* p = buffer;
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9')
      digits += *p;
  }
  const int scientificExponent = *p == 'e' ? std::atoi(p + 1) : 0;
  result.exponent = scientificExponent + 1;

  precision = std::clamp(precision, 1, 18);
  // How many digits survive: the precision, and no more than `decimals` after the point.
  long long keep = precision;
  keep = std::min<long long>(keep, static_cast<long long>(result.exponent) + decimals);
  if (keep < 0) {
    // Rounds to zero whatever the digits are.
    result.negative = false;
    result.exponent = 0;
    return result;
  }
  const auto kept = static_cast<std::size_t>(keep);
  if (kept < digits.size()) {
    const bool roundUp = digits[kept] >= '5';
    digits.resize(kept);
    if (roundUp) {
      // Carry from the last kept digit; all nines become a 1 one place higher.
      std::size_t k = digits.size();
      while (k > 0 && digits[k - 1] == '9') {
        digits[k - 1] = '0';
        --k;
      }
      if (k == 0) {
        digits.insert(digits.begin(), '1');
        ++result.exponent;
        digits.pop_back();
        if (digits.empty() && kept == 0)
          digits = "1";
      } else {
        ++digits[k - 1];
      }
    }
  }
  while (!digits.empty() && digits.back() == '0')
    digits.pop_back();
  if (digits.empty()) {
    result.negative = false;
    result.exponent = 0;
  }
  result.digits = std::move(digits);
  return result;
}

}  // namespace rtl::detail
