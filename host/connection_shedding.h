// The connections of one network thread that a shortage of descriptors may close to make room
// for new clients: those waiting for a request (idle), and those whose request has begun but is
// not all in yet (receiving), each list oldest first. A connection whose request has arrived
// whole (being answered) is on neither. Each network thread has its own lists, touched only by
// that thread, so keeping them takes no lock; what the other threads need to know of them (when
// the oldest connection of each list joined it) each thread publishes in slots of its own.
#pragma once

#include <atomic>
#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

class SheddableConnection : public boost::intrusive::list_base_hook<
                                boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
 public:
  using Clock = std::chrono::steady_clock;

  // Idle: leaves the lists and closes the connection, unless bytes of a request have arrived
  // and wait to be read (a request about to begin). True when it closes (a request that arrives
  // meanwhile keeps it open after all, and is answered).
  virtual bool closeIfQuiet() = 0;
  // Receiving: true when the request comes in far below the rate it needs to be in before its
  // deadline.
  virtual bool lagging(Clock::time_point now) const = 0;
  // Receiving: gives up the request; leaves the lists and closes the connection.
  virtual void shed() = 0;
  // On shutdown, idle: stops waiting for a request. The connection closes unless request bytes
  // have reached it meanwhile, which it then reads and answers.
  virtual void stopWaiting() = 0;

  // Waiting for a request: joins the end of this thread's idle list.
  void markIdle();
  // The first byte of a request has arrived: joins the end of the receiving list.
  void markReceiving();
  // The whole request is in (or the connection ends): leaves the lists.
  void markBusy();
  // When it joined the list it is on.
  Clock::time_point since() const { return since_; }

 protected:
  SheddableConnection() = default;
  ~SheddableConnection() { markBusy(); }

 private:
  Clock::time_point since_;
};

// The two lists of a network thread.
enum class Waiting { kIdle, kReceiving };

// When each network thread's oldest idle connection began waiting, and when its oldest
// receiving one began receiving. A network thread attaches its slots before it serves
// connections; the others read them to choose where to close first.
class ConnectionAges {
 public:
  using Clock = SheddableConnection::Clock;

  explicit ConnectionAges(std::size_t threads) : idle_(threads), receiving_(threads) {
    for (auto* table : {&idle_, &receiving_}) {
      for (auto& slot : *table) {
        slot.store(kNone, std::memory_order_relaxed);
      }
    }
  }
  ConnectionAges(const ConnectionAges&) = delete;
  ConnectionAges& operator=(const ConnectionAges&) = delete;

  // On the network thread `index`, before it runs.
  void attachThisThread(std::size_t index);
  // On a network thread whose loop has ended.
  static void detachThisThread();
  // The thread whose oldest connection on the `list` has been on it longest, among those that
  // joined it at `since` or before, leaving out the threads marked in `skipped`; none when no
  // thread holds one.
  std::optional<std::size_t> longestWaiting(Waiting list, Clock::time_point since,
                                            const std::vector<bool>& skipped) const;

  static constexpr std::int64_t kNone = INT64_MAX;

 private:
  std::vector<std::atomic<std::int64_t>> idle_;       // in steady-clock ticks
  std::vector<std::atomic<std::int64_t>> receiving_;  // in steady-clock ticks
};

// A connection idle for less than this may be about to parse a request it has read already.
constexpr auto kMinimumIdleAge = std::chrono::milliseconds(250);

// On the calling network thread: closes its oldest idle connection that began waiting at
// `idleSince` or before and has no request bytes waiting. True when one closed. The network
// threads are asked in the order of their oldest idle connections (ConnectionAges), so that
// the connections that waited longest close first whichever thread holds them.
bool closeOldestIdle(SheddableConnection::Clock::time_point idleSince);
// On the calling network thread: closes its oldest receiving connection whose request lags.
// True when one closed. Asked in the order of the threads' oldest receiving connections.
bool closeOldestLagging();

// On shutdown: every idle connection of the calling network thread stops waiting.
void stopWaitingIdle();

}  // namespace host
