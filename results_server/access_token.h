// The access data that a logon (reply cell 11) and a password change (reply cell 5) hand out and
// that every later request brings back; its fields and signature are described in
// messages/access_data.h.
// A changed byte anywhere fails the signature; a token past field 5 is expired.
#pragma once

#include <string>
#include <vector>

#include "messages/access_data.h"
#include "platform/rtl/datetime.h"

namespace results_server {

struct AccessGrant {
  std::string userName;
  std::string fullName;
  std::vector<int> accessLevels;
  rtl::TDateTime issuedAt = 0;
  rtl::TDateTime validUntil = 0;
  int daysLeft = 0;
};

using AccessStatus = access_data::Status;

std::string IssueAccessData(const AccessGrant& grant, const access_data::SigningKey& key);
// Access data is judged by the AccessRegistry (access_registry.h).

inline constexpr char kLevelSeparator = access_data::kLevelSeparator;

}  // namespace results_server
