// The socket transport: up to five attempts, each a new connection to the next port of the
// list with a fresh identifier, one request and its reply.
#include <algorithm>
#include <cstdint>

#include "gateway/exchange/exchange_common.h"
#include "gateway/exchange/exchange_detail.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"
#include "platform/web/response.h"

namespace gateway::detail {

namespace {

constexpr std::int32_t kClosedByServer = -999;
constexpr std::int32_t kTimedOut = -9999;

// Connects to the client's port, retrying refused tries: each failed try logs the port that
// `index` names, sets the client to it and moves `index` on, so the try after a failure goes to
// the same port once more and later tries go round the list. Gives up after 3 x PortCount.
// The request follows its own index, not the shared one: other requests move the shared index
// meanwhile, and a request reading it could land on the same dead port on every try while a
// live port is listed. The shared index still advances with every failure, as the rotation
// expects.
// Gives up early, too, once the exchange's deadline `until` (on the tick clock) has passed.
bool connectWithRetries(TGatewayState& state, TWinshoeClient& client, std::int32_t index,
                        std::uint64_t until) {
  const std::int32_t limit = 3 * state.PortCount;
  for (std::int32_t tries = 1;; ++tries) {
    try {
      client.connect();
      return true;
    } catch (const net::ESocketError&) {
      const std::int32_t port = PortAt(state, index);
      LogServerError("Failed to connect to socket " + rtl::IntToStr(port));
      client.setPort(port);
      index = index + 1 >= state.PortCount ? 0 : index + 1;
      AdvancePortIndex(state);
      rtl::Sleep(kConnectRetryMs);
      if (tries >= limit || rtl::TickCount() >= until)
        return false;
    }
  }
}

bool finished(std::int32_t answer) {
  return answer < 0 || answer == talvenorchat::kReplyComplete;
}

// Reads the reply byte by byte until it is complete, the peer closed the connection, the time
// is up, or the reply passed the limit (kReplyTooLarge). Waits for a byte at most the pacing
// interval, so a byte is taken as soon as it arrives; after each wait the clock and the
// connection are looked at. Bytes that a wait brought in together are then taken straight from
// the client's buffer: they had all arrived by the time the clock was read, and a connection
// with bytes still unread is never reported closed, so looking again for each of them would
// change nothing. Every byte counts against the limit, buffered or not.
std::int32_t readReply(TWinshoeClient& client, TMMessage& message, std::int32_t limit,
                       std::uint64_t timeoutMs) {
  message.FReplyIndex = 0;
  ReplyAllowance allowance(limit);
  std::int32_t answer = 0;
  // Adds one byte to the reply; false when it passes the limit.
  const auto add = [&](std::uint8_t byte) {
    if (!allowance.take(static_cast<char>(byte)))
      return false;
    answer = message.AddReplyChar(static_cast<char>(byte));
    return true;
  };
  const std::uint64_t start = rtl::TickCount();
  for (;;) {
    std::uint8_t buffered = 0;
    while (client.takeBuffered(buffered)) {
      if (!add(buffered))
        return kReplyTooLarge;
      if (finished(answer))
        return answer;
    }
    if (client.connected()) {
      try {
        if (client.waitReadable(kSocketPacingMs) && !add(client.readByte()))
          return kReplyTooLarge;
      } catch (const net::ESocketError&) {
        answer = kClosedByServer;  // failed while reading
      }
    } else {
      answer = kClosedByServer;
    }
    if (rtl::TickCount() - start > timeoutMs)
      answer = kTimedOut;
    if (!finished(answer) && client.checkForDisconnect())
      answer = kClosedByServer;
    if (finished(answer))
      return answer;
    if (!client.connected())
      return kClosedByServer;
  }
}

}  // namespace

ExchangeOutcome SocketExchange(TServiceinfo& slot, web::TWebResponse& response) {
  TGatewayState& state = GatewayState();
  TMMessage& message = slot.FMessage;
  TWinshoeClient& client = slot.FClient;
  // A logon's own deadline bounds all attempts together; any other exchange gives each attempt
  // the transport's timeout, however long the attempts take in all.
  const bool ownDeadline = slot.FExchangeTimeoutMs > 0;
  const std::uint64_t start = rtl::TickCount();
  const std::uint64_t timeout = ExchangeTimeoutMs(slot, kSocketAttempts * kSocketTimeoutMs);
  const std::uint64_t until = ownDeadline ? start + timeout : UINT64_MAX;
  for (int attempt = 1; attempt <= kSocketAttempts; ++attempt) {
    const std::uint64_t elapsed = rtl::TickCount() - start;
    if (ownDeadline && elapsed >= timeout)
      return {kTimedOut, true};
    client.setHost(state.CorvaneServer);
    message.FMessageID = NewMessageID();
    const std::int32_t index = AdvancePortIndex(state);
    client.setPort(PortAt(state, index));
    if (!connectWithRetries(state, client, index, until)) {
      response.SetContent("Failed to send data to the socket for user " + message.FUserName);
      client.disconnect();
      return {-1, false};
    }

    std::int32_t answer = kClosedByServer;
    if (client.connected()) {
      try {
        client.write(message.BuildRequest());
      } catch (const net::ESocketError&) {
        LogServerError("Failed to send data to the socket for user " +
                       HtmlEscape(slot.FUName.get()));
        client.disconnect();
        return {-2, false};
      }
      answer =
          readReply(client, message, state.ReplyLimit,
                    ownDeadline ? std::min(kSocketTimeoutMs, timeout - elapsed) : kSocketTimeoutMs);
    }
    client.disconnect();
    // Not tried again: another attempt would only fill the slot once more.
    if (answer == kReplyTooLarge)
      return GiveUpOversizedReply(state, message);

    if (!state.ConfirmMesgIds)
      return {answer, true};
    try {
      // A reply without an identifier field is not used; nothing to report about it.
      if (message.FReply.size() < 2)
        continue;
      if (message.FReply.back() == message.FMessageID)
        return {answer, true};
      LogWrongMessageId(state);
    } catch (...) {
      LogServerError("Message Datablock error Check occurred.");
    }
  }
  return {-10, true};
}

}  // namespace gateway::detail
