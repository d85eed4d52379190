// "/logon" of build 1.1.0.0: the shared logon steps with the web-server and scripts settings
// taken exactly as configured. A "." or an empty scripts setting is not filled in from the
// request here, so it goes into every address as it stands.
#include "gateway/action_registry.h"
#include "gateway/logon/logon_steps.h"

void TCorvaneModule::CorvaneModulelogonAction(web::TWebActionItem&, web::TWebRequest& Request,
                                              web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  gateway::RunLogon(*this, Request, Response, gateway::LogonKind::Public);
}

CORVANE_ACTION("logon", CorvaneModulelogonAction)
