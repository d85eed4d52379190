/*
 * Parses the frame once and routes it. Logons and password changes go to the hashing pool, graph
 * data to the work pool, and everything else is tried on the calling thread without writing. A
 * request that thread declines goes to the work pool. A pool that refuses the job makes the caller
 * send the busy reply frame at once.
 */
#include "results_server/request_dispatch.h"

#include <utility>

namespace results_server {

namespace {

// The job captures the request by value and owns `later`. nullopt tells the caller that `later`
// will deliver the reply.
std::optional<std::string> Queue(HashingPool& pool, const ParsedRequest& request,
                                 std::function<void(std::string)> later) {
  if (pool.tryQueue([request, later = std::move(later)](RequestHandler& handler) {
        later(BuildReplyFrame(handler.answer(request)));
      }))
    return std::nullopt;
  // The pool is full or stopping: the busy frame goes back to the caller and `later` is never
  // called.
  return BuildReplyFrame(BusyReply(request));
}

}  // namespace

bool HashesPassword(const ParsedRequest& request) {
  return request.ok && (request.typeName == "USERIDQ" || request.typeName == "PSWDQ");
}

bool ReadsAWholeHistory(const ParsedRequest& request) {
  return request.ok && request.typeName == "RESGQ";
}

std::vector<std::string> BusyReply(const ParsedRequest& request) {
  // Cell 2 of the error reply is overwritten with the retry hint.
  std::vector<std::string> cells = ErrorReply(request, kErrorBusy, "busy");
  cells[2] = "Try again in a moment.";
  return cells;
}

std::optional<std::string> AnswerOrQueue(std::string_view frame, RequestHandler& here,
                                         AnsweringPools pools,
                                         std::function<void(std::string)> later) {
  const ParsedRequest request = ParseRequest(frame);
  if (HashesPassword(request))
    return Queue(pools.hashing, request, std::move(later));
  if (ReadsAWholeHistory(request))
    return Queue(pools.work, request, std::move(later));
  // A request that turns out to need a write (a report's first view) is answered again, whole,
  // on the work pool.
  if (std::optional<std::vector<std::string>> cells = here.answerWithoutWriting(request))
    return BuildReplyFrame(*cells);
  return Queue(pools.work, request, std::move(later));
}

}  // namespace results_server
