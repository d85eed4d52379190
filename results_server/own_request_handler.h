// A request handler over a store connection of its own. A store connection serves one thread at
// a time, so each thread that answers requests (every I/O thread of the TCP transport, the
// exchange-folder thread, every hashing thread) owns one of these.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "results_server/requests.h"
#include "results_server/store.h"

namespace results_server {

class OwnRequestHandler {
 public:
  // Opens the store connection; raises StoreError when the database cannot be used.
  OwnRequestHandler(const std::string& databasePath, const ServerSettings& settings)
      : store_(databasePath), handler_(store_, settings) {}
  OwnRequestHandler(const OwnRequestHandler&) = delete;
  OwnRequestHandler& operator=(const OwnRequestHandler&) = delete;

  RequestHandler& handler() { return handler_; }

 private:
  Store store_;
  RequestHandler handler_;
};

// Makes the handler of one more answering thread; called before the thread starts, so that a
// database that cannot be opened fails the caller.
using HandlerFactory = std::function<std::unique_ptr<OwnRequestHandler>()>;

}  // namespace results_server
