// The running server: the TCP listener's I/O threads, the exchange folder transport, the hashing
// and work pools, each thread with its own handler over the database, and the writer of log
// offs, started and stopped together.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "results_server/folder_transport.h"
#include "results_server/hashing_pool.h"
#include "results_server/passwords.h"
#include "results_server/requests.h"
#include "results_server/revocation_writer.h"
#include "results_server/tcp_listener.h"

namespace results_server {

struct ServerOptions {
  std::string database;
  std::vector<int> ports;
  std::string bindAddress = "127.0.0.1";
  std::string exchangeFolder;
  std::string keyFile;        // empty: the database path + ".key"
  std::string publicKeyFile;  // empty: the public key is not written out
  // I/O threads of the TCP transport, which also answer every request but logons and password
  // changes: one per core.
  int threads = static_cast<int>(HashingSlots());
  // Threads that answer logons and password changes (each hashes a password): one per core, so
  // that a burst of logons keeps every core busy and no more.
  int hashingThreads = static_cast<int>(HashingSlots());
  // Logons and password changes that may wait for a hashing thread; the next one gets the busy
  // reply at once. Eight for each core: a full queue is worked off in about eight hashing times
  // (well under a second at the default cost).
  int hashingQueue = 8 * static_cast<int>(HashingSlots());
  // Threads that answer what may wait for the database's write lock (a report's first view) or
  // reads a patient's whole history (graph data), so that neither holds an I/O thread: half the
  // cores, so that the I/O threads keep cores of their own while these work.
  int workThreads = std::max(2, static_cast<int>(HashingSlots()) / 2);
  // Such requests that may wait for a work thread; the next one gets the busy reply at once.
  int workQueue = 8 * std::max(2, static_cast<int>(HashingSlots()) / 2);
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
  std::unique_ptr<HashingPool> hashing_;
  std::unique_ptr<HashingPool> work_;
  std::unique_ptr<RevocationWriter> revocations_;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<FolderTransport> folders_;
};

}  // namespace results_server
