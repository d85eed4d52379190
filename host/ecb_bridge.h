// One extension call: builds the extension control block for a request, serves the callbacks
// (server variables, WriteClient, ReadClient, ServerSupportFunction) and collects what the
// extension sent into a reply the HTTP side writes once HttpExtensionProc has returned.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/extension_loader.h"
#include "host/server_variables.h"

namespace host {

struct ExtensionReply {
  unsigned status = 200;
  std::string reason;  // empty: the standard text for the status
  HeaderList headers;
  std::string body;
  bool closeConnection = false;
};

// Runs HttpExtensionProc on the calling thread. Never throws. An extension that answers
// HSE_STATUS_ERROR without having sent anything gets "500" with an empty body. The control
// block hands the request's own body to the extension (writable, as the interface has it)
// rather than a copy, so a body is held once.
ExtensionReply callExtension(const ExtensionLibrary& library, ExtensionRequest& request);

// Splits "NNN reason" as given to HSE_REQ_SEND_RESPONSE_HEADER; false when it is no status.
bool parseStatusText(std::string_view text, unsigned& status, std::string& reason);

// Reads the header block ("Name: value" lines ended by CR LF, then an empty line). Lines that
// are not headers are dropped; values lose control characters so that no text of the extension
// can start a header or a response of its own.
HeaderList parseHeaderBlock(std::string_view block);

}  // namespace host
