/*
 * Builds the Location of the plain port's 301. hostPart checks the Host header's shape and drops
 * its port. httpsLocation falls back to the local address when that check fails, then adds the
 * https port unless it is 443, and then the request's path.
 */
#include "host/https_redirect.h"

#include <algorithm>

namespace host {
namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

bool isV6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "name", "name:port", "[v6]" or "[v6]:port" -> the host part; empty when it is none of these.
std::string_view hostPart(std::string_view header) {
  std::string_view host = header;
  std::string_view rest;
  if (!header.empty() && header.front() == '[') {
    const auto close = header.find(']');
    // Refuses a header with no closing bracket, or with nothing between the brackets: "[]" gives
    // close 1.
    if (close == std::string_view::npos || close < 2) {
      return {};
    }
    host = header.substr(0, close + 1);
    rest = header.substr(close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1, isV6Char)) {
      return {};
    }
  } else {
    const auto colon = header.find(':');
    host = header.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), isNameChar)) {
      return {};
    }
  }
  // Whatever follows the host must be a colon and digits; a bare trailing colon passes, since
  // allDigits is true for an empty text.
  if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) {
    return {};
  }
  return host;
}

}  // namespace

std::string httpsLocation(std::string_view hostHeader, std::string_view localAddress,
                          std::uint16_t httpsPort, std::string_view target) {
  std::string location = "https://";
  if (const auto host = hostPart(hostHeader); !host.empty()) {
    location += host;
  } else if (localAddress.find(':') != std::string_view::npos) {
    location += "[" + std::string(localAddress) + "]";
  } else {
    location += localAddress;
  }
  if (httpsPort != 443) {
    location += ":" + std::to_string(httpsPort);
  }
  location += !target.empty() && target.front() == '/' ? target : "/";
  return location;
}

}  // namespace host
