// "/logoff": the "Log off" button of every page of a session. It asks the results server to
// refuse the posted access data from now on (LOGOFFQ), so that no page of the session, and no
// form the browser posts again from its history, opens results any more. Only when the results
// server confirmed it does the answer say that the user has logged off; otherwise the page says
// that the log off could not be recorded and offers the same form again. Both pages tell the
// browser to drop the pages it kept.
//
// The session stamp is posted with the form but not tested: a page left open until its stamp ran
// out must still end its session, and the request gives nothing away to whoever sends it.
#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/pages/plain_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"

namespace {

// Field of the decoded access text that holds the user name.
constexpr std::int32_t kUserNameField = 1;
constexpr std::int32_t kReplyLogOff = 32;
// The results server's refusals of access data: refused (ended, altered, unreadable) and
// expired. Such access data opens nothing any more, so the session is over.
constexpr std::int32_t kAccessRefused = 201, kAccessExpired = 202;

// Sends LOGOFFQ for `access` on a free work slot; true when the results server confirmed that
// the access data opens nothing from now on: its log-off reply says done, or it refuses the
// access data already. No free slot, no reply, a busy reply or a database error is no
// confirmation.
bool ResultsServerEndedTheSession(TCorvaneModule& module, const std::string& access,
                                  web::TWebResponse& response) {
  const std::int32_t n = module.GetNextUser();
  if (n == 0)
    return false;
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  slot.FMessage.FAccess = access;
  slot.FMessage.FMsgType = talvenorchat::kLOGOFFQ;
  if (module.ServerExchange(n, response) != talvenorchat::kReplyComplete)
    return false;
  const TStringarray& reply = slot.FMessage.FReply;
  switch (gateway::ReplyType(reply)) {
    case kReplyLogOff:
      return gateway::ReplyCell(reply, 2) == "1";
    case talvenorchat::kReplyError: {
      const std::int32_t error = gateway::ReplyNumber(reply, 3, 0);
      return error == kAccessRefused || error == kAccessExpired;
    }
    default:
      return false;
  }
}

}  // namespace

void TCorvaneModule::CorvaneModuleLogOffAction(web::TWebActionItem&, web::TWebRequest& Request,
                                               web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const std::string access = Request.ContentFields().Values("ACCESS");
  const bool ended = access.empty() || ResultsServerEndedTheSession(*this, access, Response);
  gateway::ForgetKeptPages(Response);
  if (ended) {
    Response.SetContent(gateway::LoggedOffPage());
    return;
  }
  const std::string user = StrField(DecodeText(access, GatewayKey()), '|', kUserNameField);
  LogServerError("User " + gateway::HtmlEscape(user) +
                 " tried to log off, but the results server did not confirm it.");
  Response.SetContent(
      gateway::LogOffNotRecordedPage(Request.ContentFields().Values("SESSIONID"), access));
}

CORVANE_ACTION("LogOff", CorvaneModuleLogOffAction)
