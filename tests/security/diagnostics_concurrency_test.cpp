// The diagnostic pages while other requests work: slots are taken, named and freed, the debug
// level is changed and the log written on other threads, and every page stays whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::GatewayFixture;

TEST(DiagnosticsConcurrencyTest, PagesStayWholeWhileSlotsAndTheLogChange) {
  GatewayFixture gateway;
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&stop, &rounds, w] {
      TCorvaneModule module;
      while (!stop.load()) {
        const std::int32_t n = module.GetNextUser();
        if (n == 0)
          continue;
        gateway::SlotRelease release(n);
        TServiceinfo& slot = GatewayState().User(n);
        slot.FUName = "worker" + std::to_string(w);
        slot.FPatientName = "PATIENT, Secret";
        LogServerError("worker " + std::to_string(w) + " at work");
        ++rounds;
      }
    });
  }
  workers.emplace_back([&stop, &gateway] {
    for (int level = 0; !stop.load(); level = (level + 1) % 11)
      gateway.run("GET", "/setlog", "", "debuglevel=" + std::to_string(level) + "&savelog");
  });
  // The pages are read only once the workers are under way.
  while (rounds.load() < 20)
    std::this_thread::yield();
  for (int i = 0; i < 200; ++i) {
    const std::string busy = gateway.run("GET", "/showBusy").body;
    ASSERT_EQ(busy.substr(busy.size() - 14), "</BODY></HTML>");
    ASSERT_EQ(busy.find("Secret"), std::string::npos);
    const std::string errors = gateway.run("GET", "/showerrors").body;
    ASSERT_EQ(errors.substr(errors.size() - 14), "</BODY></HTML>");
  }
  stop = true;
  for (std::thread& worker : workers)
    worker.join();
}

}  // namespace
