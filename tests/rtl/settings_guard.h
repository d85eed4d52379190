// Test helper: puts the process format settings back after a test changed them.
#pragma once

#include "platform/rtl/format_settings.h"

namespace rtl::testing {

struct SettingsGuard {
  SettingsGuard() { resetFormatSettings(); }
  ~SettingsGuard() { resetFormatSettings(); }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;
};

}  // namespace rtl::testing
