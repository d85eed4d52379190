// "/logoff": the "Log off" button of every page of a session. It asks the results server to
// refuse the posted access data from now on (LOGOFFQ), so that no page of the session, and no
// form the browser posts again from its history, opens results any more; then it answers the
// logged-off page, which tells the browser to drop the pages it kept.
//
// The session stamp is posted with the form but not tested: a page left open until its stamp ran
// out must still end its session, and the request gives nothing away to whoever sends it.
#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/action_registry.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/plain_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"

namespace {

// Field of the decoded access text that holds the user name.
constexpr std::int32_t kUserNameField = 1;

// Sends LOGOFFQ for `access` on a free work slot; true when the results server answered (its
// answer says nothing the user must see: access data it refused already stays refused).
bool TellResultsServer(TCorvaneModule& module, const std::string& access,
                       web::TWebResponse& response) {
  const std::int32_t n = module.GetNextUser();
  if (n == 0)
    return false;
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  slot.FMessage.FAccess = access;
  slot.FMessage.FMsgType = talvenorchat::kLOGOFFQ;
  return module.ServerExchange(n, response) == talvenorchat::kReplyComplete;
}

}  // namespace

void TCorvaneModule::CorvaneModuleLogOffAction(web::TWebActionItem&, web::TWebRequest& Request,
                                               web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const std::string access = Request.ContentFields().Values("ACCESS");
  const bool told = !access.empty() && TellResultsServer(*this, access, Response);
  if (!told && !access.empty()) {
    const std::string user = StrField(DecodeText(access, GatewayKey()), '|', kUserNameField);
    LogServerError("User " + gateway::HtmlEscape(user) +
                   " logged off, but the results server could not be told.");
  }
  gateway::ForgetKeptPages(Response);
  Response.SetContent(gateway::LoggedOffPage(told || access.empty()));
}

CORVANE_ACTION("LogOff", CorvaneModuleLogOffAction)
