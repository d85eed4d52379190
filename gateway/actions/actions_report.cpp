// "/resq" and "/ResButton": one result report. "/resq" is what a result-list row posts (or its
// graph button); "/ResButton" steps from the shown result to the previous or next one of the
// same list.
#include "gateway/action_registry.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/mask.h"
#include "gateway/pages/report_cut.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

namespace {

using namespace talvenorchat;

// The patient and doctor fields that a result row or the result page posts.
void CopyPartyFields(const web::TStrings& form, TServiceinfo& slot) {
  TMMessage& message = slot.FMessage;
  message.FDocCode = form.Values("DOCCODE");
  slot.FDocProv = form.Values("DOCPROV");
  slot.FDocName = form.Values("DOCNAME");
  message.FURCode = form.Values("URCODE");
  slot.FPatientName = form.Values("PTNAME");
  slot.FAddress = form.Values("ADDRESS");
  slot.FPatient = {form.Values("PTSURNAME"), form.Values("PTGIVENNAMES"), form.Values("PTGENDER"),
                   form.Values("PTDOB"), slot.FAddress};
}

void LogResqCall(const web::TStrings& form, const TMMessage& message) {
  const std::string mask = gateway::kMask;
  // Every value but the masks comes from the request and is escaped: the list is shown as
  // markup by "/showerrors".
  const auto shown = [](const std::string& value) { return gateway::HtmlEscape(value); };
  LogServerError("Resq CallRESULTID:" + shown(message.FResultID) + "<br>" + "ADDRESS:" + mask +
                 "<br>" + "DOCCODE:" + shown(message.FDocCode) + "<br>" +
                 "DOCPROV:" + shown(form.Values("DOCPROV")) + "<br>" +
                 "DOCNAME:" + shown(form.Values("DOCNAME")) + "<br>" +
                 "SDATE:" + shown(message.FPageDate) + "<br>" + "URCODE:" + mask + "<br>" +
                 "PTNAME:" + mask + "<br>" + "PROCEDUREID:" + shown(message.FProcedureID) + "<br>" +
                 "returncount:" + shown(message.FReturnCount) + "<br>" +
                 "RESULTGRAPH:" + shown(form.Values("RESULTGRAPH")));
}

// Takes a slot for a report action and empties its report fields; 0 after answering the busy
// text.
std::int32_t TakeReportSlot(TCorvaneModule& module, web::TWebResponse& response) {
  const std::int32_t n = module.GetNextUser();
  if (n == 0)
    response.SetContent(gateway::kBusyText);
  else
    gateway::ClearReportFields(GatewayState().User(n));
  return n;
}

// Fetches the report of the message's FResultID and cuts it into the slot. False after
// answering the transport-failure page or the error page (through `answer`, which decides
// whether a missing template has a fallback).
template <typename Answer>
bool FetchReport(TCorvaneModule& module, std::int32_t n, web::TWebResponse& response,
                 Answer answer) {
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  message.FMsgType = kRESQ;
  message.FDirection = "N";
  const std::int32_t result = module.ServerExchange(n, response);
  if (result != kReplyComplete) {
    module.ShowCommsError(n, result, response);
    answer("comms_error.htm", "comms_error.htm does not exists </p>");
    return false;
  }
  if (gateway::ReplyType(message.FReply) == kReplyError) {
    answer("enquiry_error.htm", "enquiry_error.htm does not exists </p>");
    return false;
  }
  message.FPageRecord = message.FResultID;
  gateway::CutReport(slot);
  return true;
}

}  // namespace

void TCorvaneModule::CorvaneModuleresqAction(web::TWebActionItem&, web::TWebRequest& Request,
                                             web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const web::TStrings& form = Request.ContentFields();
  const std::int32_t check = WhoCheck(form.Values("SESSIONID"));
  if (check < 0) {
    if (check == -999)
      LogServerError("RESQ \"Who\" check returned : 999");
    AnswerFailedSessionCheck(check, Response);
    return;
  }
  const std::int32_t n = TakeReportSlot(*this, Response);
  if (n == 0)
    return;
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  message.FAccess = form.Values("ACCESS");
  message.FResultID = form.Values("RESULTID");
  message.FPageDate = form.Values("SDATE");
  message.FProcedureID = form.Values("PROCEDUREID");
  CopyPartyFields(form, slot);
  message.FReturnCount = gateway::BoundedReturnCount(form.Values("returncount"));
  if (DebugLevelAbove(5))
    LogResqCall(form, message);

  const auto answer = [&](const std::string& page, const std::string& fallback) {
    gateway::AnswerTemplate(slot, Response, page, fallback);
  };

  if (!form.Values("RESULTGRAPH").empty()) {
    message.FMsgType = kRESGQ;
    const std::int32_t result = ServerExchange(n, Response);
    if (result != kReplyComplete) {
      ShowCommsError(n, result, Response);
      answer("comms_error.htm", "comms_error.htm does not exists </p>");
    } else if (gateway::ReplyType(message.FReply) == kReplyError) {
      answer("enquiry_error.htm", "enqiry_error.htm does not exists </p>");
    } else {
      message.FPageRecord = message.FResultID;
      answer("graphpagenew.htm", "graphpagenew.htm does not exists </p>");
    }
    return;
  }

  message.FReturnCount = gateway::BoundedReturnCount(form.Values("returncount"));
  if (!FetchReport(*this, n, Response, answer))
    return;
  slot.FMethod = form.Values("METHOD");
  const std::string page =
      std::string(form.Values("IPVERIFICATION").empty() ? "" : "ip") + "resultspage.htm";
  answer(page, page + " does not exists </p>");
}

void TCorvaneModule::CorvaneModuleResButtonAction(web::TWebActionItem&, web::TWebRequest& Request,
                                                  web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  const web::TStrings& form = Request.ContentFields();
  if (!SessionCheckPassed(Request, Response))
    return;
  const std::int32_t n = TakeReportSlot(*this, Response);
  if (n == 0)
    return;
  gateway::SlotRelease release(n);
  TServiceinfo& slot = GatewayState().User(n);
  TMMessage& message = slot.FMessage;
  // A template that cannot be read here ends the request with the framework's error page.
  const auto answer = [&](const std::string& page, const std::string&) {
    gateway::AnswerTemplateOrRaise(slot, Response, page);
  };

  message.FAccess = form.Values("ACCESS");
  const std::string b1 = form.Values("B1");
  const std::string previousButton = gateway::PostedButton(form, "B3");
  slot.FMethod = form.Values("METHOD");
  std::string direction;
  if (!b1.empty())
    direction = b1 == "Previous" ? "P" : "N";
  else
    direction = previousButton.empty() ? "N" : "P";
  message.FDirection = direction;
  message.FPageDate = form.Values("SDATE");
  message.FPageRecord = form.Values("RECORD");
  CopyPartyFields(form, slot);
  slot.FDocAddress = form.Values("DOCADDRESS");

  const bool doctorList = rtl::LowerCase(slot.FMethod) == "resdoclq";
  message.FMsgType = doctorList ? kRESDOCLQ : kRESPATLQ;
  message.FReturnCount = "1";
  const std::int32_t result = ServerExchange(n, Response);
  message.FReturnCount = gateway::BoundedReturnCount(form.Values("returncount"));
  if (result != kReplyComplete) {
    ShowCommsError(n, result, Response);
    answer("comms_error.htm", "");
    return;
  }
  TStringarray& reply = message.FReply;
  const std::int32_t count = gateway::ReplyNumber(reply, 2, -1);
  if (gateway::ReplyType(reply) == kReplyError || count <= 0) {
    answer("enquiry_error.htm", "");
    return;
  }
  if (count <= 8) {
    // Next steps down the list as shown (to older results of a patient, to newer ones of a
    // doctor), so running out going next is the end of the list and going back its top.
    const bool bottom = direction == "N";
    slot.FPtResult =
        bottom ? "<B> -----  END OF LIST -----</B>" : "<B> ----- TOP OF LIST ----- </B>";
    // The page keeps a position just beyond the end reached, as the list's own end row does, so
    // that turning round shows the result next to that end again: beyond the oldest result is
    // the beginning of its minute (its date with no record), beyond the newest no position at
    // all. The same button again finds nothing and stays at the end.
    const bool oldestEnd = doctorList ? !bottom : bottom;
    message.FPageDate = oldestEnd ? form.Values("SDATE") : std::string();
    message.FPageRecord.clear();
    answer("resultspage.htm", "");
    return;
  }
  if (doctorList) {
    message.FURCode = gateway::ReplyCell(reply, 8);
    slot.FPatientName = gateway::ReplyCell(reply, 9);
    slot.FAddress.clear();
  } else {
    message.FDocCode = gateway::ReplyCell(reply, 8);
    slot.FDocName = gateway::ReplyCell(reply, 9);
    slot.FDocAddress.clear();
  }
  message.FResultID = gateway::ReplyCell(reply, 4);
  message.FPageDate = gateway::ReplyCell(reply, 6);
  if (!FetchReport(*this, n, Response, answer))
    return;
  answer("resultspage.htm", "");
}

CORVANE_ACTION("resq", CorvaneModuleresqAction)
CORVANE_ACTION("ResButton", CorvaneModuleResButtonAction)
