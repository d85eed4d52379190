/*
 * Issues and checks per-user device cookies signed with a random key drawn when the signer is
 * constructed, so a cookie verifies only under the signer instance that issued it. The cookie's
 * name is a keyed digest of the lower-cased user name, and its value is a 32-digit random
 * identifier, a dot, and a 64-digit keyed digest of that name and identifier. Presented recomputes
 * that digest for each cookie of the right name and answers the identifier of the first one that
 * matches.
 */
#include "gateway/logon/device_cookie.h"

#include <sodium.h>

#include <stdexcept>

#include "common/KtStringManip.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "platform/web/request.h"

namespace gateway {

namespace {

constexpr const char* kCookiePrefix = "CorvaneDevice";
constexpr std::size_t kIdentifierBytes = 16;
constexpr std::size_t kMacBytes = 32;
// The libsodium minimum of 16 bytes, so a cookie name is the prefix and 32 hexadecimal digits.
constexpr std::size_t kNameDigestBytes = crypto_generichash_BYTES_MIN;
constexpr double kCookieDays = 180;

std::string Hex(const unsigned char* bytes, std::size_t size) {
  // One byte more than the digits, for the terminating NUL that sodium_bin2hex writes; pop_back
  // removes it.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

// Keyed BLAKE2b of `text` in hexadecimal, `size` bytes long.
std::string KeyedDigest(const std::array<unsigned char, 32>& key, const std::string& text,
                        std::size_t size) {
  // Sized for the longest digest asked for; `size` must not exceed kMacBytes.
  unsigned char digest[kMacBytes];
  crypto_generichash(digest, size, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     key.data(), key.size());
  return Hex(digest, size);
}

}  // namespace

DeviceCookies::DeviceCookies() {
  // sodium_init answers 1 when already started, which is accepted; only a negative result fails.
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
  randombytes_buf(key_.data(), key_.size());
}

std::string DeviceCookies::CookieName(const std::string& userName) const {
  return kCookiePrefix + KeyedDigest(key_, "name:" + rtl::LowerCase(userName), kNameDigestBytes);
}

std::string DeviceCookies::Mac(const std::string& userName, const std::string& identifier) const {
  const std::string name = rtl::LowerCase(userName);
  // The length before the name keeps the boundary between name and identifier unambiguous.
  return KeyedDigest(key_, "device:" + std::to_string(name.size()) + ":" + name + ":" + identifier,
                     kMacBytes);
}

web::TCookie DeviceCookies::Issue(const std::string& userName, const std::string& path,
                                  bool secure) const {
  unsigned char random[kIdentifierBytes];
  randombytes_buf(random, sizeof random);
  const std::string identifier = Hex(random, sizeof random);
  web::TCookie cookie;
  cookie.Name = CookieName(userName);
  cookie.Value = identifier + "." + Mac(userName, identifier);
  cookie.Path = path;
  // Now() counts in days, so this expires 180 days after issue.
  cookie.Expires = rtl::Now() + kCookieDays;
  cookie.HttpOnly = true;
  cookie.SameSite = "Strict";
  cookie.Secure = secure;
  return cookie;
}

std::string DeviceCookies::Presented(const web::TWebRequest& request,
                                     const std::string& userName) const {
  const std::string name = CookieName(userName);
  for (const std::string& entry : request.CookieFields()) {
    if (rtl::Trim(StrBefore(entry, "=")) != name)
      continue;
    const std::string value = rtl::Trim(StrAfter(entry, "="));
    const std::size_t dot = value.find('.');
    // Example: a well-formed value has its dot at 32 and is 32 + 1 + 64 = 97 characters long;
    // anything else is skipped without computing a digest.
    if (dot != kIdentifierBytes * 2 || value.size() != dot + 1 + kMacBytes * 2)
      continue;
    const std::string identifier = value.substr(0, dot);
    const std::string expected = Mac(userName, identifier);
    // sodium_memcmp compares in constant time; a cookie with a wrong digest is passed over and the
    // search goes on.
    if (sodium_memcmp(expected.data(), value.data() + dot + 1, expected.size()) == 0)
      return identifier;
  }
  // No cookie of this name verified.
  return "";
}

}  // namespace gateway
