/*
 * Keeps each network thread's idle and receiving connections in thread-local intrusive lists,
 * oldest first because each joins at the end stamped with the current time. markIdle,
 * markReceiving and markBusy move a connection between them and republish the head's join time
 * into this thread's ConnectionAges slot only when the head changes. Other threads read those
 * slots through longestWaiting to choose a thread, which then runs closeOldestIdle or
 * closeOldestLagging on its own lists.
 */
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

// This thread's slots in the connection ages; none on threads that were not attached (a
// test's).
thread_local std::atomic<std::int64_t>* oldestIdleOfThisThread = nullptr;
thread_local std::atomic<std::int64_t>* oldestReceivingOfThisThread = nullptr;

std::int64_t ticks(SheddableConnection::Clock::time_point t) {
  return t.time_since_epoch().count();
}

// Publishes when the oldest connection of one of this thread's lists joined it; called
// whenever the head of the list may have changed.
void publishHead(ConnectionList& list, std::atomic<std::int64_t>* slot) {
  if (slot != nullptr) {
    // An empty list publishes kNone, later than any since passed to longestWaiting, so it is never
    // chosen.
    slot->store(list.empty() ? ConnectionAges::kNone : ticks(list.front().since()),
                std::memory_order_relaxed);
  }
}

}  // namespace

void SheddableConnection::markIdle() {
  // Leaving any list first keeps a connection on at most one list and republishes the head it may
  // leave.
  markBusy();
  since_ = Clock::now();
  ConnectionList& idle = idleListOfThisThread();
  idle.push_back(*this);
  // Joining behind others leaves the published head time unchanged.
  if (&idle.front() == this) {
    publishHead(idle, oldestIdleOfThisThread);
  }
}

void SheddableConnection::markReceiving() {
  markBusy();
  since_ = Clock::now();
  ConnectionList& receiving = receivingListOfThisThread();
  receiving.push_back(*this);
  if (&receiving.front() == this) {
    publishHead(receiving, oldestReceivingOfThisThread);
  }
}

void SheddableConnection::markBusy() {
  if (!is_linked()) {
    return;
  }
  ConnectionList& idle = idleListOfThisThread();
  ConnectionList& receiving = receivingListOfThisThread();
  // The heads are checked before unlinking; removing a connection from the middle keeps the
  // published time valid.
  const bool wasOldestIdle = !idle.empty() && &idle.front() == this;
  const bool wasOldestReceiving = !receiving.empty() && &receiving.front() == this;
  unlink();
  if (wasOldestIdle) {
    publishHead(idle, oldestIdleOfThisThread);
  }
  if (wasOldestReceiving) {
    publishHead(receiving, oldestReceivingOfThisThread);
  }
}

void ConnectionAges::attachThisThread(std::size_t index) {
  oldestIdleOfThisThread = &idle_.at(index);
  oldestReceivingOfThisThread = &receiving_.at(index);
  // Publishing at once makes each slot show its list, kNone when empty, before the thread serves.
  publishHead(idleListOfThisThread(), oldestIdleOfThisThread);
  publishHead(receivingListOfThisThread(), oldestReceivingOfThisThread);
}

void ConnectionAges::detachThisThread() {
  oldestIdleOfThisThread = nullptr;
  oldestReceivingOfThisThread = nullptr;
}

std::optional<std::size_t> ConnectionAges::longestWaiting(Waiting list, Clock::time_point since,
                                                          const std::vector<bool>& skipped) const {
  const auto& table = list == Waiting::kIdle ? idle_ : receiving_;
  std::optional<std::size_t> best;
  // Only heads that joined at or before since qualify; with since 100 and slots 90, 80, kNone,
  // thread 1 is returned, and on equal times the later index wins.
  std::int64_t bestSince = ticks(since);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i < skipped.size() && skipped[i]) {
      continue;
    }
    const std::int64_t joined = table[i].load(std::memory_order_relaxed);
    if (joined <= bestSince) {
      best = i;
      bestSince = joined;
    }
  }
  return best;
}

bool closeOldestIdle(SheddableConnection::Clock::time_point idleSince) {
  ConnectionList& idle = idleListOfThisThread();
  for (auto next = idle.begin(); next != idle.end();) {
    // The iterator moves on before closeIfQuiet, which unlinks the connection it closes.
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

bool closeOldestLagging() {
  const auto now = SheddableConnection::Clock::now();
  ConnectionList& receiving = receivingListOfThisThread();
  for (auto next = receiving.begin(); next != receiving.end();) {
    SheddableConnection& oldest = *next++;
    // No early stop here: lagging depends on the arrival rate, not on age, so every receiving
    // connection is checked.
    if (oldest.lagging(now)) {
      oldest.shed();
      return true;
    }
  }
  return false;
}

void stopWaitingIdle() {
  ConnectionList& idle = idleListOfThisThread();
  for (auto next = idle.begin(); next != idle.end();) {
    // The iterator moves on first, since stopping may close and unlink the connection.
    SheddableConnection& connection = *next++;
    connection.stopWaiting();
  }
}

}  // namespace host
