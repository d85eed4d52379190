#include "platform/rtl/wait_point.h"

#include <chrono>

#include "platform/rtl/clock.h"

namespace rtl {

namespace {

// Counts a waiter for as long as it is inside WaitFor.
class WaiterCount {
 public:
  explicit WaiterCount(std::atomic<int>& count) : count_(count) {
    count_.fetch_add(1, std::memory_order_seq_cst);
  }
  ~WaiterCount() { count_.fetch_sub(1, std::memory_order_relaxed); }
  WaiterCount(const WaiterCount&) = delete;
  WaiterCount& operator=(const WaiterCount&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

bool TWaitPoint::WaitFor(unsigned milliseconds, const std::function<bool()>& take) {
  if (ClockReplaced()) {
    if (take())
      return true;
    Sleep(milliseconds);
    return take();
  }
  // The count is raised before the first question, and Notify() frees before it reads the
  // count (both with full fences): either this thread sees the thing freed, or the freeing
  // thread sees a waiter and wakes it.
  const WaiterCount counted(waiters_);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::unique_lock lock(mutex_);
  return freed_.wait_for(lock, std::chrono::milliseconds(milliseconds), take);
}

void TWaitPoint::Notify() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_relaxed) == 0)
    return;
  // Taking the mutex orders the wake-up after a waiter's last question: it is either asking
  // (and will see the thing freed) or already waiting (and is woken).
  { const std::lock_guard lock(mutex_); }
  freed_.notify_one();
}

}  // namespace rtl
