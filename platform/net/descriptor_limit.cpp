/*
 * Lifts the soft limit on open descriptors to the hard limit; a failed read or change answers
 * errno's text, and success answers an empty text.
 */
#include "platform/net/descriptor_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace net {

std::string RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
  // Already at the hard limit: there is nothing to raise.
  if (limit.rlim_cur >= limit.rlim_max)
    return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
  return {};
}

}  // namespace net
