// The TCP transport: a listening socket on every configured port. Each connection carries one
// request frame and gets one reply frame; the connections are served by the worker pool, many
// at once.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "results_server/requests.h"
#include "results_server/worker_pool.h"

namespace results_server {

class TcpListener {
 public:
  // Binds every port (0 picks a free one). Raises std::runtime_error naming the port when one
  // cannot be had ("address already in use").
  TcpListener(const std::string& bindAddress, const std::vector<int>& ports, int readTimeoutMs);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::vector<int> boundPorts() const { return boundPorts_; }

  // Accepts connections on a thread of its own and hands them to the pool.
  void start(WorkerPool& pool);
  // Stops accepting and closes the listening sockets. Idempotent.
  void stop();

 private:
  void acceptLoop(WorkerPool& pool);

  std::vector<int> sockets_;
  std::vector<int> boundPorts_;
  int wakeRead_ = -1, wakeWrite_ = -1;
  int readTimeoutMs_;
  std::thread thread_;
};

// Reads one frame from a connected socket (up to its ETX), answers it and writes the reply.
// A connection closed before ETX or silent for readTimeoutMs gets no reply; a frame longer
// than the limit gets an error reply without being read to its end.
void ServeConnection(int socket, RequestHandler& handler, int readTimeoutMs);

}  // namespace results_server
