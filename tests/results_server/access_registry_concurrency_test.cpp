// Many threads judging access data at once while it is logged off and a password changes: every
// judgement after the revocation has taken effect refuses, whatever each thread remembered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "results_server/access_registry.h"
#include "results_server/access_token.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

TEST(AccessRegistryConcurrencyTest, RevocationsHoldForEveryThreadAtOnce) {
  testing::InProcessServer server;
  AccessRegistry& registry = *server.settings().access;
  registry.ensureLoaded(server.store());
  const rtl::TDateTime now = rtl::EncodeDate(2026, 5, 4) + 0.25;
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) {
    AccessGrant grant;
    grant.userName = i % 2 == 0 ? "clinician" : "labadmin";
    grant.accessLevels = {3};
    // One grant per second back from now (i/86400 of a day), so all 40 texts differ and every one
    // was issued no later than now, before the password change below.
    grant.issuedAt = now - i / 86400.0;
    grant.validUntil = now + 0.5;
    grant.daysLeft = 10;
    texts.push_back(IssueAccessData(grant, server.settings().key));
  }
  // Index 0 is even, so this is a clinician text; the other clinician texts are separate sessions
  // that the log off must leave alone.
  const std::string& loggedOff = texts[0];  // clinician
  std::atomic<bool> revoked{false}, stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t n = 0; !stop.load(); ++n) {
        const std::string& text = texts[(n + t) % texts.size()];
        // Read before judging: only judgements that start after revoked is set, and so after both
        // revocations have returned, must refuse; judgements racing the revocation are not held to
        // it.
        const bool mustRefuse = revoked.load();
        const AccessJudgement judgement = registry.judge(text, server.settings().key, now);
        const bool isLabadmin = ((n + t) % texts.size()) % 2 == 1;
        // A revocation leaves the status Valid, so any other status is wrong, as is a missing
        // revocation on the logged-off text or on any labadmin text.
        if (judgement.status != access_data::Status::Valid ||
            (mustRefuse && (&text == &loggedOff || isLabadmin) &&
             judgement.revocation == Revocation::None))
          ++wrong;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  registry.logOff(*registry.judge(loggedOff, server.settings().key, now).access, now);
  registry.passwordChanged("labadmin", AccessRegistry::AccessFromAfterChange(now));
  revoked = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Eight threads judging the same 40 texts may leave at most one remembered check per text.
  EXPECT_LE(registry.rememberedChecks(), texts.size());
}

}  // namespace
}  // namespace results_server
