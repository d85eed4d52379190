// How many connections each network thread serves, so that the accepting thread hands a new
// connection to the thread serving fewest. The system cannot choose well for us: with a
// listening socket per thread it picks by the connection's addresses and ports, so a new
// connection waits behind its thread's handshakes while another thread idles; with one socket
// watched by every thread, every idle thread wakes for each connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "host/connection_limits.h"

namespace host {

class ConnectionSpread {
 public:
  explicit ConnectionSpread(std::size_t threads) : served_(threads) {}
  ConnectionSpread(const ConnectionSpread&) = delete;
  ConnectionSpread& operator=(const ConnectionSpread&) = delete;

  // The thread serving fewest connections; among equals, the first after the one chosen last,
  // so that a quiet host still takes the threads in turn. On the accepting thread only.
  std::size_t fewest() {
    const std::size_t threads = served_.size();
    std::size_t best = (last_ + 1) % threads;
    std::size_t bestCount = served_[best].load(std::memory_order_relaxed);
    for (std::size_t step = 1; step < threads && bestCount > 0; ++step) {
      const std::size_t candidate = (last_ + 1 + step) % threads;
      const std::size_t count = served_[candidate].load(std::memory_order_relaxed);
      if (count < bestCount) {
        best = candidate;
        bestCount = count;
      }
    }
    last_ = best;
    return best;
  }

  // The connection holding `slot` is served by `thread` until the slot is given up.
  void serve(ConnectionLimits::Slot& slot, std::size_t thread) { slot.servedBy(served_[thread]); }

  std::size_t served(std::size_t thread) const {
    return served_[thread].load(std::memory_order_relaxed);
  }

 private:
  std::vector<std::atomic<std::size_t>> served_;
  std::size_t last_ = 0;
};

}  // namespace host
