#include "gateway/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_state.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

using gateway_test::GatewaySandbox;
using gateway_test::kTestStart;
using gateway_test::ReadText;

class LogTest : public ::testing::Test {
 protected:
  LogTest() : clock_(kTestStart) { clock_.install(); }

  // The text of one entry as the log writes it now.
  std::string entry(const std::string& text) const {
    return "<p>" + rtl::DateTimeToStr(rtl::Now()) + " - " + text + "</p>";
  }
  std::string saveLine() const {
    return rtl::DateTimeToStr(rtl::Now()) + " - <p>Log File saved.</p>";
  }
  // Saves under the lock, as "/setlog" does.
  std::string saveNow() {
    const std::int32_t ticket = AcquireLogLock();
    EXPECT_NE(ticket, -1);
    const std::string result = SaveLogFile();
    EXPECT_TRUE(ReleaseLogLock(ticket));
    return result;
  }

  rtl::ManualClock clock_;
  GatewaySandbox sandbox_;
  TGatewayState& state_ = sandbox_.state();
};

TEST_F(LogTest, FirstEntryReplacesTheStartText) {
  LogServerError("first");
  EXPECT_EQ(state_.ServerErrors.get(), entry("first"));
  LogServerError("second");
  EXPECT_EQ(state_.ServerErrors.get(), entry("first") + entry("second"));
}

TEST_F(LogTest, LevelZeroLogsNothingAndNegativeLevelsLog) {
  state_.DebugLevel = 0;
  LogServerError("silent");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_EQ(SaveLogFile(), "OK");

  state_.DebugLevel = -3;
  LogServerError("negative");
  EXPECT_EQ(state_.ServerErrors.get(), entry("negative"));
  EXPECT_FALSE(DebugLevelAbove(0));
  state_.DebugLevel = 2;
  EXPECT_TRUE(DebugLevelAbove(1));
  EXPECT_FALSE(DebugLevelAbove(5));
}

TEST_F(LogTest, ListOfExactly5000IsKeptAndTheNextEntrySaves) {
  const std::size_t overhead = entry("").size();
  LogServerError(std::string(5000 - overhead, 'a'));
  ASSERT_EQ(state_.ServerErrors.get().size(), 5000u);
  EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));

  LogServerError("b");
  const std::string saved = ReadText(sandbox_.logFile());
  EXPECT_EQ(saved, entry(std::string(5000 - overhead, 'a')) + entry("b") + "\r\n");
  // The list restarts behind the first paragraph end in its last 2500 characters: the cut
  // first entry goes, the second stays.
  EXPECT_EQ(state_.ServerErrors.get(), entry("b") + saveLine());
}

TEST_F(LogTest, SaveWritesWhatFollowsTheFirstMarkerOnly) {
  const std::string marker = "<p>Log File saved.</p>";
  LogServerError("x");  // replaces the start text
  state_.ServerErrors = "<p>old</p>" + marker + "<p>b</p>" + marker + "<p>c</p>";
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(ReadText(sandbox_.logFile()), "<p>b</p>" + marker + "<p>c</p>\r\n");

  state_.ServerErrors = "<p>one</p><p>two</p>";
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>two</p>" + saveLine());
  EXPECT_EQ(ReadText(sandbox_.logFile()),
            "<p>b</p>" + marker + "<p>c</p>\r\n<p>one</p><p>two</p>\r\n");
}

TEST_F(LogTest, SaveAfterALongEntryLeavesTheSaveLineAlone) {
  LogServerError(std::string(3000, 'z'));
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(state_.ServerErrors.get(), saveLine());
}

TEST_F(LogTest, SaveWithNothingAfterTheLastSaveWritesAnEmptyLine) {
  state_.ServerErrors = saveLine();
  EXPECT_EQ(saveNow(), "OK");
  EXPECT_EQ(ReadText(sandbox_.logFile()), "\r\n");
}

TEST_F(LogTest, SaveWithoutTheLockWritesNothing) {
  LogServerError("x");
  EXPECT_EQ(SaveLogFile(), "OK");
  EXPECT_FALSE(std::filesystem::exists(sandbox_.logFile()));
  EXPECT_EQ(state_.ServerErrors.get(), entry("x"));
}

TEST_F(LogTest, UnwritableLogFileAnswersErrAndStillTrims) {
  state_.LogFileName = (sandbox_.root() / "missing" / "log.htm").string();
  state_.ServerErrors = "<p>one</p><p>two</p>";
  const std::string result = saveNow();
  EXPECT_EQ(result.rfind("ERR-", 0), 0u) << result;
  EXPECT_GT(result.size(), 4u);
  EXPECT_EQ(state_.ServerErrors.get(), "<p>two</p>" + saveLine());
}

TEST_F(LogTest, TakenLockDropsTheEntryAfterTenTries) {
  const std::int32_t ticket = AcquireLogLock();
  ASSERT_EQ(ticket, 1);
  const rtl::TDateTime before = rtl::Now();
  EXPECT_EQ(AcquireLogLock(), -1);
  EXPECT_NEAR((rtl::Now() - before) * rtl::kMillisecondsPerDay, 100, 0.5);
  LogServerError("dropped");
  EXPECT_EQ(state_.ServerErrors.get(), "<p>No server errors.</p>");
  EXPECT_FALSE(ReleaseLogLock(ticket + 1));
  EXPECT_EQ(state_.LogLock, ticket);
  EXPECT_TRUE(ReleaseLogLock(ticket));
  EXPECT_EQ(state_.LogLock, -1);
}

TEST_F(LogTest, TicketsRunTo10000AndStartAgain) {
  state_.LogTicket = 9999;
  const std::int32_t last = AcquireLogLock();
  EXPECT_EQ(last, 10000);
  EXPECT_TRUE(ReleaseLogLock(last));
  const std::int32_t first = AcquireLogLock();
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(ReleaseLogLock(first));
}

}  // namespace
