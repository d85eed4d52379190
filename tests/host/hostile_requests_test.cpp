// Requests and answers meant to break the host: header fields too large to carry, an extension
// sending a header it cannot frame. Whatever arrives, the host answers or closes the one
// connection and goes on serving everybody else.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace hosttest
