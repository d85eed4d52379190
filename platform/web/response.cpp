#include "platform/web/response.h"

#include <map>
#include <sstream>

#include "platform/web/header_text.h"

namespace web {
namespace {

// Bytes from the current position to the end without moving it; -1 when the stream cannot tell.
std::int64_t remainingBytes(std::istream& stream) {
  const auto start = stream.tellg();
  if (start < 0)
    return -1;
  stream.seekg(0, std::ios::end);
  const auto end = stream.tellg();
  stream.seekg(start);
  return end < 0 ? -1 : static_cast<std::int64_t>(end - start);
}

// The bytes from the stream's current position to its end; the stream is left at its end.
// A stream that can tell its size (a file, a string stream: a chart's JPEG) is read in one
// piece into a text of that size, instead of through a buffer that grows by doubling.
std::string readRest(std::istream& stream) {
  if (!stream.good())
    return std::string();
  std::string rest;
  const std::int64_t size = remainingBytes(stream);
  if (size > 0) {
    rest.resize(static_cast<std::size_t>(size));
    stream.read(rest.data(), static_cast<std::streamsize>(size));
    rest.resize(static_cast<std::size_t>(stream.gcount()));
    if (!stream.good())
      return rest;
  }
  // Whatever is left (a stream that cannot tell its size, or one that grew meanwhile).
  if (stream.peek() != std::char_traits<char>::eof()) {
    std::ostringstream more;
    more << stream.rdbuf();
    rest += std::move(more).str();
  }
  return rest;
}

}  // namespace

std::string StatusText(int statusCode) {
  static const std::map<int, const char*> kReasons{
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Moved Temporarily"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request-URI Too Long"},
      {415, "Unsupported Media Type"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
  };
  static const std::map<int, const char*> kClassReasons{
      {1, "Informational"}, {2, "Success"}, {3, "Redirection"}, {4, "Client Error"}};
  if (const auto found = kReasons.find(statusCode); found != kReasons.end())
    return std::to_string(statusCode) + " " + found->second;
  // A code outside the table keeps its number (the original framework sent "200 OK" for it).
  const auto kind = kClassReasons.find(statusCode / 100);
  return std::to_string(statusCode) + " " +
         (kind != kClassReasons.end() ? kind->second : "Server Error");
}

TWebResponse::TWebResponse(ResponseSink& sink) : sink_(sink) {}

void TWebResponse::SetContent(std::string content) {
  content_ = std::move(content);
  if (!contentStream_)
    contentLength_ = static_cast<std::int64_t>(content_.size());
}

void TWebResponse::SetContentStream(std::unique_ptr<std::istream> stream) {
  contentStream_ = std::move(stream);
  contentLength_ =
      contentStream_ ? remainingBytes(*contentStream_) : static_cast<std::int64_t>(content_.size());
}

void TWebResponse::SetCustomHeader(const std::string& name, const std::string& value) {
  TStrings kept;
  for (std::size_t i = 0; i < customHeaders_.Count(); ++i) {
    if (!SameFieldName(customHeaders_.Names(i), name))
      kept.Add(customHeaders_[i]);
  }
  kept.Add(name + "=" + value);
  customHeaders_ = std::move(kept);
}

void TWebResponse::SetCookieField(const TStrings& values, const std::string& domain,
                                  const std::string& path, rtl::TDateTime expires, bool secure) {
  for (std::size_t i = 0; i < values.Count(); ++i) {
    const std::string name = values.Names(i);
    if (name.empty())
      continue;
    TCookie cookie;
    cookie.Name = name;
    cookie.Value = values.Values(name);
    cookie.Domain = domain;
    cookie.Path = path;
    cookie.Expires = expires;
    cookie.Secure = secure;
    cookies_.push_back(std::move(cookie));
  }
}

std::string TWebResponse::HeaderText(std::int64_t bodyLength) const {
  std::string text;
  for (const auto& cookie : cookies_)
    text += "Set-Cookie: " + cookie.HeaderValue() + "\r\n";
  for (std::size_t i = 0; i < customHeaders_.Count(); ++i) {
    const std::string name = customHeaders_.Names(i);
    if (name.empty())
      continue;
    text += HeaderSafe(name) + ": " + HeaderSafe(customHeaders_.ValueFromIndex(i)) + "\r\n";
  }
  if (!contentType_.empty())
    text += "Content-Type: " + HeaderSafe(contentType_) + "\r\n";
  // Always stated, also for an empty body, so that the connection can be kept open.
  text += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  text += "\r\n";
  return text;
}

void TWebResponse::SendResponse() {
  if (sent_)
    return;
  sent_ = true;
  std::string body = contentStream_ ? readRest(*contentStream_) : content_;
  if (contentLength_ >= 0 && static_cast<std::uint64_t>(contentLength_) < body.size())
    body.resize(static_cast<std::size_t>(contentLength_));
  sink_.sendHeaders(statusCode_, StatusText(statusCode_),
                    HeaderText(static_cast<std::int64_t>(body.size())));
  if (!body.empty())
    sink_.write(body);
}

void TWebResponse::SendRedirect(const std::string& uri) {
  if (sent_)
    return;
  sent_ = true;
  statusCode_ = 302;
  sink_.redirect(HeaderSafe(uri));
}

}  // namespace web
