// The logon that "/logon" and "/Authorise" share: everything after the public logon's own
// completion of the web-server and scripts settings. A build that logs on differently links its
// own "/logon" handler and calls these steps the same way.
#pragma once

#include <string>

#include "gateway/corvane_module.h"

namespace gateway {

enum class LogonKind {
  // "/logon": the security cookie test and the minimum password length over https.
  Public,
  // "/Authorise": neither, carries "PtRecord" onto the page and refuses an empty status.
  Authorise,
};

// Runs the logon for the posted "UName" and "PWORD" and answers the request: the reject
// redirect, the busy text, the transport-failure page, "password.htm" or "enquiry.htm".
void RunLogon(TCorvaneModule& module, const web::TWebRequest& request, web::TWebResponse& response,
              LogonKind kind);

}  // namespace gateway
