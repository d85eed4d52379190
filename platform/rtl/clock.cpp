#include "platform/rtl/clock.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

namespace rtl {
namespace {

// Replacements live behind a mutex; the flags let the common case (no replacement) read the
// real clock without taking the lock.
struct Replacements {
  std::mutex mutex;
  std::shared_ptr<const ClockFunction> clock;
  std::shared_ptr<const SleepFunction> sleep;
  std::atomic<bool> clockReplaced{false};
  std::atomic<bool> sleepReplaced{false};
};

Replacements& replacements() {
  static Replacements instance;
  return instance;
}

TDateTime realNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The local calendar changes only on whole seconds, so each thread converts a second once.
  struct LocalSecond {
    time_t second = -1;
    TDateTime date = 0;
    std::int64_t millisecondOfDay = 0;
  };
  thread_local LocalSecond cache;
  if (cache.second != now.tv_sec) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    cache.second = now.tv_sec;
    cache.date = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, cache.date);
    // A leap second (tm_sec 60) is held at :59.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    cache.millisecondOfDay = ((local.tm_hour * 60LL + local.tm_min) * 60 + second) * 1000;
  }
  const std::int64_t ms = cache.millisecondOfDay + now.tv_nsec / 1000000;
  return cache.date + static_cast<double>(ms) / kMillisecondsPerDay;
}

void realSleep(unsigned milliseconds) {
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::shared_ptr<const ClockFunction> currentClock() {
  Replacements& r = replacements();
  if (!r.clockReplaced.load(std::memory_order_acquire))
    return nullptr;
  std::lock_guard lock(r.mutex);
  return r.clock;
}

}  // namespace

TDateTime Now() {
  if (auto clock = currentClock())
    return (*clock)();
  return realNow();
}

std::uint64_t TickCount() {
  // A replaced clock drives the tick count too, so that a test clock moves intervals as well.
  if (auto clock = currentClock()) {
    const double ms = std::nearbyint((*clock)() * kMillisecondsPerDay);
    if (!std::isfinite(ms) || std::fabs(ms) > 9e18)
      return 0;
    // Wraps for a clock before 1899; differences of two readings stay right.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(ms));
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void Sleep(unsigned milliseconds) {
  Replacements& r = replacements();
  if (r.sleepReplaced.load(std::memory_order_acquire)) {
    std::shared_ptr<const SleepFunction> sleep;
    {
      std::lock_guard lock(r.mutex);
      sleep = r.sleep;
    }
    if (sleep) {
      (*sleep)(milliseconds);
      return;
    }
  }
  realSleep(milliseconds);
}

void setClock(ClockFunction clock) {
  Replacements& r = replacements();
  std::lock_guard lock(r.mutex);
  if (clock) {
    r.clock = std::make_shared<const ClockFunction>(std::move(clock));
  } else {
    r.clock.reset();
  }
  r.clockReplaced.store(r.clock != nullptr, std::memory_order_release);
}

bool ClockReplaced() {
  return replacements().clockReplaced.load(std::memory_order_acquire);
}

void setSleep(SleepFunction sleep) {
  Replacements& r = replacements();
  std::lock_guard lock(r.mutex);
  if (sleep) {
    r.sleep = std::make_shared<const SleepFunction>(std::move(sleep));
  } else {
    r.sleep.reset();
  }
  r.sleepReplaced.store(r.sleep != nullptr, std::memory_order_release);
}

// The value sits in its own shared block so that a clock function copied by another thread
// just before the ManualClock dies still reads valid memory. The time is kept as a base plus
// the milliseconds moved since, so that many small steps add up without rounding drift.
struct ManualClock::State {
  struct Value {
    mutable std::mutex mutex;
    TDateTime base = 0;
    double elapsedMilliseconds = 0;

    TDateTime read() const {
      std::lock_guard lock(mutex);
      return base + elapsedMilliseconds / kMillisecondsPerDay;
    }
    void advance(double milliseconds) {
      std::lock_guard lock(mutex);
      elapsedMilliseconds += milliseconds;
    }
    void set(TDateTime value) {
      std::lock_guard lock(mutex);
      base = value;
      elapsedMilliseconds = 0;
    }
  };
  std::shared_ptr<Value> value = std::make_shared<Value>();
};

ManualClock::ManualClock(TDateTime start) : state_(new State) {
  state_->value->set(start);
}

ManualClock::~ManualClock() {
  if (installed_) {
    setClock(nullptr);
    setSleep(nullptr);
  }
  delete state_;
}

void ManualClock::install() {
  std::shared_ptr<State::Value> value = state_->value;
  setClock([value] { return value->read(); });
  setSleep([value](unsigned milliseconds) { value->advance(milliseconds); });
  installed_ = true;
}

TDateTime ManualClock::now() const {
  return state_->value->read();
}

void ManualClock::set(TDateTime value) {
  state_->value->set(value);
}

void ManualClock::advanceMilliseconds(double milliseconds) {
  state_->value->advance(milliseconds);
}

}  // namespace rtl
