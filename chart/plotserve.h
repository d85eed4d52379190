// The chart extension's web module: three actions in dispatch order, "/graph" (any method),
// "/log" (any method) and "/killimage" (GET only), and the request log they share. After them,
// short pages for a "/killimage" of another method (405) and for every other address (404).
#pragma once

#include <string>

#include "platform/web/web_module.h"

class TWebModule1 : public web::TWebModule {
 public:
  TWebModule1();

  // Runs when the framework makes an instance: restarts the request log.
  void WebModuleCreate(web::TWebModule& sender);
  // "/graph": reads the chart request, draws the chart and answers it (graph_request.cpp).
  void WebModule1GraphAction(web::TWebActionItem& sender, web::TWebRequest& request,
                             web::TWebResponse& response, bool& handled);
  // "/log": the request log as it stands.
  void WebModule1showlogAction(web::TWebActionItem& sender, web::TWebRequest& request,
                               web::TWebResponse& response, bool& handled);
  // "/killimage": deletes one file of the image folder.
  void WebModule1killImageAction(web::TWebActionItem& sender, web::TWebRequest& request,
                                 web::TWebResponse& response, bool& handled);

  // Appends one entry to the request log; never raises.
  void AddToLog(const std::string& Msg) noexcept;
};
