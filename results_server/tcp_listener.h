// The TCP transport: a listening socket on every configured port. Each connection carries one
// request frame and gets one reply frame. A few I/O threads share the listening sockets; each
// accepts connections, reads their requests as the bytes come, answers them with a request
// handler of its own and writes the replies, so that a search, a list or a report is answered on
// the thread that read it without waking another. Only a request that hashes a password, writes
// or reads a patient's whole history goes to a pool (request_dispatch.h), and its reply comes
// back to the connection's thread. A connection that sends
// slowly or not at all holds no thread: each thread waits on all its connections at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "results_server/own_request_handler.h"
#include "results_server/request_dispatch.h"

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
  // Binds every port (0 picks a free one) for the given number of I/O threads. Raises
  // std::runtime_error naming the port when one cannot be had ("address already in use").
  TcpListener(const std::string& bindAddress, const std::vector<int>& ports,
              const ConnectionLimits& limits, int threads);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::vector<int> boundPorts() const;

  // Makes the handler of every I/O thread (a database that cannot be opened raises here, before
  // any thread runs), then starts the threads.
  void start(const HandlerFactory& makeHandler, AnsweringPools pools);
  // Stops accepting, closes the listening sockets and drops the connections whose request has
  // not arrived whole. Requests in hand are still answered. Idempotent.
  void stopAccepting();
  // Stops accepting, writes the replies still due (call it after the pools have answered their
  // queues) and ends the I/O threads. Idempotent.
  void stop();

 private:
  class Loop;
  std::vector<int> ports_;
  std::vector<std::unique_ptr<Loop>> loops_;  // one per I/O thread
};

}  // namespace results_server
