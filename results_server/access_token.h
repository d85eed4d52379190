// The access data that a logon hands out (reply cell 11) and that every later request brings
// back. Fields separated by "|":
//   1 user name, 2 full name, 3 access levels separated by byte 253, 4 issued at and
//   5 valid until (both "yyyymmddhhnnss", the server's local time), 6 days left before the
//   password expires, 7 the signature: a keyed MAC (libsodium crypto_auth) over fields 1 to 6
//   in hexadecimal.
// A changed byte anywhere fails the signature; a token past field 5 is expired.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "results_server/key_file.h"

namespace results_server {

struct AccessGrant {
  std::string userName;
  std::string fullName;
  std::vector<int> accessLevels;
  rtl::TDateTime issuedAt = 0;
  rtl::TDateTime validUntil = 0;
  int daysLeft = 0;
};

enum class AccessStatus { Valid, Missing, Malformed, Altered, Expired };

struct AccessCheck {
  AccessStatus status = AccessStatus::Missing;
  std::string userName;  // set when Valid
};

std::string IssueAccessData(const AccessGrant& grant, const ServerKey& key);
// Judges access data against the time now.
AccessCheck CheckAccessData(const std::string& accessData, const ServerKey& key,
                            rtl::TDateTime now);

inline constexpr char kLevelSeparator = '\xFD';

}  // namespace results_server
