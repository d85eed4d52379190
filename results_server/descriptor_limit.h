// The number of descriptors the server may hold: each open connection takes one.
#pragma once

namespace results_server {

// Raises the soft limit of open descriptors to the hard limit, so that many idle or slow
// connections do not leave the server unable to accept the next one. Quietly keeps the limit
// when it cannot be raised.
void RaiseDescriptorLimit();

}  // namespace results_server
