// Where the plain-http port sends a request when the host serves https: the same host name the
// client asked for (when it is a plain name or address), the https port, the same path and query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// hostHeader: the request's Host header (its port is dropped; a value that is no host name or
// IP address, or none, gives localAddress, the address the client reached). target: the
// request target; one that is no path ("*", an absolute URL) gives "/".
std::string httpsLocation(std::string_view hostHeader, std::string_view localAddress,
                          std::uint16_t httpsPort, std::string_view target);

}  // namespace host
