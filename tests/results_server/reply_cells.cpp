/*
 * Feeds a frame into TMMessage one character at a time, stops once the reply is complete, and
 * returns the cells it gathered.
 */
#include "tests/results_server/reply_cells.h"

#include "messages/talvenorchatunit.h"

namespace results_server::testing {

std::vector<std::string> ParseReply(const std::string& frame) {
  TMMessage message;
  for (char c : frame) {
    if (message.AddReplyChar(c) == talvenorchat::kReplyComplete)
      break;
  }
  return message.FReply;
}

}  // namespace results_server::testing
