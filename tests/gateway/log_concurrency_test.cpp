#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/KtStringManip.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// Many writers and savers at once: the list stays whole paragraphs, every save is complete and
// the lock never stays taken.
TEST(LogConcurrencyTest, WritersAndSaversNeverInterleave) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  std::atomic<int> written{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        LogServerError("writer " + std::to_string(t) + " entry " + std::to_string(i) +
                       std::string(40, '.'));
        ++written;
        if (i % 50 == 0) {
          const std::int32_t ticket = AcquireLogLock();
          if (ticket != -1) {
            const std::string result = SaveLogFile();
            EXPECT_EQ(result, "OK");
            EXPECT_TRUE(ReleaseLogLock(ticket));
          }
        }
        // The status page's view: one consistent text.
        const std::string snapshot = state.ServerErrors.get();
        EXPECT_LE(snapshot.size(), gateway::kLogSaveThreshold + 200);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(state.LogLock, -1);
  const std::string file = gateway_test::ReadText(sandbox.logFile());
  EXPECT_FALSE(file.empty());
  // Every line written is whole: it ends with a paragraph or is empty.
  std::string rest = file;
  while (!rest.empty()) {
    const std::string line = StrBefore(rest, "\r\n");
    EXPECT_TRUE(line.empty() || line.size() >= 4) << line;
    if (line.size() >= 4) {
      EXPECT_EQ(line.substr(line.size() - 4), "</p>");
    }
    rest = StrAfter(rest, "\r\n");
  }
}

}  // namespace
