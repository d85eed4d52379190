/*
 * Extracts client hops from proxy headers and reads addresses out of them. xForwardedForHops
 * splits comma lists. forwardedForHops runs a small parser over each Forwarded value, recording
 * the first for= of every element, and gives nothing at all on broken syntax. hopAddress decides
 * from brackets and the number of colons whether a hop is IPv4, IPv6 or neither, using the private
 * port and address helpers. These functions share no state.
 */
#include "host/forwarded_header.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <cctype>

namespace host {
namespace {

namespace ip = boost::asio::ip;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A token character of HTTP (the names and unquoted values of Forwarded).
bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// ASCII case folding only, used for the parameter name, so "FOR=" and "For=" match "for".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A port after an address: digits, or an obfuscated one ("_abc").
bool isPort(std::string_view text) {
  // Accepts either "_" followed by up to 31 letters, digits, "_", "." or "-", or one to five
  // digits. "8080" and "_p1" pass; "123456" and "80a" fail.
  if (text.empty() || text.size() > 32) {
    return false;
  }
  if (text.front() == '_') {
    for (const char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '.' && c != '-') {
        return false;
      }
    }
    return true;
  }
  if (text.size() > 5) {
    return false;
  }
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

// Takes dotted IPv4 text as Boost parses it; any error gives nothing.
std::optional<ip::address> v4(std::string_view text) {
  boost::system::error_code ec;
  const auto address = ip::make_address_v4(std::string(text), ec);
  if (ec) {
    return std::nullopt;
  }
  return ip::address(address);
}

// Without a zone ("fe80::1%eth0" names an interface of the proxy's machine, not a client).
std::optional<ip::address> v6(std::string_view text) {
  if (text.find('%') != std::string_view::npos) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  const auto address = ip::make_address_v6(std::string(text), ec);
  if (ec) {
    return std::nullopt;
  }
  if (address.is_v4_mapped()) {
    return ip::address(ip::make_address_v4(ip::v4_mapped, address));
  }
  return ip::address(address);
}

}  // namespace

std::vector<std::string> xForwardedForHops(const std::vector<std::string_view>& values) {
  std::vector<std::string> hops;
  // Values are read in the order given, so hops of a later header line follow those of an earlier
  // one; "a, , b" yields "a" and "b".
  for (std::string_view value : values) {
    for (;;) {
      const std::size_t comma = value.find(',');
      const std::string_view hop = trimmed(value.substr(0, comma));
      if (!hop.empty()) {
        hops.emplace_back(hop);
      }
      if (comma == std::string_view::npos) {
        break;
      }
      value.remove_prefix(comma + 1);
    }
  }
  return hops;
}

std::optional<std::vector<std::string>> forwardedForHops(
    const std::vector<std::string_view>& values) {
  std::vector<std::string> hops;
  for (const std::string_view value : values) {
    std::size_t i = 0;
    const std::size_t n = value.size();
    bool inElement = false;  // the element so far holds a parameter
    std::optional<std::string> forHop;
    // Called at a comma and at the end of a value. An element with at least one parameter gives
    // one hop, its for= value or an empty string, while an empty element, such as the middle of
    // ",,", gives none. State is declared per value, so an element never spans two header lines.
    const auto endElement = [&] {
      if (inElement) {
        hops.push_back(forHop.value_or(std::string()));
      }
      inElement = false;
      forHop.reset();
    };
    for (;;) {
      while (i < n && isBlank(value[i])) {
        ++i;
      }
      if (i == n) {
        endElement();
        break;
      }
      if (value[i] == ',') {
        endElement();
        ++i;
        continue;
      }
      // Separators between parameters are skipped, so ";;" and a leading ";" are tolerated.
      if (value[i] == ';') {
        ++i;
        continue;
      }
      const std::size_t nameStart = i;
      while (i < n && isTokenChar(value[i])) {
        ++i;
      }
      const std::string_view name = value.substr(nameStart, i - nameStart);
      while (i < n && isBlank(value[i])) {
        ++i;
      }
      // A name must be followed, after optional blanks, by "="; "for" alone or "=x" breaks the
      // whole header.
      if (name.empty() || i == n || value[i] != '=') {
        return std::nullopt;
      }
      ++i;
      while (i < n && isBlank(value[i])) {
        ++i;
      }
      std::string parameter;
      if (i < n && value[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          const char c = value[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          // A backslash takes the next character as it is; a backslash at the very end leaves the
          // string unclosed.
          if (c == '\\') {
            if (i == n) {
              break;
            }
            parameter += value[i++];
          } else {
            parameter += c;
          }
        }
        if (!closed) {
          return std::nullopt;
        }
      } else {
        // Unquoted: a token, though some proxies leave an address with a port or brackets
        // unquoted too, so anything up to the next separator.
        const std::size_t start = i;
        while (i < n && !isBlank(value[i]) && value[i] != ';' && value[i] != ',' &&
               value[i] != '"') {
          ++i;
        }
        parameter = value.substr(start, i - start);
      }
      // What follows a parameter is the next one, the next element or the end.
      while (i < n && isBlank(value[i])) {
        ++i;
      }
      // Text right after a value, like the x in "for=a x", breaks the header.
      if (i < n && value[i] != ';' && value[i] != ',') {
        return std::nullopt;
      }
      inElement = true;
      // Only the first for= of an element counts: "for=a;for=b" gives "a".
      if (!forHop && equalsIgnoringCase(name, "for")) {
        forHop = std::move(parameter);
      }
    }
  }
  return hops;
}

// The form is chosen by shape. A leading "[" means bracketed IPv6 with an optional ":port"; no
// colon means plain IPv4; one colon means IPv4 with a port; two or more mean bare IPv6, which
// therefore cannot carry a port. Names such as "unknown" or "_hidden" fail the IPv4 parse and give
// nothing.
std::optional<ip::address> hopAddress(std::string_view hop) {
  if (hop.empty()) {
    return std::nullopt;
  }
  if (hop.front() == '[') {
    const std::size_t close = hop.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view rest = hop.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) {
      return std::nullopt;
    }
    // "[2001:db8::1]:8080" gives the text between the brackets, "2001:db8::1".
    return v6(hop.substr(1, close - 1));
  }
  const std::size_t colon = hop.find(':');
  if (colon == std::string_view::npos) {
    return v4(hop);
  }
  if (hop.find(':', colon + 1) == std::string_view::npos) {
    // One colon: an IPv4 address and its port.
    if (!isPort(hop.substr(colon + 1))) {
      return std::nullopt;
    }
    return v4(hop.substr(0, colon));
  }
  return v6(hop);
}

}  // namespace host
