// The default cost of new password hashes and how many hashes run at once.
#include <gtest/gtest.h>

#include <thread>

#include "host/options.h"
#include "results_server/passwords.h"
#include "results_server/server.h"

namespace results_server {
namespace {

// At or above the current guidance for Argon2id: 19 MiB, 2 passes, one lane.
TEST(PasswordCostTest, DefaultIsAtLeastTheArgon2idMinimum) {
  const PasswordCost cost;
  EXPECT_GE(cost.memoryBytes, 19u * 1024u * 1024u);
  EXPECT_GE(cost.operations, 2u);
  const ServerOptions options;
  EXPECT_EQ(options.passwordCost.memoryBytes, cost.memoryBytes);
  const std::string hash = HashPassword("secret", cost);
  EXPECT_EQ(hash.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyPassword("secret", hash));
  EXPECT_FALSE(VerifyPassword("Secret", hash));
}

TEST(PasswordCostTest, OneHashAtOnceForEachCore) {
  const unsigned cores = std::thread::hardware_concurrency();
  EXPECT_EQ(HashingSlots(), cores == 0 ? 1u : cores);
}

// Logons waiting for a hashing slot occupy workers; the default leaves workers over for the
// requests a web server sends at once besides them: one per worker of the gateway's extension
// library (the web server's default workers per extension library).
TEST(PasswordCostTest, DefaultWorkersOutnumberHashingAndAWebServersRequests) {
  const ServerOptions options;
  const host::HostOptions webServer;
  EXPECT_GE(static_cast<unsigned>(options.threads), webServer.workers);
  EXPECT_GT(static_cast<unsigned>(options.threads), HashingSlots());
}

}  // namespace
}  // namespace results_server
