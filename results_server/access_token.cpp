#include "results_server/access_token.h"

#include "results_server/dates.h"

namespace results_server {

namespace {

// Field values never hold the separator or the frame bytes, so the token splits the same way
// on both ends.
std::string Clean(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '|' || c == '\x02' || c == '\x03' || c == '\x1C')
      out.push_back(' ');
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string IssueAccessData(const AccessGrant& grant, const access_data::SigningKey& key) {
  std::string levels;
  for (std::size_t i = 0; i < grant.accessLevels.size(); ++i) {
    if (i > 0)
      levels.push_back(kLevelSeparator);
    levels += std::to_string(grant.accessLevels[i]);
  }
  const std::string signedPart =
      Clean(grant.userName) + "|" + Clean(grant.fullName) + "|" + levels + "|" +
      StoreStamp(grant.issuedAt) + "|" + StoreStamp(grant.validUntil) + "|" +
      std::to_string(grant.daysLeft) + "|" + access_data::NewSessionValue();
  return access_data::SignAccessData(signedPart, key);
}

}  // namespace results_server
