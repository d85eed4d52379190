// The text of an axis label.
#pragma once

#include <string>

#include "chart/ktchart.h"

// On a date axis the value as a date "dmmmyy" (5Mar04), otherwise the value as a number in the
// axis's format, precision and decimals under the process locale. Raises rtl::Exception for a
// date outside the calendar (years 1 to 9999), a label the platform cannot write.
std::string AxisLabel(const T_axis& axis, long double value);
