/*
 * Fills a slot's reply with the fields of a transport-failure page and renders it through the
 * comms_error.htm template into the response. ShowCommsError looks the exchange's failure code up
 * in kFailures, writes the code, title, description and advice into fields 3, 5, 4 and 2, and
 * copies the advice to the slot's FAdviceHtml as well. A code with no row in the table leaves both
 * the reply and the response as they were.
 */
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"

namespace {

// Reply fields of the transport-failure page (the tags whattodo, ERRORNUM, ERRORDESC,
// MESGTYPE and ERRORDATA show fields 2, 3, 4, 5 and 6).
constexpr std::size_t kAdviceField = 2;
constexpr std::size_t kCodeField = 3;
constexpr std::size_t kDescriptionField = 4;
constexpr std::size_t kTitleField = 5;
constexpr std::size_t kDataField = 6;
// The reply is resized to this many fields so that every index up to kDataField exists.
constexpr std::size_t kPageFields = 7;

constexpr const char* kTransitoryAdvice =
    "This problem is probably transitory: Use your back button and try Resubmitting the "
    "request.";

struct FailureText {
  std::int32_t code;
  const char* title;
  const char* description;
};

// The codes are the exchange outcomes: -4 is kReplyTooLarge, -999 and -9999 are the socket
// transport's closed and timed-out answers, and -10 ends SocketExchange after all five attempts
// failed the identifier check.
constexpr FailureText kFailures[] = {
    {-1, "Port Connection Failure",
     "I could not connect to any of the available communcations ports.  It is likely that the  "
     "Result Server is down."},
    {-2, "Port Send Failure", "I connected to a port but I could not send on it."},
    {-4, "Response Too Large",
     "I started receiving data but the Result server sent more than any response can hold."},
    {-10, "User/Message Identity failure",
     "Of 5 responses received from the server,  none contained a correct Message ID."},
    {-999, "Connection reset by Server.",
     "I started receiving data but the Result server terminated the session unexpectedly."},
    {-9999, "Response Timed Out", "I failed to received a complete response in the expected time."},
};

// The advice of a refused connection: try again, or log on afresh on the site's logon page.
std::string reconnectAdvice() {
  const TGatewayState& state = GatewayState();
  // Built from settings and escaped below, since it lands inside an href attribute.
  const std::string logonPage =
      state.Protocol + "://" + state.WebServer + state.CorvaneRoot + "/corvanelogon.htm";
  return "Use the \"Back\" button to re-submit your request OR If this problem persists, it may "
         "be related to a temporary network difficulty: wait for a few minutes then try to "
         "<a href=\"" +
         gateway::HtmlEscape(logonPage) + "\">" + " LOG BACK ON </a>";
}

}  // namespace

void TCorvaneModule::ShowCommsError(std::int32_t N, std::int32_t Code,
                                    web::TWebResponse& Response) {
  const FailureText* failure = nullptr;
  // Each code appears once in the table, so the last match is the only one.
  for (const FailureText& candidate : kFailures) {
    if (candidate.code == Code)
      failure = &candidate;
  }
  if (failure == nullptr)
    return;

  TServiceinfo& slot = GatewayState().User(N);
  TStringarray& reply = slot.FMessage.FReply;
  // A longer reply loses its fields past 6; a shorter one gains empty fields. Fields 0, 1 and 6
  // keep whatever the exchange left there.
  reply.resize(kPageFields);
  if (Code == -10)
    reply[kDataField].clear();  // what five attempts left behind means nothing
  reply[kCodeField] = rtl::IntToStr(Code);
  reply[kTitleField] = failure->title;
  reply[kDescriptionField] = failure->description;
  // Only a connection failure (-1) offers the link to the logon page; every other failure gets the
  // retry advice.
  reply[kAdviceField] = Code == -1 ? reconnectAdvice() : kTransitoryAdvice;
  slot.FAdviceHtml = reply[kAdviceField];

  slot.FProducer.SetHTMLFile(GatewayState().Templates + "comms_error.htm");
  try {
    Response.SetContent(slot.FProducer.Content());
  } catch (const rtl::EFOpenError&) {
    // The caller answers its own fallback text for a template that cannot be read.
  }
}
