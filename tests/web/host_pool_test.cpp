// The module pool through the real web server: of 100 requests at once, 32 are served and the
// rest answered at once with the error page; the pool never holds more than 32 instances.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/web/host_process.h"

namespace web {
namespace {

using testing_support::HostProcess;
using testing_support::HttpReply;

TEST(PoolThroughHost, HundredConcurrentRequestsNeverUseMoreThan32Instances) {
  // Enough worker threads that every request reaches the extension at once.
  HostProcess host({"--workers", "128"});
  constexpr int kRequests = 100;
  std::vector<HttpReply> replies(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      try {
        replies[i] = host.extension("GET", "/hold?ms=3000");
      } catch (const std::exception& error) {
        replies[i].reason = error.what();
      }
    });
  }
  for (auto& thread : threads)
    thread.join();

  int served = 0, refused = 0;
  for (const auto& reply : replies) {
    if (reply.status == 200) {
      ++served;
      EXPECT_EQ(reply.body, "held");
    } else {
      ++refused;
      EXPECT_EQ(reply.status, 500) << reply.reason;
      EXPECT_NE(reply.body.find("Message: Maximum number of concurrent connections exceeded.  "
                                "Please try again later<br>"),
                std::string::npos);
    }
  }
  // All 100 arrive within the hold time, so 32 are served; one that came late on a loaded
  // machine would find an instance free again, so the check is on the pool, not on the count.
  EXPECT_GE(served, 32);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(served + refused, kRequests);

  const HttpReply stats = host.extension("GET", "/stats");
  EXPECT_EQ(stats.body, "instances=32\npeak=32");

  // Later requests reuse the instances.
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(host.extension("GET", "/hold?ms=0").status, 200);
  EXPECT_EQ(host.extension("GET", "/stats").body, "instances=32\npeak=32");
}

}  // namespace
}  // namespace web
