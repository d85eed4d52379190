// A cookie the response sets, and the text of its Set-Cookie header.
#pragma once

#include <string>

#include "platform/rtl/datetime.h"

namespace web {

struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;  // left out when empty
  std::string Path;    // left out when empty
  // Local date and time of expiry; -1 (or below) for a session cookie.
  rtl::TDateTime Expires = -1;
  bool Secure = false;
  // Kept from page scripts; and the SameSite attribute ("Lax", "Strict"), left out when empty.
  bool HttpOnly = false;
  std::string SameSite;

  // "name=value; domain=D; path=P; expires=Wed, 05 Mar 2008 14:07:00 GMT; HttpOnly;
  // SameSite=S; secure", each part only when set. The expiry is converted from local time to GMT.
  // Without "secure" the text ends in "; " as the original framework wrote it (browsers ignore the
  // empty attribute). CR, LF and NUL are removed so that no value can start another header line.
  std::string HeaderValue() const;
};

}  // namespace web
