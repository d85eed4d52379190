/*
 * Answers an extension's question for a server variable by normalizing the name to upper case with
 * "-" as "_", then mapping it to a field of ExtensionRequest or to its headers. Header variables
 * are found by normalizing each sent header name the same way and comparing, so "user-agent" and
 * "User-Agent" both answer HTTP_USER_AGENT.
 */
#include "host/server_variables.h"

namespace host {
namespace {

// Only ASCII letters change; every other byte passes through as is.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string variableName(std::string_view name) {
  std::string out;
  for (char c : name) {
    out.push_back(c == '-' ? '_' : upper(c));
  }
  return out;
}

namespace {

// Every header of that variable name ("HTTP_USER_AGENT" for User-Agent), joined as HTTP allows.
std::optional<std::string> headerVariable(const ExtensionRequest& request,
                                          std::string_view variable) {
  // Repeated headers join in the order sent: two Accept headers "a" and "b" give "a, b", while
  // Cookie headers join with "; ".
  std::optional<std::string> value;
  for (const auto& [name, text] : request.headers) {
    if (variableName(name) == variable) {
      if (value) {
        *value += variable == "COOKIE" ? "; " : ", ";
        *value += text;
      } else {
        value = text;
      }
    }
  }
  return value;
}

std::string serverName(const ExtensionRequest& request) {
  std::string hostHeader = headerVariable(request, "HOST").value_or("");
  // With no Host header the local address stands in as the name.
  if (hostHeader.empty()) {
    return request.localAddr;
  }
  // A bracketed IPv6 host keeps its brackets and loses the port: "[::1]:8080" gives "[::1]", while
  // "example.com:80" is cut at its first colon to "example.com".
  if (hostHeader.front() == '[') {
    return hostHeader.substr(0, hostHeader.find(']') + 1);
  }
  return hostHeader.substr(0, hostHeader.find(':'));
}

}  // namespace

std::optional<std::string> serverVariable(const ExtensionRequest& request, std::string_view name) {
  const std::string key = variableName(name);
  if (key == "REQUEST_METHOD")
    return request.method;
  if (key == "QUERY_STRING")
    return request.query;
  if (key == "PATH_INFO")
    return request.pathInfo;
  if (key == "PATH_TRANSLATED")
    return request.pathTranslated;
  if (key == "URL")
    return request.url;
  if (key == "SCRIPT_NAME")
    return request.scriptName;
  if (key == "REMOTE_ADDR" || key == "REMOTE_HOST")
    return request.remoteAddr;
  if (key == "CONTENT_TYPE")
    return headerVariable(request, "CONTENT_TYPE").value_or("");
  // Taken from the body actually read, not from the Content-Length header.
  if (key == "CONTENT_LENGTH")
    return std::to_string(request.body.size());
  if (key == "SERVER_PORT")
    return request.serverPort;
  if (key == "SERVER_NAME")
    return serverName(request);
  if (key == "SERVER_PROTOCOL")
    return request.protocol;
  if (key == "HTTPS")
    return std::string(request.secure ? "on" : "off");
  if (key == "SERVER_PORT_SECURE")
    return std::string(request.secure ? "1" : "0");
  // These four answer an empty string when absent, as the fixed list promises; substr(5) drops
  // "HTTP_".
  if (key == "HTTP_HOST" || key == "HTTP_COOKIE" || key == "HTTP_USER_AGENT" ||
      key == "HTTP_REFERER") {
    return headerVariable(request, key.substr(5)).value_or("");
  }
  // Other header variables answer nothing when absent; a bare "HTTP_" fails the size test and is
  // unknown.
  if (key.size() > 5 && key.compare(0, 5, "HTTP_") == 0) {
    return headerVariable(request, key.substr(5));
  }
  return std::nullopt;
}

}  // namespace host
