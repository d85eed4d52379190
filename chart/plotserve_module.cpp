// The web module of the chart extension: its action items, the request log actions and the
// deletion of image files.
#include "chart/address_pages.h"
#include "chart/image_folder.h"
#include "chart/log_access.h"
#include "chart/plotserve.h"
#include "chart/request_log.h"
#include "chart/strip_chars.h"
#include "platform/web/address_list.h"

namespace {

// Every answer of the chart shows or names a patient's results (the chart, its image file, the
// log of the latest charts), or tells of one request: no browser or proxy keeps it.
web::THTTPMethodEvent NotStored(web::THTTPMethodEvent handler) {
  return [handler = std::move(handler)](web::TWebActionItem& sender, web::TWebRequest& request,
                                        web::TWebResponse& response, bool& handled) {
    response.SetCustomHeader("Cache-Control", "no-store");
    handler(sender, request, response, handled);
  };
}

// A member handler of the module bound to one instance.
web::THTTPMethodEvent Bound(TWebModule1* module,
                            void (TWebModule1::*handler)(web::TWebActionItem&, web::TWebRequest&,
                                                         web::TWebResponse&, bool&)) {
  return [module, handler](web::TWebActionItem& sender, web::TWebRequest& request,
                           web::TWebResponse& response, bool& handled) {
    (module->*handler)(sender, request, response, handled);
  };
}

// "/killimage" asked with another method than GET: refused with the short page that says so.
void AnswerGetOnly(web::TWebActionItem&, web::TWebRequest&, web::TWebResponse& response,
                   bool& handled) {
  handled = true;
  response.SetStatusCode(405);
  response.SetCustomHeader("Allow", "GET");
  response.SetContent(plotserve::MethodNotAllowedPage());
}

// Any other address: the short page that says there is no page here, instead of the web
// server's empty error.
void AnswerNotFound(web::TWebActionItem&, web::TWebRequest&, web::TWebResponse& response,
                    bool& handled) {
  handled = true;
  response.SetStatusCode(404);
  response.SetContent(plotserve::NotFoundPage());
}

}  // namespace

TWebModule1::TWebModule1() {
  OnCreate = [this](web::TWebModule& sender) { WebModuleCreate(sender); };
  AddAction("Graph", "/graph", web::TMethodType::mtAny,
            NotStored(Bound(this, &TWebModule1::WebModule1GraphAction)));
  AddAction("showlog", "/log", web::TMethodType::mtAny,
            NotStored(Bound(this, &TWebModule1::WebModule1showlogAction)));
  AddAction("killImage", "/killimage", web::TMethodType::mtGet,
            NotStored(Bound(this, &TWebModule1::WebModule1killImageAction)));
  // After the three actions: what none of them takes.
  AddAction("killImage (not GET)", "/killimage", web::TMethodType::mtAny,
            NotStored(&AnswerGetOnly));
  AddAction("NotFound", "*", web::TMethodType::mtAny, NotStored(&AnswerNotFound));
}

void TWebModule1::WebModuleCreate(web::TWebModule&) {
  plotserve::TheRequestLog().Reset();
}

void TWebModule1::AddToLog(const std::string& Msg) noexcept {
  plotserve::TheRequestLog().Add(Msg);
}

void TWebModule1::WebModule1showlogAction(web::TWebActionItem&, web::TWebRequest& request,
                                          web::TWebResponse& response, bool& handled) {
  handled = true;
  if (!web::AddressInList(request.RemoteAddr(), plotserve::LogAddresses())) {
    response.SetStatusCode(403);
    response.SetContent(web::kForbiddenPage);
    return;
  }
  response.SetContent(plotserve::TheRequestLog().Text());
}

void TWebModule1::WebModule1killImageAction(web::TWebActionItem&, web::TWebRequest& request,
                                            web::TWebResponse& response, bool& handled) {
  // The decoded field "imfile"; else the whole raw query without "&" and "=", so that a query
  // that is only a file name names that file.
  std::string name = request.QueryFields().Values("imfile");
  if (name.empty()) {
    name = plotserve::StripChars(request.Query(), "&=");
  }
  if (name.empty()) {
    response.SetContent("No file name submitted");
  } else {
    response.SetContent(plotserve::KillImage(plotserve::ImageFolder(), name));
  }
  handled = true;
}
