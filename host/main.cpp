// isapi-host: serves a static web site and runs web-server extension libraries.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/process_resources.h"
#include "host/server.h"
#include "platform/net/descriptor_limit.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = host::parseOptions(args);
  // No options means either --help (the message goes to standard output, exit 0) or a mistake
  // (message and usage go to standard error, exit 2).
  if (!parsed.options) {
    (parsed.error ? std::cerr : std::cout)
        << (parsed.error ? "isapi-host: " + parsed.message + "\n" + host::usageText()
                         : parsed.message);
    return parsed.error ? 2 : 0;
  }
  host::HostOptions options = *parsed.options;
  // Folders are checked after parsing, so a missing folder exits 1 rather than with the usage
  // mistake's 2.
  if (const auto error = host::resolveFolders(options); !error.empty()) {
    std::cerr << "isapi-host: " << error << '\n';
    return 1;
  }
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A descriptor limit that cannot be raised only warns; serving goes on with the current limit.
  if (const auto warning = net::RaiseDescriptorLimit(); !warning.empty()) {
    std::cerr << "isapi-host: " << warning << '\n';
  }
  host::setAllocatorThresholds();

  host::Server server(options);
  if (const auto error = server.listen(); !error.empty()) {
    std::cerr << "isapi-host: " << error << '\n';
    return 1;
  }
  // server.port() reports the bound port, which differs from options.port when 0 asked the system
  // to pick one.
  std::cout << "isapi-host listening on " << options.listenAddress << ":" << server.port();
  if (!options.tlsCertificate.empty()) {
    std::cout << " (https";
    if (options.httpRedirectPort != 0) {
      std::cout << "; plain http on port " << options.httpRedirectPort << " is sent to https";
    }
    std::cout << ")";
  }
  std::cout << std::endl;
  // Blocks until a stop has drained the connections; run may end the process itself when extension
  // calls outlive the drain time.
  server.run();
  std::cout << "isapi-host stopped" << std::endl;
  return 0;
}
