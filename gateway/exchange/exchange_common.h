// What the two transports of TCorvaneModule::ServerExchange share: the outcome of an exchange,
// the reply limit's bookkeeping, the port rotation, the message numbers and their log lines.
// Defined in exchange_common.cpp, which knows nothing of the transports.
#pragma once

#include <cstdint>
#include <string>

#include "messages/talvenorchatunit.h"

class TServiceinfo;
struct TGatewayState;

namespace gateway::detail {

inline constexpr std::int32_t kLastMessageNumber = 99999;

// The exchange's answer when a reply grew past the reply limit (setting ReplyLimit).
inline constexpr std::int32_t kReplyTooLarge = -4;

struct ExchangeOutcome {
  std::int32_t code;
  // False for the early failures after which no reply dump is written.
  bool reachedEnd;
};

// What a reply may still cost while it is read: every byte received for the request counts one
// against the limit, and a field separator counts as much as the empty field it adds to the
// reply, so that neither long fields nor a flood of empty ones can grow the slot past the limit.
class ReplyAllowance {
 public:
  explicit ReplyAllowance(std::int32_t limit) : left_(limit) {}
  // Counts one more byte; false once the reply has cost more than the limit.
  bool take(char byte) {
    left_ -= byte == talvenorchat::kFS ? kFieldCost : 1;
    return left_ >= 0;
  }

 private:
  static constexpr std::int64_t kFieldCost = sizeof(std::string);
  std::int64_t left_;
};

// Gives up a reply that passed the limit: logs it and frees what the reply held, so that the
// slot keeps none of it. Answers kReplyTooLarge, without a reply dump.
ExchangeOutcome GiveUpOversizedReply(const TGatewayState& state, TMMessage& message);

// The slot's own exchange deadline (FExchangeTimeoutMs) when it has one shorter than
// `transportTimeoutMs`, the transport's own timeout otherwise.
std::uint64_t ExchangeTimeoutMs(const TServiceinfo& slot, std::uint64_t transportTimeoutMs);

// Advances PortIndex (after PortCount - 1 comes 0) and answers the new value, in one step.
std::int32_t AdvancePortIndex(TGatewayState& state);
// The port the index names; 0 outside the list.
std::int32_t PortAt(const TGatewayState& state, std::int32_t index);
// Advances MessageNumber (after 99999 comes 1) and answers the new value, in one step.
std::int32_t AdvanceMessageNumber(TGatewayState& state);

// "Message received from server on port ... had the wrong message ID. Sent : ..." with both
// identifiers masked.
void LogWrongMessageId(const TGatewayState& state);

}  // namespace gateway::detail
