// Who may read the request log ("/log"): it shows the latest charts' data (test names, dates
// and values), so only the addresses of the environment variable
// PLOTSERVE_DIAGNOSTIC_ADDRESSES may, with the rules and default of the gateway's setting
// "diagnosticaddresses" (web::ParseAddressList: absent or empty is this machine's own
// 127.0.0.1 and ::1; a value that names no address closes the log to everyone).
#pragma once

#include <string>
#include <vector>

namespace plotserve {

inline constexpr const char* kDiagnosticAddressesVariable = "PLOTSERVE_DIAGNOSTIC_ADDRESSES";

// The list, read from the environment once per process.
const std::vector<std::string>& LogAddresses();

}  // namespace plotserve
