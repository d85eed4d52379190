// The exchange-folder transport. Under the exchange folder the gateway writes a request to
// "indata/<name>" and then "indata/control/<name>"; the server takes both away, answers, and
// writes the reply to "outdata/<name>" and only then "outdata/control/<name>", so that the
// gateway never reads a reply that is still being written.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "results_server/requests.h"
#include "results_server/worker_pool.h"

namespace results_server {

class FolderTransport {
 public:
  // Creates the four folders when missing; raises std::runtime_error when it cannot.
  FolderTransport(const std::string& exchangeFolder, int pollMilliseconds);
  ~FolderTransport();
  FolderTransport(const FolderTransport&) = delete;
  FolderTransport& operator=(const FolderTransport&) = delete;

  void start(WorkerPool& pool);
  void stop();

  // Looks once for control files and hands each request to the pool; the number handed on.
  int scanOnce(WorkerPool& pool);

 private:
  std::string folder_;
  int pollMilliseconds_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Answers the request named by a control file that has already been taken away.
void AnswerExchangeFile(const std::string& exchangeFolder, const std::string& name,
                        RequestHandler& handler);

}  // namespace results_server
