// The TCP transport: a listening socket on every configured port. Each connection carries one
// request frame and gets one reply frame. One I/O thread accepts the connections, reads their
// requests and writes their replies; only a complete frame goes to the worker pool, so a
// connection that sends slowly or not at all holds no worker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "results_server/worker_pool.h"

namespace results_server {

struct ConnectionLimits {
  // The whole request, from the connection's acceptance to its ETX, must arrive within this.
  int requestTimeoutMs = 5000;
  // The connection may stay silent for at most this long while it sends its request, and a
  // reply it does not take is given up after this long.
  int silenceTimeoutMs = 15000;
};

class TcpListener {
 public:
  // Binds every port (0 picks a free one). Raises std::runtime_error naming the port when one
  // cannot be had ("address already in use").
  TcpListener(const std::string& bindAddress, const std::vector<int>& ports,
              const ConnectionLimits& limits);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::vector<int> boundPorts() const;

  // Starts the I/O thread; complete frames are answered by the pool.
  void start(WorkerPool& pool);
  // Stops accepting, closes the listening sockets and drops the connections whose request has
  // not arrived whole. Requests in hand are still answered. Idempotent.
  void stopAccepting();
  // Stops accepting, writes the replies still due (call it after the pool has answered its
  // queue) and ends the I/O thread. Idempotent.
  void stop();

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace results_server
