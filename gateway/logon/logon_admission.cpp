#include "gateway/logon/logon_admission.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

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

std::int32_t DevicePlaces(const LogonLimits& limits) {
  return std::max(1, limits.deviceInFlight);
}

}  // namespace

std::string LogonLimitsProblem(const LogonLimits& limits) {
  // Every logon place and every waiting logon holds a worker: the unknown clients' places and
  // queue, and the device-cookie places with as many waiting.
  const std::int64_t held = std::int64_t{std::max(1, limits.inFlight)} + std::max(0, limits.queue) +
                            2 * std::int64_t{DevicePlaces(limits)};
  if (held < limits.hostWorkers)
    return "";
  return "logonsinflight (" + std::to_string(limits.inFlight) + ") + logonqueue (" +
         std::to_string(limits.queue) + ") + twice devicelogonsinflight (" +
         std::to_string(limits.deviceInFlight) + ") = " + std::to_string(held) +
         " logons could hold every one of the web server's " + std::to_string(limits.hostWorkers) +
         " extension workers (hostworkers), leaving none for users who are logged on; the sum "
         "must be below hostworkers";
}

LogonGate::LogonGate(std::size_t rememberedFailures)
    : capacity_(std::max<std::size_t>(1, rememberedFailures)) {
  if (sodium_init() < 0)
    throw std::runtime_error("libsodium cannot start");
  // A key of this process alone: nobody outside can choose names whose digests collide.
  randombytes_buf(digestKey_.data(), digestKey_.size());
}

LogonGate::Digest LogonGate::KeyOf(const std::string& userName, const LogonClient& client) const {
  // The lower-cased name, then which kind of client and who; the name's length goes first, so
  // that no name can end where a client's part starts.
  const std::string name = rtl::LowerCase(userName);
  std::string text = std::to_string(name.size()) + ":" + name;
  text += client.device.empty() ? "\naddress:" + client.address : "\ndevice:" + client.device;
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                     digestKey_.data(), digestKey_.size());
  return digest;
}

bool LogonGate::TakePlace(const LogonLimits& limits, const LogonClient& client) {
  if (!client.device.empty()) {
    if (deviceInFlight_ >= DevicePlaces(limits))
      return false;
    ++deviceInFlight_;
    return true;
  }
  std::int32_t& fromAddress = perAddress_[client.address];
  if (inFlight_ >= std::max(1, limits.inFlight) || fromAddress >= std::max(1, limits.perAddress)) {
    if (fromAddress == 0)
      perAddress_.erase(client.address);
    return false;
  }
  ++inFlight_;
  ++fromAddress;
  return true;
}

LogonAdmission LogonGate::Enter(const LogonLimits& limits, const std::string& userName,
                                const LogonClient& client) {
  const Digest key = KeyOf(userName, client);
  std::unique_lock lock(mutex_);
  const auto failed = failures_.find(key);
  if (failed != failures_.end() && rtl::Now() < failed->second.until)
    return LogonAdmission::Delayed;
  if (TakePlace(limits, client))
    return LogonAdmission::Admitted;
  const bool device = !client.device.empty();
  std::int32_t& waiting = device ? deviceWaiting_ : waiting_;
  const std::int32_t queue = device ? DevicePlaces(limits) : std::max(0, limits.queue);
  if (waiting >= queue || limits.waitMs <= 0)
    return LogonAdmission::Busy;

  ++waiting;
  bool taken = false;
  const auto wait = std::chrono::milliseconds(limits.waitMs);
  if (rtl::ClockReplaced()) {
    // Under a test clock the wait is one sleep of the process clock, which moves it on.
    lock.unlock();
    rtl::Sleep(static_cast<unsigned>(limits.waitMs));
    lock.lock();
    taken = TakePlace(limits, client);
  } else {
    taken = freed_.wait_for(lock, wait, [&] { return TakePlace(limits, client); });
  }
  --waiting;
  return taken ? LogonAdmission::Admitted : LogonAdmission::Busy;
}

void LogonGate::Leave(const LogonClient& client) {
  {
    const std::lock_guard lock(mutex_);
    if (!client.device.empty()) {
      --deviceInFlight_;
    } else {
      --inFlight_;
      const auto found = perAddress_.find(client.address);
      if (found != perAddress_.end() && --found->second <= 0)
        perAddress_.erase(found);
    }
  }
  // Every waiter looks again: the place freed may suit only a waiter from another address.
  freed_.notify_all();
}

bool LogonGate::Refused(const LogonLimits& limits, const std::string& userName,
                        const LogonClient& client) {
  const Digest key = KeyOf(userName, client);
  const std::lock_guard lock(mutex_);
  const rtl::TDateTime now = rtl::Now();
  auto found = failures_.find(key);
  if (found == failures_.end()) {
    if (failures_.size() >= capacity_) {
      failures_.erase(refusalOrder_.front());
      refusalOrder_.pop_front();
    }
    refusalOrder_.push_back(key);
    found = failures_.emplace(key, Failures{0, 0, std::prev(refusalOrder_.end())}).first;
  } else {
    // Refused again: it is now the pair refused last.
    refusalOrder_.splice(refusalOrder_.end(), refusalOrder_, found->second.age);
  }
  Failures& failures = found->second;
  ++failures.count;
  const double delay = DelayMilliseconds(limits, failures.count);
  failures.until = now + delay / kMillisecondsPerDay;
  return delay > 0 && DelayMilliseconds(limits, failures.count - 1) <= 0;
}

void LogonGate::Accepted(const std::string& userName, const LogonClient& client) {
  const Digest key = KeyOf(userName, client);
  const std::lock_guard lock(mutex_);
  const auto found = failures_.find(key);
  if (found == failures_.end())
    return;
  refusalOrder_.erase(found->second.age);
  failures_.erase(found);
}

std::int32_t LogonGate::InFlight() const {
  const std::lock_guard lock(mutex_);
  return inFlight_ + deviceInFlight_;
}

std::int32_t LogonGate::Waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_ + deviceWaiting_;
}

std::size_t LogonGate::RememberedFailures() const {
  const std::lock_guard lock(mutex_);
  return failures_.size();
}

}  // namespace gateway
