// Reads a date written as free English text, with or without a time of day.
#pragma once

#include <string_view>

#include "platform/rtl/datetime.h"

// The date-time value of a free-text date ("12 January 2005", "January 12, 2005",
// "Monday, 12th of January 2005", "12/01/2005" in the locale's order, "12 Jan 05 04:30 pm").
// 0 for an empty text and when no month can be read. Raises rtl::EConvertError "Invalid
// argument to date encode" when the day, month and year read make no date; raises nothing else.
rtl::TDateTime FreeTextToDateTime(std::string_view S);
