// "/showBusy" of build 1.1.0.0: the shared status page under this build's version heading and
// without the line of the request's URL path.
#include <optional>

#include "gateway/action_registry.h"
#include "gateway/actions/diagnostic_pages.h"
#include "gateway/diagnostic_access.h"

void TCorvaneModule::CorvaneModuleShowBusyStatusAction(web::TWebActionItem&,
                                                       web::TWebRequest& Request,
                                                       web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (gateway::RefusedDiagnosticRequest(Request, Response))
    return;
  Response.SetContent(
      gateway::BusyStatusPage(" Corvane V 7.4.0:0 - Show Busy Status ", std::nullopt));
}

CORVANE_ACTION("ShowBusyStatus", CorvaneModuleShowBusyStatusAction)
