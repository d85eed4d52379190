// The short pages the gateway writes without a template: the pages after "Log off", the page
// for a form address opened without its form, the page for an address it does not answer, the
// refusal of a registration's user name and the redirect after a session timed out. They link
// the site's style sheet from the "corvaneroot" folder, as the templates do.
#pragma once

#include <string>

#include "platform/web/response.h"

namespace gateway {

// The page after "Log off" when the results server confirmed it: the session's pages open
// nothing any more.
std::string LoggedOffPage();

// The page after "Log off" when the results server did not confirm it (no free work slot, no
// answer, busy, a database error): the session's pages may still open results. It says so,
// advises closing the browser and offers the same log-off form again, with the posted stamp and
// access data.
std::string LogOffNotRecordedPage(const std::string& sessionStamp, const std::string& access);

// The page for a request of a form's address with another method than POST (Enter in the
// address bar on a page that answered a form, a bookmark): what happened and a link to the
// logon page.
std::string PostOnlyPage();

// The page for a registration refused because the user name holds a character that a folder
// listing reads as a pattern ("*", "?" or "["): says so, names the user name (escaped) and links
// the registration page again.
std::string RegistrationNameRefusedPage(const std::string& userName);
// The page for an address the gateway does not answer (a mistyped address, or one of no page of
// its own): what happened and a link to the logon page.
std::string NotFoundPage();

// Tells the browser to drop the site's pages it keeps (its HTTP cache) and to keep nothing of
// this answer: for the answer that ends a session (log off), so that
// "Back" cannot show a patient page from the cache. Browsers honour the clearing on secure
// origins only (https, or the machine itself); elsewhere the page script hides pages of an
// ended session (site/corvane.js).
void ForgetKeptPages(web::TWebResponse& response);

// Answers with a redirect (302 to `url`, as given) that ends the session: it carries the
// headers of ForgetKeptPages, which a redirect of the extension interface cannot, and a short
// page linking to `url`. For the answer to a session that timed out.
void RedirectTimedOutSession(web::TWebResponse& response, const std::string& url);

}  // namespace gateway
