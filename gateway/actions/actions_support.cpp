/*
 * Helpers that the action handlers share: answering a page from a template through the slot's
 * producer, building site addresses, bounding posted counts and reading reply cells.
 * AnswerTemplate wraps AnswerTemplateOrRaise and turns a template that cannot be opened into a
 * short fallback page. The reply readers accept replies shorter than the cell asked for.
 */
#include "gateway/actions/action_support.h"

#include "gateway/gateway_state.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"

namespace gateway {

bool AnswerTemplate(TServiceinfo& slot, web::TWebResponse& response,
                    const std::string& templateName, const std::string& fallback) {
  const std::string templates = GatewayState().Templates;
  try {
    AnswerTemplateOrRaise(slot, response, templateName);
    return true;
  } catch (const rtl::EFOpenError&) {
    response.SetContent("<P>" + templates + fallback);
    return false;
  }
}

void AnswerTemplateOrRaise(TServiceinfo& slot, web::TWebResponse& response,
                           const std::string& templateName) {
  slot.FProducer.SetHTMLFile(GatewayState().Templates + templateName);
  response.SetContent(slot.FProducer.Content());
}

std::string SitePageAddress(std::string_view page) {
  const TGatewayState& state = GatewayState();
  return state.Protocol + "://" + state.WebServer + state.CorvaneRoot + std::string(page);
}

// A value that is no number gives "20"; a number is clamped to 5..50, so "3" gives "5" and "70"
// gives "50".
std::string BoundedReturnCount(const std::string& posted) {
  int count = 0;
  if (!rtl::TryStrToInt(posted, count))
    return "20";
  if (count < 5)
    return "5";
  if (count > 50)
    return "50";
  return posted;
}

std::string ResultListReturnCount(const std::string& bounded) {
  int count = 0;
  rtl::TryStrToInt(bounded, count);
  // The answer is the last choice, in list order, that is at most `count`, or the first choice
  // when none is.
  int chosen = kResultListRowChoices[0];
  for (const int offered : kResultListRowChoices) {
    if (offered <= count)
      chosen = offered;
  }
  return rtl::IntToStr(chosen);
}

std::string PostedSearchIndex(const web::TStrings& form) {
  const std::string posted = form.Values("INDEX");
  return posted.empty() ? "N" : posted;
}

std::string ReplyCell(const TStringarray& reply, std::size_t index) {
  return index < reply.size() ? reply[index] : std::string();
}

// A missing cell and a cell that is no number both give `fallback`.
std::int32_t ReplyNumber(const TStringarray& reply, std::size_t index, std::int32_t fallback) {
  int value = 0;
  return rtl::TryStrToInt(ReplyCell(reply, index), value) ? value : fallback;
}

std::int32_t ReplyType(const TStringarray& reply) {
  return ReplyNumber(reply, 1, talvenorchat::kReplyError);
}

// An image button posts its name with ".x" appended, so that form is read when the plain name is
// empty.
std::string PostedButton(const web::TStrings& form, const std::string& name) {
  const std::string plain = form.Values(name);
  return plain.empty() ? form.Values(name + ".x") : plain;
}

}  // namespace gateway
