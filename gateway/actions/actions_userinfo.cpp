// What a logged-on user reaches from the gateway's pages besides the results: "/userinfo" (the
// registrations of a chosen user, for high access levels), "/ShowPassword" (the password form)
// and "/changePasswd" (the change itself, tested here first and then made by the results
// server, whose reply brings the access data the user goes on with). A stamp that fails its test,
// an altered one included, gets the standard answer; the access level counts only from access data
// the gateway trusts (gateway/logon/access_trust.h). The log is HTML: the posted names and the
// server's reason go into it escaped.
#include <optional>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/access_confirmation.h"
#include "gateway/logon/access_trust.h"
#include "gateway/logon/password_expiry.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"

namespace {

using namespace talvenorchat;

constexpr const char* kDenied901 =
    "<HTML><BODY>Access is denied. Error 901: Security session invalid.</BODY></HTML>";
constexpr const char* kDenied902 =
    "<HTML><BODY>Access is denied. Error 902: Security Level too low.</BODY></HTML>";
// A refusal reads "Sorry!" in red italics followed by the reason, all big and bold; the tags
// nest and close within the notice (kSorry + reason + kSorryEnd), so the page behind it keeps
// its own type.
constexpr const char* kSorry = "<big><b><font color=\"#FF0000\"><i>Sorry!</i></font> ";
constexpr const char* kSorryEnd = "</b></big>";
constexpr const char* kEnquiryFallback = "enquiry.htm does not exists </p>";
// The lowest access level that may look at user registrations.
constexpr int kUserInfoLevel = 6;
// Field of the decoded access text that holds the access level.
constexpr std::int32_t kAccessLevelField = 3;
// Cell of a successful password change's reply that holds the fresh access data.
constexpr std::size_t kFreshAccessCell = 5;

// The reply as a refusal leaves it: cells 0 to 3 empty but the reason `text` in cell 3, and the
// notice that the "PasswordResponse" tag shows: the reason, escaped, within the "Sorry!" markup.
void Refusal(TServiceinfo& slot, const std::string& text) {
  slot.FMessage.FReply.assign(4, std::string());
  slot.FMessage.FReply[3] = text;
  slot.FPasswordNotice = kSorry + gateway::HtmlEscape(text) + kSorryEnd;
}

void SetReplyCell(TMMessage& message, std::size_t index, const std::string& text) {
  if (message.FReply.size() <= index)
    message.FReply.resize(index + 1);
  message.FReply[index] = text;
}

}  // namespace

void TCorvaneModule::CorvaneModuleUserInfoAction(web::TWebActionItem&, web::TWebRequest& Request,
                                                 web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (!SessionCheckPassed(Request, Response))
    return;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  const web::TStrings& form = Request.ContentFields();
  slot.FMessage.FAccess = form.Values("ACCESS");
  // Access data that was altered, has expired or is not the results server's own is no valid
  // security session.
  const std::optional<std::string> access = gateway::TrustedAccessText(slot.FMessage.FAccess);
  int number = 0;
  if (!access || !rtl::TryStrToInt(StrField(*access, '|', kAccessLevelField), number)) {
    Response.SetContent(kDenied901);
    return;
  }
  if (number < kUserInfoLevel) {
    Response.SetContent(kDenied902);
    return;
  }
  // Access data the results server no longer honours (logged off, issued before a password
  // change) is no valid security session either.
  if (!gateway::ConfirmAccessWithServer(*this, n, Response)) {
    Response.SetContent(kDenied901);
    return;
  }
  slot.FMessage.FSearchKey = form.Values("WHICHUSER");
  gateway::AnswerTemplateOrRaise(slot, Response, "enquiry.htm");
}

void TCorvaneModule::CorvaneModuleshowPasswordAction(web::TWebActionItem&,
                                                     web::TWebRequest& Request,
                                                     web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (!SessionCheckPassed(Request, Response))
    return;
  const web::TStrings& form = Request.ContentFields();
  if (DebugLevelAbove(5))
    LogServerError("Changing password for User " + gateway::HtmlEscape(form.Values("Uname")));
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  slot.FMessage.FAccess = form.Values("ACCESS");
  slot.FMessage.FIndexMode = gateway::PostedSearchIndex(form);
  slot.FUName = form.Values("Uname");
  gateway::ConfirmAccessWithServer(*this, n, Response);
  gateway::AnswerTemplateOrRaise(slot, Response, "password.htm");
}

void TCorvaneModule::CorvaneModuleChangePasswdAction(web::TWebActionItem&,
                                                     web::TWebRequest& Request,
                                                     web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (!SessionCheckPassed(Request, Response))
    return;
  const web::TStrings& form = Request.ContentFields();
  const std::string userName = form.Values("Uname");
  if (DebugLevelAbove(5))
    LogServerError("Changing password for User " + gateway::HtmlEscape(userName));
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  TMMessage& message = slot.FMessage;
  message.FAccess = form.Values("ACCESS");
  message.FOldPassword = form.Values("PASSWORD");
  message.FNewPassword = form.Values("NEWPASSWORD");
  message.FIndexMode = gateway::PostedSearchIndex(form);
  slot.FUName = userName;
  message.FUserName = userName;
  bool passOnly = !form.Values("PASSONLY").empty();
  // With an expired password the search is no way on: a refusal shows the password page again.
  const char* refusalPage =
      gateway::PasswordExpired(message.FAccess) ? "password.htm" : "enquiry.htm";

  if (form.Values("NEWPASSWORDCHECK") != message.FNewPassword) {
    if (DebugLevelAbove(5))
      LogServerError("Password <> password check.");
    gateway::ConfirmAccessWithServer(*this, n, Response);
    Refusal(slot, "New password did not confirm!");
    gateway::AnswerTemplate(slot, Response, refusalPage, kEnquiryFallback);
    return;
  }
  const std::int32_t minimum = GatewayState().PasswordMin;
  if (static_cast<std::int64_t>(message.FNewPassword.size()) < minimum) {
    if (DebugLevelAbove(5))
      LogServerError("Change too short check.");
    gateway::ConfirmAccessWithServer(*this, n, Response);
    Refusal(slot, "Passwords must be at least " + rtl::IntToStr(minimum) + " characters!");
    gateway::AnswerTemplate(slot, Response, refusalPage, kEnquiryFallback);
    return;
  }

  message.FMsgType = kPSWDQ;
  const std::int32_t result = ServerExchange(n, Response);
  if (result != kReplyComplete) {
    ShowCommsError(n, result, Response);
    gateway::AnswerTemplateOrRaise(slot, Response, "comms_error.htm");
    return;
  }
  if (gateway::ReplyCell(message.FReply, 2) != "1") {
    const std::string reason = gateway::ReplyCell(message.FReply, 4);
    LogServerError("User " + gateway::HtmlEscape(userName) +
                   " attempted to change their password but the server responded with \"" +
                   gateway::HtmlEscape(reason) + "\"");
    // The refusal says nothing of whether the access data is still honoured (a wrong old
    // password, or data that was logged off): the page asks before it shows high levels.
    gateway::ConfirmAccessWithServer(*this, n, Response);
    Refusal(slot, reason);
  } else {
    SetReplyCell(message, 0, "");
    passOnly = false;
    // The results server refuses access data issued before the change; the reply brings fresh
    // access data, which the page carries on so that the user goes on working.
    // The reply ends with the request's identifier: cell 5 holds access data only when the
    // identifier follows it.
    if (message.FReply.size() > kFreshAccessCell + 1 && !message.FReply[kFreshAccessCell].empty()) {
      message.FAccess = EncodeText(message.FReply[kFreshAccessCell], GatewayKey());
      gateway::NoteAccessHonoured(slot);
    }
    LogServerError("User " + gateway::HtmlEscape(userName) + " changed their password");
  }
  gateway::AnswerTemplate(slot, Response, passOnly ? "password.htm" : "enquiry.htm",
                          kEnquiryFallback);
}

CORVANE_ACTION("UserInfo", CorvaneModuleUserInfoAction)
CORVANE_ACTION("showPassword", CorvaneModuleshowPasswordAction)
CORVANE_ACTION("ChangePasswd", CorvaneModuleChangePasswdAction)
