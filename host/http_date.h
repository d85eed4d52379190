// HTTP date texts ("Sun, 06 Nov 1994 08:49:37 GMT") and the access log's time stamp, in UTC and
// independent of the process locale.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace host {

std::string formatHttpDate(std::time_t t);

// Accepts the IMF-fixdate form above and the obsolete RFC 850 and asctime forms that HTTP/1.1
// recipients must still read; anything else is no date.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// "14/Dec/2026:15:14:00 +0000"
std::string formatLogTime(std::time_t t);

}  // namespace host
