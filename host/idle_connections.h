// The connections of one network thread that have no request in progress (waiting for the
// next request, or for the rest of its header), oldest first. When descriptors run short the
// oldest of them make room for new clients; on shutdown all of them are closed at once. Each
// network thread has its own list, touched only by that thread, so keeping it takes no lock.
#pragma once

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>

namespace host {

class IdleConnection : public boost::intrusive::list_base_hook<
                           boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
 public:
  // Leaves the list and closes the connection, unless bytes of a request have arrived and wait
  // to be read (a request about to be in progress). True when it closed.
  virtual bool closeIfQuiet() = 0;

  // Joins the end of this thread's list, unless already on it.
  void markIdle();
  // Leaves the list: a request is in progress.
  void markBusy() { unlink(); }

 protected:
  IdleConnection() = default;
  ~IdleConnection() = default;

 private:
  friend void closeOldestIdle(std::size_t count);
  std::chrono::steady_clock::time_point idleSince_;
};

// Closes up to `count` of the calling network thread's oldest idle connections that have no
// request bytes waiting, among those idle for a moment at least (a new connection's request
// may already be read, but not yet parsed). SIZE_MAX: every idle one, however young.
void closeOldestIdle(std::size_t count);

}  // namespace host
