// A place where threads wait, for a bounded time, for something that another thread frees (a
// lock): a waiter is woken as soon as the holder calls Notify(), instead of sleeping fixed
// pauses and looking again. Waits are bounded, so a lost wake-up only costs the rest of one wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace rtl {

class TWaitPoint {
 public:
  TWaitPoint() = default;
  TWaitPoint(const TWaitPoint&) = delete;
  TWaitPoint& operator=(const TWaitPoint&) = delete;

  // Asks `take` at once and, while it answers false, again whenever Notify() is called, for up
  // to `milliseconds`, then once more at the end; answers take's last answer. `take` must only
  // try (never block): it runs under the wait point's own mutex. While a test clock is in force
  // the wait is one call of rtl::Sleep between the first and the last question, so that the
  // test clock moves by the whole wait.
  bool WaitFor(unsigned milliseconds, const std::function<bool()>& take);

  // Wakes one waiter, which asks its `take` again. Call it after freeing what the waiters want;
  // costs one atomic read when nobody waits.
  void Notify();

  // How many threads are inside WaitFor now (for tests and diagnostics).
  int Waiters() const { return waiters_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::atomic<int> waiters_{0};
};

}  // namespace rtl
