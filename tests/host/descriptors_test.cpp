// Running out of descriptors: the host raises its own limit as far as it may, and when idle
// connections still take every descriptor it waits instead of spinning, goes on serving the
// connections it holds, and accepts again once some close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

using DescriptorsTest = HostFixture;

// The process's CPU time so far (user and system), in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) {
      utime = std::stol(field);
    } else if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// "Max open files            SOFT                 HARD                 files"
std::string softDescriptorLimit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream words(line.substr(14));
      std::string soft;
      words >> soft;
      return soft;
    }
  }
  return {};
}

TEST_F(DescriptorsTest, IdleConnectionsBeyondTheLimitNeitherSpinNorStopTheHost) {
  descriptorLimit = rlimit{32, 64};
  ASSERT_NO_FATAL_FAILURE(startHost());
  EXPECT_EQ(softDescriptorLimit(host->pid()), "64") << "the soft limit was not raised";

  // A keep-alive connection held from before; the file is cached and the library loaded.
  HttpConnection held(port);
  for (const std::string& target : {std::string("/notes.txt"), extUrl + "/raw"}) {
    ASSERT_TRUE(held.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(held.receive());
  }

  // More idle connections than the host has descriptors: the rest wait in the backlog.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 120; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // The last ones cannot have been accepted: a request on one stays unanswered.
  ASSERT_TRUE(idle.back()->send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_FALSE(idle.back()->readable(300)) << "answered beyond the descriptor limit";

  // Waiting for descriptors costs next to no CPU (a sanity bound, not a timing target).
  const long before = cpuTicks(host->pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long spent = cpuTicks(host->pid()) - before;
  EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 5) << "CPU ticks spent in 500 ms: " << spent;

  // The held connection is still served, static files and extension calls alike.
  ASSERT_TRUE(held.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\nGET " + extUrl +
                        "/raw HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto file = held.receive(false, 5000);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->body, "notes");
  const auto call = held.receive(false, 5000);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body, "no headers");
  // A file not read before cannot be opened now: that is no "404", but "come back shortly".
  ASSERT_TRUE(held.send("GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto unopened = held.receive(false, 5000);
  ASSERT_TRUE(unopened);
  EXPECT_EQ(unopened->status, 503);
  EXPECT_EQ(unopened->header("Retry-After"), "1");

  // Once the idle connections close, the one still waiting and new ones are served.
  auto waiting = std::move(idle.back());
  idle.clear();
  const auto late = waiting->receive(false, 5000);
  ASSERT_TRUE(late) << "the waiting request was not served after descriptors came free";
  EXPECT_EQ(late->body, "notes");
  const auto fresh = request(port, "GET", "/app.js");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, "function showgraph() {}");
  EXPECT_NE(readFile(dir / "stderr.txt").find("cannot accept connections"), std::string::npos);
}

}  // namespace
}  // namespace hosttest
