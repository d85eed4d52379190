// One client connection: reads requests (HTTP/1.1, keep-alive, pipelining) within the size
// limits, answers static files on the network thread and hands extension calls to the worker
// pool, so that a slow extension never holds up other connections.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <memory>

#include "host/connection_limits.h"
#include "host/server_context.h"

namespace host {

// slot: the connection's place in the connection limits, given up when it closes.
void startSession(boost::asio::ip::tcp::socket socket, ServerContext& context,
                  ConnectionLimits::Slot slot = {});

// An https connection: the TLS handshake first, within the header deadline, then as above.
void startTlsSession(boost::asio::ip::tcp::socket socket, ServerContext& context,
                     ConnectionLimits::Slot slot, std::shared_ptr<boost::asio::ssl::context> tls);

// A connection to the plain port of an https host: every request is answered with a 301 to the
// same address over https on httpsPort, and nothing is served.
void startRedirectSession(boost::asio::ip::tcp::socket socket, ServerContext& context,
                          ConnectionLimits::Slot slot, std::uint16_t httpsPort);

}  // namespace host
