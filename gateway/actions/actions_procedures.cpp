// "/getZVProcedures": the procedures of the posted codes as comma-separated lines (second cell
// of each pair, a comma, the first), for page scripts rather than people. Every failure is a
// short comma-separated text, never a page.
#include "common/KtStringManip.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"

namespace {

using namespace talvenorchat;

constexpr const char* kNothing = ",";
constexpr const char* kBusy = "Server,is,busy";
constexpr const char* kNoCodes = "ERR,ERR,ERR";
constexpr char kBlankByte = static_cast<char>(252);
constexpr char kCommaByte = static_cast<char>(253);
constexpr char kLineBreakByte = static_cast<char>(254);

// The lines of a procedure reply whose cell 2 counts the cells that follow, two per procedure.
// Raises EConvertError when cell 2 is not a whole number.
std::string ProcedureLines(const TStringarray& reply) {
  const std::int64_t count = rtl::StrToInt(gateway::ReplyCell(reply, 2));
  const std::int64_t last = (count - 2) / 2;
  if (last < 0)
    return kNothing;
  std::string answer;
  const auto cells = static_cast<std::int64_t>(reply.size());
  // Pairs beyond the cells the reply holds add nothing, so the walk ends at the last cell.
  for (std::int64_t i = 0; i <= last && 2 * i + 4 < cells; ++i) {
    const auto first = static_cast<std::size_t>(2 * i + 3);
    answer += reply[first + 1];
    answer += kCommaByte;
    answer += reply[first];
    answer += "\r\n";
  }
  answer = StrReplaceAll(answer, ",", " ");
  answer = StrReplaceAll(answer, std::string(1, kBlankByte), " ");
  answer = StrReplaceAll(answer, std::string(1, kCommaByte), ",");
  return StrReplaceAll(answer, std::string(1, kLineBreakByte), "\r\n");
}

}  // namespace

void TCorvaneModule::CorvaneModulegetZVProceduresAction(web::TWebActionItem&,
                                                        web::TWebRequest& Request,
                                                        web::TWebResponse& Response,
                                                        bool& Handled) {
  Handled = true;
  Response.SetContent(kNothing);
  const web::TStrings& form = Request.ContentFields();
  const std::string stamp = form.Values("SESSIONID");
  if (!stamp.empty() && WhoCheck(stamp) != 1)
    return;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(kBusy);
    LogServerError("Logon reports server busy!");
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  slot.FBusySince = rtl::Now();
  std::string codes = form.Values("Codes");
  if (codes.empty())
    codes = Request.QueryFields().Values("Codes");
  if (codes.empty()) {
    Response.SetContent(kNoCodes);
    return;
  }
  slot.FUName = form.Values("UName");
  TMMessage& message = slot.FMessage;
  message.FMsgType = kPROCQ;
  message.FSearchKey = codes;
  message.FResultFormat = "CSV";
  const std::int32_t result = ServerExchange(n, Response);
  // The exchange may have put a failure text of its own into the content; this action
  // answers only its own texts.
  Response.SetContent(result == kReplyComplete ? ProcedureLines(message.FReply) : kNothing);
}

CORVANE_ACTION("getZVProcedures", CorvaneModulegetZVProceduresAction)
