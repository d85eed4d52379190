// Waiting for the log lock and the user lock: a waiter is woken by the release itself, not by
// the end of a fixed pause, and a waiter whose lock stays taken still gives up after the whole
// bound. These run on the real clock; the process sleep is replaced by a recorder, so a taker
// that pauses instead of waiting on the release is seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/user_lock_holder.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the pauses taken through the process sleep (and still pauses, as the real one would).
class SleepRecorder {
 public:
  SleepRecorder() {
    rtl::setSleep([this](unsigned milliseconds) {
      ++pauses_;
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
  }
  ~SleepRecorder() { rtl::setSleep(nullptr); }
  SleepRecorder(const SleepRecorder&) = delete;
  SleepRecorder& operator=(const SleepRecorder&) = delete;
  int pauses() const { return pauses_; }

 private:
  std::atomic<int> pauses_{0};
};

void WaitUntilWaiting(const rtl::TWaitPoint& point, const SleepRecorder& sleep) {
  while (point.Waiters() == 0 && sleep.pauses() == 0)
    std::this_thread::yield();
}

TEST(LockWaitConcurrencyTest, LogLockWaiterIsWokenByTheRelease) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  for (int round = 0; round < 5; ++round) {
    const std::int32_t held = AcquireLogLock();
    ASSERT_NE(held, -1);
    std::atomic<std::int32_t> taken{0};
    Clock::time_point tookAt;
    std::thread waiter([&] {
      taken = AcquireLogLock();
      tookAt = Clock::now();
    });
    WaitUntilWaiting(state.LogLockFreed, sleep);
    const Clock::time_point freedAt = Clock::now();
    EXPECT_TRUE(ReleaseLogLock(held));
    waiter.join();
    ASSERT_NE(taken, -1);
    EXPECT_TRUE(ReleaseLogLock(taken));
    RecordProperty(
        "wake_ms_round_" + std::to_string(round),
        std::to_string(std::chrono::duration<double, std::milli>(tookAt - freedAt).count()));
  }
  EXPECT_EQ(sleep.pauses(), 0) << "a taker paused instead of waiting for the release";
  EXPECT_EQ(state.LogLock, -1);
}

TEST(LockWaitConcurrencyTest, LogLockWaiterGivesUpAfterTheWholeBound) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  const std::int32_t held = AcquireLogLock();
  ASSERT_NE(held, -1);
  const Clock::time_point start = Clock::now();
  std::int32_t taken = 0;
  std::thread waiter([&] { taken = AcquireLogLock(); });
  waiter.join();
  const double waited = MillisecondsSince(start);
  EXPECT_EQ(taken, -1);
  EXPECT_GE(waited, 100.0);  // 10 tries of 10 ms
  EXPECT_LT(waited, 5000.0);
  EXPECT_EQ(state.LogLockFreed.Waiters(), 0);
  EXPECT_TRUE(ReleaseLogLock(held));
}

// Many writers at once, each holding the lock only briefly: nobody pauses, and a writer that
// does not get the lock (only on a machine so busy that it was not scheduled in time) gave up
// only after the whole bound.
TEST(LockWaitConcurrencyTest, ContendedLogLockNeverGivesUpEarly) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  std::atomic<int> taken{0};
  std::atomic<int> givenUpEarly{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 16; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const Clock::time_point start = Clock::now();
        const std::int32_t ticket = AcquireLogLock();
        if (ticket == -1) {
          if (MillisecondsSince(start) < 100.0)
            ++givenUpEarly;
          continue;
        }
        ++taken;
        std::this_thread::yield();
        ReleaseLogLock(ticket);
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  EXPECT_GT(taken, 0);
  EXPECT_EQ(givenUpEarly, 0);
  EXPECT_EQ(sleep.pauses(), 0);
  EXPECT_EQ(state.LogLock, -1);
}

TEST(LockWaitConcurrencyTest, UserLockWaiterIsWokenByTheRelease) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  for (int round = 0; round < 5; ++round) {
    ASSERT_NE(AcquireUserLock(), -1);
    std::atomic<std::int32_t> taken{0};
    // The user lock is freed by the thread that took it.
    std::thread waiter([&] {
      taken = AcquireUserLock();
      if (taken != -1)
        ReleaseUserLock();
    });
    WaitUntilWaiting(state.UserLockFreed, sleep);
    ReleaseUserLock();
    waiter.join();
    // A try may wait 0 ms, so a waiter could in principle spend its 25 tries before the release
    // comes; with waits of 0 to 9 ms that is about 112 ms, far longer than this release takes.
    ASSERT_NE(taken, -1);
  }
  EXPECT_EQ(sleep.pauses(), 0) << "a taker paused instead of waiting for the release";
  EXPECT_EQ(state.UserLock, -1);
}

TEST(LockWaitConcurrencyTest, UserLockWaiterGivesUpAfterItsTwentyFiveWaits) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  // The 25 waits the next taker will draw.
  rtl::SetRandSeed(4242);
  unsigned bound = 0;
  for (int i = 0; i < 25; ++i)
    bound += static_cast<unsigned>(rtl::Random(10));
  rtl::SetRandSeed(4242);

  double waited = 0;
  {
    const gateway_test::UserLockHeldElsewhere holder;
    rtl::SetRandSeed(4242);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(AcquireUserLock(), -1);
    waited = MillisecondsSince(start);
  }
  EXPECT_GE(waited, static_cast<double>(bound));
  EXPECT_LT(waited, 5000.0);
  EXPECT_EQ(sleep.pauses(), 0);
  EXPECT_EQ(state.UserLockFreed.Waiters(), 0);
  EXPECT_EQ(state.UserLock, -1);
}

}  // namespace
