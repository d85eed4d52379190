// Who may use the operator's diagnostic pages ("/showerrors", "/showBusy", "/setlog",
// "/showinfo"): only clients whose remote address is in the setting "diagnosticaddresses"
// (loopback by default). They show and change the log and the busy work slots, and a raised
// debug level slows every page, so they are no pages for anyone who can reach the web server.
// The list and the address comparison are the web framework's (platform/web/address_list.h),
// which the chart extension's log uses as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web/address_list.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace gateway {

using web::AddressInList;
using web::DefaultDiagnosticAddresses;

// The list of a "diagnosticaddresses" value (web::ParseAddressList): the default list when the
// value is empty, a list no client is in when it names no address.
inline std::vector<std::string> ParseDiagnosticAddresses(std::string_view value) {
  return web::ParseAddressList(value);
}

// Answers a request whose remote address is not in the process's diagnostic list with 403 and
// a plain page, and says so; false (nothing answered) for an allowed client.
bool RefusedDiagnosticRequest(const web::TWebRequest& request, web::TWebResponse& response);

}  // namespace gateway
