// One extension call: builds the extension control block for a request, serves the callbacks
// (server variables, WriteClient, ReadClient, ServerSupportFunction) and collects what the
// extension sent into a reply the HTTP side writes once HttpExtensionProc has returned.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/extension_loader.h"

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
  HeaderList headers;    // as sent
  std::string body;      // read in full before the call
};

struct ExtensionReply {
  unsigned status = 200;
  std::string reason;  // empty: the standard text for the status
  HeaderList headers;
  std::string body;
  bool closeConnection = false;
};

// The value of a server variable (name without regard to case), or nothing when unknown. Every
// variable of the fixed list answers, empty when the request lacks it; "HTTP_<NAME>" for any
// other header answers only when the header was sent.
std::optional<std::string> serverVariable(const ExtensionRequest& request, std::string_view name);

// Runs HttpExtensionProc on the calling thread. Never throws. An extension that answers
// HSE_STATUS_ERROR without having sent anything gets "500" with an empty body.
ExtensionReply callExtension(const ExtensionLibrary& library, const ExtensionRequest& request);

// Splits "NNN reason" as given to HSE_REQ_SEND_RESPONSE_HEADER; false when it is no status.
bool parseStatusText(std::string_view text, unsigned& status, std::string& reason);

// Reads the header block ("Name: value" lines ended by CR LF, then an empty line). Lines that
// are not headers are dropped; values lose control characters so that no text of the extension
// can start a header or a response of its own.
HeaderList parseHeaderBlock(std::string_view block);

}  // namespace host
