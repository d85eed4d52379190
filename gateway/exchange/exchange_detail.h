// The two transports of TCorvaneModule::ServerExchange: the exchange folders
// (exchange_folder.cpp) and the socket (exchange_socket.cpp). What they share is in
// exchange_common.h.
#pragma once

#include <cstdint>

#include "gateway/exchange/exchange_common.h"

class TServiceinfo;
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

ExchangeOutcome FolderExchange(TServiceinfo& slot, web::TWebResponse& response);
ExchangeOutcome SocketExchange(TServiceinfo& slot, web::TWebResponse& response);

}  // namespace gateway::detail
