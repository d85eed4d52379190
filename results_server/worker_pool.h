// A fixed number of worker threads, each with its own store connection and request handler,
// fed from a queue. A full queue makes submit() wait, which holds new exchange files where they
// are instead of piling them up in memory; the TCP transport queues without waiting, since it
// hands on only complete frames, at most one per open connection, whose bytes it holds anyway.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "results_server/requests.h"
#include "results_server/store.h"

namespace results_server {

class WorkerPool {
 public:
  using Job = std::function<void(RequestHandler&)>;

  // Opens one store connection per thread here, so that a bad database fails the caller.
  WorkerPool(const std::string& databasePath, const ServerSettings& settings, int threads,
             std::size_t queueCapacity);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; waits while the queue is full. False once the pool is stopping.
  bool submit(Job job);
  // Queues a job even when the queue is full; never waits. False once the pool is stopping.
  bool submitWithoutWaiting(Job job);
  // Finishes the queued jobs and joins the threads. Idempotent.
  void stop();

 private:
  void work(Store& store);

  const ServerSettings& settings_;
  const std::size_t capacity_;
  std::vector<std::unique_ptr<Store>> stores_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable jobQueued_;  // workers wait here for a job
  std::condition_variable jobTaken_;   // submit() waits here for room in the queue
  std::deque<Job> queue_;
  bool stopping_ = false;
};

}  // namespace results_server
