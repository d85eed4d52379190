// The operator's diagnostic pages, built in code. The status page is shared by the gateway's
// builds, each of which writes its own heading and decides on the URL path line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gateway {

// The head that keeps browsers and proxies from caching a diagnostic page (no line end after
// its last line).
inline constexpr const char* kNoCacheHead =
    "<HTML><HEAD>\r\n"
    "<META HTTP-EQUIV=\"Expires\" CONTENT=\"Fri, Jun 12 1981 10:20:00 GMT\">\r\n"
    "<META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">\r\n"
    "<META HTTP-EQUIV=\"Cache-Control\" CONTENT=\"no-cache\">\r\n"
    "</HEAD><BODY>";

// The status page: settings, the locks and the busy work slots (patient names masked). The
// heading text goes inside the title markup; `urlPath`, when given, adds its line behind the
// configuration file's.
std::string BusyStatusPage(std::string_view heading, const std::optional<std::string>& urlPath);

}  // namespace gateway
