// The access data that a logon hands out (reply cell 11) and that every later request brings
// back; its fields and signature are described in messages/access_data.h.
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

struct AccessCheck {
  AccessStatus status = AccessStatus::Missing;
  std::string userName;  // set when Valid
};

std::string IssueAccessData(const AccessGrant& grant, const access_data::SigningKey& key);
// Judges access data against the time `now`.
AccessCheck CheckAccessData(const std::string& accessData, const access_data::SigningKey& key,
                            rtl::TDateTime now);

inline constexpr char kLevelSeparator = access_data::kLevelSeparator;

}  // namespace results_server
