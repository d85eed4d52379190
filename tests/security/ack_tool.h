// What the administrator's acknowledgement tool computes, written apart from the gateway's own
// code: the security code of a text with the site's seed and the three constants, and the
// acknowledgement of an authorisation code (its security code).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace security_test {

struct SecurityKey {
  std::string seed;
  std::int32_t start = 965;
  float divisor = 7.0F;
  float scale = 1000.0F;
};

inline std::string ToolSecurityCode(const SecurityKey& key, const std::string& text) {
  std::string all;
  for (char ch : key.seed)
    all += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  all += text;
  std::int64_t sum = key.start;
  for (std::size_t i = 0; i < all.size(); ++i) {
    sum += static_cast<std::int64_t>(i + 1) * static_cast<unsigned char>(all[i]);
    sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));  // 32-bit wrap
  }
  const double quotient = static_cast<double>(sum) / static_cast<double>(key.divisor);
  return std::to_string(static_cast<std::int64_t>(std::trunc(quotient * key.scale)));
}

inline std::string ToolAcknowledgement(const SecurityKey& key,
                                       const std::string& authorisationCode) {
  return ToolSecurityCode(key, authorisationCode);
}

// The authorisation code of `letters` in the clock hour "yyyymmddhh".
inline std::string ToolAuthorisationCode(const SecurityKey& key, const std::string& letters,
                                         const std::string& hour) {
  return letters + ToolSecurityCode(key, letters + hour);
}

}  // namespace security_test
