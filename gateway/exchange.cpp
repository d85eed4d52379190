#include "gateway/corvane_module.h"
#include "gateway/exchange_detail.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/mask.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"

namespace gateway::detail {

namespace {

// Field 11 of a logon reply carries the access data.
constexpr std::size_t kAccessDataField = 11;

// One entry with a paragraph per reply field; the access data and the message identifier are
// masked. Fields are escaped: the server echoes what users typed (a rejected user name, a search
// key), and the error list is shown as markup by "/showerrors".
void LogReplyDump(const TMMessage& message) {
  std::string entry;
  for (std::size_t i = 0; i < message.FReply.size(); ++i) {
    const std::string& field = message.FReply[i];
    const bool secret = (message.FMsgType == talvenorchat::kUSERIDQ && i == kAccessDataField) ||
                        (!message.FMessageID.empty() && field == message.FMessageID);
    entry += "<p>" + rtl::IntToStr(static_cast<std::int64_t>(i)) + "=" +
             (secret ? std::string(kMask) : HtmlEscape(field)) + "</p>";
  }
  LogServerError(entry);
}

}  // namespace

std::int32_t AdvancePortIndex(TGatewayState& state) {
  std::int32_t current = state.PortIndex.load();
  std::int32_t next;
  do {
    next = current + 1 >= state.PortCount ? 0 : current + 1;
  } while (!state.PortIndex.compare_exchange_weak(current, next));
  return next;
}

std::int32_t PortAt(const TGatewayState& state, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.CorvanePorts.size())
    return 0;
  return state.CorvanePorts[static_cast<std::size_t>(index)];
}

std::int32_t AdvanceMessageNumber(TGatewayState& state) {
  std::int32_t current = state.MessageNumber.load();
  std::int32_t next;
  do {
    next = current >= kLastMessageNumber ? 1 : current + 1;
  } while (!state.MessageNumber.compare_exchange_weak(current, next));
  return next;
}

ExchangeOutcome GiveUpOversizedReply(const TGatewayState& state, TMMessage& message) {
  LogServerError("Reply from the results server is larger than the limit of " +
                 rtl::IntToStr(state.ReplyLimit) + " bytes.");
  TStringarray().swap(message.FReply);
  message.FReplyIndex = -1;
  return {kReplyTooLarge, false};
}

void LogWrongMessageId(const TGatewayState& state) {
  LogServerError("Message received from server on port " +
                 rtl::IntToStr(PortAt(state, state.PortIndex.load())) +
                 " had the wrong message ID. Sent : \"" + kMask + "\", received: " + kMask);
}

}  // namespace gateway::detail

std::int32_t TCorvaneModule::ServerExchange(std::int32_t N, web::TWebResponse& Response) {
  using namespace gateway::detail;
  TServiceinfo& slot = GatewayState().User(N);
  ExchangeOutcome outcome{0, true};
  switch (GatewayState().CommsMethod) {
    case 1:
      outcome = FolderExchange(slot, Response);
      break;
    case 2:
      outcome = SocketExchange(slot, Response);
      break;
    default:
      break;  // no transport: nothing is sent
  }
  if (outcome.reachedEnd && DebugLevelAbove(5))
    LogReplyDump(slot.FMessage);
  return outcome.code;
}
