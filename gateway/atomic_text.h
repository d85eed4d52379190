// A text that one thread may replace while others read it: every read is a copy of the whole
// text as it stood at one moment, never a partly written one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace gateway {

class AtomicText {
 public:
  AtomicText() = default;
  AtomicText(std::string text) : text_(std::move(text)) {}  // NOLINT: assigned like a string
  AtomicText(const AtomicText&) = delete;
  AtomicText& operator=(const AtomicText&) = delete;

  AtomicText& operator=(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    return *this;
  }

  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  operator std::string() const { return get(); }  // NOLINT: read like a string

  bool empty() const {
    std::lock_guard lock(mutex_);
    return text_.empty();
  }
  bool operator==(std::string_view other) const {
    std::lock_guard lock(mutex_);
    return text_ == other;
  }

  friend std::string operator+(const std::string& left, const AtomicText& right) {
    return left + right.get();
  }
  friend std::string operator+(const AtomicText& left, const std::string& right) {
    return left.get() + right;
  }
  friend std::string operator+(const char* left, const AtomicText& right) {
    return left + right.get();
  }
  friend std::string operator+(const AtomicText& left, const char* right) {
    return left.get() + right;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace gateway
