#include "host/process_resources.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// Blocks from this size on get their own mapping, returned to the system when freed. Setting it
// also stops the allocator from raising it after each large block freed, which is what let
// large bodies pile up in its free lists.
constexpr int kOwnMappingFrom = 128 * 1024;

}  // namespace

std::string raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
  }
  if (limit.rlim_cur == limit.rlim_max) {
    return {};
  }
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    return std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
  }
  return {};
}

void returnLargeBlocksWhenFreed() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
}

}  // namespace host
