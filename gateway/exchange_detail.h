// The two transports of TCorvaneModule::ServerExchange and what they share.
#pragma once

#include <cstdint>
#include <string>

class TServiceinfo;
struct TGatewayState;
namespace web {
class TWebResponse;
}

namespace gateway::detail {

inline constexpr unsigned kFolderPollMs = 200;
inline constexpr std::uint64_t kFolderTimeoutMs = 30000;
inline constexpr unsigned kConnectRetryMs = 200;
inline constexpr std::uint64_t kSocketTimeoutMs = 45000;
// The longest a socket read waits for a byte before looking at the clock again.
inline constexpr int kSocketPacingMs = 11;
inline constexpr int kSocketAttempts = 5;
inline constexpr std::int32_t kLastMessageNumber = 99999;

struct ExchangeOutcome {
  std::int32_t code;
  // False for the early failures after which no reply dump is written.
  bool reachedEnd;
};

ExchangeOutcome FolderExchange(TServiceinfo& slot, web::TWebResponse& response);
ExchangeOutcome SocketExchange(TServiceinfo& slot, web::TWebResponse& response);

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
