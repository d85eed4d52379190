// "/showBusy" of this build: the status page under its version heading, with the request's URL
// path. Another build links its own status handler in place of this file.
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
      gateway::BusyStatusPage(" Corvane V 7.5.1:0 - Show Busy Status ", Request.URL()));
}

CORVANE_ACTION("ShowBusyStatus", CorvaneModuleShowBusyStatusAction)
