// Admission of logons. Every logon costs the results server a full password hash, and a logon
// waiting for it holds one of the web server's few extension workers; a flood of logons (wrong
// passwords need no account) would otherwise hold every worker and stall the pages of users
// who are already logged on. So:
//  - at most `inFlight` logons are at the results server at once, at most `perAddress` of them
//    from one client address; a logon that finds no place waits up to `waitMs` for one, but
//    only while fewer than `queue` logons wait; otherwise, or when the wait ends, it is told
//    the server is busy;
//  - after `freeFailures` refused logons in a row for one user name from one client address,
//    each further refusal shuts that name out from that address for a delay that doubles from
//    `delayMs` up to `delayMaxMs`; a logon inside the delay is answered at once, without a
//    worker waiting and without asking the results server. Keyed by name and address, so that
//    failing a clinician's name from elsewhere never locks the clinician out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/rtl/datetime.h"

namespace gateway {

struct LogonLimits {
  std::int32_t inFlight = 4;
  std::int32_t queue = 4;
  std::int32_t perAddress = 2;
  std::int32_t waitMs = 5000;
  std::int32_t freeFailures = 3;
  std::int32_t delayMs = 1000;
  std::int32_t delayMaxMs = 60000;
};

enum class LogonAdmission {
  Admitted,
  // No place within the wait, or too many waiting already.
  Busy,
  // The user name is inside its failure delay from this address.
  Delayed,
};

class LogonGate {
 public:
  LogonGate() = default;
  LogonGate(const LogonGate&) = delete;
  LogonGate& operator=(const LogonGate&) = delete;

  // Decides whether a logon of `userName` from `address` goes on to the results server; when
  // Admitted the caller holds a place until Leave(address).
  LogonAdmission Enter(const LogonLimits& limits, const std::string& userName,
                       const std::string& address);
  void Leave(const std::string& address);

  // The outcome at the results server of an admitted logon: a refusal counts towards the delay
  // of the name from the address, an acceptance clears it.
  void Refused(const LogonLimits& limits, const std::string& userName, const std::string& address);
  void Accepted(const std::string& userName, const std::string& address);

  // Logons holding a place and logons waiting for one (for tests and the status page).
  std::int32_t InFlight() const;
  std::int32_t Waiting() const;

 private:
  struct Failures {
    std::int32_t count = 0;
    rtl::TDateTime until = 0;  // no logon of the name from the address before this time
  };
  using Key = std::pair<std::string, std::string>;  // lower-cased user name, client address

  bool TakePlace(const LogonLimits& limits, const std::string& address);
  void ForgetOldFailures(rtl::TDateTime now);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::int32_t inFlight_ = 0;
  std::int32_t waiting_ = 0;
  std::map<std::string, std::int32_t> perAddress_;
  std::map<Key, Failures> failures_;
};

// Holds a place taken by LogonGate::Enter until the end of the scope.
class LogonPlace {
 public:
  LogonPlace(LogonGate& gate, std::string address) : gate_(gate), address_(std::move(address)) {}
  ~LogonPlace() { gate_.Leave(address_); }
  LogonPlace(const LogonPlace&) = delete;
  LogonPlace& operator=(const LogonPlace&) = delete;

 private:
  LogonGate& gate_;
  std::string address_;
};

}  // namespace gateway
