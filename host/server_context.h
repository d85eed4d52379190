// What every connection of the host shares: the options, the routes, the static files, the
// loaded extensions, the access log, the threads that run extension calls and the memory
// budget of request bodies, and whether the host is shutting down.
#pragma once

#include <atomic>

#include "host/access_log.h"
#include "host/body_budget.h"
#include "host/extension_loader.h"
#include "host/extension_workers.h"
#include "host/options.h"
#include "host/static_files.h"
#include "host/url_path.h"

namespace host {

struct ServerContext {
  const HostOptions& options;
  RouteTable routes;
  StaticFiles& staticFiles;
  ExtensionRegistry& extensions;
  AccessLog& log;
  ExtensionWorkers& workers;
  BodyBudget& bodies;
  // Set on shutdown: connections answer what they have received, then close.
  const std::atomic<bool>* draining = nullptr;
};

}  // namespace host
