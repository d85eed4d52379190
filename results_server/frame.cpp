#include "results_server/frame.h"

#include <algorithm>

namespace results_server {

using talvenorchat::kETX;
using talvenorchat::kFS;
using talvenorchat::kSTX;

namespace {

std::vector<std::string> SplitFields(std::string_view body) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = body.find(kFS, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(body.substr(start));
      return parts;
    }
    parts.emplace_back(body.substr(start, at - start));
    start = at + 1;
  }
}

// The identifier and the type name of a frame that may be cut off, too long or broken further
// on, so that its refusal can still echo the identifier and answer in the form of its type. A
// field counts only when its end (FS or ETX) is within the first kMaxFrameBytes.
void ReadHeader(std::string_view frame, ParsedRequest& result) {
  if (frame.empty() || frame.front() != kSTX)
    return;
  std::string_view rest = frame.substr(1, kMaxFrameBytes - 1);
  std::string* const targets[] = {&result.messageId, &result.typeName};
  for (std::string* target : targets) {
    const std::size_t end = rest.find_first_of(std::string_view("\x1C\x03\x02", 3));
    if (end == std::string_view::npos || rest[end] == kSTX)
      return;
    *target = StripFrameBytes(rest.substr(0, end));
    if (rest[end] == kETX)
      return;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

ParsedRequest ParseRequest(std::string_view frame) {
  ParsedRequest result;
  ReadHeader(frame, result);
  if (frame.size() > kMaxFrameBytes) {
    result.problem = "The request is longer than 65536 bytes.";
    return result;
  }
  if (frame.empty() || frame.front() != kSTX) {
    result.problem = "The request does not begin with STX.";
    return result;
  }
  if (frame.size() < 2 || frame.back() != kETX) {
    result.problem = "The request does not end with ETX.";
    return result;
  }
  const std::string_view body = frame.substr(1, frame.size() - 2);
  std::vector<std::string> parts = SplitFields(body);
  if (body.find(kSTX) != std::string_view::npos || body.find(kETX) != std::string_view::npos) {
    result.problem = "The request holds a second STX or ETX.";
    return result;
  }
  if (parts.size() < 3) {
    result.problem = "The request has no type name and count.";
    return result;
  }
  const talvenorchat::RequestLayout* layout = talvenorchat::FindRequestLayout(parts[1]);
  if (layout == nullptr) {
    result.problem = "Unknown request type.";
    return result;
  }
  if (parts[2] != layout->countText) {
    result.problem = "The field count of the request is wrong.";
    return result;
  }
  std::size_t dataCount = parts.size() - 3;
  // PROCQ ends with one more separator, which shows here as a last empty field; a PROCQ without
  // it is taken as well.
  if (layout->trailingSeparator &&
      dataCount == static_cast<std::size_t>(layout->dataFieldCount) + 1 && parts.back().empty()) {
    parts.pop_back();
    --dataCount;
  }
  if (dataCount != static_cast<std::size_t>(layout->dataFieldCount)) {
    result.problem = "The request has the wrong number of data fields.";
    return result;
  }
  result.layout = layout;
  result.fields.assign(std::make_move_iterator(parts.begin() + 3),
                       std::make_move_iterator(parts.end()));
  result.ok = true;
  return result;
}

std::string StripFrameBytes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != kSTX && c != kETX && c != kFS)
      out.push_back(c);
  }
  return out;
}

std::string BuildReplyFrame(const std::vector<std::string>& cells) {
  std::string frame(1, kSTX);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0)
      frame.push_back(kFS);
    frame += StripFrameBytes(cells[i]);
  }
  frame.push_back(kETX);
  return frame;
}

}  // namespace results_server
