#include "gateway/slots.h"

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace {

constexpr int kUserLockTries = 25;
constexpr int kUserLockRetrySpreadMs = 10;  // waits of up to 0 to 9 ms
constexpr double kOneHour = 1.0 / 24.0;
// The most reply storage a freed slot keeps. Slots are handed out in rotation, so whatever a
// request leaves in its slot stays in memory until 300 further requests have come.
constexpr std::size_t kKeptReplyBytes = 64 * 1024;

std::size_t ReplyStorage(const TStringarray& reply) {
  std::size_t bytes = reply.capacity() * sizeof(std::string);
  for (const std::string& field : reply)
    bytes += field.capacity();
  return bytes;
}

// Frees a reply larger than a slot may keep; a smaller one stays until the slot's next reset.
void DropLargeReply(TMMessage& message) {
  if (ReplyStorage(message.FReply) <= kKeptReplyBytes)
    return;
  TStringarray().swap(message.FReply);
  message.FReplyIndex = -1;
}

// The most storage one text of a freed slot keeps; anything larger (a long posted field, a long
// name) is given back when the request ends, not when the slot comes round again.
constexpr std::size_t kKeptTextBytes = 4096;

void DropLargeText(std::string& text) {
  if (text.capacity() > kKeptTextBytes)
    std::string().swap(text);
}

void DropLargeText(gateway::AtomicText& text) {
  if (text.get().size() > kKeptTextBytes)
    text = std::string();
}

// Every text the request fields of a message and the slot's own fields hold.
void DropLargeTexts(TServiceinfo& slot) {
  TMMessage& m = slot.FMessage;
  for (std::string* text :
       {&m.FMessageID,  &m.FUserSpare6, &m.FDocCode,      &m.FSearchKey,   &m.FReturnCount,
        &m.FIndexMode,  &m.FDirection,  &m.FPageDate,     &m.FPageRecord,  &m.FListSpare1,
        &m.FListSpare2, &m.FResultID,   &m.FResultFormat, &m.FURCode,      &m.FUserSpare1,
        &m.FPassword,   &m.FRemoteAddr, &m.FUserName,     &m.FOldPassword, &m.FNewPassword,
        &m.FUserSpare2, &m.FUserSpare3, &m.FUserSpare4,   &m.FUserSpare5,  &m.FAccess,
        &m.FProcedureID})
    DropLargeText(*text);
  TPatientDetails& p = slot.FPatient;
  for (std::string* text : {&slot.FAddress,
                            &slot.FDocName,
                            &slot.FDocProv,
                            &slot.FDocAddress,
                            &slot.FNewBackColour,
                            &slot.FMethod,
                            &slot.FAuthorisationCode,
                            &slot.FPtResult,
                            &slot.FViewingDetails,
                            &slot.FCollectionDate,
                            &slot.FResultDate,
                            &slot.FOnlineDate,
                            &slot.FReportedDate,
                            &slot.FPrimaryResult,
                            &slot.FEndOfList,
                            &slot.FSearchText,
                            &slot.FSearchNotice,
                            &p.Surname,
                            &p.GivenNames,
                            &p.Gender,
                            &p.DateOfBirth,
                            &p.Address})
    DropLargeText(*text);
  DropLargeText(slot.FUName);
  DropLargeText(slot.FPatientName);
}

// Holds the user lock from a successful AcquireUserLock to the end of the scope.
class UserLockHold {
 public:
  UserLockHold() : ticket_(AcquireUserLock()) {}
  ~UserLockHold() {
    if (ticket_ != -1)
      ReleaseUserLock();
  }
  UserLockHold(const UserLockHold&) = delete;
  UserLockHold& operator=(const UserLockHold&) = delete;
  std::int32_t ticket() const { return ticket_; }

 private:
  std::int32_t ticket_;
};

}  // namespace

TServiceinfo::TServiceinfo() {
  FProducer.OnHTMLTag = [this](web::TPageProducer& sender, web::TTag tag,
                               const std::string& tagString, web::TStrings& tagParams,
                               std::string& replaceText) {
    ProducerHTMLTag(sender, tag, tagString, tagParams, replaceText);
  };
}

std::int32_t AcquireUserLock() {
  TGatewayState& state = GatewayState();
  const auto take = [&state] { return state.UserMutex.try_lock(); };
  for (int attempt = 0; attempt < kUserLockTries; ++attempt) {
    // Each try waits up to a random 0 to 9 ms, woken as soon as the holder frees the lock; the
    // whole wait stays bounded by 25 such tries.
    const auto wait = static_cast<unsigned>(rtl::Random(kUserLockRetrySpreadMs));
    if (state.UserLockFreed.WaitFor(wait, take)) {
      std::int32_t ticket = state.NextUser.load() + 1;
      if (ticket > gateway::kMaxUsers)
        ticket = 1;
      state.NextUser = ticket;
      state.UserLock = ticket;
      // The log lock is taken inside, after the user lock: always in this order.
      if (DebugLevelAbove(1))
        LogServerError("Granted lock " + rtl::IntToStr(ticket));
      return ticket;
    }
  }
  return -1;
}

bool ReleaseUserLock() {
  TGatewayState& state = GatewayState();
  state.UserLock = -1;
  state.UserMutex.unlock();
  state.UserLockFreed.Notify();
  return true;
}

bool BusyTooLong(rtl::TDateTime Since) {
  return rtl::Now() > Since + kOneHour;
}

std::int32_t TCorvaneModule::GetNextUser() {
  TGatewayState& state = GatewayState();
  const UserLockHold hold;
  if (hold.ticket() == -1)
    return 0;
  std::int32_t slot = hold.ticket();
  for (int walked = 0; walked < gateway::kMaxUsers; ++walked) {
    TServiceinfo& user = state.User(slot);
    if (user.FBusy && BusyTooLong(user.FBusySince))
      user.FBusy = false;  // a request stuck for over an hour loses its slot
    if (!user.FBusy) {
      state.NextUser = slot;
      Clearvalues(slot);
      user.FBusySince = rtl::Now();
      user.FBusy = true;
      return slot;
    }
    slot = slot == gateway::kMaxUsers ? 1 : slot + 1;
  }
  LogServerError("<B>All " + rtl::IntToStr(gateway::kMaxUsers) + " Users Show BUSY!!!</B>");
  return 0;
}

void TCorvaneModule::Clearvalues(std::int32_t N) {
  TServiceinfo& user = GatewayState().User(N);
  user.FUName = "";
  user.FPatientName = "";
  user.FAddress.clear();
  user.FDocName.clear();
  user.FDocProv.clear();
  user.FDocAddress.clear();
  user.FNewBackColour.clear();
  user.FPatient = TPatientDetails{};
  user.FIndex = 0;
  user.FEndOfList.clear();
  user.FSearchText.clear();
  user.FSearchNotice.clear();
  user.FListRowsLimit = 0;
  user.FResultListRenders = 0;
  // Only the request that validated the client's address shows its rows as validated: the mark
  // is never handed on to the slot's next user.
  user.FIPVerification = false;
  user.FAccessVerdict = gateway::AccessVerdict::Unasked;
  user.FPasswordNotice.clear();
  user.FAdviceHtml.clear();
  user.FExchangeTimeoutMs = 0;

  // Every request field of the message but the new password, which keeps its value.
  TMMessage& message = user.FMessage;
  std::string newPassword = std::move(message.FNewPassword);
  message = TMMessage();
  message.FNewPassword = std::move(newPassword);
  message.FMsgType = 0;
  message.FReply.clear();
  message.FReplyIndex = -1;
}

namespace gateway {

SlotRelease::~SlotRelease() {
  if (slot_ < 1 || slot_ > kMaxUsers)
    return;
  TServiceinfo& slot = GatewayState().User(slot_);
  DropLargeReply(slot.FMessage);
  DropLargeTexts(slot);
  slot.FExchangeTimeoutMs = 0;
  slot.FBusy = false;
}

}  // namespace gateway
