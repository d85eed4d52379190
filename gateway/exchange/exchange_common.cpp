// The exchange's shared part, used by both transports (exchange_folder.cpp,
// exchange_socket.cpp): deadlines, the port rotation, the message numbers and the log lines of
// an oversized reply and a wrong message identifier.
#include "gateway/exchange/exchange_common.h"

#include <algorithm>

#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/mask.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"

namespace gateway::detail {

// An own deadline of zero or less means the slot has none. Example: own 10000 with a transport
// timeout of 45000 gives 10000; own 60000 gives 45000.
std::uint64_t ExchangeTimeoutMs(const TServiceinfo& slot, std::uint64_t transportTimeoutMs) {
  const std::int32_t own = slot.FExchangeTimeoutMs;
  return own > 0 ? std::min(transportTimeoutMs, static_cast<std::uint64_t>(own))
                 : transportTimeoutMs;
}

// On a failed compare_exchange_weak, current is reloaded and next is worked out again, so
// concurrent callers each get the following value. With PortCount 3, the index 2 becomes 0.
std::int32_t AdvancePortIndex(TGatewayState& state) {
  std::int32_t current = state.PortIndex.load();
  std::int32_t next;
  do {
    next = current + 1 >= state.PortCount ? 0 : current + 1;
  } while (!state.PortIndex.compare_exchange_weak(current, next));
  return next;
}

// Bounded by the list's size, not by PortCount.
std::int32_t PortAt(const TGatewayState& state, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= state.CorvanePorts.size())
    return 0;
  return state.CorvanePorts[static_cast<std::size_t>(index)];
}

// Starting from 0 the first answer is 1; 99999 wraps to 1, so 0 is never answered.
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
  // Swapping with an empty array releases the reply's storage, which clear would keep.
  TStringarray().swap(message.FReply);
  message.FReplyIndex = -1;
  return {kReplyTooLarge, false};
}

void LogWrongMessageId(const TGatewayState& state) {
  // The port named is the one the shared index holds at the moment of logging, which other
  // requests may have moved.
  LogServerError("Message received from server on port " +
                 rtl::IntToStr(PortAt(state, state.PortIndex.load())) +
                 " had the wrong message ID. Sent : \"" + kMask + "\", received: " + kMask);
}

}  // namespace gateway::detail
