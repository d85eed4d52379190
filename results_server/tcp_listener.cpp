#include "results_server/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace results_server {

namespace {

struct SocketGuard {
  explicit SocketGuard(int socket) : fd(socket) {}
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  const int fd;
  ~SocketGuard() {
    if (fd >= 0)
      ::close(fd);
  }
};

bool SendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Ends the sending side and reads away what the peer still sends (for at most a second), so
// that unread input does not make the connection reset and lose the reply on its way.
void CloseGently(int socket) {
  ::shutdown(socket, SHUT_WR);
  char discard[4096];
  // Real time, not the process clock: this only paces the socket and takes part in no rule.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    pollfd waiting{socket, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0)
      continue;
    if (::recv(socket, discard, sizeof discard, 0) <= 0)
      return;
  }
}

int OpenListener(const std::string& bindAddress, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("bind address " + bindAddress + " is not an IPv4 address");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 256) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + bindAddress + " port " + std::to_string(port) +
                             ": " + reason);
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

void ServeConnection(int socket, RequestHandler& handler, int readTimeoutMs) {
  std::string received;
  char buffer[8192];
  while (true) {
    const std::size_t etx = received.find(talvenorchat::kETX);
    if (etx != std::string::npos) {
      received.resize(etx + 1);
      break;
    }
    if (received.size() > kMaxFrameBytes) {
      SendAll(socket, BuildReplyFrame(ErrorReply(ParsedRequest{}, kErrorMalformedRequest,
                                                 "The request is longer than 65536 bytes.")));
      CloseGently(socket);
      return;
    }
    pollfd waiting{socket, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, readTimeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return;  // silent too long: give up without a reply
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;  // closed before ETX: nobody is left to answer
    received.append(buffer, static_cast<std::size_t>(n));
  }
  SendAll(socket, handler.answerFrame(received));
  CloseGently(socket);
}

TcpListener::TcpListener(const std::string& bindAddress, const std::vector<int>& ports,
                         int readTimeoutMs)
    : readTimeoutMs_(readTimeoutMs) {
  try {
    for (int port : ports) {
      sockets_.push_back(OpenListener(bindAddress, port));
      boundPorts_.push_back(PortOf(sockets_.back()));
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot make a pipe");
    wakeRead_ = pipe[0];
    wakeWrite_ = pipe[1];
  } catch (...) {
    for (int fd : sockets_)
      ::close(fd);
    throw;
  }
}

TcpListener::~TcpListener() {
  stop();
  if (wakeRead_ >= 0)
    ::close(wakeRead_);
  if (wakeWrite_ >= 0)
    ::close(wakeWrite_);
}

void TcpListener::start(WorkerPool& pool) {
  thread_ = std::thread([this, &pool] { acceptLoop(pool); });
}

void TcpListener::stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &wake, 1);
    thread_.join();
  }
  for (int fd : sockets_)
    ::close(fd);
  sockets_.clear();
}

void TcpListener::acceptLoop(WorkerPool& pool) {
  std::vector<pollfd> watched;
  for (int fd : sockets_)
    watched.push_back(pollfd{fd, POLLIN, 0});
  watched.push_back(pollfd{wakeRead_, POLLIN, 0});
  while (true) {
    for (pollfd& p : watched)
      p.revents = 0;
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (watched.back().revents != 0)
      return;  // asked to stop
    for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
      if ((watched[i].revents & POLLIN) == 0)
        continue;
      const int connection = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        continue;  // the peer went away, or descriptors ran out for a moment
      auto guard = std::make_shared<SocketGuard>(connection);
      const int timeout = readTimeoutMs_;
      pool.submit([guard, timeout](RequestHandler& handler) {
        ServeConnection(guard->fd, handler, timeout);
      });
    }
  }
}

}  // namespace results_server
