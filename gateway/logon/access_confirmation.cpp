/*
 * Keeps each slot's verdict on its access data: ConfirmAccessWithServer sets it from an ACCESSQ
 * exchange, NoteAccessHonoured sets it when another reply honoured the data, and
 * LevelGatedContentShown reads it together with the token's signature to decide whether content
 * for access levels above 6 is shown.
 */
#include "gateway/logon/access_confirmation.h"

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/logon/access_trust.h"
#include "gateway/logon/password_expiry.h"
#include "gateway/slots.h"
#include "messages/talvenorchatunit.h"

namespace gateway {

namespace {

// Reply type of ACCESSR, the results server's "still honoured".
constexpr const char* kAccessHonoured = "34";

bool HasLevelAboveSix(const std::vector<std::int32_t>& levels) {
  for (const std::int32_t level : levels)
    if (level > 6)
      return true;
  return false;
}

}  // namespace

bool LevelGatedContentShown(const TServiceinfo& slot, const std::vector<std::int32_t>& levels) {
  const std::string& access = slot.FMessage.FAccess;
  if (!HasLevelAboveSix(levels) || PasswordExpired(access))
    return false;
  if (GatewayState().AccessKeyStatus == AccessKeyStatus::NotConfigured)
    return true;
  // With a key configured, both must hold: a recorded Honoured verdict and a signature that still
  // verifies now.
  return slot.FAccessVerdict == AccessVerdict::Honoured && TrustedAccessText(access).has_value();
}

void NoteAccessHonoured(TServiceinfo& slot) {
  slot.FAccessVerdict = AccessVerdict::Honoured;
}

bool ConfirmAccessWithServer(TCorvaneModule& module, std::int32_t n, web::TWebResponse& response) {
  TServiceinfo& slot = GatewayState().User(n);
  // Without a key nothing is asked and the slot's verdict is left as it was.
  if (GatewayState().AccessKeyStatus == AccessKeyStatus::NotConfigured)
    return true;
  // Without a trusted signature the tags of high levels show nothing already.
  if (!TrustedAccessText(slot.FMessage.FAccess)) {
    slot.FAccessVerdict = AccessVerdict::Refused;
    return false;
  }
  TMMessage& message = slot.FMessage;
  message.FMsgType = talvenorchat::kACCESSQ;
  // Only a completed exchange whose reply has at least three fields, with type "34" in field 1 and
  // "1" in field 2, counts as honoured; a failed exchange or any other reply is a refusal.
  const bool honoured = module.ServerExchange(n, response) == talvenorchat::kReplyComplete &&
                        message.FReply.size() > 2 && message.FReply[1] == kAccessHonoured &&
                        message.FReply[2] == "1";
  message.FReply.clear();
  message.FMsgType = 0;
  slot.FAccessVerdict = honoured ? AccessVerdict::Honoured : AccessVerdict::Refused;
  return honoured;
}

}  // namespace gateway
