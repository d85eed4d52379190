#include "host/connection_shedding.h"

namespace host {
namespace {

// A connection idle for less than this may be about to parse a request it has read already.
constexpr auto kMinimumIdleAge = std::chrono::milliseconds(250);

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

}  // namespace

void SheddableConnection::markIdle() {
  unlink();
  since_ = Clock::now();
  idleListOfThisThread().push_back(*this);
}

void SheddableConnection::markReceiving() {
  unlink();
  since_ = Clock::now();
  receivingListOfThisThread().push_back(*this);
}

std::size_t shedConnections(std::size_t count, ShedStage stage) {
  const auto now = SheddableConnection::Clock::now();
  std::size_t closed = 0;
  const auto closeIdle = [&](bool youngToo) {
    ConnectionList& idle = idleListOfThisThread();
    for (auto next = idle.begin(); closed < count && next != idle.end();) {
      SheddableConnection& oldest = *next++;
      if (!youngToo && oldest.since_ > now - kMinimumIdleAge) {
        break;  // the rest are younger still
      }
      if (oldest.closeIfQuiet()) {
        ++closed;
      }
    }
  };
  if (stage == ShedStage::kYoung) {
    // Connections opened or kept alive a moment ago that have sent nothing yet: when clients
    // reopen their connections as fast as they are closed, these are all there is to close,
    // and without closing them the descriptors kept for files and sockets would run out.
    closeIdle(true);
    return closed;
  }
  closeIdle(false);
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
