// Command-line options of isapi-host and their defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/trusted_proxies.h"

namespace host {

// A URL-path prefix ("/images/", always beginning and ending with "/") served from a folder.
struct PathMapping {
  std::string urlPrefix;
  std::string folder;
};

struct HostOptions {
  std::string listenAddress = "127.0.0.1";
  std::uint16_t port = 8080;  // 0: the system picks a free port, printed on start
  std::string siteFolder;
  std::string extensionsFolder;
  std::vector<PathMapping> scripts;  // default: "/scripts/" -> extensionsFolder
  std::vector<PathMapping> aliases;  // extra static folders
  unsigned workers = 16;             // threads that run extension calls, per extension library
  unsigned ioThreads = 0;            // 0: one per processor
  std::size_t maxRequestLine = 8 * 1024;
  std::size_t maxHeaders = 64 * 1024;
  std::size_t maxBody = 1024 * 1024;
  std::size_t bodyMemory = 64 * 1024 * 1024;  // request bodies in flight, all together
  // A request's header must be complete this long after it began (or the connection opened).
  std::size_t headerTimeoutMs = 10 * 1000;
  // A body may go this long without a byte; once this long has passed since its header, it
  // must also have come at minBodyRate bytes a second on average (0: no minimum rate).
  std::size_t bodyTimeoutMs = 10 * 1000;
  std::size_t minBodyRate = 1024;
  unsigned maxConnectionsPerAddress = 256;  // connections one client address may hold
  // Peers whose X-Forwarded-For / Forwarded name the client (and whose own connections are
  // not counted against one address's limit).
  TrustedProxies trustedProxies;
  std::size_t drainTimeoutMs = 20 * 1000;  // on SIGTERM, the longest wait for answers due
  std::string accessLog = "-";             // "-": standard output
  // https: the certificate chain and its key (PEM files); both empty: plain http.
  std::string tlsCertificate;
  std::string tlsKey;
  std::uint32_t hstsMaxAge = 365 * 24 * 60 * 60;  // Strict-Transport-Security, seconds
  std::uint16_t httpRedirectPort = 0;  // with https: a plain port that sends clients there
};

struct ParsedOptions {
  std::optional<HostOptions> options;  // empty when the program should exit
  std::string message;                 // usage text or what was wrong
  bool error = false;                  // the message explains a mistake (exit non-zero)
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

// Checks that the folders exist and turns them into absolute paths without symlinks, so that
// every later containment check compares real paths. Returns an error text, empty on success.
std::string resolveFolders(HostOptions& options);

std::string usageText();

}  // namespace host
