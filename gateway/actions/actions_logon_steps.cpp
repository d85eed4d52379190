// The logon steps shared by "/logon" and "/Authorise": the security cookie test over https, the
// work slot, the admission among the logons under way, the USERIDQ exchange, the status and the
// password expiry, and the first page.
#include <atomic>
#include <string>
#include <utility>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/access_confirmation.h"
#include "gateway/logon/logon_admission.h"
#include "gateway/logon/logon_steps.h"
#include "gateway/logon/registration_views.h"
#include "gateway/logon/security_code.h"
#include "gateway/mask.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr const char* kLogonBusyText =
    "<html><body><p>Web server is busy..</p><p>  Try again later</p></body></html>";
constexpr std::size_t kErrorNumberCell = 3;
constexpr std::size_t kStatusCell = 4;
constexpr std::size_t kAccessTextCell = 11;
// The error number and description of the results server's answer to a logon that found its
// password hashing fully booked.
constexpr const char* kServerBusyNumber = "503";
constexpr const char* kServerBusyText = "busy";
constexpr std::int32_t kDaysLeftField = 6;
constexpr int kPasswordWarningDays = 5;

bool OverHttps() {
  return rtl::LowerCase(GatewayState().Protocol) == "https";
}

bool IsExempt(const std::string& userName) {
  for (const std::string& exempt : GatewayState().SecurityExemptUsers) {
    if (rtl::SameText(exempt, userName))
      return true;
  }
  return false;
}

// The security cookie test: a cookie named as the registration names it for the user name as
// posted (gateway::SecurityCookieName) whose value is the security code of the name as posted,
// upper-cased or lower-cased. Logs why it failed.
bool SecurityCookiePresent(const web::TWebRequest& request, const std::string& userName) {
  const std::string cookieName = SecurityCookieName(userName);
  bool mismatchSeen = false;
  for (const std::string& entry : request.CookieFields()) {
    if (rtl::Trim(StrBefore(entry, "=")) != cookieName)
      continue;
    const std::string value = StrAfter(entry, "=");
    if (value == MakeSecurityCode(userName) ||
        value == MakeSecurityCode(rtl::UpperCase(userName)) ||
        value == MakeSecurityCode(rtl::LowerCase(userName)))
      return true;
    mismatchSeen = true;
  }
  if (mismatchSeen) {
    // The value itself never reaches the log: the mask does not depend on it.
    LogServerError("A request was received from " + gateway::HtmlEscape(userName) +
                   " but the AuthCode \"" + kMask + "\" did not match the stored value.");
  } else {
    LogServerError("A request was received from " + gateway::HtmlEscape(userName) +
                   " but no security profile was present.");
  }
  return false;
}

void RedirectToReject(web::TWebResponse& response) {
  response.SendRedirect(SitePageAddress("/logon-REJECT.htm"));
}

bool ServerBusyReply(const TStringarray& reply) {
  return ReplyType(reply) == talvenorchat::kReplyError &&
         rtl::Trim(ReplyCell(reply, kErrorNumberCell)) == kServerBusyNumber &&
         rtl::LowerCase(rtl::Trim(ReplyCell(reply, kStatusCell))) == kServerBusyText;
}

// Logs the first of a run of logons that `flag` marks; the run ends at EndEpisode.
void LogOncePerEpisode(std::atomic<bool>& flag, const std::string& line) {
  if (!flag.exchange(true))
    LogServerError(line);
}
void EndEpisode(std::atomic<bool>& flag) {
  flag.store(false);
}

// The user name of a logon as the log shows it: escaped, and cut to a length that keeps a line
// readable whatever was posted.
std::string LoggedName(const std::string& userName) {
  constexpr std::size_t kLongestLogged = 64;
  if (userName.size() <= kLongestLogged)
    return gateway::HtmlEscape(userName);
  return gateway::HtmlEscape(userName.substr(0, kLongestLogged)) + "...";
}

// "user NAME from ADDRESS", with the device cookie when the browser presented one.
std::string Who(const std::string& userName, const LogonClient& client) {
  return "user " + LoggedName(userName) + " from " + gateway::HtmlEscape(client.address) +
         (client.device.empty() ? "" : " with a device cookie");
}

// Whether the browser reached the web server over https: by the protocol setting or by the
// server's own word.
bool SecureRequest(const web::TWebRequest& request) {
  return OverHttps() || rtl::SameText(request.GetFieldByName("HTTPS"), "on");
}

// The address path of this gateway (the request's address without the action's path), which
// every request to the gateway starts with.
std::string ModuleAddressPath(const web::TWebRequest& request) {
  const std::string url = request.URL();
  const std::string& action = request.PathInfo();
  if (!action.empty() && url.size() > action.size() && url.ends_with(action))
    return url.substr(0, url.size() - action.size());
  return url;
}

// The process's logons turned away for want of a place, logged once per run of them.
std::atomic<bool>& LogonsTurnedAway() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

LogonTurn::LogonTurn(const web::TWebRequest& request, std::string userName,
                     web::TWebResponse& response)
    : userName_(std::move(userName)) {
  TGatewayState& state = GatewayState();
  client_.address = request.RemoteAddr();
  client_.device = state.DeviceCookies.Presented(request, userName_);
  if (!state.LogonSettingsProblem.empty()) {
    admission_ = LogonAdmission::Busy;
    response.SetContent(kLogonBusyText);
    LogOncePerEpisode(LogonsTurnedAway(),
                      "Logons are answered with the busy text: the logon settings are refused: " +
                          gateway::HtmlEscape(state.LogonSettingsProblem));
    return;
  }
  admission_ = state.LogonGate.Enter(state.LogonLimits, userName_, client_);
  if (admission_ == LogonAdmission::Admitted) {
    EndEpisode(LogonsTurnedAway());
    return;
  }
  // A name inside its failure delay is answered busy as well: its password is not looked at.
  response.SetContent(kLogonBusyText);
  if (admission_ == LogonAdmission::Busy)
    LogOncePerEpisode(LogonsTurnedAway(),
                      "Logons are answered with the busy text: the logons under way fill every "
                      "place (the first turned away: " +
                          Who(userName_, client_) + ").");
}

LogonTurn::~LogonTurn() {
  if (Admitted())
    GatewayState().LogonGate.Leave(client_);
}

bool LogonTurn::AnsweredServerBusy(const TStringarray& reply, web::TWebResponse& response) {
  std::atomic<bool>& episode = GatewayState().ResultsServerBusy;
  if (!ServerBusyReply(reply)) {
    EndEpisode(episode);
    return false;
  }
  response.SetContent(kLogonBusyText);
  LogOncePerEpisode(episode, "The results server is busy: logons are answered with the busy text.");
  return true;
}

void LogonTurn::Refused() {
  TGatewayState& state = GatewayState();
  if (state.LogonGate.Refused(state.LogonLimits, userName_, client_))
    LogServerError("Logons of " + Who(userName_, client_) +
                   " are answered with the busy text for a while: too many refused passwords "
                   "in a row.");
}

void LogonTurn::Accepted() {
  GatewayState().LogonGate.Accepted(userName_, client_);
}

void LogonTurn::GiveDeviceCookie(const web::TWebRequest& request, web::TWebResponse& response) {
  const TGatewayState& state = GatewayState();
  if (!client_.device.empty())
    return;  // the browser keeps the device cookie it has
  response.Cookies().push_back(
      state.DeviceCookies.Issue(userName_, ModuleAddressPath(request), SecureRequest(request)));
}

bool TooLongForLogon(const std::string& userName, const std::string& password) {
  return userName.size() > kLongestLogonText || password.size() > kLongestLogonText;
}

bool LogonReplyGrantsAccess(const TStringarray& reply) {
  // The message identifier ends every reply, so a reply that ends at the access-data cell is
  // one cell short and what stands there is the identifier.
  return ReplyType(reply) != talvenorchat::kReplyError && reply.size() > kAccessTextCell + 1 &&
         !ReplyCell(reply, kAccessTextCell).empty();
}

void RunLogon(TCorvaneModule& module, const web::TWebRequest& request, web::TWebResponse& response,
              LogonKind kind) {
  const TGatewayState& state = GatewayState();
  const web::TStrings& form = request.ContentFields();
  const std::string userName = form.Values("UName");
  const std::string password = form.Values("PWORD");
  const bool isPublic = kind == LogonKind::Public;

  if (TooLongForLogon(userName, password)) {
    LogServerError("A logon from " + gateway::HtmlEscape(request.RemoteAddr()) +
                   " was refused: its user name or password is longer than " +
                   rtl::IntToStr(static_cast<std::int64_t>(kLongestLogonText)) + " bytes.");
    RedirectToReject(response);
    return;
  }

  if (isPublic && OverHttps() && !IsExempt(userName) && !state.SecurityOverridden &&
      !SecurityCookiePresent(request, userName)) {
    RedirectToReject(response);
    return;
  }

  const std::int32_t n = module.GetNextUser();
  if (n == 0) {
    response.SetContent(kLogonBusyText);
    LogServerError("Logon reports server busy!");
    return;
  }
  SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  slot.FUName = userName;
  message.FMsgType = talvenorchat::kUSERIDQ;
  message.FUserName = userName;
  message.FPassword = password;
  message.FRemoteAddr = request.RemoteAddr();
  if (!isPublic)
    message.FPageRecord = form.Values("PtRecord");

  if (isPublic && OverHttps() && static_cast<std::int64_t>(password.size()) < state.PasswordMin) {
    LogServerError("User " + gateway::HtmlEscape(userName) +
                   " attempted to log on with a password " + "of less than the minimum " +
                   rtl::IntToStr(state.PasswordMin) + " characters.");
    RedirectToReject(response);
    return;
  }

  LogonTurn turn(request, userName, response);
  if (!turn.Admitted())
    return;

  slot.FExchangeTimeoutMs = state.LogonLimits.timeoutMs;
  const std::int32_t result = module.ServerExchange(n, response);
  if (result != talvenorchat::kReplyComplete) {
    module.ShowCommsError(n, result, response);
    AnswerTemplate(slot, response, "comms_error.htm", "comms_error.htm does not exists </p>");
    return;
  }

  if (turn.AnsweredServerBusy(message.FReply, response))
    return;

  const std::string status = rtl::LowerCase(ReplyCell(message.FReply, kStatusCell));
  if (status == "bad password" || (!isPublic && status.empty()) ||
      !LogonReplyGrantsAccess(message.FReply)) {
    LogServerError("User " + gateway::HtmlEscape(userName) + " submitted a bad password.");
    turn.Refused();
    RedirectToReject(response);
    return;
  }
  turn.Accepted();
  turn.GiveDeviceCookie(request, response);

  const std::string accessText = ReplyCell(message.FReply, kAccessTextCell);
  message.FAccess = EncodeText(accessText, GatewayKey());
  NoteAccessHonoured(slot);
  if (!message.FReply.empty())
    message.FReply[0].clear();

  const std::string daysLeft = StrField(accessText, '|', kDaysLeftField);
  if (!daysLeft.empty()) {
    int days = 0;
    if (!rtl::TryStrToInt(daysLeft, days)) {
      LogServerError("The password timeout field for user " + gateway::HtmlEscape(userName) +
                     " was faulty. Value was \"" + gateway::HtmlEscape(daysLeft) + "\"");
    } else if (days < kPasswordWarningDays) {
      AnswerTemplate(slot, response, "password.htm", "password.htm does not exists </p>");
      return;
    }
  }

  if (DebugLevelAbove(9))
    LogServerError("Successful logon.  Loading Enquiry page");
  if (!AnswerTemplate(slot, response, "enquiry.htm", "Loading enquiry.htm returned error:  </p>"))
    return;
  LogServerError("User " + gateway::HtmlEscape(userName) + " Logged on Successfully");
}

}  // namespace gateway
