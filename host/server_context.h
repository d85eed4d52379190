// What every connection of the host shares: the options, the routes, the static files, the
// loaded extensions, the access log and the worker pool that runs extension calls.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include "host/access_log.h"
#include "host/extension_loader.h"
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
  boost::asio::thread_pool& workers;
};

}  // namespace host
