/*
 * Sends one request frame over a fresh loopback TCP connection and collects the reply until its
 * last byte is ETX or the server stops sending. DemoAccess uses this to log the first demo user
 * on, then encodes reply cell 11 with the gateway key.
 */
#include "bench/results_server/loopback_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"
#include "results_server/demo_data.h"
#include "tests/results_server/reply_cells.h"

namespace results_server::bench {

std::string Exchange(int port, const std::string& frame) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[65536];
  // Only the reply's final byte is checked, so an ETX arriving mid-chunk does not stop reading.
  while (reply.empty() || reply.back() != talvenorchat::kETX) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means the server closed and negative means an error; either way the bytes gathered so
    // far are returned.
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

std::string DemoAccess(int port) {
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = kDemoUsers[0].name;
  logon.FPassword = kDemoUsers[0].password;
  return EncodeText(testing::ParseReply(Exchange(port, logon.BuildRequest())).at(11), GatewayKey());
}

}  // namespace results_server::bench
