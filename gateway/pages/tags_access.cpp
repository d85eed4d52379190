// The tags that read the user's access data: the password-expiry notice, the password response,
// and the user-information form that only users with an access level above 6 see (whether it
// is shown is decided in gateway/logon/access_confirmation.h).
#include <exception>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/password_expiry.h"
#include "gateway/logon/registration_views.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace gateway::tags {

namespace {

constexpr char kLevelSeparator = static_cast<char>(253);
constexpr std::size_t kMaxLevels = 10;
// The expiry notice is a warning: a user whose password has longer to run is not told on every
// logon, so that the notice keeps its weight when it matters.
constexpr int kNoticeDays = 14;

}  // namespace

std::vector<std::int32_t> AccessLevels(const TServiceinfo& slot) {
  std::vector<std::int32_t> levels;
  try {
    const std::string decoded = DecodeText(slot.FMessage.FAccess, GatewayKey());
    std::string rest = StrField(decoded, '|', 3) + kLevelSeparator;
    while (!rest.empty() && levels.size() < kMaxLevels) {
      const std::size_t end = rest.find(kLevelSeparator);
      levels.push_back(rtl::StrToIntDef(rest.substr(0, end), 0));
      rest.erase(0, end + 1);
    }
  } catch (const std::exception&) {
    levels.clear();
    if (DebugLevelAbove(9))
      LogServerError("Failed to set Accesslevel data");
  }
  return levels;
}

// The number is shown as the access data writes it; a field that is no whole number says nothing
// about the expiry and gives no notice. An expired password is said so, on every page that shows
// the notice, since the access data of the page says it.
std::string DaysLeft(const TServiceinfo& slot) {
  if (PasswordExpired(slot.FMessage.FAccess))
    return "Your password has expired. Change it to go on.";
  const std::string days = StrField(Cell(slot.FMessage, 11), '|', 6);
  int count = 0;
  if (!rtl::TryStrToInt(days, count) || count > kNoticeDays)
    return std::string();
  return "You must change your password in " + HtmlEscape(days) +
         (days == "1" ? " day." : " days.");
}

// The search of the password page is no way on with an expired password: the results server
// refuses every request but the change.
std::string SearchHidden(const TServiceinfo& slot) {
  return PasswordExpired(slot.FMessage.FAccess) ? " hidden" : "";
}

std::string SessionEndedHidden(const TServiceinfo& slot) {
  const TMMessage& m = slot.FMessage;
  const std::string number = rtl::Trim(Cell(m, 3));
  const bool refused = rtl::Trim(Cell(m, 1)) == "15" && (number == "201" || number == "202");
  return refused ? " hidden" : "";
}

// The gateway's own notice of a refused password change is HTML. Cell 3 of the reply as the
// logon or the change leaves it is the results server's text (the welcome with the user's full
// name, the change's outcome), shown escaped.
std::string PasswordResponse(const TServiceinfo& slot) {
  if (!slot.FPasswordNotice.empty())
    return slot.FPasswordNotice;
  const TStringarray& reply = slot.FMessage.FReply;
  if (reply.size() > 2 && reply[0].empty())
    return HtmlEscape(Cell(slot.FMessage, 3));
  return std::string();
}

std::string UserAccessForm(const TServiceinfo& slot) {
  const TGatewayState& state = GatewayState();
  const std::string action = HtmlEscape(state.Protocol + "://" + state.WebServer.get() +
                                        state.Scripts.get() + "/" + state.ModuleFileName);
  return "<form action=\"" + action + "/userinfo\" method=\"POST\">" +
         "<input type=\"hidden\" name=\"SESSIONID\" value=\"" + NewMessageID() +
         "\"><input type=\"hidden\" name=\"ACCESS\" value=\"" + HtmlEscape(slot.FMessage.FAccess) +
         "\">" + "\r\n" +
         "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" " +
         "bgcolor=\"#BECEFE\"  height=\"60\">" + "\r\n" +
         "  <tr> <td width = 100% colspan = \"3\" height = \"60%\" bgcolor=\"#EEEEFF\">" +
         "<td></tr><tr><td width=\"100%\" colspan=\"3\"><p align=\"left\">" + "\r\n" +
         "<big><font face=\"Arial\">" + "\r\n" +
         "<strong>SHOW <input type = \"submit\" name = \"B1\" value = \"USER\">" +
         BuildUserSelect() + "</strong></font></big></td></tr></table></form>";
}

}  // namespace gateway::tags
