// The listening server: network threads (one event loop each), the worker pool for extension
// calls, and an orderly shutdown on SIGINT/SIGTERM that lets running extension calls finish
// and then calls every extension's TerminateExtension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/options.h"

namespace host {

class Server {
 public:
  explicit Server(HostOptions options);  // folders already resolved
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the access log and the listening socket; returns an error text, empty on success.
  std::string listen();
  std::uint16_t port() const;

  // Serves until SIGINT, SIGTERM or stop(); then shuts down in order.
  void run();
  void stop();  // safe from any thread

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
