// Genuine access data for the gateway's fuzz target: issued by the results server's own code
// under a key of the target's, valid for a day from now, so that the gateway takes the fuzzed
// requests as a logged-on user's.
#pragma once

#include <string>

namespace fuzz_gateway {

// Configuration lines the gateway needs to trust the access data (ending in CR LF), or empty.
std::string GenuineAccessSettings();
// The access text of the demo user with the one access level given.
std::string GenuineAccessText(int level);

}  // namespace fuzz_gateway
