// "/PQuery": the search and paging engine for patients and doctors. The pressed button and the
// page kind in "QTYPE" decide whether patients or doctors are looked up, from which key and in
// which direction; a search that finds exactly one patient or doctor answers that one's result
// list at once.
#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/actions/search_endoflist.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/access_confirmation.h"
#include "gateway/mask.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace {

using namespace talvenorchat;

// The keys and the page direction that the pressed button leaves for the request.
struct SearchStart {
  std::string patientKey;
  std::string doctorKey;
  std::string pageDirection;
  // Paging a patient list: the patients are asked even with an empty key, which stands before
  // the first patient.
  bool patientPaging = false;
};

// Applies the first row of the button table that holds, buttons tested from B5 down to B1.
SearchStart ApplyButtons(const web::TStrings& form, TMMessage& message) {
  SearchStart start{form.Values("SearchID"), "", ""};
  const std::string qtype = rtl::UpperCase(form.Values("QTYPE"));
  const auto patientOfResultList = [&form] {
    const std::string urcode = form.Values("URCODE");
    return urcode.empty() ? form.Values("SearchID") : urcode;
  };
  std::string b[6];
  for (int i = 1; i <= 5; ++i)
    b[i] = gateway::PostedButton(form, "B" + rtl::IntToStr(i));

  if (!b[5].empty())
    return start;
  if (!b[4].empty() || !b[3].empty()) {
    const bool next = !b[4].empty();
    start.pageDirection = next ? "N" : "P";
    // A result list pages from the row at the end it moves away from: the bottom row for the
    // next page, the top row for the previous one, so that no row of the current page is shown
    // again (the same pairs the doctor's result list and the result paging send).
    const char* date = next ? "BOTDATE" : "TOPDATE";
    const char* record = next ? "BOTRECORD" : "TOPRECORD";
    if (qtype == "RESPATLR") {
      start.patientKey = patientOfResultList();
      message.FPageDate = form.Values(date);
      message.FPageRecord = form.Values(record);
    } else if (qtype == "RESDOCLR") {
      // The doctor's result list pages straight away with RESDOCLQ, from the far end.
      start.patientKey.clear();
      message.FMsgType = kRESDOCLQ;
      message.FDocCode = form.Values("DocID");
      message.FDirection = start.pageDirection;
      message.FPageDate = form.Values(date);
      message.FPageRecord = form.Values(record);
      if (DebugLevelAbove(5))
        LogServerError(next ? "Next Button - Doc Patient List"
                            : "Previous Button - Doc Patient List");
    } else {
      start.patientKey = form.Values(next ? "BOTPTKEYWORD" : "TOPPTKEYWORD");
      start.doctorKey = form.Values(next ? "BOTDOCKEYWORD" : "TOPDOCKEYWORD");
      start.patientPaging = qtype == "PATRL";
      message.FDirection = start.pageDirection;
    }
    return start;
  }
  if (!b[2].empty()) {
    start.patientKey.clear();
    start.doctorKey = form.Values("DOCID");
    return start;
  }
  const std::string lowered = rtl::LowerCase(b[1]);
  if (lowered.starts_with("pr")) {
    start = {form.Values("TOPPTKEYWORD"), form.Values("TOPDOCKEYWORD"), "P", qtype == "PATRL"};
  } else if (lowered.starts_with("d")) {
    start = {"", form.Values("SearchID"), ""};
  } else if (rtl::Trim(lowered).starts_with("n")) {
    start = {form.Values("BOTPTKEYWORD"), form.Values("BOTDOCKEYWORD"), "N", qtype == "PATRL"};
  }
  return start;
}

// The posted content for the log: field names kept, every value masked.
std::string MaskedContent(const web::TStrings& form) {
  std::string text;
  for (std::size_t i = 0; i < form.Count(); ++i)
    text += (i == 0 ? "" : "&") + gateway::HtmlEscape(form.Names(i)) + "=" + gateway::kMask;
  return text;
}

// The request frame for the log: its control bytes, type name and count text as sent, the
// identifier and the access data masked, and every other data field (search keys are what a
// user typed, often a patient's name) shown as the mask and its length.
std::string MaskedFrame(const TMMessage& message) {
  const std::string frame = message.BuildRequest();
  const std::string access = DecodeText(message.FAccess, GatewayKey());
  constexpr std::size_t kTypeName = 1;
  constexpr std::size_t kCountText = 2;
  std::string text;
  std::string field;
  std::size_t index = 0;
  const auto flush = [&] {
    if (index == 0 || (!access.empty() && field == access))
      text += gateway::kMask;
    else if (index == kTypeName || index == kCountText || field.empty())
      text += gateway::HtmlEscape(field);
    else
      text += gateway::MaskedWithLength(field.size());
    field.clear();
  };
  for (const char ch : frame) {
    if (ch == kSTX) {
      text.push_back(ch);
    } else if (ch == kFS || ch == kETX) {
      flush();
      text.push_back(ch);
      if (ch == kFS)
        ++index;
    } else {
      field.push_back(ch);
    }
  }
  return text;
}

// The standard answer to a failed session check, with this action's own log line in front.
void AnswerFailedCheck(TCorvaneModule& module, std::int32_t result, web::TWebResponse& response) {
  if (result == -999)
    LogServerError("PQUERY \"Who\" check returned : 999");
  else if (result == -99)
    LogServerError("User page has timed out");
  module.AnswerFailedSessionCheck(result, response);
}

constexpr const char* kEnquiryErrorFallback = "enquiry_error.htm does not exists </p>";
constexpr const char* kCommsErrorFallback = "comms_error.htm does not exists </p>";

// The results server's error number for a search that matched nothing.
constexpr const char* kNothingMatches = "301";

// The number of records of a list reply: (cell 2 - `offset`) div `width`, 0 when cell 2 is not
// a whole number.
int RecordsOf(const TStringarray& reply, int offset, int width) {
  int count = 0;
  if (!rtl::TryStrToInt(gateway::ReplyCell(reply, 2), count))
    return 0;
  return count > offset ? (count - offset) / width : 0;
}

// A text whose first word reads like a date as dd/mm/yyyy: digits and two slashes.
bool BeginsWithDate(const std::string& text) {
  const std::string word = text.substr(0, text.find(' '));
  int slashes = 0;
  for (const char c : word) {
    if (c == '/')
      ++slashes;
    else if (c < '0' || c > '9')
      return false;
  }
  return slashes == 2 && word.front() != '/' && word.back() != '/';
}

// A first search (no paging) that the results server answered "nothing matches": the search
// page again, the typed text kept in its field, with a notice saying so. False for any other
// reply, which the caller answers as before.
bool AnswerNoMatch(TServiceinfo& slot, const SearchStart& start, const char* what,
                   const std::string& typed, web::TWebResponse& response) {
  const TStringarray& reply = slot.FMessage.FReply;
  if (!start.pageDirection.empty() || gateway::ReplyCell(reply, 3) != kNothingMatches)
    return false;
  // The results server answers "nothing matches" only to access data it honours.
  gateway::NoteAccessHonoured(slot);
  slot.FSearchText = typed;
  // The results server searches a typed date by date of birth with either index chosen.
  const bool byBirthDate = rtl::UpperCase(rtl::Trim(slot.FMessage.FIndexMode)) == "D" ||
                           BeginsWithDate(rtl::Trim(typed));
  slot.FSearchNotice =
      byBirthDate ? "No patient has the date of birth " + typed + " (type it as dd/mm/yyyy)"
                  : std::string("No ") + what + " matches " + typed;
  gateway::AnswerTemplate(slot, response, "enquiry.htm", "enquiry.htm does not exists </p>");
  return true;
}

}  // namespace

// Exchanges slot n's message; on a transport failure answers the transport-failure page and
// gives false.
static bool ExchangeOrShowFailure(TCorvaneModule& module, std::int32_t n, TServiceinfo& slot,
                                  web::TWebResponse& response) {
  const std::int32_t result = module.ServerExchange(n, response);
  if (result == kReplyComplete)
    return true;
  module.ShowCommsError(n, result, response);
  gateway::AnswerTemplate(slot, response, "comms_error.htm", kCommsErrorFallback);
  return false;
}

static void PatientPath(TCorvaneModule& module, std::int32_t n, const web::TStrings& form,
                        const SearchStart& start, web::TWebResponse& response) {
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  message.FSearchKey = start.patientKey;
  message.FMsgType = kPATQ;
  message.FIndexMode = gateway::PostedSearchIndex(form);
  if (DebugLevelAbove(5))
    LogServerError("Doing Patient Query " + rtl::IntToStr(message.FMsgType));
  if (!ExchangeOrShowFailure(module, n, slot, response))
    return;
  TStringarray& reply = message.FReply;
  const std::int32_t type = gateway::ReplyType(reply);
  if (DebugLevelAbove(0))
    LogServerError("Returned Message type " + rtl::IntToStr(type));

  if (type == kReplyOnePatient) {
    using gateway::ReplyCell;
    slot.FPatientName = ReplyCell(reply, 4) + " " + ReplyCell(reply, 5) + " " + ReplyCell(reply, 6);
    slot.FAddress = ReplyCell(reply, 7) + " " + ReplyCell(reply, 8);
    slot.FPatient = {ReplyCell(reply, 4), ReplyCell(reply, 5), ReplyCell(reply, 12),
                     ReplyCell(reply, 13), slot.FAddress};
    message.FURCode = ReplyCell(reply, 3);
    message.FMsgType = kRESPATLQ;
    message.FDirection = start.pageDirection;
    message.FReturnCount = gateway::ResultListReturnCount(message.FReturnCount);
    if (DebugLevelAbove(0))
      LogServerError(std::string("Doing Single Patient Result List for ") + gateway::kMask);
    if (!ExchangeOrShowFailure(module, n, slot, response))
      return;
    std::int32_t listType = gateway::ReplyType(reply);
    int count = 0;
    if (rtl::TryStrToInt(ReplyCell(reply, 2), count)) {
      // Paged past an end: one row saying which. A first page without results stays empty and
      // the list says that the patient has none.
      if (count < 8 && !start.pageDirection.empty())
        gateway::WritePatientEndOfList(reply, form, start.pageDirection);
    } else {
      listType = kReplyError;
    }
    if (listType == kReplyError) {
      gateway::AnswerTemplate(slot, response, "enquiry_error.htm",
                              "Enquiry_error.htm does not exists </p>");
      return;
    }
    const bool turnedRound = rtl::UpperCase(start.pageDirection) == "P";
    if (turnedRound)
      gateway::reverseptRESlist(n);
    slot.FMethod = "respatlq";
    gateway::AnswerUnderPageLimit(slot, response, "resultstable.htm",
                                  "resultstable.htm does not exists </p>", turnedRound);
  } else if (type == kReplyPatientList) {
    // The list runs in the index that cell 3 names (a date typed with the name index chosen is
    // searched by date of birth): the page's search form shows that choice.
    if (rtl::LowerCase(rtl::Trim(gateway::ReplyCell(reply, 3))) == "d")
      message.FIndexMode = "D";
    // Paged past an end: one row saying so, whose keys page back from beyond that end.
    if (!start.pageDirection.empty() && RecordsOf(reply, 2, 4) == 0)
      gateway::WriteNameListEndOfList(slot, start.pageDirection == "N");
    if (message.FDirection == "P")
      gateway::reverseptlist(n);
    gateway::AnswerTemplate(slot, response, "enquiryandtable.htm",
                            "enquiryandtable.htm does not exists </p>");
  } else if (type == kReplyError) {
    if (!AnswerNoMatch(slot, start, "patient", start.patientKey, response))
      gateway::AnswerTemplate(slot, response, "enquiry_error.htm", kEnquiryErrorFallback);
  }
}

static void DoctorPath(TCorvaneModule& module, std::int32_t n, const web::TStrings& form,
                       const SearchStart& start, web::TWebResponse& response) {
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  if (DebugLevelAbove(5))
    LogServerError("Doing Doctor Query." + MaskedFrame(message));
  if (message.FMsgType == -1)
    message.FMsgType = kDOCQ;
  else
    message.FReturnCount = gateway::ResultListReturnCount(message.FReturnCount);
  message.FSearchKey = start.doctorKey;
  if (!ExchangeOrShowFailure(module, n, slot, response))
    return;
  TStringarray& reply = message.FReply;
  const std::int32_t type = gateway::ReplyType(reply);
  if (DebugLevelAbove(5))
    LogServerError("Doctor Result " + rtl::IntToStr(type));

  using gateway::ReplyCell;
  if (type == kReplyOneDoctor) {
    message.FDocCode = ReplyCell(reply, 3);
    slot.FDocName = ReplyCell(reply, 4) + " " + ReplyCell(reply, 5) + " " + ReplyCell(reply, 6);
    slot.FDocAddress = ReplyCell(reply, 7) + " " + ReplyCell(reply, 8) + " " + ReplyCell(reply, 14);
    message.FMsgType = kRESDOCLQ;
    message.FDirection.clear();
    message.FPageDate.clear();
    message.FReturnCount = gateway::ResultListReturnCount(message.FReturnCount);
    if (!ExchangeOrShowFailure(module, n, slot, response))
      return;
    if (gateway::ReplyType(reply) == kReplyError) {
      gateway::AnswerTemplate(slot, response, "enquiry_error.htm", kEnquiryErrorFallback);
      return;
    }
    slot.FMethod = "ResDoclq";
    gateway::AnswerTemplate(slot, response, "Doctable.htm", "Doctable.htm does not exists </p>");
  } else if (type == kReplyDoctorList) {
    // Paged past an end: one row saying so, whose keys page back from beyond that end.
    if (!start.pageDirection.empty() && RecordsOf(reply, 2, 4) == 0)
      gateway::WriteNameListEndOfList(slot, start.pageDirection == "N");
    if (message.FDirection == "P")
      gateway::reverseptlist(n);
    gateway::AnswerTemplate(slot, response, "enquiryanddoctable.htm",
                            "enquiryanddoctable.htm does not exists </p>");
  } else if (type == kReplyDoctorResultList) {
    // A doctor's list runs oldest first: the next button reaches its newest end at the bottom,
    // the previous button its oldest end, whose date the row keeps.
    if (RecordsOf(reply, 1, 8) == 0) {
      const bool bottom = message.FDirection == "N";
      gateway::WriteResultEndOfList(reply, bottom, bottom ? std::string() : form.Values("TOPDATE"));
    }
    slot.FDocAddress = form.Values("DOCADDRESS");
    slot.FDocName = form.Values("DOCNAME");
    slot.FMethod = "ResDoclq";
    gateway::AnswerTemplate(slot, response, "Doctable.htm", "Doctable.htm does not exists </p>");
  } else if (type == kReplyError) {
    if (message.FMsgType != kDOCQ ||
        !AnswerNoMatch(slot, start, "doctor", start.doctorKey, response))
      gateway::AnswerTemplate(slot, response, "enquiry_error.htm", kEnquiryErrorFallback);
  }
}

void TCorvaneModule::CorvaneModulePQueryAction(web::TWebActionItem&, web::TWebRequest& Request,
                                               web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const web::TStrings& form = Request.ContentFields();
  if (GatewayState().DebugLevel >= 10)
    LogServerError("<p>PQuery Request" + MaskedContent(form) + "</p>");

  const std::int32_t check = WhoCheck(form.Values("SESSIONID"));
  if (check < 0) {
    AnswerFailedCheck(*this, check, Response);
    return;
  }

  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  message.FAccess = form.Values("ACCESS");

  message.FDirection.clear();
  message.FMsgType = -1;
  message.FPageDate.clear();
  message.FPageRecord.clear();
  const SearchStart start = ApplyButtons(form, message);
  message.FReturnCount = gateway::BoundedReturnCount(form.Values("returncount"));
  // Sent with a patient search only; every page shows the choice again.
  message.FIndexMode = gateway::PostedSearchIndex(form);
  // The list pages keep the text searched in their search box, and their pagers carry it on.
  slot.FSearchText = form.Values("SearchID");
  ++slot.FIndex;

  if (!start.patientKey.empty() || start.patientPaging)
    PatientPath(*this, n, form, start, Response);
  else
    DoctorPath(*this, n, form, start, Response);
}

CORVANE_ACTION("PQuery", CorvaneModulePQueryAction)
