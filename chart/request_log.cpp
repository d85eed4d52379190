#include "chart/request_log.h"

namespace plotserve {

void RequestLog::Reset() {
  std::string fresh = kResetText;
  const std::lock_guard<std::mutex> guard(lock_);
  text_.swap(fresh);
}

void RequestLog::Add(std::string_view message) noexcept {
  try {
    const std::lock_guard<std::mutex> guard(lock_);
    std::string next;
    next.reserve(text_.size() + message.size() + 7);
    next.append(text_).append("<p>").append(message).append("</p>");
    if (next.size() > kLimit) {
      const std::string_view tail = std::string_view(next).substr(next.size() - kLimit);
      const std::size_t end = tail.find("</p>");
      next = end == std::string_view::npos ? std::string() : std::string(tail.substr(end + 4));
    }
    text_.swap(next);
  } catch (...) {
    // Out of memory (or a lock that cannot be had): the entry is lost and the log keeps what
    // it had, so that logging can never end a request.
  }
}

std::string RequestLog::Text() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return text_;
}

void RequestLog::Release() noexcept {
  std::string released;
  const std::lock_guard<std::mutex> guard(lock_);
  text_.swap(released);
}

RequestLog& TheRequestLog() {
  // Destroyed when the library is unloaded, which releases the text.
  static RequestLog log;
  return log;
}

}  // namespace plotserve
