// The tag handler of the work slots' page producers. It fills the transparent tags of the
// site's templates from the slot, its message and the settings.
#include "gateway/html.h"
#include "gateway/slots.h"

namespace {

// The reply cell n, or an empty text when the reply does not hold it.
std::string cell(const TMMessage& message, std::size_t n) {
  return n < message.FReply.size() ? message.FReply[n] : std::string();
}

}  // namespace

void TServiceinfo::ProducerHTMLTag(web::TPageProducer&, web::TTag, const std::string& TagString,
                                   web::TStrings&, std::string& ReplaceText) {
  // The error cells of a reply (the transport-failure page and the server's error reply).
  // "whattodo" holds HTML by contract (a link back to the logon page); the others are text.
  if (TagString == "whattodo")
    ReplaceText = cell(FMessage, 2);
  else if (TagString == "ERRORNUM")
    ReplaceText = gateway::HtmlEscape(cell(FMessage, 3));
  else if (TagString == "ERRORDESC")
    ReplaceText = gateway::HtmlEscape(cell(FMessage, 4));
  else if (TagString == "MESGTYPE")
    ReplaceText = gateway::HtmlEscape(cell(FMessage, 5));
  else if (TagString == "ERRORDATA")
    ReplaceText = gateway::HtmlEscape(cell(FMessage, 6));
}
