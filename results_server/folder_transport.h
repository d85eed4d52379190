// The exchange-folder transport. Under the exchange folder the gateway writes a request to
// "indata/<name>" and then "indata/control/<name>"; the server takes both away, answers, and
// writes the reply to "outdata/<name>" and only then "outdata/control/<name>", so that the
// gateway never reads a reply that is still being written. One thread looks for requests and
// answers them with a handler of its own; a request that hashes a password, writes or reads a
// patient's whole history goes to a pool (request_dispatch.h), which writes its reply.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "results_server/own_request_handler.h"
#include "results_server/request_dispatch.h"

namespace results_server {

class FolderTransport {
 public:
  // Creates the four folders when missing; raises std::runtime_error when it cannot.
  FolderTransport(const std::string& exchangeFolder, int pollMilliseconds);
  ~FolderTransport();
  FolderTransport(const FolderTransport&) = delete;
  FolderTransport& operator=(const FolderTransport&) = delete;

  // Makes the thread's handler (a database that cannot be opened raises here), then starts it.
  void start(const HandlerFactory& makeHandler, AnsweringPools pools);
  void stop();

  // Looks once for control files and answers each request or queues it to a pool; the number
  // of requests taken.
  int scanOnce(RequestHandler& here, AnsweringPools pools);

 private:
  std::string folder_;
  int pollMilliseconds_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<OwnRequestHandler> handler_;
  std::thread thread_;
};

// The request named by a control file that has already been taken away, up to its first ETX;
// the request file is removed. Nothing when the request file is missing.
std::optional<std::string> TakeExchangeRequest(const std::string& exchangeFolder,
                                               const std::string& name);
// Writes the reply and then its control file.
void WriteExchangeReply(const std::string& exchangeFolder, const std::string& name,
                        const std::string& reply);

}  // namespace results_server
