// The connections of one network thread that a shortage of descriptors may close to make room
// for new clients: those waiting for a request (idle), and those whose request has begun but is
// not all in yet (receiving), each list oldest first. A connection whose request has arrived
// whole (being answered) is on neither. Each network thread has its own lists, touched only by
// that thread, so keeping them takes no lock.
#pragma once

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>

namespace host {

enum class ShedStage { kStale, kYoung };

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
  void markBusy() { unlink(); }

 protected:
  SheddableConnection() = default;
  ~SheddableConnection() = default;

 private:
  friend std::size_t shedConnections(std::size_t count, ShedStage stage);
  Clock::time_point since_;
};

// Closes up to `count` of the calling network thread's connections, those that made the least
// progress first. First stage: the oldest idle ones that have no request bytes waiting, among
// those idle for a moment at least (a new connection's request may already be read but not yet
// looked at); then the oldest receiving ones whose request lags. Last stage: the younger idle
// ones. Every thread is asked for the first stage before any for the last, so that a thread
// holding only new connections does not close one while another holds stale ones. Returns how
// many it closed.
std::size_t shedConnections(std::size_t count, ShedStage stage);

// On shutdown: every idle connection of the calling network thread stops waiting.
void stopWaitingIdle();

}  // namespace host
