#include "chart/axis_label.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

// The runtime library's general format turns scientific below 0.0001; chart labels stay fixed
// down to 0.00001. A label in between is rewritten from its scientific form "d.dddE-05" to
// "0.0000dddd" with the same significant digits, trailing zeros dropped (the exponent may be
// padded to more digits: E-5, E-05, E-0005).
std::string GeneralLabel(long double value, int precision, int digits) {
  std::string text = rtl::FloatToStrF(value, rtl::FloatFormat::General, precision, digits);
  const long double magnitude = std::fabs(value);
  const std::size_t exponentAt = text.find('E');
  if (magnitude < 0.00001L || magnitude >= 0.0001L || exponentAt == std::string::npos ||
      std::atoi(text.c_str() + exponentAt + 1) != -5) {
    return text;
  }
  const char separator = rtl::formatSettings().decimalSeparator;
  std::string significant;
  for (std::size_t i = value < 0 ? 1 : 0; i < exponentAt; ++i) {
    if (text[i] != separator) {
      significant += text[i];
    }
  }
  while (significant.size() > 1 && significant.back() == '0') {
    significant.pop_back();
  }
  return std::string(value < 0 ? "-" : "") + "0" + separator + "0000" + significant;
}

}  // namespace

std::string AxisLabel(const T_axis& axis, long double value) {
  if (axis.IsDate) {
    const auto date = static_cast<rtl::TDateTime>(value);
    int year = 0;
    int month = 0;
    int day = 0;
    rtl::DecodeDate(date, year, month, day);
    if (year == 0) {
      throw rtl::EConvertError("Invalid argument to date encode");
    }
    return rtl::FormatDateTime("dmmmyy", date);
  }
  if (axis.NumFormat == rtl::FloatFormat::General) {
    return GeneralLabel(value, axis.Precision, axis.Digits);
  }
  return rtl::FloatToStrF(value, axis.NumFormat, axis.Precision, axis.Digits);
}
