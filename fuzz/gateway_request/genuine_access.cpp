/*
 * Gives the fuzz target access data the gateway accepts. A signing key is derived once from a
 * fixed seed, and its public half is written to a temporary file that the returned configuration
 * line names. Access text is then signed with the same key, so the gateway can verify it only once
 * those settings are in effect.
 */
#include "fuzz/gateway_request/genuine_access.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "messages/access_data.h"
#include "platform/rtl/clock.h"
#include "results_server/access_token.h"
#include "results_server/key_file.h"

namespace fuzz_gateway {

namespace {

const access_data::SigningKey& FuzzKey() {
  // The static initializer builds the key on first use, and every later call returns that same
  // pair.
  static const access_data::SigningKey key = [] {
    access_data::Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
      seed[i] = static_cast<unsigned char>(i * 7 + 3);
    return access_data::KeyPairFromSeed(seed);
  }();
  return key;
}

std::string publicKeyFile;

void RemovePublicKeyFile() {
  std::remove(publicKeyFile.c_str());
}

}  // namespace

std::string GenuineAccessSettings() {
  // The gateway reads the results server's public key from a file, as it does in a deployment.
  char pattern[] = "/tmp/fuzz_gateway_access_XXXXXX";
  // mkstemp creates a uniquely named file in place of XXXXXX. If that fails, the empty result
  // leaves the gateway without a key file.
  const int file = ::mkstemp(pattern);
  if (file < 0)
    return std::string();
  ::close(file);
  publicKeyFile = pattern;
  results_server::WritePublicKeyFile(publicKeyFile, FuzzKey().publicKey);
  std::atexit(RemovePublicKeyFile);
  return "accesskeyfile=" + publicKeyFile + "\r\n";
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
