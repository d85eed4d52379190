/*
 * Tests the process-wide time hooks that Now, TickCount and Sleep read through. An installed
 * ManualClock makes all three follow its own time until it is destroyed. setClock and setSleep
 * swap in plain functions, and nullptr brings back the real ones. The threaded tests install,
 * advance and destroy manual clocks while other threads read or sleep.
 */
#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rtl {
namespace {

// Fixed start at 2005-01-12 16:30:05.007, used to work out the manual-clock results; for example,
// a 45 s sleep reads 16:30:50.007.
const double kStart = EncodeDate(2005, 1, 12) + EncodeTime(16, 30, 5, 7);

TEST(ClockTest, RealClockReadsTheLocalTime) {
  const double before = Now();
  const std::uint64_t tickBefore = TickCount();
  Sleep(20);
  const double after = Now();
  EXPECT_GE(TickCount() - tickBefore, 20u);
  // The day fraction is scaled to milliseconds. A 20 ms sleep must show as at least 15 ms of Now,
  // which is looser than the tick check above.
  EXPECT_GE((after - before) * kMillisecondsPerDay, 15.0);
  // The local calendar date agrees with the C library's.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int y = 0, m = 0, d = 0;
  DecodeDate(Now(), y, m, d);
  EXPECT_EQ(y, local.tm_year + 1900);
  EXPECT_EQ(m, local.tm_mon + 1);
}

TEST(ManualClockTest, DrivesNowTickCountAndSleepUntilItDies) {
  {
    ManualClock clock(kStart);
    EXPECT_NE(Now(), kStart);  // not installed yet
    clock.install();
    EXPECT_EQ(Now(), kStart);
    const std::uint64_t tick = TickCount();
    Sleep(45000);  // returns at once, the clock moves
    EXPECT_EQ(TickCount() - tick, 45000u);
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", Now()), "16:30:50.007");
    clock.advanceMilliseconds(3600000);
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", Now()), "17:30:50.007");
    EXPECT_EQ(TickCount() - tick, 3645000u);
    clock.set(kStart);
    EXPECT_EQ(clock.now(), kStart);
    EXPECT_EQ(Now(), kStart);
  }
  // Destroyed: the real clock and a real sleep are back.
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
  const std::uint64_t tick = TickCount();
  Sleep(5);
  EXPECT_GE(TickCount() - tick, 4u);
}

TEST(ClockTest, SetClockAndSetSleepReplaceAndRestore) {
  setClock([] { return kStart; });
  unsigned slept = 0;
  setSleep([&slept](unsigned ms) { slept += ms; });
  EXPECT_EQ(Now(), kStart);
  Sleep(1234);
  EXPECT_EQ(slept, 1234u);
  setClock(nullptr);
  setSleep(nullptr);
  EXPECT_NE(Now(), kStart);
}

TEST(ManualClockTest, ReadersOnOtherThreadsSeeAConsistentClock) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const double now = Now();
        EXPECT_GT(now, EncodeDate(2000, 1, 1));
        TickCount();
        Sleep(0);
        reads.fetch_add(1);
      }
    });
  }
  // Each round installs a new clock one whole day later and advances it by 20 s. The clock is
  // destroyed at the end of the loop body, so the readers race with installs, advances and
  // restores.
  for (int round = 0; round < 50; ++round) {
    ManualClock clock(kStart + round);
    clock.install();
    for (int k = 0; k < 20; ++k)
      clock.advanceMilliseconds(1000);
    std::this_thread::yield();
  }
  // Keep going until every reader has run a while, replaced and real clocks alike.
  while (reads.load() < 1000)
    std::this_thread::yield();
  stop = true;
  for (std::thread& t : readers)
    t.join();
  EXPECT_GE(reads.load(), 1000);
}

TEST(ManualClockTest, SleepsOnManyThreadsAllAdvanceTheClock) {
  ManualClock clock(kStart);
  clock.install();
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 8; ++i) {
    sleepers.emplace_back([] {
      for (int k = 0; k < 100; ++k)
        Sleep(10);
    });
  }
  for (std::thread& t : sleepers)
    t.join();
  // Eight threads each sleep 100 times for 10 ms, which adds 8000 ms to 16:30:05.007 and gives
  // 16:30:13.007. A lost update would show as an earlier time.
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", clock.now()), "16:30:13.007");
}

}  // namespace
}  // namespace rtl
