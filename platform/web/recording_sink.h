// A response sink that keeps what was sent, for tests that run a module in-process.
#pragma once

#include <string>
#include <string_view>

#include "platform/web/response_sink.h"

namespace web {

class RecordingSink : public ResponseSink {
 public:
  int statusCode = 0;      // 0 until headers or a redirect were sent
  std::string statusText;  // "200 OK"
  std::string headers;     // the header block as sent
  std::string body;
  std::string redirectUrl;

  void sendHeaders(int code, const std::string& text, const std::string& block) override {
    statusCode = code;
    statusText = text;
    headers = block;
  }
  void write(std::string_view bytes) override { body.append(bytes); }
  void redirect(const std::string& url) override {
    statusCode = 302;
    redirectUrl = url;
  }

  // The value of the first header line "name: value" (name compared without regard to case);
  // empty when there is none.
  std::string header(std::string_view name) const;
};

}  // namespace web
