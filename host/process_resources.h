// Process-wide settings the host makes once at start.
#pragma once

#include <string>

namespace host {

// Raises the soft limit of open descriptors to the hard limit, so that every connection the
// system allows can be held. Returns a warning text when that failed, empty otherwise.
std::string raiseDescriptorLimit();

// Makes the allocator give large blocks (request bodies, answers) back to the system as soon
// as they are freed, rather than keep them for later, so that memory returns to its idle size
// after a burst of large requests.
void returnLargeBlocksWhenFreed();

}  // namespace host
