// A small blocking HTTP/1.1 client for the load generator: one keep-alive connection to a
// loopback port, opened again when the server closes it, answers read by Content-Length,
// chunked framing or the end of the connection.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace load {

struct Answer {
  int status = 0;  // 0: no answer (refused, reset, timed out, unreadable)
  std::string head;
  std::string body;
  std::string header(const std::string& name) const;
};

// The client address of the n-th simulated user (127.1.0.1, 127.1.0.2, ...): users work from
// computers of their own, and the gateway bounds what one address may do at once.
std::uint32_t UserAddress(int n);

class Connection {
 public:
  // With a source address (host byte order; 0: any) the connection is made from it.
  Connection(std::uint16_t port, int timeoutSeconds, std::uint32_t source = 0)
      : port_(port), timeout_(timeoutSeconds), source_(source) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one request and reads its answer; a request on a kept connection that the server has
  // closed meanwhile is sent once more on a new one.
  Answer send(const std::string& method, const std::string& target,
              const std::string& formBody = "");

 private:
  bool open();
  void close();
  bool exchange(const std::string& request, Answer& answer, bool& mayRetry);
  bool readMore(std::string& buffer);

  std::uint16_t port_;
  int timeout_;
  std::uint32_t source_;
  int fd_ = -1;
  std::string pending_;
};

using Form = std::vector<std::pair<std::string, std::string>>;
std::string EncodeForm(const Form& form);
std::string HtmlUnescape(std::string text);

}  // namespace load
