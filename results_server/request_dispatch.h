// Which thread answers a request a transport has read. A request of bounded cost that only reads
// (a search, a list page, a report already viewed, a procedure list, an access check, a log off,
// which is put in force in memory, any refusal) is answered at once on the thread that read it,
// with that thread's own handler: it takes well under a millisecond, and handing it to another
// thread and back would cost more in wake-ups than the answer. Everything else goes to a pool of
// its own, so that it never holds an I/O thread: a logon or a password change hashes a password
// (the hashing pool); a report's first view writes, and may wait for the database's write lock
// while another program holds it, and graph data reads the whole history of a patient's tests
// (the work pool). When a pool's queue is full the request gets the busy reply at once instead.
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

// The pools that answer what the thread that read a request does not.
struct AnsweringPools {
  HashingPool& hashing;  // logons and password changes
  HashingPool& work;     // writes and reads whose cost grows with a patient's history
};

// Whether answering the request hashes a password: a readable logon or password change.
bool HashesPassword(const ParsedRequest& request);
// Whether answering the request costs more the longer a patient's history is: graph data.
bool ReadsAWholeHistory(const ParsedRequest& request);

// The error reply to a request the hashing pool has no room for: cell 2 "Try again in a
// moment.", cell 3 "503", cell 4 "busy".
std::vector<std::string> BusyReply(const ParsedRequest& request);

// Answers the frame on the calling thread and returns the reply frame, or queues it to one of
// the pools and returns nothing; then `later` gets the reply frame on a thread of that pool.
std::optional<std::string> AnswerOrQueue(std::string_view frame, RequestHandler& here,
                                         AnsweringPools pools,
                                         std::function<void(std::string)> later);

}  // namespace results_server
