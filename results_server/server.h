// The running server: the worker pool over the database, the TCP listener and the exchange
// folder transport, started and stopped together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "results_server/folder_transport.h"
#include "results_server/requests.h"
#include "results_server/tcp_listener.h"
#include "results_server/worker_pool.h"

namespace results_server {

struct ServerOptions {
  std::string database;
  std::vector<int> ports;
  std::string bindAddress = "127.0.0.1";
  std::string exchangeFolder;
  std::string keyFile;        // empty: the database path + ".key"
  std::string publicKeyFile;  // empty: the public key is not written out
  // More than the requests a web server sends at once (its 32 extension workers) plus the
  // hashing slots: logons waiting to hash never leave other requests without a worker.
  int threads = 48;
  int pollMilliseconds = 100;
  int readTimeoutMilliseconds = 15000;    // silence while a request is sent or a reply taken
  int requestTimeoutMilliseconds = 5000;  // for a whole request to arrive
  int accessMinutes = 12 * 60;
  int passwordValidDays = 90;
  PasswordCost passwordCost;
};

class Server {
 public:
  // Opens the database, the key, every port and the exchange folder; raises
  // std::runtime_error with a message for the operator when any of them fails.
  explicit Server(const ServerOptions& options);
  ~Server();

  std::vector<int> boundPorts() const;
  void stop();

 private:
  ServerSettings settings_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<FolderTransport> folders_;
};

}  // namespace results_server
