// The gateway's side of the results-server exchanges the benchmarks make: a new loopback
// connection per request, one frame out, the reply read until its ETX; and the demo user's logon.
#pragma once

#include <string>

namespace results_server::bench {

// The reply's bytes, "" when the connection fails; stops early when the server closes.
std::string Exchange(int port, const std::string& frame);

// Logs the first demo user on over the port; the access data, scrambled as the gateway carries
// it.
std::string DemoAccess(int port);

}  // namespace results_server::bench
