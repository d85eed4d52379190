// Internal: a date-time value split into its calendar and clock parts, rounded to the
// millisecond first as the platform does.
#pragma once

#include "platform/rtl/datetime.h"

namespace rtl::detail {

struct DateTimeParts {
  int year = 0;  // 0 when the value lies outside 0001-01-01 .. 9999-12-31
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;  // 1 = Sunday .. 7 = Saturday; 0 outside the calendar range
};

DateTimeParts splitDateTime(TDateTime value);

}  // namespace rtl::detail
