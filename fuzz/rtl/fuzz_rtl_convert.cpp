// Feeds arbitrary text to the number and date readers and to the pattern writers. The first
// byte picks a locale variant so that other separators and date orders are reached too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rtl/convert.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

void chooseSettings(std::uint8_t variant) {
  rtl::resetFormatSettings();
  rtl::FormatSettings& s = rtl::formatSettings();
  if (variant & 1) {
    s.decimalSeparator = ',';
    s.thousandSeparator = '.';
  }
  switch ((variant >> 1) & 3) {
    case 1:
      s.shortDateFormat = "M/d/yyyy";
      break;
    case 2:
      s.shortDateFormat = "yyyy-MM-dd";
      s.dateSeparator = '-';
      break;
    case 3:
      s.shortDateFormat = "dd.MM.yy";
      s.dateSeparator = '.';
      break;
    default:
      break;
  }
  if (variant & 8)
    s.twoDigitYearCenturyWindow = 50;
  if (variant & 16)
    s.longTimeFormat = "h:mm:ss AMPM";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  chooseSettings(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  int integer = 0;
  if (rtl::TryStrToInt(text, integer) && rtl::StrToInt(rtl::IntToStr(integer)) != integer) {
    std::abort();
  }
  try {
    rtl::StrToInt64(text);
  } catch (const rtl::EConvertError&) {
  }

  double real = 0;
  if (rtl::TryStrToFloat(text, real)) {
    if (!std::isfinite(real))
      std::abort();
    // Eighteen significant digits read back to the same double.
    const std::string written = rtl::FloatToStrF(real, rtl::FloatFormat::General, 18, 0);
    double again = 0;
    if (!rtl::TryStrToFloat(written, again) || again != real)
      std::abort();
  }

  rtl::TDateTime when = 0;
  if (rtl::TryStrToDateTime(text, when)) {
    rtl::DateTimeToStr(when);
  }
  try {
    rtl::StrToDate(text);
  } catch (const rtl::EConvertError&) {
  }
  try {
    rtl::StrToTime(text);
  } catch (const rtl::EConvertError&) {
  }

  // The text as a pattern, with a value taken from the input bytes.
  double value = 0;
  std::memcpy(&value, data, std::min(size, sizeof value));
  rtl::FormatDateTime(text, 38364.6875);
  rtl::FormatDateTime(text, value);
  rtl::FormatFloat(text, value);
  rtl::FloatToStrF(value, static_cast<rtl::FloatFormat>(data[0] % 5), data[0] % 20,
                   (data[0] / 5) % 20);
  rtl::resetFormatSettings();
  return 0;
}
