#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// 400 request threads take and free slots at once; a slot is never held by two of them, the
// status page's reads race with nothing, and every slot is free at the end.
TEST(SlotsConcurrencyTest, NoSlotIsEverHandedOutTwice) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  std::array<std::atomic<int>, 301> holders{};
  std::atomic<int> doubleHandouts{0};
  std::atomic<int> served{0};
  std::atomic<bool> go{false};
  std::atomic<bool> watching{true};

  // The status page reads the lock, the counter and the slots' names without the lock.
  std::thread statusPage([&] {
    while (watching) {
      int busy = 0;
      for (int n = 1; n <= 300; ++n) {
        if (state.User(n).FBusy) {
          const std::string name = state.User(n).FUName;
          busy += name.size() < 1000 ? 1 : 0;
        }
      }
      (void)state.UserLock.load();
      (void)state.NextUser.load();
      EXPECT_LE(busy, 300);
    }
  });

  std::vector<std::thread> requests;
  for (int t = 0; t < 400; ++t) {
    requests.emplace_back([&, t] {
      TCorvaneModule module;
      while (!go) {
        std::this_thread::yield();
      }
      for (int round = 0; round < 3; ++round) {
        const std::int32_t n = module.GetNextUser();
        if (n == 0)
          continue;  // busy: the lock was not had in time
        const gateway::SlotRelease release(n);
        if (holders[static_cast<std::size_t>(n)].fetch_add(1) != 0)
          ++doubleHandouts;
        TServiceinfo& slot = state.User(n);
        slot.FUName = "user" + std::to_string(t);
        slot.FMessage.FSearchKey = "key" + std::to_string(t);
        std::this_thread::yield();
        holders[static_cast<std::size_t>(n)].fetch_sub(1);
        ++served;
      }
    });
  }
  go = true;
  for (std::thread& request : requests)
    request.join();
  watching = false;
  statusPage.join();

  EXPECT_EQ(doubleHandouts, 0);
  EXPECT_GT(served, 0);
  EXPECT_EQ(state.UserLock, -1);
  for (int n = 1; n <= 300; ++n)
    EXPECT_FALSE(state.User(n).FBusy) << "slot " << n;
}

}  // namespace
