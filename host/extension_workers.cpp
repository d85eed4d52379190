#include "host/extension_workers.h"

namespace host {
namespace {

// Loading is serialised by the registry; the second thread answers unknown libraries meanwhile.
constexpr unsigned kLoaderThreads = 2;

}  // namespace

ExtensionWorkers::ExtensionWorkers(unsigned threadsPerLibrary)
    : threadsPerLibrary_(threadsPerLibrary), loader_(kLoaderThreads) {}

ExtensionWorkers::~ExtensionWorkers() {
  stopAndJoin();
}

boost::asio::thread_pool& ExtensionWorkers::poolFor(const ExtensionLibrary& library) {
  std::lock_guard lock(mutex_);
  auto& pool = pools_[library.handle()];
  if (!pool) {
    pool = std::make_unique<boost::asio::thread_pool>(threadsPerLibrary_);
    if (stopped_) {
      pool->stop();
    }
  }
  return *pool;
}

void ExtensionWorkers::stopAndJoin() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& entry : pools_) {
      entry.second->stop();
    }
  }
  loader_.stop();
  loader_.join();
  // The loader has ended, so no new pool appears while these are joined.
  std::lock_guard lock(mutex_);
  for (auto& entry : pools_) {
    entry.second->join();
  }
}

}  // namespace host
