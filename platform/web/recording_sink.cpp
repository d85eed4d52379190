/*
 * Finds a header's value in the recorded block by walking its CRLF-separated lines.
 */
#include "platform/web/recording_sink.h"

#include "platform/web/string_list.h"

namespace web {

std::string RecordingSink::header(std::string_view name) const {
  std::size_t pos = 0;
  while (pos < headers.size()) {
    auto end = headers.find("\r\n", pos);
    if (end == std::string::npos)
      end = headers.size();
    const std::string_view line(headers.data() + pos, end - pos);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && SameFieldName(line.substr(0, colon), name)) {
      auto value = line.substr(colon + 1);
      // Only one blank after the colon is dropped.
      if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
      return std::string(value);
    }
    // Steps over the CRLF; after the last line this passes the end and ends the loop.
    pos = end + 2;
  }
  return {};
}

}  // namespace web
