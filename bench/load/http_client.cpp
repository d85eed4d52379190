/*
 * Implements the blocking client: send builds the request text, exchange writes it on the kept
 * socket (opening one when there is none), reads up to the blank line that ends the head, then
 * takes the body by chunked framing, Content-Length or the end of the connection. Bytes read past
 * one answer stay in pending_ and begin the next answer's buffer, so answers on one connection
 * must be read in order. close drops the socket and those bytes together, and a failure on a
 * reused socket lets send try once more on a new one.
 */
#include "bench/load/http_client.h"
#include "tests/support/percent_encoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <strings.h>
#include <cctype>
#include <cstring>

namespace load {

// Each search starts after a CRLF, so the status line is never taken as a header; the name is
// compared case-insensitively and must be followed at once by a colon. The last line has no CRLF,
// as head stops before the blank line, so find gives npos and substr runs to the end. Absent
// headers give an empty string.
std::string Answer::header(const std::string& name) const {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (head.size() > at + name.size() && head[at + name.size()] == ':' &&
        strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0) {
      std::size_t from = at + name.size() + 1;
      while (from < head.size() && head[from] == ' ')
        ++from;
      return head.substr(from, head.find("\r\n", from) - from);
    }
  }
  return std::string();
}

// For n = 1 this is 127.1.0.1.
std::uint32_t UserAddress(int n) {
  return 0x7F010000u + static_cast<std::uint32_t>(n);
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  pending_.clear();
}

bool Connection::open() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    return false;
  // The same whole-second limit bounds each recv and each send, so a silent server makes them fail
  // instead of blocking.
  timeval limit{timeout_, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Only the source address is bound; the port stays 0 from the zeroed struct, so the system picks
  // one.
  if (source_ != 0) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close();
      return false;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close();
    return false;
  }
  return true;
}

bool Connection::readMore(std::string& buffer) {
  char chunk[65536];
  const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0)
    return false;
  buffer.append(chunk, static_cast<std::size_t>(got));
  return true;
}

bool Connection::exchange(const std::string& request, Answer& answer, bool& mayRetry) {
  mayRetry = false;
  const bool reused = fd_ >= 0;
  if (!reused && !open())
    return false;
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      // Only a socket kept from an earlier answer may be retried.
      mayRetry = reused;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  // Bytes already read past the previous answer begin this one.
  std::string buffer = std::move(pending_);
  pending_.clear();
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!readMore(buffer)) {
      // A retry is allowed only when nothing of this answer arrived, so a request the server had
      // begun answering is never sent twice.
      mayRetry = reused && buffer.empty();
      return false;
    }
  }
  answer.head = buffer.substr(0, headEnd);
  if (answer.head.size() < 12 || answer.head.compare(0, 5, "HTTP/") != 0)
    return false;
  // In "HTTP/1.1 200 OK" the status digits begin at index 9.
  answer.status = std::atoi(answer.head.c_str() + 9);
  std::string rest = buffer.substr(headEnd + 4);
  const std::string length = answer.header("Content-Length");
  const bool closes = strcasecmp(answer.header("Connection").c_str(), "close") == 0;
  if (strcasecmp(answer.header("Transfer-Encoding").c_str(), "chunked") == 0) {
    // `at` marks the start of a chunk-size line; each chunk waits for that line, then for its data
    // and trailing CRLF. A size of 0 ends the body.
    std::size_t at = 0;
    for (;;) {
      std::size_t lineEnd;
      while ((lineEnd = rest.find("\r\n", at)) == std::string::npos)
        if (!readMore(rest))
          return false;
      const std::size_t size = std::strtoul(rest.c_str() + at, nullptr, 16);
      while (rest.size() < lineEnd + 2 + size + 2)
        if (!readMore(rest))
          return false;
      answer.body.append(rest, lineEnd + 2, size);
      at = lineEnd + 2 + size + 2;
      if (size == 0)
        break;
    }
    pending_ = rest.substr(at);
  } else if (!length.empty()) {
    const std::size_t size = std::strtoul(length.c_str(), nullptr, 10);
    while (rest.size() < size)
      if (!readMore(rest))
        return false;
    answer.body = rest.substr(0, size);
    pending_ = rest.substr(size);
  } else if (answer.status == 204 || answer.status == 304) {
    pending_ = rest;
  } else {
    // Without length or chunking the body runs to the end of the connection, so it is read until
    // recv fails and the socket is closed.
    while (readMore(rest)) {
    }
    answer.body = rest;
    close();
  }
  // The next send then opens a new connection.
  if (closes)
    close();
  return true;
}

Answer Connection::send(const std::string& method, const std::string& target,
                        const std::string& formBody) {
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nUser-Agent: corvane-load\r\n";
  if (method == "POST")
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(formBody.size()) + "\r\n";
  request += "\r\n" + formBody;
  // A second try happens only when exchange set mayRetry.
  for (int tries = 0; tries < 2; ++tries) {
    Answer answer;
    bool mayRetry = false;
    if (exchange(request, answer, mayRetry))
      return answer;
    close();
    if (!mayRetry)
      return Answer{};
  }
  return Answer{};
}

// An empty form gives an empty body; otherwise encoded pairs are joined by "&".
std::string EncodeForm(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form)
    body += (body.empty() ? "" : "&") + test_support::FormEncode(name) + "=" +
            test_support::FormEncode(value);
  return body;
}

std::string HtmlUnescape(std::string text) {
  // "&amp;" comes last so that "&amp;lt;" becomes "&lt;" and not "<".
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&#39;", "'"},
                                                          {"&#x27;", "'"},  {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      text.replace(at, std::strlen(from), to);
      // Stepping past the replacement keeps it from being scanned again.
      at += std::strlen(to);
    }
  }
  return text;
}

}  // namespace load
