#include "fuzz/gateway_request/genuine_access.h"

#include "platform/rtl/clock.h"
#include "results_server/access_token.h"

namespace fuzz_gateway {

namespace {

results_server::ServerKey FuzzKey() {
  results_server::ServerKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<unsigned char>(i * 7 + 3);
  return key;
}

}  // namespace

std::string GenuineAccessSettings() {
  return std::string();
}

std::string GenuineAccessText(int level) {
  results_server::AccessGrant grant;
  grant.userName = "clinician";
  grant.fullName = "Demo Clinician";
  grant.accessLevels = {level};
  grant.issuedAt = rtl::Now();
  grant.validUntil = grant.issuedAt + 1.0;
  grant.daysLeft = 30;
  return results_server::IssueAccessData(grant, FuzzKey());
}

}  // namespace fuzz_gateway
