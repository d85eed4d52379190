// The security codes: a weighted byte sum of the lower-cased seed and the text, divided and
// scaled by the gateway's constants (configurable, so that each site's codes are its own).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "gateway/gateway_state.h"
#include "gateway/logon/security_code.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

std::string MakeSecurityCode(const std::string& Text) {
  const TGatewayState& state = GatewayState();
  const std::string seeded = rtl::LowerCase(state.SecuritySeed) + Text;
  // Unsigned arithmetic wraps exactly as a two's-complement 32-bit sum does.
  std::uint32_t sum = static_cast<std::uint32_t>(state.SecurityCodeStart);
  for (std::size_t i = 0; i < seeded.size(); ++i)
    sum += static_cast<std::uint32_t>(i + 1) * static_cast<unsigned char>(seeded[i]);
  const double quotient = static_cast<double>(static_cast<std::int32_t>(sum)) /
                          static_cast<double>(state.SecurityCodeDivisor);
  const double product = quotient * static_cast<double>(state.SecurityCodeScale);
  // Constants from the configuration are finite and the divisor is not 0; a product beyond the
  // 64-bit range still gives a code (the nearest end of the range) rather than undefined bits.
  constexpr double kLimit = 9223372036854775807.0;
  std::int64_t code = 0;
  if (std::isnan(product))
    code = 0;
  else if (product >= kLimit)
    code = std::numeric_limits<std::int64_t>::max();
  else if (product <= -kLimit)
    code = std::numeric_limits<std::int64_t>::min();
  else
    code = static_cast<std::int64_t>(product);
  return rtl::IntToStr(code);
}

namespace gateway {

namespace {

std::string stamp(int year, int month, int day, int hour) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d", year, month, day, hour);
  return text;
}

}  // namespace

std::string HourStamp(rtl::TDateTime at) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  rtl::DecodeDate(at, year, month, day);
  rtl::DecodeTime(at, hour, minute, second, ms);
  return stamp(year, month, day, hour);
}

std::string PreviousHourStamp(rtl::TDateTime at) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  rtl::DecodeTime(at, hour, minute, second, ms);
  // Whole days and hours, never a fraction of an hour subtracted, so that no rounding of the
  // date-time value can land in the wrong hour.
  if (hour > 0) {
    rtl::DecodeDate(at, year, month, day);
    return stamp(year, month, day, hour - 1);
  }
  rtl::DecodeDate(rtl::DateOf(at) - 1, year, month, day);
  return stamp(year, month, day, 23);
}

std::string AuthorisationCode(std::string_view letters, std::string_view hourStamp) {
  const std::string head(letters);
  return head + MakeSecurityCode(head + std::string(hourStamp));
}

}  // namespace gateway
