// Percent-encoding of field values for the requests that tests and benchmarks send: the
// inverse of the web framework's form decoding.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test_support {

// Letters, digits and "-._" as they are, every other byte as %XX.
inline std::string PercentEncode(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// As a browser encodes a form field: like PercentEncode, but "*" as it is and a blank as "+".
inline std::string FormEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == ' ')
      out += '+';
    else if (c == '*')
      out += c;
    else
      out += PercentEncode(std::string_view(&c, 1));
  }
  return out;
}

}  // namespace test_support
