#include <map>
#include <mutex>

#include "common/KtFileManip.h"
#include "gateway/action_registry.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/plain_pages.h"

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
// "/resgq" is never handled by an item of its own: it gets the page of an unknown address.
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
    {"LogOff", "/logoff", TMethodType::mtPost},
};

// The answer of a form's address asked with another method than POST: the short page that says
// so, status 405 with "Allow: POST" (browsers show the page of a 405 as of any status; the
// status tells caches, crawlers and scripts that the address is no page of its own).
void AnswerPostOnly(web::TWebActionItem&, web::TWebRequest&, web::TWebResponse& response,
                    bool& handled) {
  handled = true;
  response.SetStatusCode(405);
  response.SetCustomHeader("Allow", "POST");
  response.SetCustomHeader("Cache-Control", "no-store");
  response.SetContent(PostOnlyPage());
}

// The answer of an address no item takes (a mistyped address, or "/resgq", which has no page):
// the short page that says so, status 404, instead of the web server's empty error. It tells
// of no session, so nothing keeps it.
void AnswerNotFound(web::TWebActionItem&, web::TWebRequest&, web::TWebResponse& response,
                    bool& handled) {
  handled = true;
  response.SetStatusCode(404);
  response.SetCustomHeader("Cache-Control", "no-store");
  response.SetContent(NotFoundPage());
}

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
                  // access token: no shared cache keeps it ("private"), and the browser asks
                  // again before using its copy for a new visit ("no-cache"). The browser
                  // still shows its copy on "Back", without posting the form again; log off
                  // and the end of a session clear that copy (gateway/pages/plain_pages.h).
                  response.SetCustomHeader("Cache-Control", "private, no-cache");
                  (this->*handler)(sender, request, response, handled);
                });
    else
      AddAction(spec.name, spec.path, spec.method, web::THTTPMethodEvent{});
  }
  // After every item: the other methods of the addresses that answer only a POST.
  for (const gateway::ItemSpec& spec : gateway::kItems) {
    if (spec.method == web::TMethodType::mtPost && gateway::RegisteredCorvaneAction(spec.name))
      AddAction(std::string(spec.name) + " (not POST)", spec.path, web::TMethodType::mtAny,
                &gateway::AnswerPostOnly);
  }
  // Last: every address that no item took.
  AddAction("NotFound", "*", web::TMethodType::mtAny, &gateway::AnswerNotFound);
  OnCreate = [this](web::TWebModule& sender) { WebModuleCreate(sender); };
}

void TCorvaneModule::WebModuleCreate(web::TWebModule&) {
  gateway::EnsureGatewaySetUp(GatewayState(), ModulePath());
}
