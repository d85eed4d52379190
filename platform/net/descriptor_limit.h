// The number of descriptors a server may hold: each open connection takes one.
#pragma once

#include <string>

namespace net {

// Raises the soft limit of open descriptors to the hard limit, so that every connection the
// system allows can be held. Returns a warning text when that failed, empty otherwise.
std::string RaiseDescriptorLimit();

}  // namespace net
