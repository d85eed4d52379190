// "/respatlq" and "/ResDoclq": the result list of one patient or one doctor, picked from a list
// row or paged with the list's own buttons. "/respatlq" is also the way in by address
// validation: a request without a readable session stamp but with a user name is checked by the
// results server against the client's address.
#include "common/corvaneencrypt.h"
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/logon/logon_steps.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace {

using namespace talvenorchat;

// The text answered when the transport-failure page cannot be filled, shared by the address
// validation and the patient list.
constexpr const char* kCommsErrorFallback = "comms_error.htm does not exists </p>";

// The outcome of an address validation.
struct AddressValidation {
  // Stays false on every path but the granted one, so the caller then falls back to the posted
  // ACCESS field.
  bool accepted = false;
  // Reply cell 11 encoded with the gateway key, so it travels in the same form as a posted ACCESS
  // value.
  std::string access;  // the new access token when accepted
};

// Asks the results server whether `userName` may enter from the client's address. Answers the
// reject redirect or the transport-failure page itself; false when no slot or no turn among the
// logons was free or the results server was busy (the busy text answered).
bool ValidateAddress(TCorvaneModule& module, const web::TWebRequest& request,
                     web::TWebResponse& response, AddressValidation& outcome) {
  const std::string userName = request.ContentFields().Values("UName");
  // A name over the logon text limit never reaches the results server: it is logged escaped,
  // redirected to the reject page, and false stops the caller before it takes a slot.
  if (userName.size() > gateway::kLongestLogonText) {
    LogServerError("An address validation from " + gateway::HtmlEscape(request.RemoteAddr()) +
                   " was refused: its user name is longer than " +
                   rtl::IntToStr(static_cast<std::int64_t>(gateway::kLongestLogonText)) +
                   " bytes.");
    response.SendRedirect(gateway::SitePageAddress("/iplogon-REJECT.htm"));
    return false;
  }
  LogServerError("IP User is attempting to validate as " + gateway::HtmlEscape(userName));
  // Zero means every slot is taken; the busy text is the whole answer.
  const std::int32_t n = module.GetNextUser();
  if (n == 0) {
    response.SetContent(gateway::kBusyText);
    return false;
  }
  {
    // Releases the slot when this block ends, before the caller takes its own slot for the list
    // request.
    gateway::SlotRelease release(n);
    TServiceinfo& slot = GatewayState().User(n);
    TMMessage& message = slot.FMessage;
    slot.FUName = userName;
    message.FMsgType = kUSERIDQ;
    message.FUserName = userName;
    // The client's address is sent as the password: the results server judges the name against it.
    message.FPassword = request.RemoteAddr();
    message.FRemoteAddr = request.RemoteAddr();
    // The validation is a logon: it takes a turn among the logons under way.
    gateway::LogonTurn turn(request, userName, response);
    if (!turn.Admitted())
      return false;
    // The exchange runs under the logon timeout, not the one for ordinary enquiries.
    slot.FExchangeTimeoutMs = GatewayState().LogonLimits.timeoutMs;
    const std::int32_t result = module.ServerExchange(n, response);
    // A server-busy reply is looked for only in a complete reply; when found, `turn` has answered
    // it and false stops the caller.
    if (result == kReplyComplete && turn.AnsweredServerBusy(message.FReply, response))
      return false;
    // A transport failure answers the failure page yet still returns true, with `accepted` left
    // false.
    if (result != kReplyComplete) {
      module.ShowCommsError(n, result, response);
      gateway::AnswerTemplate(slot, response, "comms_error.htm", kCommsErrorFallback);
    } else if (rtl::LowerCase(gateway::ReplyCell(message.FReply, 4)) == "bad password" ||
               !gateway::LogonReplyGrantsAccess(message.FReply)) {
      LogServerError("User " + gateway::HtmlEscape(userName) +
                     " attempted to access results from an invalid IP address.");
      // Tells the logon turn how the attempt ended; the same happens on acceptance below.
      turn.Refused();
      response.SendRedirect(gateway::SitePageAddress("/iplogon-REJECT.htm"));
    } else {
      turn.Accepted();
      outcome.accepted = true;
      outcome.access = EncodeText(gateway::ReplyCell(message.FReply, 11), GatewayKey());
    }
  }
  LogServerError("Finalised Logon using IP address validation");
  return true;
}

}  // namespace

void TCorvaneModule::respatlqAction(web::TWebActionItem&, web::TWebRequest& Request,
                                    web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const web::TStrings& form = Request.ContentFields();
  // Negative values are failed checks. -999 with a posted user name starts address validation
  // instead; -999 without one is answered like any other failed check.
  const std::int32_t check = WhoCheck(form.Values("SESSIONID"));
  LogServerError("Respatlq who is:" + rtl::IntToStr(check));
  AddressValidation validation;
  // A false return means the request has been answered already (refused, busy or over-long name).
  if (check == -999 && !form.Values("UName").empty()) {
    if (!ValidateAddress(*this, Request, Response, validation))
      return;
  } else if (check < 0) {
    AnswerFailedSessionCheck(check, Response);
    return;
  }
  // After a rejection the redirect has already answered the request; the list request still
  // goes to the results server, and the page made here is not sent.

  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  // A granted validation supplies the access token; every other request uses the one it posted.
  message.FAccess = validation.accepted ? validation.access : form.Values("ACCESS");
  // Stored in the slot because it picks the "ip" variant of the results page below.
  slot.FIPVerification = validation.accepted;
  // The posted count is bounded first, then turned into the count a result list asks for.
  message.FReturnCount =
      gateway::ResultListReturnCount(gateway::BoundedReturnCount(form.Values("returncount")));
  slot.FMethod = "respatlq";
  message.FIndexMode = gateway::PostedSearchIndex(form);
  message.FURCode = form.Values("URCODE");
  slot.FPatientName = form.Values("PTNAME");
  slot.FAddress = form.Values("ADDRESS");
  slot.FPatient = {form.Values("PTSURNAME"), form.Values("PTGIVENNAMES"), form.Values("PTGENDER"),
                   form.Values("PTDOB"), slot.FAddress};
  slot.FDocProv = form.Values("DOCPROV");
  message.FMsgType = kRESPATLQ;
  const std::string dir = form.Values("DIR");
  // No DIR is a first page: the paging fields are cleared so that no leftover from the slot's last
  // use is sent.
  if (dir.empty()) {
    message.FDirection.clear();
    message.FPageDate.clear();
    message.FPageRecord.clear();
  } else {
    // Only the exact text "Previous" pages back from the top row; any other non-empty DIR, such as
    // "Next", gives "N" with the bottom row's date and record.
    const bool previous = dir == "Previous";
    message.FDirection = previous ? "P" : "N";
    message.FPageDate = form.Values(previous ? "TOPDATE" : "BOTDATE");
    message.FPageRecord = form.Values(previous ? "TOPRECORD" : "BOTRECORD");
  }

  const std::int32_t result = ServerExchange(n, Response);
  if (result != kReplyComplete) {
    ShowCommsError(n, result, Response);
    gateway::AnswerTemplate(slot, Response, "comms_error.htm", kCommsErrorFallback);
    return;
  }
  // A complete reply can still be the results server's error reply, which gets the enquiry error
  // page.
  if (gateway::ReplyType(message.FReply) == kReplyError) {
    gateway::AnswerTemplate(slot, Response, "enquiry_error.htm",
                            "enquiry_error.htm does not exists </p>");
    return;
  }
  // For example, a validated request is answered with "ipresultstable.htm", any other with
  // "resultstable.htm".
  const std::string page = std::string(slot.FIPVerification ? "ip" : "") + "resultstable.htm";
  gateway::AnswerUnderPageLimit(slot, Response, page, page + " does not exists </p>");
}

void TCorvaneModule::CorvaneModuleResdoclqAction(web::TWebActionItem&, web::TWebRequest& Request,
                                                 web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const web::TStrings& form = Request.ContentFields();
  // A failed check has already been answered inside the call.
  if (!SessionCheckPassed(Request, Response))
    return;
  const std::int32_t n = GetNextUser();
  if (n == 0) {
    Response.SetContent(gateway::kBusyText);
    return;
  }
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  message.FAccess = form.Values("ACCESS");
  slot.FMethod = "ResDoclq";
  // Cleared first so that a B1 naming neither direction asks for the first page.
  message.FDirection.clear();
  message.FPageDate.clear();
  message.FPageRecord.clear();
  const std::string button = rtl::LowerCase(form.Values("B1"));
  // Both tests run: a label holding both words ends with the "next" fields, since that test is the
  // later one.
  if (button.find("previous") != std::string::npos) {
    message.FDirection = "P";
    message.FPageDate = form.Values("TOPDATE");
    message.FPageRecord = form.Values("TOPRECORD");
  }
  if (button.find("next") != std::string::npos) {
    message.FDirection = "N";
    message.FPageDate = form.Values("BOTDATE");
    message.FPageRecord = form.Values("BOTRECORD");
  }
  message.FDocCode = form.Values("DOCCODE");
  message.FIndexMode = gateway::PostedSearchIndex(form);
  slot.FDocName = form.Values("DOCNAME");
  slot.FDocAddress = form.Values("DOCADDRESS");
  message.FMsgType = kRESDOCLQ;
  // Bounded and converted the same way as for the patient list.
  message.FReturnCount =
      gateway::ResultListReturnCount(gateway::BoundedReturnCount(form.Values("returncount")));

  const std::int32_t result = ServerExchange(n, Response);
  if (result != kReplyComplete) {
    ShowCommsError(n, result, Response);
    gateway::AnswerTemplate(slot, Response, "comms_error.htm",
                            "comms_error.htm does not exists </p>");
    return;
  }
  if (gateway::ReplyType(message.FReply) == kReplyError) {
    gateway::AnswerTemplate(slot, Response, "enquiry_error.htm",
                            "enquiry_error.htm does not exists </p>");
    return;
  }
  // The doctor list has a single page variant, with no address-validation counterpart.
  gateway::AnswerTemplate(slot, Response, "Doctable.htm", "Doctable.htm does not exists </p>");
}

// Binds each request path to its handler.
CORVANE_ACTION("respatlq", respatlqAction)
CORVANE_ACTION("Resdoclq", CorvaneModuleResdoclqAction)
