// Reading the headers in which proxies name the clients they forward for: X-Forwarded-For
// ("client, proxy1, proxy2") and Forwarded ("for=client;proto=https, for=\"[2001:db8::1]:80\"").
// Each gives the hops in the order they were added, the client first; a hop may be an address
// (IPv4, IPv6, either with a port) or something else ("unknown", an obfuscated name).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace host {

// The comma-separated entries of X-Forwarded-For values, blanks trimmed, empty entries skipped.
std::vector<std::string> xForwardedForHops(const std::vector<std::string_view>& values);

// The for= parameter of each element of Forwarded values (an element without one gives an empty
// hop); nothing when the syntax is broken (an unterminated quoted string, a parameter without
// "="), since then no hop can be told from another.
std::optional<std::vector<std::string>> forwardedForHops(
    const std::vector<std::string_view>& values);

// The address a hop names: "192.0.2.1", "192.0.2.1:8080", "2001:db8::1", "[2001:db8::1]",
// "[2001:db8::1]:8080"; IPv4-mapped IPv6 as IPv4. Nothing for anything else.
std::optional<boost::asio::ip::address> hopAddress(std::string_view hop);

}  // namespace host
