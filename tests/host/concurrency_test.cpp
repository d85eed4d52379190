// Many connections at once, and slow extensions on the bounded worker pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

class ConcurrencyTest : public HostFixture {
 protected:
  // Sends n calls to the test extension that block until the release file exists.
  void sendBlockingCalls(int n) {
    for (int i = 0; i < n; ++i) {
      blocked.push_back(std::make_unique<HttpConnection>(port));
      ASSERT_TRUE(blocked.back()->send("GET " + extUrl + "/block HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
  }
  // None of the blocked calls has been answered yet; after the release all of them are.
  void expectAnsweredOnlyAfterRelease() {
    for (const auto& connection : blocked) {
      EXPECT_FALSE(connection->readable(0)) << "answered before the release";
    }
    writeFile(ext / "release", "");
    for (const auto& connection : blocked) {
      const auto reply = connection->receive();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, "released");
    }
  }

  std::vector<std::unique_ptr<HttpConnection>> blocked;
};

TEST_F(ConcurrencyTest, TwoHundredKeepAliveConnectionsAreServedTogether) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--workers", "8"}));
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  for (int i = 0; i < kConnections; ++i) {
    connections.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(connections.back()->connected()) << i;
  }
  // Every connection stays open across the rounds; each round sends on all of them before
  // reading any answer, so all 200 requests are in the server at once.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kConnections; ++i) {
      const std::string target = i % 2 == 0 ? "/notes.txt" : extUrl + "/raw";
      ASSERT_TRUE(connections[i]->send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (int i = 0; i < kConnections; ++i) {
      const auto reply = connections[i]->receive();
      ASSERT_TRUE(reply) << "round " << round << " connection " << i;
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(reply->body, i % 2 == 0 ? "notes" : "no headers");
    }
  }
  connections.clear();
  EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
}

TEST_F(ConcurrencyTest, SlowExtensionsNeitherStallStaticFilesNorExceedTheWorkerPool) {
  // One network thread and two workers: three blocked calls fill the pool and queue one more.
  ASSERT_NO_FATAL_FAILURE(startHost({"--io-threads", "1", "--workers", "2"}));
  ASSERT_NO_FATAL_FAILURE(sendBlockingCalls(3));
  for (int i = 0; i < 3; ++i) {
    const auto reply = request(port, "GET", "/notes.txt");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "notes");
  }
  ASSERT_NO_FATAL_FAILURE(expectAnsweredOnlyAfterRelease());
  const auto stats = request(port, "GET", extUrl + "/stats");
  ASSERT_TRUE(stats);
  EXPECT_TRUE(stats->body == "loads=1 maxActive=2" || stats->body == "loads=1 maxActive=1")
      << stats->body;
  EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
}

TEST_F(ConcurrencyTest, ABusyExtensionDoesNotHoldUpAnother) {
  // A second copy of the test library is a second extension with workers of its own.
  std::filesystem::copy_file(ext / "host_test_extension.so", ext / "other_extension.so");
  const std::string otherUrl = "/scripts/other_extension.so";
  ASSERT_NO_FATAL_FAILURE(startHost({"--workers", "2"}));
  // Both libraries loaded before the first one is flooded.
  ASSERT_EQ(request(port, "GET", extUrl + "/raw")->status, 200);
  ASSERT_EQ(request(port, "GET", otherUrl + "/raw")->status, 200);

  // Every worker of the first library blocked, and more calls queued behind them.
  ASSERT_NO_FATAL_FAILURE(sendBlockingCalls(6));
  // The other extension answers meanwhile, several calls in a row.
  for (int i = 0; i < 4; ++i) {
    const auto reply = request(port, "GET", otherUrl + "/raw");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "no headers");
  }
  // A library not loaded yet loads and answers too.
  std::filesystem::copy_file(ext / "host_test_extension.so", ext / "third_extension.so");
  const auto third = request(port, "GET", "/scripts/third_extension.so/raw");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body, "no headers");
  ASSERT_NO_FATAL_FAILURE(expectAnsweredOnlyAfterRelease());
  // The first library never ran more calls at once than its share.
  const auto stats = request(port, "GET", extUrl + "/stats");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->body, "loads=1 maxActive=2");
  EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
}

}  // namespace
}  // namespace hosttest
