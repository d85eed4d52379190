// The answer a handler builds: status, content type, content (text or a stream), cookies and
// extra headers; or a redirect, which answers at once.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/web/cookie.h"
#include "platform/web/response_sink.h"
#include "platform/web/string_list.h"

namespace web {

class TWebResponse {
 public:
  explicit TWebResponse(ResponseSink& sink);

  int StatusCode() const { return statusCode_; }
  void SetStatusCode(int code) { statusCode_ = code; }

  // "text/html" unless set.
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string type) { contentType_ = std::move(type); }

  const std::string& Content() const { return content_; }
  void SetContent(std::string content);

  // A body read from its current position to its end when the response is sent; the response
  // owns it. Setting it sets ContentLength to the bytes from that position to the end and takes
  // the place of Content.
  std::istream* ContentStream() const { return contentStream_.get(); }
  void SetContentStream(std::unique_ptr<std::istream> stream);

  // The body length: the length of Content, or of the stream once one is set. Setting it
  // afterwards limits the body to that many bytes; the Content-Length header always gives the
  // number of bytes actually sent.
  std::int64_t ContentLength() const { return contentLength_; }
  void SetContentLength(std::int64_t length) { contentLength_ = length; }

  // Extra header lines, "Name=value" entries sent as "Name: value".
  TStrings& CustomHeaders() { return customHeaders_; }
  void SetCustomHeader(const std::string& name, const std::string& value);

  // Cookies sent with the response, one Set-Cookie line each, in the order added.
  std::vector<TCookie>& Cookies() { return cookies_; }
  // One cookie per "name=value" entry of `values` (value looked up by name, so duplicate names
  // all get the first value). `expires` below 0 makes session cookies.
  void SetCookieField(const TStrings& values, const std::string& domain, const std::string& path,
                      rtl::TDateTime expires, bool secure);

  // Sends status, headers and body now. Does nothing once the response was sent.
  void SendResponse();
  // Answers at once with a redirect (302, Location: uri, as given); content, cookies and
  // headers set before or after are not sent. Does nothing once the response was sent.
  void SendRedirect(const std::string& uri);
  bool Sent() const { return sent_; }

  // The header block SendResponse writes (without the status line).
  std::string HeaderText(std::int64_t bodyLength) const;

 private:
  ResponseSink& sink_;
  int statusCode_ = 200;
  std::string contentType_ = "text/html";
  std::string content_;
  std::unique_ptr<std::istream> contentStream_;
  std::int64_t contentLength_ = 0;
  TStrings customHeaders_;
  std::vector<TCookie> cookies_;
  bool sent_ = false;
};

// "200 OK", "302 Moved Temporarily", "404 Not Found", "500 Internal Server Error", ...; a code
// without a table entry keeps its number with the reason of its class ("299 Success").
std::string StatusText(int statusCode);

}  // namespace web
