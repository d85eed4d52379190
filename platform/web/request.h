// One HTTP request as a web module sees it: method, paths, the raw query and body, and the
// query, form and cookie field lists (built on first use, then kept for the request).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/web/string_list.h"

namespace web {

enum class TMethodType { mtAny, mtGet, mtPut, mtPost, mtHead };

// GET, PUT, POST and HEAD compared without regard to case; any other method is mtAny.
TMethodType MethodTypeOf(const std::string& method);

// What a request is made of. The ISAPI adapter fills it from the extension control block (the
// whole body read); tests fill it by hand.
struct RequestData {
  std::string method = "GET";
  std::string pathInfo;        // decoded path after the library's name, e.g. "/logon"
  std::string query;           // raw text after "?", not decoded
  std::string pathTranslated;  // path info mapped to a file path
  std::string contentType;
  std::string content;  // the whole body
  // Server variables by name (REMOTE_ADDR, HTTP_HOST, URL, HTTP_COOKIE, CONTENT_LENGTH, ...);
  // nothing for an unknown or empty variable.
  std::function<std::optional<std::string>(const std::string& name)> serverVariable;
};

class TWebRequest {
 public:
  explicit TWebRequest(RequestData data);

  const std::string& Method() const { return data_.method; }
  TMethodType MethodType() const { return methodType_; }
  const std::string& PathInfo() const { return data_.pathInfo; }
  const std::string& PathTranslated() const { return data_.pathTranslated; }
  const std::string& Query() const { return data_.query; }
  const std::string& Content() const { return data_.content; }
  const std::string& ContentType() const { return data_.contentType; }
  // The CONTENT_LENGTH variable as a number; -1 when absent or not a number.
  int ContentLength() const;

  // Server variables: URL (path without the query), HTTP_HOST (as sent, port included),
  // REMOTE_ADDR (dotted address), HTTP_COOKIE, and so on. Empty when absent.
  std::string URL() const { return GetFieldByName("URL"); }
  std::string Host() const { return GetFieldByName("HTTP_HOST"); }
  std::string RemoteAddr() const { return GetFieldByName("REMOTE_ADDR"); }
  std::string Cookie() const { return GetFieldByName("HTTP_COOKIE"); }
  std::string Referer() const { return GetFieldByName("HTTP_REFERER"); }
  std::string UserAgent() const { return GetFieldByName("HTTP_USER_AGENT"); }
  std::string ScriptName() const { return GetFieldByName("SCRIPT_NAME"); }
  std::string ServerPort() const { return GetFieldByName("SERVER_PORT"); }
  std::string GetFieldByName(const std::string& variable) const;

  // Decoded "name=value" entries of the query string, in order.
  const TStrings& QueryFields() const;
  // Decoded entries of the body (whatever its content type), in order; empty without a body.
  const TStrings& ContentFields() const;
  // Entries of the Cookie header in the order sent, not decoded.
  const TStrings& CookieFields() const;

 private:
  RequestData data_;
  TMethodType methodType_;
  mutable std::optional<TStrings> queryFields_;
  mutable std::optional<TStrings> contentFields_;
  mutable std::optional<TStrings> cookieFields_;
};

}  // namespace web
