// The logon that "/logon" and "/Authorise" share: everything after the public logon's own
// completion of the web-server and scripts settings. A build that logs on differently links its
// own "/logon" handler and calls these steps the same way.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/corvane_module.h"
#include "gateway/logon/logon_admission.h"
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

// The longest user name and password a logon may post, in bytes. A longer one is refused
// before anything of it is kept or sent to the results server.
inline constexpr std::size_t kLongestLogonText = 256;
bool TooLongForLogon(const std::string& userName, const std::string& password);

// One logon's turn at the results server, for a user name from the request's client address
// (see gateway/logon/logon_admission.h): either a place among the logons under way, held until the
// turn ends, or the busy text answered at once. Every way a USERIDQ goes to the results server
// takes one.
class LogonTurn {
 public:
  LogonTurn(const web::TWebRequest& request, std::string userName, web::TWebResponse& response);
  ~LogonTurn();
  LogonTurn(const LogonTurn&) = delete;
  LogonTurn& operator=(const LogonTurn&) = delete;

  // False when the busy text has been answered instead.
  bool Admitted() const { return admission_ == LogonAdmission::Admitted; }

  // True, with the busy text answered, when the results server's reply says its password
  // hashing is fully booked; such an episode is logged once.
  bool AnsweredServerBusy(const TStringarray& reply, web::TWebResponse& response);

  // The results server refused the logon: it counts towards the delay of the name for this
  // client, and the refusal that starts the delays is logged.
  void Refused();
  // The results server accepted the logon: the name's refusals for this client are forgotten.
  void Accepted();
  // After a password logon was accepted: a browser that came without a valid device cookie for
  // the name is given one (gateway/logon/device_cookie.h).
  void GiveDeviceCookie(const web::TWebRequest& request, web::TWebResponse& response);

 private:
  std::string userName_;
  LogonClient client_;
  LogonAdmission admission_ = LogonAdmission::Busy;
};

// Runs the logon for the posted "UName" and "PWORD" and answers the request: the reject
// redirect, the busy text, the transport-failure page, "password.htm" or "enquiry.htm".
void RunLogon(TCorvaneModule& module, const web::TWebRequest& request, web::TWebResponse& response,
              LogonKind kind);

}  // namespace gateway
