// Request size limits (414, 431, 413) and connection handling (keep-alive, pipelining, close).
#include <gtest/gtest.h>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

class LimitsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        startHost({"--max-request-line", "1024", "--max-headers", "2048", "--max-body", "4096"}));
  }
};

TEST_F(LimitsTest, OversizedRequestsAreAnsweredWithTheirStatusAndTheConnectionClosed) {
  // With "GET " and " HTTP/1.1" around it, this 1101-byte path makes a 1114-byte request line,
  // just over 1024.
  const std::string longPath = "/" + std::string(1100, 'a');
  const std::string hugePath = "/" + std::string(100000, 'a');
  const std::string header = "X-Big: " + std::string(2100, 'h') + "\r\n";
  const std::string hugeHeader = "X-Big: " + std::string(200000, 'h') + "\r\n";
  std::string manyHeaders;
  // Each header line here is 24 or 25 bytes, so the hundred of them total 2490 bytes: no single
  // header is big, only their sum crosses 2048.
  for (int i = 0; i < 100; ++i) {
    manyHeaders += "X-Header-" + std::to_string(i) + ": some value\r\n";
  }
  struct Case {
    std::string name;
    std::string raw;
    int status;
  };
  const std::string script = extUrl + "/body";
  // The chunked case sends a 4096-byte chunk that fits alone, then 16 more, so only the running
  // total of 4112 exceeds the limit; the announced case sends no body at all and must be refused
  // from its Content-Length alone.
  const Case cases[] = {
      {"long line", "GET " + longPath + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"huge line", "GET " + hugePath + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"long query", "GET /index.htm?" + std::string(1100, 'q') + " HTTP/1.1\r\n\r\n", 414},
      {"big header", "GET / HTTP/1.1\r\nHost: x\r\n" + header + "\r\n", 431},
      {"huge header", "GET / HTTP/1.1\r\nHost: x\r\n" + hugeHeader + "\r\n", 431},
      {"many headers", "GET / HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n", 431},
      {"body over the limit",
       "POST " + script + " HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n\r\n" +
           std::string(4097, 'b'),
       413},
      {"announced body far over the limit",
       "POST " + script + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n", 413},
      {"chunked body over the limit",
       "POST " + script + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           "1000\r\n" + std::string(4096, 'c') + "\r\n10\r\n" + std::string(16, 'c') +
           "\r\n0\r\n\r\n",
       413},
      {"not HTTP", "HELLO\r\n\r\n", 400},
  };
  // Each case gets a fresh connection because every refusal must also close it, which the last two
  // checks confirm.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port);
    ASSERT_TRUE(connection.send(c.raw));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(connection.closedByPeer());
  }
}

// These sit at the limits from below; the 404 shows the long path was looked up instead of refused
// with 414.
TEST_F(LimitsTest, RequestsJustWithinTheLimitsAreServed) {
  const std::string body(4096, 'b');
  const auto reply = request(port, "POST", extUrl + "/body", "", body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, body + "|total=4096|read=1,0");
  // "GET /<path> HTTP/1.1" of exactly 1024 bytes.
  const std::string path = "/" + std::string(1024 - 14 - 1, 'p');
  EXPECT_EQ(request(port, "GET", path)->status, 404);
}

// The three rounds mix a static file, an extension call and a missing file on one connection, so a
// 404 must not close it either.
TEST_F(HostFixture, KeepAliveServesManyRequestsOnOneConnection) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  HttpConnection connection(port);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(connection.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "notes");
    ASSERT_TRUE(connection.send("GET " + extUrl + "/raw HTTP/1.1\r\nHost: x\r\n\r\n"));
    reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "no headers");
    ASSERT_TRUE(connection.send("GET /missing HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.receive()->status, 404);
  }
  // Pipelined requests are answered in order.
  ASSERT_TRUE(connection.send("GET " + extUrl + "/raw HTTP/1.1\r\nHost: x\r\n\r\n" +
                              "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(connection.receive()->body, "no headers");
  EXPECT_EQ(connection.receive()->body, "notes");
  // After pipelining the connection must stay open.
  EXPECT_FALSE(connection.closedByPeer(100));

  // The client's "Connection: close" and HTTP/1.0 without keep-alive end the connection.
  for (const std::string raw : {"GET /notes.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                "GET /notes.txt HTTP/1.0\r\n\r\n"}) {
    // Each variant needs its own connection, since the server is expected to close it after the
    // reply.
    HttpConnection once(port);
    ASSERT_TRUE(once.send(raw));
    EXPECT_EQ(once.receive()->body, "notes");
    EXPECT_TRUE(once.closedByPeer());
  }
}

TEST_F(HostFixture, ExpectContinueIsAnsweredBeforeTheBody) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  HttpConnection connection(port);
  // Only the headers are sent; the test reads the interim 100 before writing the five body bytes,
  // so a server that waited for the body first would never answer here.
  ASSERT_TRUE(connection.send("POST " + extUrl +
                              "/body HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                              "Content-Length: 5\r\n\r\n"));
  const auto interim = connection.receive();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(connection.send("hello"));
  const auto reply = connection.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hello|total=5|read=1,0");
}

}  // namespace
}  // namespace hosttest
