// The request as an extension sees it, and the server variables read from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ExtensionRequest {
  std::string method;
  std::string query;           // raw
  std::string pathInfo;        // decoded
  std::string pathTranslated;  // path info under the site folder
  std::string url;             // decoded request path without the query
  std::string scriptName;      // "/scripts/Corvane7.so"
  std::string remoteAddr;
  std::string localAddr;
  std::string serverPort;
  std::string protocol;  // "HTTP/1.1"
  bool secure = false;   // came over https
  HeaderList headers;    // as sent
  std::string body;      // read in full before the call
};

// The value of a server variable (name without regard to case), or nothing when unknown. Every
// variable of the fixed list answers, empty when the request lacks it; "HTTP_<NAME>" for any
// other header answers only when the header was sent.
std::optional<std::string> serverVariable(const ExtensionRequest& request, std::string_view name);

// A header name as a variable name: upper case, "-" as "_" ("User-Agent" -> "USER_AGENT").
std::string variableName(std::string_view headerName);

}  // namespace host
