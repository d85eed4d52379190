#include "platform/net/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace net {

namespace {

std::string errnoText(int error) {
  return std::strerror(error);
}

// The IPv4 address of a dotted text or a host name.
in_addr resolve(const std::string& host) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
    return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr)
    throw ESocketError("Host not found: " + host);
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return address;
}

// poll() on one descriptor that resumes after signals with the time that is left.
int pollFor(int fd, short events, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready >= 0 || errno != EINTR)
      return ready;
    if (milliseconds >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      milliseconds = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
  }
}

}  // namespace

TcpClient::~TcpClient() {
  disconnect();
}

void TcpClient::connect(int timeoutMs) {
  disconnect();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port_ & 0xFFFF));
  target.sin_addr = resolve(host_);

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // No descriptor left is no fault of the peer: trying other ports would not help.
    if (rtl::IsDescriptorShortage(errno))
      throw rtl::EOutOfResources("Socket error: " + errnoText(errno));
    throw ESocketError("Socket error: " + errnoText(errno));
  }
  // A blocking connect gives up after the send time limit; the limit stays for writes, so that
  // a peer that stops reading fails a write instead of holding it for ever.
  timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    int error = errno;
    if (error == EINTR) {
      // The connection goes on in the background: wait for its outcome.
      const int ready = pollFor(fd, POLLOUT, timeoutMs);
      socklen_t length = sizeof error;
      if (ready == 0)
        error = EINPROGRESS;
      else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    }
    if (error != 0) {
      ::close(fd);
      if (error == EINPROGRESS || error == EAGAIN)
        throw ESocketError("Connect timed out");
      throw ESocketError("Connect failed: " + errnoText(error));
    }
  }
  // Small requests go out at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fd_ = fd;
  peerGone_ = false;
  bufferStart_ = bufferEnd_ = 0;
}

void TcpClient::write(std::string_view bytes) {
  if (fd_ < 0)
    throw ESocketError("Not connected");
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0) {
      const int error = errno;
      disconnect();
      throw ESocketError("Send failed: " + errnoText(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

long TcpClient::fill(int milliseconds) {
  if (fd_ < 0 || peerGone_)
    return -1;
  if (milliseconds >= 0) {
    const int ready = pollFor(fd_, POLLIN, milliseconds);
    if (ready == 0)
      return 0;
    if (ready < 0) {
      peerGone_ = true;
      return -1;
    }
  }
  for (;;) {
    const ssize_t received = ::recv(fd_, buffer_, kChunk, 0);
    if (received < 0 && errno == EINTR)
      continue;
    if (received <= 0) {
      peerGone_ = true;
      return -1;
    }
    bufferStart_ = 0;
    bufferEnd_ = static_cast<std::size_t>(received);
    return received;
  }
}

bool TcpClient::waitReadable(int milliseconds) {
  if (bufferStart_ < bufferEnd_)
    return true;
  return fill(milliseconds < 0 ? 0 : milliseconds) > 0;
}

std::uint8_t TcpClient::readByte() {
  if (bufferStart_ == bufferEnd_ && fill(-1) <= 0)
    throw ESocketError("Connection closed gracefully.");
  return buffer_[bufferStart_++];
}

bool TcpClient::checkForDisconnect() {
  if (fd_ < 0)
    return true;
  if (bufferStart_ < bufferEnd_)
    return false;
  if (!peerGone_) {
    // Nothing known yet: look without waiting. Data that is there is buffered, not lost.
    fill(0);
  }
  if (peerGone_ && bufferStart_ == bufferEnd_) {
    disconnect();
    return true;
  }
  return false;
}

void TcpClient::disconnect() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  peerGone_ = false;
  bufferStart_ = bufferEnd_ = 0;
}

}  // namespace net
