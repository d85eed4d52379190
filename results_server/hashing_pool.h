// The threads that answer the requests that hash a password (logons and password changes),
// each with its own request handler, fed from a bounded queue. Hashing takes one core for tens
// of milliseconds, so these requests are kept off the threads that answer everything else, and
// a request that finds the queue full is not queued at all: its transport answers it at once as
// busy, so that a flood of logons holds neither memory nor connections without bound. The server
// runs a second pool of this kind, the work pool, for the requests that write or read a
// patient's whole history (request_dispatch.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "results_server/own_request_handler.h"

namespace results_server {

class HashingPool {
 public:
  using Job = std::function<void(RequestHandler&)>;

  // Makes one handler per thread here, so that a bad database fails the caller. At most
  // queueCapacity jobs wait for a thread, besides the ones the threads are answering.
  HashingPool(const HandlerFactory& makeHandler, int threads, std::size_t queueCapacity);
  ~HashingPool();
  HashingPool(const HashingPool&) = delete;
  HashingPool& operator=(const HashingPool&) = delete;

  // Queues the job; never waits. False, and the job is dropped on the caller's thread, when the
  // queue is full or the pool is stopping.
  bool tryQueue(Job job);
  // Answers the queued jobs and joins the threads. Idempotent.
  void stop();

 private:
  void work(RequestHandler& handler);

  const std::size_t capacity_;
  std::vector<std::unique_ptr<OwnRequestHandler>> handlers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable jobQueued_;  // threads wait here for a job
  std::deque<Job> queue_;
  bool stopping_ = false;
};

}  // namespace results_server
