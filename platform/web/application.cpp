#include "platform/web/application.h"

#include <exception>

#include "platform/rtl/exceptions.h"
#include "platform/web/form_fields.h"
#include "platform/web/html_escape.h"
#include "platform/web/response.h"

namespace web {
namespace {

// The headers of a page the framework answers itself. The page tells of one request (and the
// error page may quote its data), so no browser or proxy keeps it.
std::string frameworkPageHeaders(const std::string& page) {
  return "Content-Type: text/html\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n\r\n";
}

void sendErrorPage(ResponseSink& sink, const std::string& className, const std::string& message) {
  const std::string page = ErrorPage(className, message);
  sink.sendHeaders(500, StatusText(500), frameworkPageHeaders(page));
  sink.write(page);
}

void sendTooManyFields(ResponseSink& sink) {
  const std::string page =
      "<html><head><title>413 Request Entity Too Large</title></head><body><h1>413 Request "
      "Entity Too Large</h1><p>The request holds more than " +
      std::to_string(kMaxFormFields) + " form fields.</p></body></html>";
  sink.sendHeaders(413, StatusText(413), frameworkPageHeaders(page));
  sink.write(page);
}

// No descriptor was left for a template, a file or a socket: nothing is wrong with the
// request, so the user is asked to try again shortly instead of shown a page about a file
// that does exist. Nobody keeps the answer.
void sendOutOfResources(ResponseSink& sink) {
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>503 Service Unavailable</title>\n</head>\n<body>\n<h1>503 Service "
      "Unavailable</h1>\n<p>The web server is too busy to answer now. Please try again in a "
      "moment.</p>\n<p><a href=\"/corvanelogon.htm\">Go to the logon page</a></p>\n</body>\n"
      "</html>\n";
  sink.sendHeaders(503, StatusText(503),
                   "Content-Type: text/html\r\nRetry-After: " + std::string(kOutOfResourcesRetry) +
                       "\r\nCache-Control: no-store\r\nContent-Length: " +
                       std::to_string(page.size()) + "\r\n\r\n");
  sink.write(page);
}

}  // namespace

std::string ErrorPage(const std::string& className, const std::string& message) {
  // The message may quote request data (a field that did not convert, for instance), so both
  // texts are escaped before they become page text.
  return "<html><title>Internal Server Error 500</title>\r\n"
         "<h1>Internal Server Error 500</h1><hr>\r\n"
         "Exception: " +
         HtmlEscape(className) +
         "<br>\r\n"
         "Message: " +
         HtmlEscape(message) + "<br></html>\r\n";
}

TWebApplication::TWebApplication(ModuleFactory factory, std::size_t maxConnections)
    : factory_(std::move(factory)), maxConnections_(maxConnections) {}

TWebApplication::~TWebApplication() = default;

std::unique_ptr<TWebModule> TWebApplication::acquire() {
  std::lock_guard guard(lock_);
  if (active_ >= maxConnections_)
    throw rtl::Exception(kTooManyConnections);
  std::unique_ptr<TWebModule> module;
  if (!idle_.empty()) {
    // The instance that has waited longest is used first.
    module = std::move(idle_.front());
    idle_.pop_front();
  } else {
    // Made under the pool lock, so that creation handlers never run at the same time.
    module = factory_();
    ++instances_;
    try {
      module->DoCreate();
    } catch (...) {
      // A failing creation handler leaves the instance usable; the original framework ignored
      // such a failure as well, and there is no request yet to report it to.
    }
  }
  ++active_;
  if (active_ > peakActive_)
    peakActive_ = active_;
  return module;
}

void TWebApplication::release(std::unique_ptr<TWebModule> module) {
  std::lock_guard guard(lock_);
  idle_.push_back(std::move(module));
  --active_;
}

RequestOutcome TWebApplication::HandleRequest(TWebRequest& request, ResponseSink& sink) {
  // Refused before the fields are parsed anywhere, so that their parsed memory stays within a
  // small multiple of the request's size (see kMaxFormFields).
  if (HasTooManyFormFields(request.Query(), request.Content())) {
    sendTooManyFields(sink);
    return RequestOutcome::Refused;
  }
  std::unique_ptr<TWebModule> module;
  try {
    module = acquire();
  } catch (const rtl::Exception& error) {
    sendErrorPage(sink, error.className(), error.what());
    return RequestOutcome::Failed;
  } catch (const std::exception& error) {
    sendErrorPage(sink, "Exception", error.what());
    return RequestOutcome::Failed;
  }

  TWebResponse response(sink);
  RequestOutcome outcome = RequestOutcome::Failed;
  std::string className, message;
  bool outOfResources = false;
  try {
    outcome = module->HandleRequest(request, response) ? RequestOutcome::Handled
                                                       : RequestOutcome::NotHandled;
  } catch (const rtl::EOutOfResources& error) {
    outOfResources = true;
    className = error.className();
    message = error.what();
  } catch (const rtl::Exception& error) {
    className = error.className();
    message = error.what();
  } catch (const std::exception& error) {
    className = "Exception";
    message = error.what();
  } catch (...) {
    className = "Exception";
    message = "Unknown exception";
  }
  release(std::move(module));

  // An answer that already went out (a redirect, say) is complete; an error page after it
  // would corrupt it.
  if (outcome == RequestOutcome::Failed && !response.Sent()) {
    if (outOfResources)
      sendOutOfResources(sink);
    else
      sendErrorPage(sink, className, message);
  }
  return outcome;
}

std::size_t TWebApplication::InstanceCount() const {
  std::lock_guard guard(lock_);
  return instances_;
}

std::size_t TWebApplication::PeakActive() const {
  std::lock_guard guard(lock_);
  return peakActive_;
}

}  // namespace web
