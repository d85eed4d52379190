// Who may use the operator's diagnostic pages ("/showerrors", "/showBusy", "/setlog",
// "/showinfo"): only clients whose remote address is in the setting "diagnosticaddresses"
// (loopback by default). They show and change the log and the busy work slots, and a raised
// debug level slows every page, so they are no pages for anyone who can reach the web server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace gateway {

// The addresses allowed when the setting is empty.
inline const std::vector<std::string>& DefaultDiagnosticAddresses() {
  static const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
  return loopback;
}

// The list of a "diagnosticaddresses" value: entries split at ",", each trimmed, empty ones left
// out; the default list when the value is empty or blank (not set), and no address at all when
// it holds only separators.
std::vector<std::string> ParseDiagnosticAddresses(std::string_view value);

// True when `remote` is one of `allowed`. Addresses compare by value, not by spelling: IPv6 in
// any of its written forms, with or without brackets or a zone, and an IPv4 address mapped
// into IPv6 ("::ffff:127.0.0.1") equal to the plain IPv4 address.
bool AddressInList(std::string_view remote, const std::vector<std::string>& allowed);

// Answers a request whose remote address is not in the process's diagnostic list with 403 and
// a plain page, and says so; false (nothing answered) for an allowed client.
bool RefusedDiagnosticRequest(const web::TWebRequest& request, web::TWebResponse& response);

}  // namespace gateway
