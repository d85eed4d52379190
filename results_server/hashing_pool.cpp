/*
 * Runs a fixed set of threads, each bound for its whole life to its own handler, all fed from one
 * deque guarded by a mutex and a condition variable. tryQueue adds a job or refuses it without
 * blocking. stop sets the stopping flag, wakes every thread and joins them, and the threads keep
 * taking jobs until the deque is empty, so nothing queued is lost.
 */
#include "results_server/hashing_pool.h"

namespace results_server {

HashingPool::HashingPool(const HandlerFactory& makeHandler, int threads, std::size_t queueCapacity)
    : capacity_(queueCapacity) {
  for (int i = 0; i < threads; ++i)
    handlers_.push_back(makeHandler());
  // Every handler is made before any thread starts, so a throwing factory leaves no joinable
  // thread behind to end the process.
  for (auto& handler : handlers_)
    threads_.emplace_back([this, h = &handler->handler()] { work(*h); });
}

HashingPool::~HashingPool() {
  stop();
}

bool HashingPool::tryQueue(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_)
      return false;
    queue_.push_back(std::move(job));
  }
  // One job needs one thread.
  jobQueued_.notify_one();
  return true;
}

void HashingPool::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit stop, finds nothing left to join.
    if (stopping_ && threads_.empty())
      return;
    stopping_ = true;
  }
  jobQueued_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void HashingPool::work(RequestHandler& handler) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobQueued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after waking can only mean stopping.
      if (queue_.empty())
        return;  // stopping, and every queued job is done
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job(handler);
    } catch (...) {
      // A job answers its own failures; nothing may end the thread.
    }
  }
}

}  // namespace results_server
