// The logon that "/logon" and "/Authorise" share: everything after the public logon's own
// completion of the web-server and scripts settings. A build that logs on differently links its
// own "/logon" handler and calls these steps the same way.
#pragma once

#include <string>

#include "gateway/corvane_module.h"
#include "messages/talvenorchatunit.h"

namespace gateway {

enum class LogonKind {
  // "/logon": the security cookie test and the minimum password length over https.
  Public,
  // "/Authorise": neither, carries "PtRecord" onto the page and refuses an empty status.
  Authorise,
};

// Whether a logon reply that the results server sent lets the user in as far as its form goes:
// not an error reply (which refuses whatever its cells say), and holding access data in cell 11
// (without it the user would go on with an empty access token). The status "bad password" is
// tested by the callers, each with its own answer.
bool LogonReplyGrantsAccess(const TStringarray& reply);

// Runs the logon for the posted "UName" and "PWORD" and answers the request: the reject
// redirect, the busy text, the transport-failure page, "password.htm" or "enquiry.htm".
void RunLogon(TCorvaneModule& module, const web::TWebRequest& request, web::TWebResponse& response,
              LogonKind kind);

}  // namespace gateway
