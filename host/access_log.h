// The access log: one line per answered request, in the common log format followed by the time
// taken in milliseconds:
//   127.0.0.1 - - [14/Dec/2026:15:14:00 +0000] "GET /index.htm HTTP/1.1" 200 5120 0.210
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

class AccessLog {
 public:
  // "-" writes to standard output; anything else is a file opened for appending.
  explicit AccessLog(const std::string& target);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  bool ok() const { return file_ != nullptr; }

  // requestLine: "GET /x HTTP/1.1", or empty when the request could not be read.
  void write(std::string_view remote, std::string_view requestLine, unsigned status,
             std::size_t bytes, double milliseconds);
  void flush();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool owned_ = false;
};

}  // namespace host
