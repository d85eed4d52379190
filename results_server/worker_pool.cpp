/*
 * Each worker thread owns one Store and builds its RequestHandler on that thread. Jobs from both
 * submit calls pass through one deque guarded by mutex_: jobQueued_ wakes workers and jobTaken_
 * wakes submitters waiting for room. stop() sets stopping_, wakes both and joins, while the
 * workers go on taking jobs until the deque is empty.
 */
#include "results_server/worker_pool.h"

namespace results_server {

WorkerPool::WorkerPool(const std::string& databasePath, const ServerSettings& settings, int threads,
                       std::size_t queueCapacity)
    : settings_(settings), capacity_(queueCapacity) {
  // Every store is opened before any thread starts, so a Store that throws leaves no running
  // thread behind.
  for (int i = 0; i < threads; ++i)
    stores_.push_back(std::make_unique<Store>(databasePath));
  for (auto& store : stores_)
    threads_.emplace_back([this, s = store.get()] { work(*s); });
}

WorkerPool::~WorkerPool() {
  stop();
}

bool WorkerPool::submit(Job job) {
  {
    std::unique_lock lock(mutex_);
    jobTaken_.wait(lock, [this] { return stopping_ || queue_.size() < capacity_; });
    if (stopping_)
      return false;
    queue_.push_back(std::move(job));
  }
  // One job needs one worker.
  jobQueued_.notify_one();
  return true;
}

bool WorkerPool::submitWithoutWaiting(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return false;
    queue_.push_back(std::move(job));
  }
  jobQueued_.notify_one();
  return true;
}

void WorkerPool::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, made after the threads were joined, returns at once.
    if (stopping_ && threads_.empty())
      return;
    stopping_ = true;
  }
  jobQueued_.notify_all();
  jobTaken_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void WorkerPool::work(Store& store) {
  RequestHandler handler(store, settings_);
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobQueued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker leaves only once the queue is empty, so jobs queued before stop() still run.
      if (queue_.empty())
        return;  // stopping, and every queued job is done
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // One free place lets one waiting submitter in.
    jobTaken_.notify_one();
    try {
      job(handler);
    } catch (...) {
      // A job answers its own failures; nothing may end the worker.
    }
  }
}

}  // namespace results_server
