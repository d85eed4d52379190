// Request frames as the results server receives them and reply frames as it sends them.
//
// A request is STX, identifier, FS, type name, FS, count text, FS, data fields separated by FS,
// ETX. A reply is STX, cells separated by FS, ETX. The parser checks the whole shape (one STX
// first, one ETX last, a known type, its fixed count text and its number of data fields) and
// says what is wrong otherwise, so that every bad frame gets an error reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "messages/talvenorchatunit.h"

namespace results_server {

// Frames longer than this are refused without being read further.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

struct ParsedRequest {
  bool ok = false;
  std::string messageId;  // echoed by every reply, also for a refused frame when it was readable
  std::string typeName;   // as sent; empty when the frame had no readable type
  const talvenorchat::RequestLayout* layout = nullptr;  // set when ok
  std::vector<std::string> fields;                      // the data fields, exactly dataFieldCount
  std::string problem;                                  // why the frame was refused, when not ok
};

// Parses one whole frame (from its STX to its ETX, nothing before or after). Never throws.
ParsedRequest ParseRequest(std::string_view frame);

// The reply frame of the given cells. STX, ETX and FS are removed from every cell so that a
// value can never open, close or split a cell.
std::string BuildReplyFrame(const std::vector<std::string>& cells);

// The value with the three frame bytes removed.
std::string StripFrameBytes(std::string_view value);

}  // namespace results_server
