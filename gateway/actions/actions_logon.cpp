// "/logon": the public logon. Before the shared logon steps it completes the web-server and
// scripts settings from the first request that finds them unset, so that a configuration of
// "." works on any host name and under any scripts folder.
#include <mutex>

#include "common/KtStringManip.h"
#include "gateway/action_registry.h"
#include "gateway/gateway_state.h"
#include "gateway/logon/logon_steps.h"

namespace {

// Makes the check and the write of each setting one step, so that two first logons at the same
// moment derive once and no request reads a half-made value.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

void CompleteSettingsFromRequest(const web::TWebRequest& request) {
  TGatewayState& state = GatewayState();
  std::lock_guard lock(SettingsMutex());
  if (state.WebServer == ".")
    state.WebServer = request.Host();
  const std::string scripts = state.Scripts;
  if (scripts == "." || scripts.empty()) {
    std::string derived = StrBefore(request.URL(), state.ModuleFileName);
    if (derived.size() > 1 && derived.back() == '/')
      derived.pop_back();
    state.Scripts = derived;
  }
}

}  // namespace

void TCorvaneModule::CorvaneModulelogonAction(web::TWebActionItem&, web::TWebRequest& Request,
                                              web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  CompleteSettingsFromRequest(Request);
  gateway::RunLogon(*this, Request, Response, gateway::LogonKind::Public);
}

CORVANE_ACTION("logon", CorvaneModulelogonAction)
