// Holds the gateway's user lock on a thread of its own, as another request would, from
// construction until destruction.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gateway/slots.h"

namespace gateway_test {

class UserLockHeldElsewhere {
 public:
  UserLockHeldElsewhere() {
    holder_ = std::thread([this] {
      EXPECT_NE(AcquireUserLock(), -1);
      held_ = true;
      while (!done_)
        std::this_thread::yield();
      ReleaseUserLock();
    });
    while (!held_)
      std::this_thread::yield();
  }
  ~UserLockHeldElsewhere() {
    done_ = true;
    holder_.join();
  }
  UserLockHeldElsewhere(const UserLockHeldElsewhere&) = delete;
  UserLockHeldElsewhere& operator=(const UserLockHeldElsewhere&) = delete;

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> done_{false};
  std::thread holder_;
};

}  // namespace gateway_test
