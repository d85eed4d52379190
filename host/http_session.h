// One client connection: reads requests (HTTP/1.1, keep-alive, pipelining) within the size
// limits, answers static files on the network thread and hands extension calls to the worker
// pool, so that a slow extension never holds up other connections.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "host/connection_limits.h"
#include "host/server_context.h"

namespace host {

// slot: the connection's place in the connection limits, given up when it closes.
void startSession(boost::asio::ip::tcp::socket socket, ServerContext& context,
                  ConnectionLimits::Slot slot = {});

}  // namespace host
