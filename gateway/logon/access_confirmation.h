// Access data outlives nothing the results server has revoked: a token whose signature the
// gateway checks itself would otherwise still open what only high access levels see (the
// user-information form, the registration table) after its user logged off or changed the
// password. Before such a page the gateway asks the results server (ACCESSQ).
#pragma once

#include <cstdint>
#include <vector>

class TCorvaneModule;
class TServiceinfo;

namespace web {
class TWebResponse;
}

namespace gateway {

// The one decision whether the slot's page shows what only access levels above 6 see (the
// user-information form and the registration table). With the results server's key configured,
// only for access data whose signature the gateway trusts, whose password has not expired, and
// which the results server has honoured during this request: it asked (ACCESSQ), or the reply
// that brought the data (a logon, a password change) or that answered with it said so. A
// request that has not asked shows nothing. Without a key, the levels are read unchecked, as
// configured, but an expired password still shows nothing.
bool LevelGatedContentShown(const TServiceinfo& slot, const std::vector<std::int32_t>& levels);

// Records that the results server has just honoured the slot's access data: it issued it, or
// answered a request made with it as only accepted access data is answered.
void NoteAccessHonoured(TServiceinfo& slot);

// With the results server's key configured: asks the results server whether it still honours
// the slot's token (when its signature holds) and, when it does not or cannot be asked, marks
// the slot so that the tags of high access levels show nothing. True when the token may be
// trusted; without a key configured, true (levels are then read unchecked, as configured). The
// slot's reply is left empty, as before the question.
bool ConfirmAccessWithServer(TCorvaneModule& module, std::int32_t n, web::TWebResponse& response);

}  // namespace gateway
