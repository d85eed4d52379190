#include "chart/axis_label.h"

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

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
  return rtl::FloatToStrF(value, axis.NumFormat, axis.Precision, axis.Digits);
}
