// The cells of a results-server reply frame, for the tests and the benchmarks that read replies
// the way the gateway does.
#pragma once

#include <string>
#include <vector>

namespace results_server::testing {

// The cells of a reply frame as AddReplyChar makes them.
std::vector<std::string> ParseReply(const std::string& frame);

}  // namespace results_server::testing
