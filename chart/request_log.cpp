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
    // Appended in place: the room is made first (the only step that may fail, and it leaves
    // the text as it was), so every chart's few entries cost no copy of the whole log.
    text_.reserve(text_.size() + message.size() + 7);
    text_.append("<p>").append(message).append("</p>");
    if (text_.size() > kLimit) {
      const std::size_t end = text_.find("</p>", text_.size() - kLimit);
      if (end == std::string::npos) {
        text_.clear();
      } else {
        text_.erase(0, end + 4);
      }
    }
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
