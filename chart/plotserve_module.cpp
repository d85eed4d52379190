// The web module of the chart extension: its action items, the request log actions and the
// deletion of image files.
#include "chart/image_folder.h"
#include "chart/log_access.h"
#include "chart/plotserve.h"
#include "chart/request_log.h"
#include "chart/strip_chars.h"
#include "platform/web/address_list.h"

namespace {

// Every answer of the chart shows or names a patient's results (the chart, its image file, the
// log of the latest charts): no browser or proxy keeps it.
web::THTTPMethodEvent NotStored(TWebModule1* module,
                                void (TWebModule1::*handler)(web::TWebActionItem&,
                                                             web::TWebRequest&, web::TWebResponse&,
                                                             bool&)) {
  return [module, handler](web::TWebActionItem& sender, web::TWebRequest& request,
                           web::TWebResponse& response, bool& handled) {
    response.SetCustomHeader("Cache-Control", "no-store");
    (module->*handler)(sender, request, response, handled);
  };
}

}  // namespace

TWebModule1::TWebModule1() {
  OnCreate = [this](web::TWebModule& sender) { WebModuleCreate(sender); };
  AddAction("Graph", "/graph", web::TMethodType::mtAny,
            NotStored(this, &TWebModule1::WebModule1GraphAction));
  AddAction("showlog", "/log", web::TMethodType::mtAny,
            NotStored(this, &TWebModule1::WebModule1showlogAction));
  AddAction("killImage", "/killimage", web::TMethodType::mtGet,
            NotStored(this, &TWebModule1::WebModule1killImageAction));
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
