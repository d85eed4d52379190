/*
 * Checks that the one-time gateway set-up runs exactly once however many module creations race to
 * start it. Threads that lose the race must wait until the whole state is built. A module created
 * after set-up must change nothing already in the state. SetUpRuns counts the runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

TEST(GatewaySetUpConcurrencyTest, ConcurrentFirstCreationsRunTheSetUpOnceAndWaitForIt) {
  gateway_test::TempFolder scratch;
  // The configuration names one port plus a log file and secure-users folder inside the scratch
  // folder, so the set-up writes nothing outside it.
  gateway_test::WriteText(scratch.path() / "Corvane7.dat",
                          "corvaneports=9001\nlogfile=" + (scratch.path() / "log").string() +
                              "\nsecureusers=" + scratch.path().string());
  TGatewayState state;
  std::atomic<bool> go{false};
  std::atomic<int> sawHalfBuilt{0};
  std::vector<std::thread> creators;
  for (int i = 0; i < 32; ++i) {
    // Each creator spins on `go`, so all 32 reach EnsureGatewaySetUp as close together as
    // possible.
    creators.emplace_back([&] {
      while (!go) {
      }
      gateway::EnsureGatewaySetUp(state, (scratch.path() / "Corvane7.so").string());
      // Nobody returns before the whole state is there.
      if (state.Users.size() != 301 || state.PortCount != 1 || state.DebugLevel != 1)
        ++sawHalfBuilt;
    });
  }
  go = true;
  for (std::thread& creator : creators)
    creator.join();
  EXPECT_EQ(state.SetUpRuns, 1);
  EXPECT_EQ(sawHalfBuilt, 0);
}

TEST(GatewaySetUpConcurrencyTest, LaterInstancesChangeNothing) {
  gateway_test::GatewaySandbox sandbox;
  TGatewayState& state = sandbox.state();
  // Values changed after the set-up must survive the DoCreate calls below: the level, a logged
  // error and the rotation counter.
  state.DebugLevel = 7;
  LogServerError("kept");
  state.NextUser = 42;
  const std::string errors = state.ServerErrors.get();

  std::vector<std::thread> creators;
  for (int i = 0; i < 8; ++i) {
    creators.emplace_back([] {
      TCorvaneModule module;
      module.DoCreate();
    });
  }
  for (std::thread& creator : creators)
    creator.join();
  EXPECT_EQ(state.SetUpRuns, 1);
  EXPECT_EQ(state.DebugLevel, 7);
  EXPECT_EQ(state.NextUser, 42);
  EXPECT_EQ(state.ServerErrors.get(), errors);
  EXPECT_EQ(state.Protocol, "http");
}

}  // namespace
