// The web application of an extension library: the module class registered once, a pool of at
// most 32 module instances made on demand and reused, and the error page for a request that
// ends in an exception.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web/request.h"
#include "platform/web/response_sink.h"
#include "platform/web/web_module.h"

namespace web {

using ModuleFactory = std::function<std::unique_ptr<TWebModule>()>;

// How one request ended.
enum class RequestOutcome {
  Handled,     // an action handled it; the response was sent
  NotHandled,  // no action took it; nothing was sent
  Failed,      // an exception ended it (the error page was sent), or no instance was free
  Refused,     // the framework answered it with a client error before any module saw it (413)
};

// The message of the exception raised when every instance is busy.
inline constexpr const char* kTooManyConnections =
    "Maximum number of concurrent connections exceeded.  Please try again later";

// Seconds a user is asked to wait when a request failed for want of descriptors.
inline constexpr const char* kOutOfResourcesRetry = "1";

class TWebApplication {
 public:
  static constexpr std::size_t kMaxConnections = 32;

  explicit TWebApplication(ModuleFactory factory, std::size_t maxConnections = kMaxConnections);
  ~TWebApplication();
  TWebApplication(const TWebApplication&) = delete;
  TWebApplication& operator=(const TWebApplication&) = delete;

  // Shown in the extension's version record; empty by default.
  std::string Title;

  // Runs one request on an instance of its own: takes the oldest idle instance or makes a new
  // one (its OnCreate runs under the pool lock, so creations never overlap), dispatches, and
  // returns the instance. With every instance busy, or when an exception leaves the module, the
  // error page goes to the sink: status 500 with the exception's class name and message; an
  // rtl::EOutOfResources (no descriptor left for a template, file or socket) answers 503 with
  // Retry-After and a short page instead.
  // A request whose query string or body holds more than kMaxFormFields fields is answered
  // 413 with a plain page before an instance is taken. Nothing throws out of this call.
  RequestOutcome HandleRequest(TWebRequest& request, ResponseSink& sink);

  // Instances made so far, and the most that were busy at once.
  std::size_t InstanceCount() const;
  std::size_t PeakActive() const;

 private:
  std::unique_ptr<TWebModule> acquire();
  void release(std::unique_ptr<TWebModule> module);

  ModuleFactory factory_;
  const std::size_t maxConnections_;
  mutable std::mutex lock_;
  std::deque<std::unique_ptr<TWebModule>> idle_;
  std::size_t active_ = 0;
  std::size_t instances_ = 0;
  std::size_t peakActive_ = 0;
};

// The error page body for an exception of class `className` with `message` (both escaped).
std::string ErrorPage(const std::string& className, const std::string& message);

}  // namespace web
