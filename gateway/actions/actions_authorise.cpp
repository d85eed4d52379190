// "/Authorise": the logon without the public logon's preparations, carrying a record number.
#include "gateway/action_registry.h"
#include "gateway/logon/logon_steps.h"

void TCorvaneModule::CorvaneModuleAuthoriseAction(web::TWebActionItem&, web::TWebRequest& Request,
                                                  web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  gateway::RunLogon(*this, Request, Response, gateway::LogonKind::Authorise);
}

CORVANE_ACTION("Authorise", CorvaneModuleAuthoriseAction)
