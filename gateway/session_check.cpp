/*
 * Checks the session stamp that a form posts as SESSIONID and, when the check fails, redirects the
 * browser to a site page chosen by the kind of failure. SessionCheckPassed asks WhoCheck, which
 * turns the stamp verdict into a number that is non-negative only for a valid stamp, and passes
 * any negative number to AnswerFailedSessionCheck.
 */
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/pages/plain_pages.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/convert.h"

namespace {

// Only kValid is non-negative, so SessionCheckPassed lets through a valid stamp alone.
constexpr std::int32_t kValid = 1;
constexpr std::int32_t kAltered = -1;
constexpr std::int32_t kExpired = -99;
constexpr std::int32_t kMalformed = -999;

// The site's page at protocol://webserver + corvaneroot + page, joined as they stand.
std::string SitePage(const char* page) {
  const TGatewayState& state = GatewayState();
  return state.Protocol + "://" + state.WebServer + state.CorvaneRoot + page;
}

}  // namespace

std::int32_t TCorvaneModule::WhoCheck(const std::string& S) {
  try {
    const talvenorchat::StampVerdict verdict = talvenorchat::CheckSessionStamp(S);
    switch (verdict.status) {
      case talvenorchat::StampStatus::Valid:
        return kValid;
      case talvenorchat::StampStatus::Altered:
        return kAltered;
      case talvenorchat::StampStatus::Malformed:
        return kMalformed;
      case talvenorchat::StampStatus::Expired:
        break;
    }
    // An expired stamp is logged with its expiry and the current time before kExpired is returned.
    try {
      LogServerError("Timestamp was : " + rtl::FloatToStr(verdict.expiry) + "<br>Now was       : " +
                     rtl::FloatToStr(verdict.now) + "<br>" + verdict.shownExpiry);
    } catch (...) {
      // The verdict stands when the line cannot be written.
    }
    return kExpired;
  } catch (...) {
    return kMalformed;
  }
}

void TCorvaneModule::AnswerFailedSessionCheck(std::int32_t Result, web::TWebResponse& Response) {
  if (Result == kMalformed) {
    Response.SendRedirect(SitePage("/invalidform.htm"));
  } else if (Result == kExpired) {
    // The session has ended: as after Log off, the browser drops the site's pages it keeps.
    gateway::RedirectTimedOutSession(Response, SitePage("/corvanelogontimeout.htm"));
  } else {
    // An altered stamp, or any other negative code, is logged and sent to the user lock page.
    LogServerError("Who check returned : " + rtl::IntToStr(Result));
    Response.SendRedirect(SitePage("/userlockform.htm"));
  }
}

bool TCorvaneModule::SessionCheckPassed(const web::TWebRequest& Request,
                                        web::TWebResponse& Response) {
  const std::int32_t result = WhoCheck(Request.ContentFields().Values("SESSIONID"));
  if (result >= 0)
    return true;
  AnswerFailedSessionCheck(result, Response);
  return false;
}
