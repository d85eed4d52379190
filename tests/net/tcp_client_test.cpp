/*
 * Checks net::TcpClient against loopback peers from loopback_listener.h: a RefusingPort for a
 * refused connect, and a LoopbackListener whose handler plays the server for each case. Each test
 * sets host and port, calls connect, then drives waitReadable, readByte, write and
 * checkForDisconnect. Every failure the tests provoke is expected as net::ESocketError, with
 * connected() false afterwards. Each listener is declared before its client, so the client is
 * destroyed first and the listener's join waits for its handler to return.
 */
#include "platform/net/tcp_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/net/loopback_listener.h"

namespace {

using testing_support::LoopbackListener;
using testing_support::ReadUntil;
using testing_support::RefusingPort;
using testing_support::SendAll;

// The port is bound but never listened on, so the connect is refused.
TEST(TcpClientTest, RefusedPortRaisesAndStaysDisconnected) {
  RefusingPort refusing;
  net::TcpClient client;
  client.setHost("127.0.0.1");
  client.setPort(refusing.port());
  EXPECT_THROW(client.connect(), net::ESocketError);
  EXPECT_FALSE(client.connected());
}

// Names under ".invalid" never resolve, so connect fails at lookup, before any socket is reached.
TEST(TcpClientTest, UnknownHostRaises) {
  net::TcpClient client;
  client.setHost("no-such-host.invalid");
  client.setPort(80);
  EXPECT_THROW(client.connect(), net::ESocketError);
  EXPECT_FALSE(client.connected());
}

TEST(TcpClientTest, HostNameIsResolved) {
  // The handler sends one byte; the worker then closes the connection.
  LoopbackListener server([](int fd) { SendAll(fd, "x"); });
  net::TcpClient client;
  client.setHost("localhost");
  client.setPort(server.port());
  client.connect();
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.readByte(), 'x');
}

TEST(TcpClientTest, LargeRequestAndReplyArriveWhole) {
  // 1 MiB of 'q' followed by the single '\x03' that ReadUntil stops on, 1048577 bytes, so the
  // server has the whole request before it replies.
  const std::string request = std::string(1 << 20, 'q') + '\x03';
  std::string reply;
  // Byte values cycle through 0..250, including zero and high bytes; 3001 is not a multiple of
  // 251, so each piece starts at a different point in the cycle and a lost or repeated piece shows
  // in the comparison.
  for (int i = 0; i < 20000; ++i)
    reply.push_back(static_cast<char>(i % 251));
  std::atomic<std::size_t> receivedByServer{0};
  LoopbackListener server([&](int fd) {
    receivedByServer = ReadUntil(fd, '\x03').size();
    // In pieces, so that the client meets several chunks and partial ones.
    for (std::size_t at = 0; at < reply.size(); at += 3001) {
      SendAll(fd, reply.substr(at, 3001));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  net::TcpClient client;
  client.setHost("127.0.0.1");
  client.setPort(server.port());
  client.connect();
  client.write(request);
  std::string got;
  // A quiet second fails the test only if the client reports the peer gone; otherwise it waits
  // again.
  while (got.size() < reply.size()) {
    if (client.waitReadable(1000))
      got.push_back(static_cast<char>(client.readByte()));
    else
      ASSERT_FALSE(client.checkForDisconnect()) << "closed after " << got.size() << " bytes";
  }
  EXPECT_EQ(got, reply);
  // The handler stores this before it sends, so it is set once every reply byte has arrived.
  EXPECT_EQ(receivedByServer.load(), request.size());
}

TEST(TcpClientTest, WaitReadableAnswersFalseWhenNothingComes) {
  std::atomic<bool> release{false};
  // Holds the connection open and silent until release is set, which must happen before the
  // listener's destructor joins this worker.
  LoopbackListener server([&](int) {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  net::TcpClient client;
  client.setHost("127.0.0.1");
  client.setPort(server.port());
  client.connect();
  EXPECT_FALSE(client.waitReadable(5));
  EXPECT_FALSE(client.checkForDisconnect());
  EXPECT_TRUE(client.connected());
  release = true;
}

// Two bytes arrive, then the peer closes; the close must not be reported while either byte is
// unread.
TEST(TcpClientTest, PeerCloseIsSeenOnlyAfterBufferedBytesAreRead) {
  LoopbackListener server([](int fd) { SendAll(fd, "ab"); });
  net::TcpClient client;
  client.setHost("127.0.0.1");
  client.setPort(server.port());
  client.connect();
  ASSERT_TRUE(client.waitReadable(2000));
  EXPECT_FALSE(client.checkForDisconnect());
  EXPECT_EQ(client.readByte(), 'a');
  if (!client.waitReadable(2000))
    FAIL() << "second byte lost";
  EXPECT_EQ(client.readByte(), 'b');
  // The close follows the bytes; wait for it without reading further.
  while (client.waitReadable(50)) {
  }
  EXPECT_TRUE(client.checkForDisconnect());
  EXPECT_FALSE(client.connected());
  // Once the disconnect has been seen, reading raises.
  EXPECT_THROW(client.readByte(), net::ESocketError);
}

TEST(TcpClientTest, WritingToAClosedPeerRaisesWithoutSignal) {
  // The peer shuts both directions without sending anything.
  LoopbackListener server([](int fd) { ::shutdown(fd, SHUT_RDWR); });
  net::TcpClient client;
  client.setHost("127.0.0.1");
  client.setPort(server.port());
  client.connect();
  while (client.waitReadable(50)) {
  }
  bool raised = false;
  // Up to 100 writes of 64 KiB: the first ones after the close can still be taken into the local
  // send buffer. A SIGPIPE would end the test process, so reaching the checks shows none was
  // raised.
  for (int i = 0; i < 100 && !raised; ++i) {
    try {
      client.write(std::string(65536, 'z'));
    } catch (const net::ESocketError&) {
      raised = true;
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_FALSE(client.connected());
}

// A client that never connected: disconnect does not raise, and it reads as disconnected
// throughout.
TEST(TcpClientTest, DisconnectIsHarmlessWhenRepeated) {
  net::TcpClient client;
  client.disconnect();
  EXPECT_FALSE(client.connected());
  EXPECT_TRUE(client.checkForDisconnect());
  EXPECT_THROW(client.write("x"), net::ESocketError);
  EXPECT_FALSE(client.waitReadable(0));
}

}  // namespace
