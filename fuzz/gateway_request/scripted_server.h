// An in-process results server for the gateway's fuzz target: it listens on a loopback port and
// answers each exchange with the next reply of its script (any bytes), then closes the
// connection, so that a reply without its end byte ends at the peer's close instead of the
// gateway's 45-second limit. "@ID@" in a reply becomes the request's message identifier, so a
// script can answer with the identifier the gateway expects or with any other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace fuzz_gateway {

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The replies of the next request, one per exchange; exchanges beyond them get the
  // connection closed without a byte.
  void script(std::deque<std::string> replies);

 private:
  void serve();
  void answer(int connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::deque<std::string> replies_;
  std::thread thread_;
};

}  // namespace fuzz_gateway
