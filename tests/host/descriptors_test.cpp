// Running out of descriptors: the host raises its own limit as far as it may, and when
// connections with requests in progress still take every descriptor it waits instead of
// spinning, goes on serving the connections it holds, and accepts again once some close.
// (Idle connections make room for new ones instead: see attacks_test.cpp.)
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

TEST_F(DescriptorsTest, BusyConnectionsBeyondTheLimitNeitherSpinNorStopTheHost) {
  descriptorLimit = rlimit{32, 64};
  // No body lags (no minimum rate): none of the connections below can be closed for another.
  ASSERT_NO_FATAL_FAILURE(startHost({"--body-timeout", "60000", "--min-body-rate", "0"}));
  EXPECT_EQ(softDescriptorLimit(host->pid()), "64") << "the soft limit was not raised";
  // The file is cached and the library loaded while descriptors are plenty.
  ASSERT_EQ(request(port, "GET", "/notes.txt")->body, "notes");
  ASSERT_EQ(request(port, "GET", extUrl + "/raw")->body, "no headers");

  // A connection whose call waits for its own release, with a request for a file not read
  // before behind it.
  HttpConnection held(port);
  ASSERT_TRUE(held.send("GET " + extUrl + "/block?held HTTP/1.1\r\nHost: x\r\n\r\nGET /app.js " +
                        "HTTP/1.1\r\nHost: x\r\n\r\n"));
  // More connections with a request in progress (a body still coming) than the host has
  // descriptors: none of them is idle, so none can make room, and the rest wait in the backlog.
  std::vector<std::unique_ptr<HttpConnection>> busy;
  for (int i = 0; i < 120; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 10);
    busy.push_back(std::make_unique<HttpConnection>(port, from.c_str()));
    ASSERT_TRUE(busy.back()->connected()) << i;
    ASSERT_TRUE(busy.back()->send("POST " + extUrl +
                                  "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nbody"));
  }
  HttpConnection waiting(port);
  ASSERT_TRUE(waiting.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_FALSE(waiting.readable(300)) << "answered beyond the descriptor limit";

  // Waiting for descriptors costs next to no CPU (a sanity bound, not a timing target).
  const long before = cpuTicks(host->pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long spent = cpuTicks(host->pid()) - before;
  EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 5) << "CPU ticks spent in 500 ms: " << spent;

  // Accepting goes on now and then, to see whether room can be made, until the descriptors
  // kept for files are gone too.
  for (int i = 0; i < 200 && readFile(dir / "stderr.txt").find("cannot accept connections") ==
                                 std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(readFile(dir / "stderr.txt").find("cannot accept connections"), std::string::npos);

  // The held connection is still served: its call, then the file, which cannot be opened now:
  // that is no "404", but "come back shortly".
  writeFile(ext / "release-held", "");
  const auto call = held.receive(false, 5000);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->body, "released");
  const auto unopened = held.receive(false, 5000);
  ASSERT_TRUE(unopened);
  EXPECT_EQ(unopened->status, 503);
  EXPECT_EQ(unopened->header("Retry-After"), "1");
  EXPECT_EQ(unopened->header("Cache-Control"), "no-store");

  // Once the bodies are complete and answered, the one still waiting and new ones are served.
  for (const auto& connection : busy) {
    connection->send("-whole");
  }
  const auto late = waiting.receive(false, 10000);
  ASSERT_TRUE(late) << "the waiting request was not served after descriptors came free";
  EXPECT_EQ(late->body, "notes");
  EXPECT_EQ(busy.front()->receive()->body, "body-whole|total=10|read=1,0");
  busy.clear();
  const auto fresh = request(port, "GET", "/app.js");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, "function showgraph() {}");
}

}  // namespace
}  // namespace hosttest
