/*
 * A function-local static holds the one settings object; reset reassigns defaults.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

FormatSettings& formatSettings() {
  static FormatSettings settings;
  return settings;
}

void resetFormatSettings() {
  formatSettings() = FormatSettings{};
}

}  // namespace rtl
