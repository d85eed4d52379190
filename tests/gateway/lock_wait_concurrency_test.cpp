// Waiting for the log lock and the user lock: a waiter is woken by the release itself, not by
// the end of a fixed pause, and a waiter whose lock stays taken still gives up after the whole
// bound. These run on the real clock; the process sleep is replaced by a recorder, so a taker
// that pauses instead of waiting on the release is seen. The gateway's own retries last only
// milliseconds, too short to tell a wake-up from the end of a retry on a busy machine, so the
// wake-up is checked with a waiter on the same wait point that would wait 20 s: only the
// release's wake-up can end that wait within seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// How long the long waiter would wait if nothing woke it, and how soon after the release it
// must be awake: a quarter of that, thousands of times what a wake-up takes even on a loaded
// machine, while a waiter that is not woken stays asleep for the whole 20 s.
constexpr unsigned kLongWaitMs = 20000;
constexpr double kWokenWithinMs = kLongWaitMs / 4.0;

// Waits on `point` for `isFree`, up to kLongWaitMs, on a thread of its own. The constructor
// returns once the waiter has looked and found the lock still held: it then keeps the wait
// point's mutex until it sleeps, so a release from now on can only reach it by waking it.
class LongWaiter {
 public:
  LongWaiter(rtl::TWaitPoint& point, std::function<bool()> isFree)
      : thread_([this, &point, isFree = std::move(isFree)] {
          freed_ = point.WaitFor(kLongWaitMs, [this, &isFree] {
            if (isFree())
              return true;
            lookedAndWaits_ = true;
            return false;
          });
          wokeAt_ = Clock::now();
        }) {
    while (!lookedAndWaits_)
      std::this_thread::yield();
  }
  LongWaiter(const LongWaiter&) = delete;
  LongWaiter& operator=(const LongWaiter&) = delete;

  // Waits for the waiter to end; true when it saw the lock freed within kWokenWithinMs of
  // `releasedAt`.
  ::testing::AssertionResult WokenSoonAfter(Clock::time_point releasedAt) {
    thread_.join();
    const double after = std::chrono::duration<double, std::milli>(wokeAt_ - releasedAt).count();
    if (freed_ && after < kWokenWithinMs)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the waiter " << (freed_ ? "saw the lock freed " : "gave up ") << after
           << " ms after the release; a wake-up would have ended its " << kLongWaitMs
           << " ms wait at once";
  }

 private:
  std::atomic<bool> lookedAndWaits_{false};
  bool freed_ = false;
  Clock::time_point wokeAt_;
  std::thread thread_;
};

TEST(LockWaitConcurrencyTest, LogLockWaiterIsWokenByTheRelease) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  SleepRecorder sleep;
  for (int round = 0; round < 3; ++round) {
    const std::int32_t held = AcquireLogLock();
    ASSERT_NE(held, -1);
    LongWaiter waiter(state.LogLockFreed, [&state] { return state.LogLock.load() == -1; });
    const Clock::time_point releasedAt = Clock::now();
    EXPECT_TRUE(ReleaseLogLock(held));
    ASSERT_TRUE(waiter.WokenSoonAfter(releasedAt));
  }
  // The gateway's own taker waits on that wait point, and takes the lock once it is released.
  for (int round = 0; round < 5; ++round) {
    const std::int32_t held = AcquireLogLock();
    ASSERT_NE(held, -1);
    std::atomic<std::int32_t> taken{0};
    std::thread waiter([&] { taken = AcquireLogLock(); });
    WaitUntilWaiting(state.LogLockFreed, sleep);
    EXPECT_TRUE(ReleaseLogLock(held));
    waiter.join();
    ASSERT_NE(taken, -1);
    EXPECT_TRUE(ReleaseLogLock(taken));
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
  for (int round = 0; round < 3; ++round) {
    ASSERT_NE(AcquireUserLock(), -1);
    LongWaiter waiter(state.UserLockFreed, [&state] { return state.UserLock.load() == -1; });
    const Clock::time_point releasedAt = Clock::now();
    ReleaseUserLock();
    ASSERT_TRUE(waiter.WokenSoonAfter(releasedAt));
  }
  // The gateway's own taker waits on that wait point, and takes the lock once it is released.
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
