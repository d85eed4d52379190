// Access data outlives nothing the results server has revoked: a token whose signature the
// gateway checks itself would otherwise still open what only high access levels see (the
// user-information form, the registration table) after its user logged off or changed the
// password. Before such a page the gateway asks the results server (ACCESSQ).
#pragma once

#include <cstdint>

class TCorvaneModule;

namespace web {
class TWebResponse;
}

namespace gateway {

// With the results server's key configured: asks the results server whether it still honours
// the slot's token (when its signature holds) and, when it does not or cannot be asked, marks
// the slot so that the tags of high access levels show nothing. True when the token may be
// trusted; without a key configured, true (levels are then read unchecked, as configured). The
// slot's reply is left empty, as before the question.
bool ConfirmAccessWithServer(TCorvaneModule& module, std::int32_t n, web::TWebResponse& response);

}  // namespace gateway
