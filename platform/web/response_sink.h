// Where a response goes: the ISAPI adapter writes it to the web server through the extension
// control block; tests record it.
#pragma once

#include <string>
#include <string_view>

namespace web {

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Status line text without the HTTP version ("200 OK") and the header block: lines
  // "Name: value" each ended by CR LF, the block ended by an empty CR LF line.
  virtual void sendHeaders(int statusCode, const std::string& statusText,
                           const std::string& headers) = 0;
  // Body bytes, after sendHeaders.
  virtual void write(std::string_view bytes) = 0;
  // The server answers 302 with "Location: url" on its own.
  virtual void redirect(const std::string& url) = 0;
};

}  // namespace web
