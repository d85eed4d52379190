// isapi-host: serves a static web site and runs web-server extension libraries.
#include <malloc.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/process_resources.h"
#include "host/server.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = host::parseOptions(args);
  if (!parsed.options) {
    (parsed.error ? std::cerr : std::cout)
        << (parsed.error ? "isapi-host: " + parsed.message + "\n" + host::usageText()
                         : parsed.message);
    return parsed.error ? 2 : 0;
  }
  host::HostOptions options = *parsed.options;
  if (const auto error = host::resolveFolders(options); !error.empty()) {
    std::cerr << "isapi-host: " << error << '\n';
    return 1;
  }
  // An answer is made on an extension thread and freed on a network thread, so its memory goes
  // back to another thread's heap. With the allocator's default thresholds that heap was given
  // back to the system and taken again on nearly every answer (a chart's JPEG, a result page),
  // each time with page faults and a flush of every core's address cache. Heaps keep up to
  // 8 MiB free at their top, and blocks below 4 MiB come from the heaps.
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto warning = host::raiseDescriptorLimit(); !warning.empty()) {
    std::cerr << "isapi-host: " << warning << '\n';
  }
  host::returnLargeBlocksWhenFreed();

  host::Server server(options);
  if (const auto error = server.listen(); !error.empty()) {
    std::cerr << "isapi-host: " << error << '\n';
    return 1;
  }
  std::cout << "isapi-host listening on " << options.listenAddress << ":" << server.port()
            << std::endl;
  server.run();
  std::cout << "isapi-host stopped" << std::endl;
  return 0;
}
