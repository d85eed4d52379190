#include "fuzz/gateway_request/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/KtStringManip.h"

namespace fuzz_gateway {

namespace {

constexpr char kSTX = '\x02';
constexpr char kETX = '\x03';
constexpr char kFS = '\x1c';

}  // namespace

ScriptedServer::ScriptedServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the scripted results server cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  if (thread_.joinable())
    thread_.join();
}

void ScriptedServer::script(std::deque<std::string> replies) {
  std::lock_guard lock(mutex_);
  replies_ = std::move(replies);
}

void ScriptedServer::serve() {
  for (;;) {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) {
      // libFuzzer's alarm can interrupt the wait; only the listener's shutdown ends the server.
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    // A request that never ends (a connection the gateway opened but wrote no frame on) must not
    // keep the server from the next connection: after a short silence it is closed.
    const timeval silence{0, 200000};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
    answer(connection);
    ::close(connection);
  }
}

void ScriptedServer::answer(int connection) {
  // The request frame runs from STX to ETX; its first field is the message identifier.
  std::string frame;
  char buffer[4096];
  while (frame.find(kETX) == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0)
      return;
    frame.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t start = frame.find(kSTX) == std::string::npos ? 0 : frame.find(kSTX) + 1;
  const std::string id =
      frame.substr(start, frame.find_first_of(std::string{kFS, kETX}, start) - start);
  std::string reply;
  {
    std::lock_guard lock(mutex_);
    if (replies_.empty())
      return;
    reply = std::move(replies_.front());
    replies_.pop_front();
  }
  reply = StrReplaceAll(reply, "@ID@", id);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t put = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (put <= 0)
      return;
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace fuzz_gateway
