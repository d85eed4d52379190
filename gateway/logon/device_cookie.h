// Device cookies: a browser that has logged on as a user is given a cookie naming that user,
// signed with a key that only this gateway holds. A later logon of the same name from that
// browser presents it and is told apart from unknown clients (gateway/logon/logon_admission.h), so
// that nobody else's wrong passwords, from the same ward PC or from anywhere, hold it up.
//
// The cookie is named "CorvaneDevice" followed by a keyed digest of the lower-cased user name
// (so that a browser shared by several users keeps one per user, and the name itself is not in
// the cookie); its value is a random identifier of this cookie and a keyed MAC of the name and
// the identifier. It is HttpOnly, SameSite=Strict, Secure over https, scoped to the gateway's
// own address and kept for 180 days. The key is made afresh at random when the gateway starts:
// cookies issued before a restart are no longer valid, and their browsers are unknown clients
// until their next successful logon.
#pragma once

#include <array>
#include <string>

#include "platform/web/cookie.h"

namespace web {
class TWebRequest;
}

namespace gateway {

class DeviceCookies {
 public:
  // With a new random key.
  DeviceCookies();
  DeviceCookies(const DeviceCookies&) = delete;
  DeviceCookies& operator=(const DeviceCookies&) = delete;

  // A new cookie for `userName` with a new identifier, for the path `path`.
  web::TCookie Issue(const std::string& userName, const std::string& path, bool secure) const;

  // The identifier of a valid device cookie for `userName` among the request's cookies; empty
  // when there is none (no cookie of that name, or one this gateway did not sign for the name).
  std::string Presented(const web::TWebRequest& request, const std::string& userName) const;

  // The cookie name for `userName`.
  std::string CookieName(const std::string& userName) const;

 private:
  std::string Mac(const std::string& userName, const std::string& identifier) const;

  std::array<unsigned char, 32> key_{};
};

}  // namespace gateway
