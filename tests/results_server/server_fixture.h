// Shared by the results-server tests: a demo database made once per test program (cheap
// password hashes), copies of it per test, a handler over a copy, the real program started on a
// free loopback port, and clients that speak the gateway's side of the protocol with TMMessage.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "messages/talvenorchatunit.h"
#include "results_server/requests.h"
#include "results_server/store.h"
#include "tests/results_server/reply_cells.h"

namespace results_server::testing {

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The demo database of the tests (made by the build, cheap password hashes); read only.
const std::string& SharedDemoDatabase();
// A private copy of it in the folder, with a key file beside it.
std::string CopyDemoDatabase(const TempFolder& folder);

// The settings used by in-process tests: a fixed key, cheap hashes. Servers made from them take
// a copy with an access registry of their own.
const ServerSettings& TestSettings();

// A store and handler over a private copy of the demo database, with the test settings and an
// access registry of its own (as a server of its own would have).
class InProcessServer {
 public:
  InProcessServer();
  RequestHandler& handler() { return *handler_; }
  Store& store() { return *store_; }
  const ServerSettings& settings() const { return settings_; }
  const std::string& databasePath() const { return database_; }
  // Sends the message through the handler as the gateway frames it and parses the reply with
  // AddReplyChar; returns the reply cells.
  std::vector<std::string> exchange(TMMessage& message);
  // Logs the demo user on and returns the access data (reply cell 11).
  std::string logOn(const std::string& user = "clinician",
                    const std::string& password = "Clinician-2024");

 private:
  TempFolder folder_;
  ServerSettings settings_;
  std::string database_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<RequestHandler> handler_;
};

// The program results-server, started with the given arguments; stopped with SIGTERM.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& arguments);
  ~ServerProcess();
  // The TCP port the program reports, 0 when it reports none.
  int port() const { return port_; }
  bool running() const;
  // Sends the signal and waits; the exit status (or -1 for a death by signal).
  int stop(int signal = 15);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Runs the program to its end; its exit status and what it wrote on stdout and stderr.
struct ProgramRun {
  int status = -1;
  std::string output;
};
// A program still running after timeoutMs is killed (status -1).
ProgramRun RunProgram(const std::vector<std::string>& arguments, int timeoutMs = 30000);

// One connection, one frame out, bytes fed to AddReplyChar until ETX or the end.
std::vector<std::string> ExchangeOverTcp(int port, TMMessage& message);
// Raw bytes out, raw bytes back until ETX or the connection ends.
std::string SendRaw(int port, const std::string& bytes, bool closeWriteSide = false);
// Through the exchange folders as the gateway does it; waits up to 10 seconds for the reply.
std::vector<std::string> ExchangeOverFolders(const std::string& folder, const std::string& name,
                                             const std::string& frame);

}  // namespace results_server::testing
