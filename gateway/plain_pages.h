// The short pages the gateway writes without a template: the page after "Log off", the page
// for a form address opened without its form and the page for an address it does not answer. Both
// link the site's style sheet from the "corvaneroot" folder, as the templates do.
#pragma once

#include <string>

#include "platform/web/response.h"

namespace gateway {

// The page after "Log off". `serverTold` is false when the results server could not be asked to
// refuse the access data (no free work slot, or no answer): the page then says so, because the
// pages of the session would still open results until the access data runs out.
std::string LoggedOffPage(bool serverTold);

// The page for a request of a form's address with another method than POST (Enter in the
// address bar on a page that answered a form, a bookmark): what happened and a link to the
// logon page.
std::string PostOnlyPage();

// The page for an address the gateway does not answer (a mistyped address, or one of no page of
// its own): what happened and a link to the logon page.
std::string NotFoundPage();

// Tells the browser to drop the site's pages it keeps (its HTTP cache) and to keep nothing of
// this answer: for the answer that ends a session (log off), so that
// "Back" cannot show a patient page from the cache. Browsers honour the clearing on secure
// origins only (https, or the machine itself); elsewhere the page script hides pages of an
// ended session (site/corvane.js).
void ForgetKeptPages(web::TWebResponse& response);

}  // namespace gateway
