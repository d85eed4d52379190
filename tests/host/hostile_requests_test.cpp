// Requests and answers meant to break the host: header fields too large to carry, an extension
// sending a header it cannot frame. Whatever arrives, the host answers or closes the one
// connection and goes on serving everybody else.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

using HostileRequestsTest = HostFixture;

// The host still answers a plain request on a new connection.
void expectStillServing(std::uint16_t port) {
  const auto reply = request(port, "GET", "/notes.txt");
  ASSERT_TRUE(reply) << "the host no longer answers";
  EXPECT_EQ(reply->body, "notes");
}

TEST_F(HostileRequestsTest, SingleFieldsTooLargeToCarryAnswer431AndTheHostLivesOn) {
  // Default limits: every one of these header blocks fits in them as a whole, but no single
  // field of that size can be kept.
  ASSERT_NO_FATAL_FAILURE(startHost());
  struct Case {
    std::string name;
    std::string fields;
  };
  const Case cases[] = {
      {"value of 70,000 bytes", "X-Big: " + std::string(70000, 'v') + "\r\n"},
      {"value of 65,535 bytes", "X-Big: " + std::string(65535, 'v') + "\r\n"},
      {"value of 65,534 bytes", "X-Big: " + std::string(65534, 'v') + "\r\n"},
      {"known field", "Cookie: " + std::string(70000, 'c') + "\r\n"},
      {"name of 70,000 bytes", std::string(70000, 'n') + ": v\r\n"},
      {"two fields over the block",
       "X-A: " + std::string(40000, 'a') + "\r\nX-B: " + std::string(40000, 'b') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& target : {std::string("/notes.txt"), extUrl + "/raw"}) {
      SCOPED_TRACE(target);
      HttpConnection connection(port);
      ASSERT_TRUE(
          connection.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n"));
      const auto reply = connection.receive();
      ASSERT_TRUE(reply) << "no answer";
      EXPECT_EQ(reply->status, 431);
      EXPECT_EQ(reply->header("Connection"), "close");
      EXPECT_TRUE(connection.closedByPeer());
      ASSERT_NO_FATAL_FAILURE(expectStillServing(port));
    }
  }
}

TEST_F(HostileRequestsTest, AnOversizedFieldAfterGoodRequestsOnOneConnection) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  HttpConnection connection(port);
  // Pipelined: two good requests, then one whose field cannot be carried.
  ASSERT_TRUE(connection.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\nGET " + extUrl +
                              "/raw HTTP/1.1\r\nHost: x\r\n\r\nGET /notes.txt HTTP/1.1\r\n"
                              "X-Big: " +
                              std::string(66000, 'v') + "\r\n\r\n"));
  EXPECT_EQ(connection.receive()->body, "notes");
  EXPECT_EQ(connection.receive()->body, "no headers");
  const auto reply = connection.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 431);
  EXPECT_TRUE(connection.closedByPeer());
  ASSERT_NO_FATAL_FAILURE(expectStillServing(port));
}

TEST_F(HostileRequestsTest, AnExtensionHeaderTooLongToSendAnswers500) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  for (const char* size : {"65534", "70000", "1000000"}) {
    SCOPED_TRACE(size);
    HttpConnection connection(port);
    ASSERT_TRUE(
        connection.send("GET " + extUrl + "/long-header?" + size + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_EQ(reply->status, 500);
    ASSERT_NO_FATAL_FAILURE(expectStillServing(port));
  }
  // A long header the host can carry still goes out as sent.
  const auto reply = request(port, "GET", extUrl + "/long-header?60000");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->header("X-Long"), std::string(60000, 'l'));
}

TEST_F(HostileRequestsTest, BodiesBeyondTheMemoryBudgetAnswer503UntilMemoryIsFree) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--body-memory", "10000", "--max-body", "8000"}));
  // A call that holds a body of 6,000 bytes until released.
  HttpConnection holder(port);
  ASSERT_TRUE(holder.send("POST " + extUrl +
                          "/block HTTP/1.1\r\nHost: x\r\nContent-Length: 6000\r\n\r\n" +
                          std::string(6000, 'h')));
  for (int i = 0; i < 1000; ++i) {
    if (request(port, "GET", extUrl + "/stats")->body.find("maxActive=1") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const std::string post = "POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name;
    std::string raw;
  };
  const Case overBudget[] = {
      {"announced length", post + "Content-Length: 6000\r\n\r\n" + std::string(6000, 'b')},
      {"announced length, body not sent yet", post + "Content-Length: 4001\r\n\r\n"},
      {"expecting 100-continue", post + "Content-Length: 6000\r\nExpect: 100-continue\r\n\r\n"},
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'c') +
                      "\r\n0\r\n\r\n"},
  };
  for (const auto& c : overBudget) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port);
    ASSERT_TRUE(connection.send(c.raw));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->header("Retry-After"), "1");
    EXPECT_TRUE(connection.closedByPeer());
  }
  // What still fits is served, whole.
  const auto small = request(port, "POST", extUrl + "/body", "", std::string(4000, 's'));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  EXPECT_EQ(small->body, std::string(4000, 's') + "|total=4000|read=1,0");

  writeFile(ext / "release", "");
  const auto released = holder.receive();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->body, "released");
  // The held body's bytes are back: the same large request is now served.
  const auto large = request(port, "POST", extUrl + "/body", "", std::string(6000, 'b'));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200);
}

}  // namespace
}  // namespace hosttest
