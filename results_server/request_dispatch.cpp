#include "results_server/request_dispatch.h"

#include <utility>

namespace results_server {

bool HashesPassword(const ParsedRequest& request) {
  return request.ok && (request.typeName == "USERIDQ" || request.typeName == "PSWDQ");
}

std::vector<std::string> BusyReply(const ParsedRequest& request) {
  std::vector<std::string> cells = ErrorReply(request, kErrorBusy, "busy");
  cells[2] = "Try again in a moment.";
  return cells;
}

std::optional<std::string> AnswerOrQueue(std::string_view frame, RequestHandler& here,
                                         HashingPool& hashing,
                                         std::function<void(std::string)> later) {
  const ParsedRequest request = ParseRequest(frame);
  if (!HashesPassword(request))
    return BuildReplyFrame(here.answer(request));
  if (hashing.tryQueue([request, later = std::move(later)](RequestHandler& handler) {
        later(BuildReplyFrame(handler.answer(request)));
      }))
    return std::nullopt;
  return BuildReplyFrame(BusyReply(request));
}

}  // namespace results_server
