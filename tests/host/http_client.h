// A small blocking HTTP/1.1 client for the host's tests: it sends raw bytes (so that malformed
// and oversized requests can be made) and reads one response at a time from a connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hosttest {

struct HttpReply {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (without regard to case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpConnection {
 public:
  // Connects to 127.0.0.1, from the given loopback address (127.0.0.2, 127.0.0.3... stand for
  // other clients).
  explicit HttpConnection(std::uint16_t port, const char* from = "127.0.0.1");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view raw);
  // Reads one response; nothing when the connection closed or the time ran out first.
  // headOnly: the response to a HEAD request, which has no body whatever its headers say.
  std::optional<HttpReply> receive(bool headOnly = false, int timeoutMs = 30000);
  // True when the peer closed the connection (and sent nothing more) within the time.
  bool closedByPeer(int timeoutMs = 10000);
  // True when bytes (or the end) are waiting to be read.
  bool readable(int timeoutMs);
  // Ends the connection with a reset instead of an orderly close, as a client that crashes or
  // gives up abruptly does.
  void reset();

 private:
  bool fill(int timeoutMs);  // reads more into buffer_; false at the end or on timeout
  int fd_ = -1;
  std::string buffer_;
};

// One request on a new connection; headers are extra "Name: value\r\n" lines.
std::optional<HttpReply> request(std::uint16_t port, std::string_view method,
                                 std::string_view target, std::string_view headers = "",
                                 std::string_view body = "");

}  // namespace hosttest
