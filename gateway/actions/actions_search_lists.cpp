#include <algorithm>
#include <vector>

#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/pages/rows.h"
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

namespace {

// The count that the page-length loop puts in place of `count`.
std::int32_t LoweredCount(std::int32_t count) {
  return ((count - 2) / 4) * 4 - 2;
}

// The result records that a page shows at `count` (cell 2) from a reply of `cells` cells, as
// the result-list tags count them.
std::int64_t ShownResults(std::int32_t count, std::size_t cells) {
  const std::int64_t announced = (static_cast<std::int64_t>(count) - 1) / 8;
  const std::int64_t held = cells > 4 ? (static_cast<std::int64_t>(cells) - 4 + 7) / 8 : 0;
  return std::max<std::int64_t>(0, std::min(announced, held));
}

// Sets the slot's row limit for as long as a page is being cut down.
class RowsLimit {
 public:
  RowsLimit(TServiceinfo& slot, std::size_t limit) : slot_(slot) { slot_.FListRowsLimit = limit; }
  ~RowsLimit() { slot_.FListRowsLimit = 0; }
  RowsLimit(const RowsLimit&) = delete;
  RowsLimit& operator=(const RowsLimit&) = delete;

 private:
  TServiceinfo& slot_;
};

}  // namespace

// The page is produced at the counts n, lowered(n), lowered(lowered(n)), ... until one is short
// enough (or the count falls under 9); the answer is the page of that count, with the rows it
// keeps. Producing every one of those pages in turn costs the whole list once per record
// dropped, so two things keep the work to the size of the reply plus a bounded number of pages
// of the limit's size:
//  - while a page is being cut, the list tags stop writing rows once they have written more
//    than the limit (that page is too long whatever the rest would be, and is never the answer);
//  - counts at which the result rows alone, each at least LeastResultRowLength long, would be
//    longer than the limit are passed over without producing their page: it would be too long.
// The page answered, its rows and the paging keys are those of producing every page in turn.
void AnswerUnderPageLimit(TServiceinfo& slot, web::TWebResponse& response,
                          const std::string& templateName, const std::string& fallback,
                          bool dropFirstRows) {
  const RowsLimit rowsLimit(slot, kResultListPageLimit);
  const std::int32_t rendersBefore = slot.FResultListRenders;
  if (!AnswerTemplate(slot, response, templateName, fallback))
    return;
  // Only when the page holds the result rows does their length bound the page's.
  const bool pageHoldsResultRows = slot.FResultListRenders != rendersBefore;
  const std::size_t leastRow = LeastResultRowLength(slot.FMessage);
  TStringarray& reply = slot.FMessage.FReply;
  for (;;) {
    const std::int32_t count = ReplyNumber(reply, 2, 0);
    if (response.Content().size() <= kResultListPageLimit || count < 9)
      return;
    // The next count whose page may be short enough; the records that the counts passed over
    // drop out of the reply, as producing each page in turn would have dropped them.
    std::int32_t lowered = LoweredCount(count);
    std::int64_t droppedRecords =
        (count - 1) / 8 - std::max(0, (lowered - 1) / 8);  // from the front, when dropFirstRows
    const auto cellsAt = [&](std::int64_t dropped) {
      if (!dropFirstRows || reply.size() <= 4)
        return reply.size();
      return reply.size() - static_cast<std::size_t>(std::min<std::int64_t>(
                                8 * dropped, static_cast<std::int64_t>(reply.size() - 4)));
    };
    while (pageHoldsResultRows && lowered >= 9 &&
           static_cast<std::uint64_t>(ShownResults(lowered, cellsAt(droppedRecords))) * leastRow >
               kResultListPageLimit) {
      const std::int32_t next = LoweredCount(lowered);
      droppedRecords += (lowered - 1) / 8 - std::max(0, (next - 1) / 8);
      lowered = next;
    }
    if (dropFirstRows) {
      // The records that the lower count no longer covers go from the front, so the rows
      // nearest the page the user came from stay and the next page continues from the first
      // row shown.
      const std::size_t end = std::min<std::size_t>(
          reply.size(),
          4 + 8 * static_cast<std::size_t>(std::max<std::int64_t>(0, droppedRecords)));
      if (end > 4)
        reply.erase(reply.begin() + 4, reply.begin() + static_cast<std::ptrdiff_t>(end));
    }
    reply[2] = rtl::IntToStr(lowered);
    AnswerTemplate(slot, response, templateName, fallback);
  }
}

}  // namespace gateway
