// TMMessage: framing of requests for the results server and the byte-wise reading of replies.
#include "messages/talvenorchatunit.h"

#include <limits>

#include "common/corvaneencrypt.h"

using namespace talvenorchat;

namespace {

// Appends a value to a frame without the bytes that would open, close or split a field.
// Nothing else is escaped or changed.
void appendValue(std::string& frame, std::string_view value) {
  for (char ch : value) {
    if (ch != kSTX && ch != kETX && ch != kFS) {
      frame.push_back(ch);
    }
  }
}

// The data fields of a request in frame order; access is the decoded access data. The number
// of fields always equals the layout's dataFieldCount (checked by the tests).
std::vector<std::string_view> requestDataFields(const TMMessage& m, const std::string& access) {
  switch (m.FMsgType) {
    case kUSERIDQ:
      return {m.FUserName,   m.FPassword,   m.FRemoteAddr, m.FUserSpare1, m.FUserSpare2,
              m.FUserSpare3, m.FUserSpare4, m.FUserSpare5, m.FUserSpare6};
    case kPATQ:
      return {m.FSearchKey, m.FDirection, m.FReturnCount, m.FIndexMode, access};
    case kDOCQ:
      return {m.FSearchKey, m.FDirection, m.FReturnCount, access};
    case kRESPATLQ:
      return {m.FURCode,      m.FDirection,  m.FPageDate,   m.FPageRecord,
              m.FReturnCount, m.FListSpare1, m.FListSpare2, access};
    case kRESDOCLQ:
      return {m.FDocCode,     m.FDirection,  m.FPageDate,   m.FPageRecord,
              m.FReturnCount, m.FListSpare1, m.FListSpare2, access};
    case kRESQ:
      // The server is always asked for the HTML report, whatever format the message holds.
      return {m.FResultID, m.FResultFormat, "HTML", access};
    case kRESGQ:
      return {m.FProcedureID, access};
    case kPROCQ:
      return {access, m.FResultID, m.FSearchKey, m.FResultFormat};
    case kPSWDQ:
      return {access, m.FUserName, m.FOldPassword, m.FNewPassword};
    case kLOGOFFQ:
    case kACCESSQ:
      return {access};
    default:
      return {};
  }
}

}  // namespace

TMMessage::TMMessage() : FReply(1) {}

std::string TMMessage::BuildRequest() const {
  const RequestLayout* layout = FindRequestLayout(FMsgType);
  if (layout == nullptr) {
    return {};
  }
  // The access data goes to the server in the form the server gave it at logon. An altered
  // token decodes to other bytes without an error; the server judges them.
  const std::string access = DecodeText(FAccess, GatewayKey());

  std::string frame;
  frame.push_back(kSTX);
  appendValue(frame, FMessageID);
  frame.push_back(kFS);
  frame += layout->typeName;
  frame.push_back(kFS);
  frame += layout->countText;
  frame.push_back(kFS);
  bool first = true;
  for (std::string_view value : requestDataFields(*this, access)) {
    if (!first) {
      frame.push_back(kFS);
    }
    first = false;
    appendValue(frame, value);
  }
  if (layout->trailingSeparator) {
    frame.push_back(kFS);
  }
  frame.push_back(kETX);
  return frame;
}

std::int32_t TMMessage::AddReplyChar(char ch) {
  if (ch == kSTX) {
    // A reply that holds a second STX starts over.
    FReplyIndex = 0;
    FReply.assign(1, std::string());
    return kReplyStarted;
  }
  if (ch == kETX) {
    return kReplyComplete;
  }
  if (ch == kFS) {
    // The index cannot run past its type: beyond it no further field opens.
    if (FReplyIndex == std::numeric_limits<std::int32_t>::max()) {
      return kReplyByteTaken;
    }
    ++FReplyIndex;
    if (FReplyIndex < 0) {
      // A caller left the index below -1: still no field to open.
      FReply.clear();
      return kReplyByteTaken;
    }
    // Grow (or cut) to FReplyIndex + 1 fields, keeping the earlier ones; the new last is empty.
    FReply.resize(static_cast<std::size_t>(FReplyIndex) + 1);
    FReply.back().clear();
    return kReplyByteTaken;
  }
  // Before the first STX after a slot reset no field is open and the byte is dropped.
  if (FReplyIndex >= 0 && static_cast<std::size_t>(FReplyIndex) < FReply.size()) {
    FReply[static_cast<std::size_t>(FReplyIndex)].push_back(ch);
  }
  return kReplyByteTaken;
}
