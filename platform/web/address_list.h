// Lists of client addresses that may use a diagnostic page, and the check of a request's
// remote address against them. Both extensions read such a list from their settings (the
// gateway's "diagnosticaddresses", the chart's PLOTSERVE_DIAGNOSTIC_ADDRESSES) with the same
// rules, so that one value means the same in either place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// The addresses allowed when the setting is absent or empty: this machine's own.
inline const std::vector<std::string>& DefaultDiagnosticAddresses() {
  static const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
  return loopback;
}

// The list of a setting's value: entries split at ",", each trimmed, empty ones left out. An
// absent or empty (or blank) value gives the default list; a value that names no address, such
// as "none" or one of only commas and blanks, gives a list no client is in, which closes the
// pages to everyone.
std::vector<std::string> ParseAddressList(std::string_view value);

// True when `remote` is one of `allowed`. Addresses compare by value, not by spelling: IPv6 in
// any of its written forms, with or without brackets or a zone, and an IPv4 address mapped
// into IPv6 ("::ffff:127.0.0.1") equal to the plain IPv4 address. An empty remote address is in
// no list.
bool AddressInList(std::string_view remote, const std::vector<std::string>& allowed);

// The plain page answered (status 403) to a client that is not in the list.
inline constexpr const char* kForbiddenPage =
    "<html><head><title>403 Forbidden</title></head><body><h1>403 Forbidden</h1></body></html>";

}  // namespace web
