// results-server: serves the results database over TCP and the exchange folders until SIGINT
// or SIGTERM, or creates the demo database.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/net/descriptor_limit.h"
#include "results_server/demo_data.h"
#include "results_server/options.h"
#include "results_server/server.h"
#include "results_server/store.h"

namespace {

int Serve(const results_server::ServerOptions& options) {
  // The signals are taken by sigwait below; every thread started from here inherits the mask,
  // so none of them is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Many idle or slow connections must not leave the server unable to accept the next one;
  // when the limit cannot be raised it keeps the one it has.
  net::RaiseDescriptorLimit();

  results_server::Server server(options);
  std::string ports;
  for (int port : server.boundPorts())
    ports += (ports.empty() ? "" : ",") + std::to_string(port);
  std::cout << "results-server: serving " << options.database;
  if (!ports.empty())
    std::cout << " on " << options.bindAddress << " port " << ports;
  if (!options.exchangeFolder.empty())
    std::cout << (ports.empty() ? " through " : " and through ") << options.exchangeFolder;
  std::cout << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  std::cout << "results-server: stopping" << std::endl;
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const results_server::CommandLine line =
        results_server::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
      case results_server::CommandLine::Action::Help:
        std::cout << results_server::HelpText();
        return 0;
      case results_server::CommandLine::Action::InitDemo:
        results_server::CreateDemoDatabase(line.demoPath, line.options.passwordCost);
        std::cout << "results-server: demo database " << line.demoPath << " created" << std::endl;
        return 0;
      case results_server::CommandLine::Action::Serve:
        return Serve(line.options);
    }
  } catch (const results_server::OptionError& error) {
    std::cerr << "results-server: " << error.what() << std::endl;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "results-server: " << error.what() << std::endl;
    return 1;
  }
  return 1;
}
