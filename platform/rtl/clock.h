// The one clock and the one sleep of the process. Every timeout, expiry and time stamp reads
// Now(); every pause goes through Sleep(). Tests replace both so that rules measured in seconds
// or hours run in milliseconds.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/datetime.h"

namespace rtl {

// Local date and time with milliseconds.
TDateTime Now();

// Milliseconds from an arbitrary start, read from the same clock as Now(); for intervals.
std::uint64_t TickCount();

// Pauses the calling thread.
void Sleep(unsigned milliseconds);

using ClockFunction = std::function<TDateTime()>;
using SleepFunction = std::function<void(unsigned milliseconds)>;

// Replace the clock or the sleep; an empty function restores the real one. Safe to call while
// other threads read the clock.
void setClock(ClockFunction clock);
void setSleep(SleepFunction sleep);

// True while a replacement clock is in force (a test clock). Waits that would otherwise run on
// the system's own timer then go through Sleep(), so that the test clock sees them.
bool ClockReplaced();

// A clock for tests: starts at a given time, moves only when told, and its sleep advances it
// instead of waiting. install() makes it the process clock and sleep until the object dies.
class ManualClock {
 public:
  explicit ManualClock(TDateTime start);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void install();
  TDateTime now() const;
  void set(TDateTime value);
  void advanceMilliseconds(double milliseconds);

 private:
  struct State;
  State* state_;
  bool installed_ = false;
};

}  // namespace rtl
