#include "host/idle_connections.h"

#include <cstdint>

namespace host {
namespace {

// A connection idle for less than this may be about to parse a request it has read already.
constexpr auto kMinimumIdleAge = std::chrono::milliseconds(250);

using IdleList =
    boost::intrusive::list<IdleConnection, boost::intrusive::constant_time_size<false>>;

IdleList& idleListOfThisThread() {
  thread_local IdleList list;
  return list;
}

}  // namespace

void IdleConnection::markIdle() {
  if (!is_linked()) {
    idleSince_ = std::chrono::steady_clock::now();
    idleListOfThisThread().push_back(*this);
  }
}

void closeOldestIdle(std::size_t count) {
  IdleList& list = idleListOfThisThread();
  const auto youngest = count == SIZE_MAX ? std::chrono::steady_clock::time_point::max()
                                          : std::chrono::steady_clock::now() - kMinimumIdleAge;
  for (auto next = list.begin(); count > 0 && next != list.end();) {
    IdleConnection& oldest = *next++;
    if (oldest.idleSince_ > youngest) {
      break;  // the rest are younger still
    }
    if (oldest.closeIfQuiet()) {
      --count;
    }
  }
}

}  // namespace host
