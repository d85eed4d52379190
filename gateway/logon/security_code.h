// The keyed digit codes of the security cookie and the user registrations: the cookie's value,
// the authorisation code that "/security" shows and the acknowledgement that the
// administrator's tool computes from it with the same seed and constants.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/datetime.h"

// The security code of `Text`: the weighted byte sum of the lower-cased seed followed by the
// text, divided and scaled by the configured constants, in decimal digits ("-" when negative).
std::string MakeSecurityCode(const std::string& Text);

namespace gateway {

// "yyyymmddhh" of a local date and time (hour of 24).
std::string HourStamp(rtl::TDateTime at);

// The same for the clock hour before the one of `at` (23 of the day before for hour 0).
std::string PreviousHourStamp(rtl::TDateTime at);

// `letters` followed by the security code of the letters and `hourStamp`.
std::string AuthorisationCode(std::string_view letters, std::string_view hourStamp);

}  // namespace gateway
