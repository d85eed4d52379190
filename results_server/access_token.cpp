#include "results_server/access_token.h"

#include <sodium.h>

#include "results_server/dates.h"
#include "results_server/passwords.h"

namespace results_server {

namespace {

constexpr const char* kSignatureContext = "corvane-access-1|";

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

std::string Sign(const std::string& signedPart, const ServerKey& key) {
  const std::string message = kSignatureContext + signedPart;
  unsigned char mac[crypto_auth_BYTES];
  crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
              key.data());
  char hex[crypto_auth_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return hex;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

}  // namespace

std::string IssueAccessData(const AccessGrant& grant, const ServerKey& key) {
  std::string levels;
  for (std::size_t i = 0; i < grant.accessLevels.size(); ++i) {
    if (i > 0)
      levels.push_back(kLevelSeparator);
    levels += std::to_string(grant.accessLevels[i]);
  }
  const std::string signedPart = Clean(grant.userName) + "|" + Clean(grant.fullName) + "|" +
                                 levels + "|" + StoreStamp(grant.issuedAt) + "|" +
                                 StoreStamp(grant.validUntil) + "|" +
                                 std::to_string(grant.daysLeft);
  return signedPart + "|" + Sign(signedPart, key);
}

AccessCheck CheckAccessData(const std::string& accessData, const ServerKey& key,
                            rtl::TDateTime now) {
  InitCrypto();
  AccessCheck check;
  if (accessData.empty())
    return check;
  check.status = AccessStatus::Malformed;
  const std::size_t lastBar = accessData.rfind('|');
  if (lastBar == std::string::npos)
    return check;
  const std::string signedPart = accessData.substr(0, lastBar);
  const std::string signature = accessData.substr(lastBar + 1);
  const std::vector<std::string> fields = Split(signedPart, '|');
  if (fields.size() != 6 || signature.size() != crypto_auth_BYTES * 2)
    return check;
  unsigned char mac[crypto_auth_BYTES];
  std::size_t length = 0;
  if (sodium_hex2bin(mac, sizeof mac, signature.data(), signature.size(), nullptr, &length,
                     nullptr) != 0 ||
      length != sizeof mac)
    return check;
  const std::string message = kSignatureContext + signedPart;
  if (crypto_auth_verify(mac, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), key.data()) != 0) {
    check.status = AccessStatus::Altered;
    return check;
  }
  rtl::TDateTime validUntil = 0;
  if (!ReadStoreStamp(fields[4], validUntil))
    return check;  // signed by us but unreadable: cannot happen unless the key leaked
  if (now > validUntil) {
    check.status = AccessStatus::Expired;
    return check;
  }
  check.status = AccessStatus::Valid;
  check.userName = fields[0];
  return check;
}

}  // namespace results_server
