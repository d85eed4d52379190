#include "host/connection_shedding.h"

namespace host {
namespace {

using ConnectionList =
    boost::intrusive::list<SheddableConnection, boost::intrusive::constant_time_size<false>>;

ConnectionList& idleListOfThisThread() {
  thread_local ConnectionList list;
  return list;
}

ConnectionList& receivingListOfThisThread() {
  thread_local ConnectionList list;
  return list;
}

// This thread's slot in the idle ages; none on threads that were not attached (a test's).
thread_local std::atomic<std::int64_t>* oldestIdleOfThisThread = nullptr;

std::int64_t ticks(SheddableConnection::Clock::time_point t) {
  return t.time_since_epoch().count();
}

// Publishes when this thread's oldest idle connection began waiting; called whenever the head
// of its idle list may have changed.
void publishHead(ConnectionList& idle) {
  if (oldestIdleOfThisThread != nullptr) {
    oldestIdleOfThisThread->store(idle.empty() ? IdleAges::kNone : ticks(idle.front().since()),
                                  std::memory_order_relaxed);
  }
}

}  // namespace

void SheddableConnection::markIdle() {
  markBusy();
  since_ = Clock::now();
  ConnectionList& idle = idleListOfThisThread();
  idle.push_back(*this);
  if (&idle.front() == this) {
    publishHead(idle);
  }
}

void SheddableConnection::markReceiving() {
  markBusy();
  since_ = Clock::now();
  receivingListOfThisThread().push_back(*this);
}

void SheddableConnection::markBusy() {
  if (!is_linked()) {
    return;
  }
  ConnectionList& idle = idleListOfThisThread();
  const bool wasOldestIdle = !idle.empty() && &idle.front() == this;
  unlink();
  if (wasOldestIdle) {
    publishHead(idle);
  }
}

void IdleAges::attachThisThread(std::size_t index) {
  oldestIdleOfThisThread = &oldest_.at(index);
  publishHead(idleListOfThisThread());
}

void IdleAges::detachThisThread() {
  oldestIdleOfThisThread = nullptr;
}

std::optional<std::size_t> IdleAges::longestWaiting(Clock::time_point idleSince,
                                                    const std::vector<bool>& skipped) const {
  std::optional<std::size_t> best;
  std::int64_t bestSince = ticks(idleSince);
  for (std::size_t i = 0; i < oldest_.size(); ++i) {
    if (i < skipped.size() && skipped[i]) {
      continue;
    }
    const std::int64_t since = oldest_[i].load(std::memory_order_relaxed);
    if (since <= bestSince) {
      best = i;
      bestSince = since;
    }
  }
  return best;
}

bool closeOldestIdle(SheddableConnection::Clock::time_point idleSince) {
  ConnectionList& idle = idleListOfThisThread();
  for (auto next = idle.begin(); next != idle.end();) {
    SheddableConnection& oldest = *next++;
    if (oldest.since() > idleSince) {
      break;  // the rest are younger still
    }
    if (oldest.closeIfQuiet()) {
      return true;
    }
  }
  return false;
}

std::size_t shedLagging(std::size_t count) {
  const auto now = SheddableConnection::Clock::now();
  std::size_t closed = 0;
  ConnectionList& receiving = receivingListOfThisThread();
  for (auto next = receiving.begin(); closed < count && next != receiving.end();) {
    SheddableConnection& oldest = *next++;
    if (oldest.lagging(now)) {
      oldest.shed();
      ++closed;
    }
  }
  return closed;
}

void stopWaitingIdle() {
  ConnectionList& idle = idleListOfThisThread();
  for (auto next = idle.begin(); next != idle.end();) {
    SheddableConnection& connection = *next++;
    connection.stopWaiting();
  }
}

}  // namespace host
