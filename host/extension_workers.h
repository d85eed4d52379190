// The threads that run extension code. Each loaded extension library has a pool of its own, so
// that one extension kept busy (or stuck) cannot hold up the calls of another; a small shared
// pool loads libraries on their first request and answers requests for unknown ones.
#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "host/extension_loader.h"

namespace host {

class ExtensionWorkers {
 public:
  explicit ExtensionWorkers(unsigned threadsPerLibrary);
  ~ExtensionWorkers();
  ExtensionWorkers(const ExtensionWorkers&) = delete;
  ExtensionWorkers& operator=(const ExtensionWorkers&) = delete;

  boost::asio::thread_pool& loader() { return loader_; }
  // The library's own pool, started on first use.
  boost::asio::thread_pool& poolFor(const ExtensionLibrary& library);

  // Calls already running finish; queued ones are dropped. Every pool's threads have ended
  // when this returns, so the libraries can be unloaded.
  void stopAndJoin();

  // Counts one extension call for as long as it runs.
  class RunningCall {
   public:
    explicit RunningCall(ExtensionWorkers& workers) : workers_(workers) { ++workers_.running_; }
    ~RunningCall() { --workers_.running_; }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

   private:
    ExtensionWorkers& workers_;
  };
  // Extension calls running now.
  std::size_t running() const { return running_.load(); }

 private:
  const unsigned threadsPerLibrary_;
  boost::asio::thread_pool loader_;
  std::mutex mutex_;
  std::map<const void*, std::unique_ptr<boost::asio::thread_pool>> pools_;  // by library handle
  bool stopped_ = false;
  std::atomic<std::size_t> running_{0};
};

}  // namespace host
