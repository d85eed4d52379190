// The request log: one text for the whole process, a sequence of HTML paragraphs, oldest
// first, that "/graph" appends to and "/log" shows. It never grows beyond 10000 characters.
// One lock guards it and is held only for the few string operations of each call. Each chart
// request adds one paragraph, built beforehand without the lock (RequestLogEntry).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace plotserve {

class RequestLog {
 public:
  static constexpr std::size_t kLimit = 10000;
  static constexpr const char* kResetText = "<p>Nothing logged</p>";

  // The text becomes "<p>Nothing logged</p>".
  void Reset();
  // Appends "<p>" + message + "</p>". When the text grows beyond kLimit it keeps its last
  // kLimit characters from behind the first "</p>" in them, so the oldest entry, which the cut
  // broke, goes as a whole (the text is empty when they hold no "</p>"). A failure (out of
  // memory) leaves the text as it was; nothing is raised.
  void Add(std::string_view message) noexcept;
  // A copy of the text.
  std::string Text() const;
  // Frees the text (library unload).
  void Release() noexcept;

 private:
  mutable std::mutex lock_;
  std::string text_;
};

// One request's paragraph of the log, built line by line: each line is escaped (the lines are
// request texts) and joined to the one before with "<br>". The entry never grows beyond kLimit
// characters: a line that would pass it is cut there and ends in "...", and later lines are
// dropped unread, so that a huge request costs the log no more than a small one.
class RequestLogEntry {
 public:
  static constexpr std::size_t kLimit = 2000;

  void Line(std::string_view plain);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  bool full_ = false;
};

// The log of this process (the extension's "LogText" with its "RequestLogLock").
RequestLog& TheRequestLog();

}  // namespace plotserve
