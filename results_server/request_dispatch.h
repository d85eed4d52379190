// Which thread answers a request a transport has read. Everything but password hashing (a
// search, a list, a report, a procedure list, graph data, a log off, any refusal) is answered at
// once on the thread that read it, with that thread's own handler: it takes well under a
// millisecond, and handing it to another thread and back would cost more in wake-ups than the
// answer. A logon or a password change hashes a password, so it goes to the hashing pool; when
// the pool's queue is full it gets the busy reply at once instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results_server/frame.h"
#include "results_server/hashing_pool.h"
#include "results_server/requests.h"

namespace results_server {

// Error number of the busy reply.
inline constexpr int kErrorBusy = 503;

// Whether answering the request hashes a password: a readable logon or password change.
bool HashesPassword(const ParsedRequest& request);

// The error reply to a request the hashing pool has no room for: cell 2 "Try again in a
// moment.", cell 3 "503", cell 4 "busy".
std::vector<std::string> BusyReply(const ParsedRequest& request);

// Answers the frame on the calling thread and returns the reply frame, or queues it to the
// hashing pool and returns nothing; then `later` gets the reply frame on a hashing thread.
std::optional<std::string> AnswerOrQueue(std::string_view frame, RequestHandler& here,
                                         HashingPool& hashing,
                                         std::function<void(std::string)> later);

}  // namespace results_server
