// Messages exchanged with the results server, and the session stamp.
//
// A request is one frame of 8-bit bytes: STX, the message identifier, FS, the type name, FS, a
// fixed count text, FS, the data fields separated by FS, ETX. A reply is STX, fields separated by
// FS, ETX. TMMessage holds one request and its reply; a work slot keeps one for its whole life
// and reuses it for every request.
//
// The session stamp "<C>yyddmmhhnnsszzz" carries its own expiry time (fifteen minutes after it
// was made) and a check number C over its digits. It is the "SESSIONID" of every page, the
// identifier of a socket request and the name stem of the exchange files.
//
// The frame constants below are shared with the results server so that both ends speak the
// same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/datetime.h"

namespace talvenorchat {

// ---- Frame bytes --------------------------------------------------------------------------

inline constexpr char kSTX = '\x02';  // opens a frame
inline constexpr char kETX = '\x03';  // closes a frame
inline constexpr char kFS = '\x1C';   // separates two fields

// ---- Request type codes (FMsgType) --------------------------------------------------------
// The code never goes on the wire; the server knows a request by its type name.

inline constexpr std::int32_t kUSERIDQ = 1;    // logon
inline constexpr std::int32_t kPATQ = 3;       // patient search
inline constexpr std::int32_t kDOCQ = 6;       // doctor search
inline constexpr std::int32_t kRESPATLQ = 9;   // a patient's result list
inline constexpr std::int32_t kRESDOCLQ = 11;  // a doctor's result list
inline constexpr std::int32_t kRESQ = 13;      // one result report
inline constexpr std::int32_t kRESGQ = 16;     // graph data of a procedure
inline constexpr std::int32_t kPROCQ = 18;     // procedure list
inline constexpr std::int32_t kPSWDQ = 29;     // password change
inline constexpr std::int32_t kLOGOFFQ = 31;   // log off: the access data is refused from then on
inline constexpr std::int32_t kACCESSQ = 33;   // is this access data still honoured?

// ---- Reply types (reply cell 1, as decimal text) ------------------------------------------

inline constexpr std::int32_t kReplyOnePatient = 4;
inline constexpr std::int32_t kReplyPatientList = 5;
inline constexpr std::int32_t kReplyOneDoctor = 7;
inline constexpr std::int32_t kReplyDoctorList = 8;
inline constexpr std::int32_t kReplyPatientResultList = 10;
inline constexpr std::int32_t kReplyDoctorResultList = 12;
inline constexpr std::int32_t kReplyResultReport = 14;
inline constexpr std::int32_t kReplyError = 15;  // may answer any request

// ---- Request layouts ----------------------------------------------------------------------
// What follows the identifier in a request frame, per type. The count text is fixed per type
// and is not computed from the fields. PROCQ alone has one more FS between its last data field
// and ETX, so on the wire it shows one more (empty) field than dataFieldCount.

struct RequestLayout {
  std::int32_t code;
  std::string_view typeName;
  std::string_view countText;
  int dataFieldCount;
  bool trailingSeparator;
};

inline constexpr std::array<RequestLayout, 11> kRequestLayouts{{
    {kUSERIDQ, "USERIDQ", "9", 9, false},
    {kPATQ, "PATQ", "5", 5, false},
    {kDOCQ, "DOCQ", "4", 4, false},
    {kRESPATLQ, "RESPATLQ", "8", 8, false},
    {kRESDOCLQ, "RESDOCLQ", "8", 8, false},
    {kRESQ, "RESQ", "4", 4, false},
    {kRESGQ, "RESGQ", "2", 2, false},
    {kPROCQ, "PROCQ", "4", 4, true},
    {kPSWDQ, "PSWDQ", "4", 4, false},
    {kLOGOFFQ, "LOGOFFQ", "1", 1, false},
    {kACCESSQ, "ACCESSQ", "1", 1, false},
}};

// The layout of a type code or a type name (exact, case-sensitive); nullptr when unknown.
constexpr const RequestLayout* FindRequestLayout(std::int32_t code) {
  for (const RequestLayout& layout : kRequestLayouts) {
    if (layout.code == code)
      return &layout;
  }
  return nullptr;
}
constexpr const RequestLayout* FindRequestLayout(std::string_view typeName) {
  for (const RequestLayout& layout : kRequestLayouts) {
    if (layout.typeName == typeName)
      return &layout;
  }
  return nullptr;
}

// ---- Answers of TMMessage::AddReplyChar ---------------------------------------------------

inline constexpr std::int32_t kReplyByteTaken = 0;  // any byte but STX and ETX
inline constexpr std::int32_t kReplyStarted = 1;    // STX: the reply starts (over)
inline constexpr std::int32_t kReplyComplete = 99;  // ETX: the caller stops feeding

// ---- Session stamp ------------------------------------------------------------------------

// The check modulus of the stamp: the check number is the digit sum of the fifteen digits
// modulo this value. Any value of 10 or more catches every single changed digit (a change
// moves the sum by 1 to 9); a prime close to 100 also catches most double changes.
inline constexpr int kStampCheckModulus = 97;

// How long a fresh stamp stays valid.
inline constexpr int kStampLifetimeMinutes = 15;

enum class StampStatus {
  Valid,      // well formed, untampered and not yet expired
  Altered,    // the check number does not match the digits
  Expired,    // the expiry time lies before the clock's time
  Malformed,  // no readable check number, digit pairs that are not numbers, or no real date
};

struct StampVerdict {
  StampStatus status = StampStatus::Malformed;
  // The clock's time that the stamp was judged against.
  rtl::TDateTime now = 0;
  // The expiry time read from the digits (to the second); 0 unless Valid or Expired.
  rtl::TDateTime expiry = 0;
  // The expiry as written in the stamp, "dd/mm/yy hh:nn:ss" from its own two-character
  // pieces; empty unless Valid or Expired.
  std::string shownExpiry;
};

// Judges a posted stamp against the clock's time rtl::Now(). Never throws.
StampVerdict CheckSessionStamp(std::string_view stamp);
// The same, against a given time.
StampVerdict CheckSessionStamp(std::string_view stamp, rtl::TDateTime now);

}  // namespace talvenorchat

// The fields of one reply in arrival order, field 0 first.
using TStringarray = std::vector<std::string>;

// One request to the results server and its reply. A plain class: the gateway fills the request
// fields and FMsgType, frames the request with BuildRequest, feeds the reply to AddReplyChar
// byte by byte and reads FReply. Used by one thread at a time (its work slot's).
class TMMessage {
 public:
  TMMessage();

  // The request frame for FMsgType; an empty text for a code that is not a request type.
  // STX, ETX and FS are removed from every value put into the frame. The access token FAccess
  // is sent decoded. Changes no field.
  std::string BuildRequest() const;

  // Takes the next byte of a reply: STX starts the reply over (answers kReplyStarted), ETX
  // answers kReplyComplete and changes nothing, FS opens the next field, any other byte is
  // appended to the open field (and dropped when none is open, as after a slot reset).
  std::int32_t AddReplyChar(char ch);

  std::int32_t FMsgType = 0;
  TStringarray FReply;
  std::int32_t FReplyIndex = 0;
  std::string FMessageID;
  std::string FUserSpare6;
  std::string FDocCode;
  std::string FSearchKey;
  std::string FReturnCount;
  std::string FIndexMode;
  std::string FDirection;
  std::string FPageDate;
  std::string FPageRecord;
  std::string FListSpare1;
  std::string FListSpare2;
  std::string FResultID;
  std::string FResultFormat;
  std::string FURCode;
  std::string FUserSpare1;
  std::string FPassword;
  std::string FRemoteAddr;
  std::string FUserName;
  std::string FOldPassword;
  std::string FNewPassword;
  std::string FUserSpare2;
  std::string FUserSpare3;
  std::string FUserSpare4;
  std::string FUserSpare5;
  std::string FAccess;
  std::string FProcedureID;
};

// A new session stamp "<C>yyddmmhhnnsszzz", valid fifteen minutes from the clock's time
// rtl::Now(). Reads the clock and nothing else.
std::string NewMessageID();
