#include <algorithm>
#include <vector>

#include "gateway/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"

namespace gateway {

namespace {

// Reverses `count` records of `width` cells from cell `first`, limited to the whole records
// that the reply holds.
void ReverseRecords(TStringarray& reply, std::int64_t count, std::size_t first, std::size_t width) {
  const std::int64_t held =
      reply.size() > first ? static_cast<std::int64_t>((reply.size() - first) / width) : 0;
  count = std::min(count, held);
  if (count < 2)
    return;
  std::vector<std::string> records;
  const auto begin = reply.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count * static_cast<std::int64_t>(width));
  records.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t target = count - 1 - i;
    std::move(
        records.begin() + static_cast<std::ptrdiff_t>(i * static_cast<std::int64_t>(width)),
        records.begin() + static_cast<std::ptrdiff_t>((i + 1) * static_cast<std::int64_t>(width)),
        begin + static_cast<std::ptrdiff_t>(target * static_cast<std::int64_t>(width)));
  }
}

std::int64_t CountCell(const TStringarray& reply) {
  return rtl::StrToInt(ReplyCell(reply, 2));
}

}  // namespace

void reverseptlist(std::int32_t slot) {
  TStringarray& reply = GatewayState().User(slot).FMessage.FReply;
  ReverseRecords(reply, (CountCell(reply) - 2) / 4, 5, 4);
}

void reverseptRESlist(std::int32_t slot) {
  TStringarray& reply = GatewayState().User(slot).FMessage.FReply;
  ReverseRecords(reply, (CountCell(reply) - 1) / 8, 4, 8);
}

void AnswerUnderPageLimit(TServiceinfo& slot, web::TWebResponse& response,
                          const std::string& templateName, const std::string& fallback,
                          bool dropFirstRows) {
  if (!AnswerTemplate(slot, response, templateName, fallback))
    return;
  TStringarray& reply = slot.FMessage.FReply;
  for (;;) {
    const std::int32_t count = ReplyNumber(reply, 2, 0);
    if (response.Content().size() <= kResultListPageLimit || count < 9)
      return;
    const std::int32_t lowered = ((count - 2) / 4) * 4 - 2;
    if (dropFirstRows) {
      // The records that the lower count no longer covers go from the front, so the rows
      // nearest the page the user came from stay and the next page continues from the first
      // row shown.
      const std::size_t dropped =
          8 * static_cast<std::size_t>((count - 1) / 8 - std::max(0, (lowered - 1) / 8));
      const std::size_t end = std::min(reply.size(), 4 + dropped);
      if (end > 4)
        reply.erase(reply.begin() + 4, reply.begin() + static_cast<std::ptrdiff_t>(end));
    }
    reply[2] = rtl::IntToStr(lowered);
    AnswerTemplate(slot, response, templateName, fallback);
  }
}

}  // namespace gateway
