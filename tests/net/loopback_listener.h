// A listening TCP socket on 127.0.0.1 with a port chosen by the system, for tests that need a
// peer: each accepted connection is handed to a callback on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Reads from a connected socket until a chunk ends with `stop`, `limit` bytes have come, or the
// peer closed. Meant for peers that send one message and then wait for the answer.
inline std::string ReadUntil(int fd, char stop, std::size_t limit = 1 << 24) {
  std::string text;
  char chunk[8192];
  while (text.size() < limit) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0)
      break;
    text.append(chunk, static_cast<std::size_t>(got));
    if (text.back() == stop)
      break;
  }
  return text;
}

inline void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    done += static_cast<std::size_t>(sent);
  }
}

class LoopbackListener {
 public:
  using Handler = std::function<void(int fd)>;

  explicit LoopbackListener(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 64) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackListener() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& worker : workers_)
      worker.join();
  }

  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_)
          return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] {
        handler_(client);
        ::close(client);
      });
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

// A loopback port that refuses connections: bound, never listened on, kept until destroyed.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
