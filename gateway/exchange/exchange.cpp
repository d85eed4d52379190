// TCorvaneModule::ServerExchange: sends a slot's message by the configured transport
// (exchange_detail.h) and, at a high debug level, logs the reply with its private fields masked.
#include <cstddef>
#include <string>

#include "gateway/corvane_module.h"
#include "gateway/exchange/exchange_detail.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/mask.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"

namespace gateway::detail {

namespace {

// Field 11 of a logon reply carries the access data.
constexpr std::size_t kAccessDataField = 11;
// The fresh access data of a successful password change.
constexpr std::size_t kFreshAccessField = 5;
// The head of every reply: its name, its type number and (in most replies) its cell count.
constexpr std::size_t kReplyNameField = 0;
constexpr std::size_t kHeadFields = 3;
constexpr std::size_t kLongestHeadField = 9;

bool plainHeadField(std::size_t index, const std::string& field) {
  if (field.empty() || field.size() > kLongestHeadField)
    return false;
  for (const char ch : field) {
    const bool digit = ch >= '0' && ch <= '9';
    const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!digit && !(letter && index == kReplyNameField))
      return false;
  }
  return true;
}

// One entry with a paragraph per reply field. The frame's head (reply name, type number and
// cell count) is shown when it is a short plain token; every other field is shown as the mask
// and its length, since replies carry patients' names, addresses, birth dates and reports and
// the error list is open to an operator's browser and saved to disk. The access data and the
// message identifier are masked without their length.
void LogReplyDump(const TMMessage& message) {
  std::string entry;
  for (std::size_t i = 0; i < message.FReply.size(); ++i) {
    const std::string& field = message.FReply[i];
    const bool secret = (message.FMsgType == talvenorchat::kUSERIDQ && i == kAccessDataField) ||
                        (message.FMsgType == talvenorchat::kPSWDQ && i == kFreshAccessField) ||
                        (!message.FMessageID.empty() && field == message.FMessageID);
    std::string shown;
    if (secret)
      shown = kMask;
    else if (field.empty() || (i < kHeadFields && plainHeadField(i, field)))
      shown = field;
    else
      shown = MaskedWithLength(field.size());
    entry += "<p>" + rtl::IntToStr(static_cast<std::int64_t>(i)) + "=" + shown + "</p>";
  }
  LogServerError(entry);
}

}  // namespace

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
