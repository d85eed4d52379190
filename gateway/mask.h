// The fixed text that stands in a log line or a diagnostic page for a value that must not be
// shown (password, security code, session stamp or message identifier, access token or access
// text, a patient's identifying details). It does not depend on the value.
#pragma once

namespace gateway {

inline constexpr const char* kMask = "*****";

}  // namespace gateway
