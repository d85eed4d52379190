#include <map>
#include <mutex>

#include "common/KtFileManip.h"
#include "gateway/action_registry.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"

namespace gateway {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, TCorvaneHandler> handlers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

struct ItemSpec {
  const char* name;
  const char* path;
  web::TMethodType method;
};

using web::TMethodType;

// The items in dispatch order. "RESGQ " (with its blank) has no handler in any build, so
// "/resgq" is never handled.
constexpr ItemSpec kItems[] = {
    {"logon", "/logon", TMethodType::mtPost},
    {"Authorise", "/Authorise", TMethodType::mtAny},
    {"PQuery", "/PQuery", TMethodType::mtPost},
    {"respatlq", "/respatlq", TMethodType::mtPost},
    {"Resdoclq", "/ResDoclq", TMethodType::mtPost},
    {"resq", "/resq", TMethodType::mtPost},
    {"ResButton", "/ResButton", TMethodType::mtAny},
    {"RESGQ ", "/resgq", TMethodType::mtAny},
    {"AskforCookie", "/security", TMethodType::mtGet},
    {"CheckAuthority", "/checkauthority", TMethodType::mtAny},
    {"DeleteCookie", "/deleteAuthority", TMethodType::mtPost},
    {"UserInfo", "/userinfo", TMethodType::mtPost},
    {"showPassword", "/ShowPassword", TMethodType::mtPost},
    {"ChangePasswd", "/changePasswd", TMethodType::mtPost},
    {"getZVProcedures", "/getZVProcedures", TMethodType::mtAny},
    {"showerror", "/showerrors", TMethodType::mtAny},
    {"ShowBusyStatus", "/showBusy", TMethodType::mtAny},
    {"SetDebugLevel", "/setlog", TMethodType::mtGet},
    {"ShowInfo", "/showinfo", TMethodType::mtGet},
};

}  // namespace

bool RegisterCorvaneAction(const std::string& itemName, TCorvaneHandler handler) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.handlers[itemName] = handler;
  return true;
}

TCorvaneHandler RegisteredCorvaneAction(const std::string& itemName) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.handlers.find(itemName);
  return found == r.handlers.end() ? nullptr : found->second;
}

}  // namespace gateway

TCorvaneModule::TCorvaneModule() {
  for (const gateway::ItemSpec& spec : gateway::kItems) {
    if (const gateway::TCorvaneHandler handler = gateway::RegisteredCorvaneAction(spec.name))
      AddAction(spec.name, spec.path, spec.method,
                [this, handler](web::TWebActionItem& sender, web::TWebRequest& request,
                                web::TWebResponse& response, bool& handled) {
                  // Every answer may carry patient or user details, a session stamp or an
                  // access token: no browser or proxy keeps it, so that "Back" after logging
                  // off shows nothing of it.
                  response.SetCustomHeader("Cache-Control", "no-store");
                  (this->*handler)(sender, request, response, handled);
                });
    else
      AddAction(spec.name, spec.path, spec.method, web::THTTPMethodEvent{});
  }
  OnCreate = [this](web::TWebModule& sender) { WebModuleCreate(sender); };
}

void TCorvaneModule::WebModuleCreate(web::TWebModule&) {
  gateway::EnsureGatewaySetUp(GatewayState(), ModulePath());
}
