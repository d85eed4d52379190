#include "gateway/logon_admission.h"

#include <algorithm>
#include <chrono>

#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// The most (name, address) pairs whose failures are remembered: a flood of made-up names must
// not grow the gateway's memory without end. Past it the pairs whose delay has passed are
// forgotten first, then the table starts afresh.
constexpr std::size_t kRememberedFailures = 10000;

// The delay after `count` refusals in a row: none for the free ones, then doubling from the
// first delay up to the cap.
double DelayMilliseconds(const LogonLimits& limits, std::int32_t count) {
  const std::int32_t over = count - std::max(0, limits.freeFailures);
  if (over <= 0 || limits.delayMs <= 0)
    return 0;
  const double cap = std::max(limits.delayMs, limits.delayMaxMs);
  double delay = limits.delayMs;
  for (std::int32_t i = 1; i < over && delay < cap; ++i)
    delay *= 2;
  return std::min(delay, cap);
}

}  // namespace

bool LogonGate::TakePlace(const LogonLimits& limits, const std::string& address) {
  std::int32_t& fromAddress = perAddress_[address];
  if (inFlight_ >= std::max(1, limits.inFlight) || fromAddress >= std::max(1, limits.perAddress)) {
    if (fromAddress == 0)
      perAddress_.erase(address);
    return false;
  }
  ++inFlight_;
  ++fromAddress;
  return true;
}

LogonAdmission LogonGate::Enter(const LogonLimits& limits, const std::string& userName,
                                const std::string& address) {
  std::unique_lock lock(mutex_);
  const auto failed = failures_.find({rtl::LowerCase(userName), address});
  if (failed != failures_.end() && rtl::Now() < failed->second.until)
    return LogonAdmission::Delayed;
  if (TakePlace(limits, address))
    return LogonAdmission::Admitted;
  if (waiting_ >= std::max(0, limits.queue) || limits.waitMs <= 0)
    return LogonAdmission::Busy;

  ++waiting_;
  bool taken = false;
  const auto wait = std::chrono::milliseconds(limits.waitMs);
  if (rtl::ClockReplaced()) {
    // Under a test clock the wait is one sleep of the process clock, which moves it on.
    lock.unlock();
    rtl::Sleep(static_cast<unsigned>(limits.waitMs));
    lock.lock();
    taken = TakePlace(limits, address);
  } else {
    taken = freed_.wait_for(lock, wait, [&] { return TakePlace(limits, address); });
  }
  --waiting_;
  return taken ? LogonAdmission::Admitted : LogonAdmission::Busy;
}

void LogonGate::Leave(const std::string& address) {
  {
    const std::lock_guard lock(mutex_);
    --inFlight_;
    const auto found = perAddress_.find(address);
    if (found != perAddress_.end() && --found->second <= 0)
      perAddress_.erase(found);
  }
  // Every waiter looks again: the place freed may suit only a waiter from another address.
  freed_.notify_all();
}

void LogonGate::ForgetOldFailures(rtl::TDateTime now) {
  if (failures_.size() < kRememberedFailures)
    return;
  std::erase_if(failures_, [now](const auto& entry) { return entry.second.until <= now; });
  if (failures_.size() >= kRememberedFailures)
    failures_.clear();
}

void LogonGate::Refused(const LogonLimits& limits, const std::string& userName,
                        const std::string& address) {
  const std::lock_guard lock(mutex_);
  const rtl::TDateTime now = rtl::Now();
  ForgetOldFailures(now);
  Failures& failures = failures_[{rtl::LowerCase(userName), address}];
  ++failures.count;
  failures.until = now + DelayMilliseconds(limits, failures.count) / kMillisecondsPerDay;
}

void LogonGate::Accepted(const std::string& userName, const std::string& address) {
  const std::lock_guard lock(mutex_);
  failures_.erase({rtl::LowerCase(userName), address});
}

std::int32_t LogonGate::InFlight() const {
  const std::lock_guard lock(mutex_);
  return inFlight_;
}

std::int32_t LogonGate::Waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace gateway
