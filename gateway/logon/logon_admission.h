// Admission of logons. Every logon costs the results server a full password hash, and a logon
// waiting for it holds one of the web server's few extension workers; a flood of logons (wrong
// passwords need no account) would otherwise hold every worker and stall the pages of users
// who are already logged on. Logons come from two kinds of client:
//  - an unknown client, known only by its address. At most `inFlight` such logons are at the
//    results server at once, at most `perAddress` of them from one address; a logon that finds
//    no place waits up to `waitMs` for one, but only while fewer than `queue` logons wait;
//    otherwise, or when the wait ends, it is told the server is busy;
//  - a browser that presents a valid device cookie for the user name it logs on as (see
//    gateway/logon/device_cookie.h): it has places of its own, `deviceInFlight` of them, and as
//    many may wait for one, so that a flood of unknown clients never takes the place of a browser
//    that has logged on as the user before.
// After `freeFailures` refused logons in a row for one user name from one client (an unknown
// client's address, or one device cookie), each further refusal shuts that name out for that
// client for a delay that doubles from `delayMs` up to `delayMaxMs`; a logon inside the delay
// is answered at once, without a worker waiting and without asking the results server. So
// failing a clinician's name from elsewhere, or from the clinician's own ward PC without the
// clinician's device cookie, never delays the clinician's browser.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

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
  // Places of logons that present a valid device cookie (and as many may wait for one).
  std::int32_t deviceInFlight = 2;
  // The longest a logon's exchange with the results server may take, all attempts together.
  std::int32_t timeoutMs = 10000;
  // The web server's extension workers (isapi-host's --workers); logons may never hold them all.
  std::int32_t hostWorkers = 16;
};

// Why the limits would let logons hold every extension worker of the web server (logons at the
// results server and logons waiting for a place, of both kinds, leave none for logged-on
// users), as a message for the error output; empty when they leave at least one.
std::string LogonLimitsProblem(const LogonLimits& limits);

// Who logs on: the client's address, and the identifier of the valid device cookie for the
// user name that the browser presented (empty for an unknown client).
struct LogonClient {
  std::string address;
  std::string device;
};

enum class LogonAdmission {
  Admitted,
  // No place within the wait, or too many waiting already.
  Busy,
  // The user name is inside its failure delay for this client.
  Delayed,
};

class LogonGate {
 public:
  // The most (name, client) pairs whose failures are remembered: a flood of made-up names must
  // not grow the gateway's memory without end. Past it the pair refused longest ago is
  // forgotten first. Each pair is kept as a digest of fixed size, whatever the name's length.
  static constexpr std::size_t kRememberedFailures = 10000;

  explicit LogonGate(std::size_t rememberedFailures = kRememberedFailures);
  LogonGate(const LogonGate&) = delete;
  LogonGate& operator=(const LogonGate&) = delete;

  // Decides whether a logon of `userName` from `client` goes on to the results server; when
  // Admitted the caller holds a place until Leave(client).
  LogonAdmission Enter(const LogonLimits& limits, const std::string& userName,
                       const LogonClient& client);
  void Leave(const LogonClient& client);

  // The outcome at the results server of an admitted logon: a refusal counts towards the delay
  // of the name for the client, an acceptance clears it. Refused answers true when this
  // refusal is the one that starts the delays of a run of refusals (to be logged once).
  bool Refused(const LogonLimits& limits, const std::string& userName, const LogonClient& client);
  void Accepted(const std::string& userName, const LogonClient& client);

  // Logons holding a place and logons waiting for one, of both kinds (for tests and the status
  // page), and the (name, client) pairs whose failures are remembered.
  std::int32_t InFlight() const;
  std::int32_t Waiting() const;
  std::size_t RememberedFailures() const;

 private:
  using Digest = std::array<unsigned char, 16>;
  struct Failures {
    std::int32_t count = 0;
    rtl::TDateTime until = 0;  // no logon of the name by the client before this time
    std::list<Digest>::iterator age;
  };

  Digest KeyOf(const std::string& userName, const LogonClient& client) const;
  bool TakePlace(const LogonLimits& limits, const LogonClient& client);

  const std::size_t capacity_;
  std::array<unsigned char, 32> digestKey_{};
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::int32_t inFlight_ = 0;
  std::int32_t waiting_ = 0;
  std::int32_t deviceInFlight_ = 0;
  std::int32_t deviceWaiting_ = 0;
  std::map<std::string, std::int32_t> perAddress_;
  std::map<Digest, Failures> failures_;
  std::list<Digest> refusalOrder_;  // front: the pair refused longest ago
};

}  // namespace gateway
