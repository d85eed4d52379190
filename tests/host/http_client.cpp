#include "tests/host/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace hosttest {
namespace {

using Clock = std::chrono::steady_clock;

// Time left until the deadline, clamped at zero so poll() returns at once rather than getting a
// negative, endless wait once the time is spent.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Checking lengths first makes strncasecmp cover the whole key, so "Content" never matches
    // "Content-Type".
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

// On any failure the socket is closed and fd_ left at -1, which connected() reports; nothing is
// thrown.
HttpConnection::HttpConnection(std::uint16_t port, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    return;
  }
  sockaddr_in source{};
  source.sin_family = AF_INET;
  // Binding before connect makes the host see this loopback address as the client; an unparsable
  // address fails like a bind error.
  if (::inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void HttpConnection::reset() {
  if (fd_ < 0) {
    return;
  }
  // Linger on with a zero timeout makes close() drop unsent data and send a RST instead of a FIN.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// Loops because send() may take only part of the bytes; EINTR retries, and an error or a zero
// return gives false. MSG_NOSIGNAL turns writing to a closed peer into an error instead of
// SIGPIPE.
bool HttpConnection::send(std::string_view raw) {
  while (!raw.empty()) {
    const ssize_t n = ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    raw.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HttpConnection::readable(int timeoutMs) {
  if (!buffer_.empty()) {
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

bool HttpConnection::fill(int timeoutMs) {
  if (!readable(timeoutMs) && buffer_.empty()) {
    return false;
  }
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<HttpReply> HttpConnection::receive(bool headOnly, int timeoutMs) {
  // One deadline covers head and body together.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0 || !fill(0)) {
      return std::nullopt;
    }
  }
  HttpReply reply;
  // end + 2 keeps the last header's CRLF, so every line of head ends in CRLF and the find below
  // never returns npos; end + 4 also drops the blank line from the buffer.
  const std::string head = buffer_.substr(0, end + 2);
  buffer_.erase(0, end + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  // "HTTP/1.1 200 OK"
  if (statusLine.size() < 12) {
    return std::nullopt;
  }
  // Fixed offsets expect "HTTP/1.1 " (9 characters) and a three-digit code: "HTTP/1.1 200 OK"
  // gives 200 and reason "OK" from offset 13.
  reply.status = std::atoi(statusLine.substr(9, 3).c_str());
  reply.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";
  std::size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    lineEnd = head.find("\r\n", pos);
    const std::string line = head.substr(pos, lineEnd - pos);
    pos = lineEnd + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string value = line.substr(colon + 1);
    // Only leading spaces are stripped; tabs and trailing whitespace stay in the value.
    while (!value.empty() && value.front() == ' ') {
      value.erase(0, 1);
    }
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  // HEAD replies, 304, 204 and 1xx carry no body, so any following bytes belong to the next
  // response.
  if (headOnly || reply.status == 304 || reply.status == 204 || reply.status < 200) {
    return reply;
  }
  if (const auto length = reply.header("Content-Length")) {
    // A value with no digits parses as 0, giving an empty body.
    const std::size_t wanted = std::strtoull(length->c_str(), nullptr, 10);
    while (buffer_.size() < wanted) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, remainingMs(deadline)) <= 0 || !fill(0)) {
        return std::nullopt;
      }
    }
    reply.body = buffer_.substr(0, wanted);
    buffer_.erase(0, wanted);
    return reply;
  }
  // No length: the body runs to the end of the connection.
  while (fill(remainingMs(deadline))) {
  }
  // Without Content-Length the body is whatever arrived before the peer closed or the deadline
  // passed.
  reply.body = std::move(buffer_);
  buffer_.clear();
  return reply;
}

bool HttpConnection::closedByPeer(int timeoutMs) {
  // Unread buffered bytes mean the peer sent more, so this counts as not closed.
  if (!buffer_.empty()) {
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) {
    return false;
  }
  char c;
  // MSG_PEEK leaves any byte in the socket; zero (orderly close) and negative (an error such as a
  // reset) both count as closed.
  return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

std::optional<HttpReply> request(std::uint16_t port, std::string_view method,
                                 std::string_view target, std::string_view headers,
                                 std::string_view body) {
  HttpConnection connection(port);
  if (!connection.connected()) {
    return std::nullopt;
  }
  // Host is always added; each extra header line must end in CRLF.
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers);
  if (!body.empty()) {
    // Content-Length is sent only for a non-empty body.
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  if (!connection.send(raw)) {
    return std::nullopt;
  }
  return connection.receive(method == "HEAD");
}

}  // namespace hosttest
