#include "chart/request_log.h"

#include "chart/html_text.h"

namespace plotserve {

void RequestLogEntry::Line(std::string_view plain) {
  if (full_) {
    return;
  }
  constexpr std::string_view kBreak = "<br>";
  constexpr std::string_view kCut = "...";
  // The text holds at most kLimit - kCut characters between calls, so that "..." always fits.
  if (!text_.empty()) {
    if (text_.size() + kBreak.size() + kCut.size() > kLimit) {
      text_ += kCut;
      full_ = true;
      return;
    }
    text_ += kBreak;
  }
  // Escaped a character at a time, so that the cut never splits an escape.
  for (const char c : plain) {
    const std::string escaped = HtmlEscape(std::string_view(&c, 1));
    if (text_.size() + escaped.size() + kCut.size() > kLimit) {
      text_ += kCut;
      full_ = true;
      return;
    }
    text_ += escaped;
  }
}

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
