/*
 * Builds the gateway's short fixed pages as HTML strings, plus the headers that end a session.
 * Every page goes through SitePage, which wraps a title, an optional script tag and a card in the
 * site frame. The style sheet and logon links sit under the escaped CorvaneRoot, read from the
 * shared gateway state. The log-off pages add SessionEndScript, and RedirectTimedOutSession sends
 * ForgetKeptPages' headers before its 302. Values taken from the caller are HTML-escaped before
 * they enter a page.
 */
#include "gateway/pages/plain_pages.h"

#include "gateway/gateway_state.h"
#include "gateway/html.h"

namespace gateway {

namespace {

// A page in the site's frame: header with the brand, one card, footer. `script` is the tag that
// loads the page script, or empty.
std::string SitePage(const std::string& title, const std::string& script, const std::string& card) {
  // The root is escaped once and used for the style sheet link and both logon links. The title and
  // card go in as given, so any caller value inside them must already be escaped.
  const std::string root = HtmlEscape(GatewayState().CorvaneRoot);
  return "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"windows-1252\">\r\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
         "<title>" +
         title + " &middot; Corvane Results</title>\r\n<link rel=\"stylesheet\" href=\"" + root +
         "/corvane.css\">\r\n" + script +
         "</head>\r\n<body>\r\n<a class=\"skip-link\" href=\"#main\">Skip to content</a>\r\n"
         "<header class=\"topbar\"><div class=\"topbar-inner\">\r\n<a class=\"brand\" href=\"" +
         root +
         "/corvanelogon.htm\"><span class=\"brand-mark\" aria-hidden=\"true\">C</span>Corvane "
         "<small>Results</small></a>\r\n</div></header>\r\n<main id=\"main\">\r\n"
         "<section class=\"card narrow\" aria-labelledby=\"page-title\">\r\n<h1 "
         "id=\"page-title\">" +
         title + "</h1>\r\n" + card + "<div class=\"btn-row\"><a class=\"btn\" href=\"" + root +
         "/corvanelogon.htm\">Go to the logon page</a></div>\r\n</section>\r\n</main>\r\n"
         "<footer class=\"site\">Laboratory results for clinicians</footer>\r\n</body>\r\n"
         "</html>\r\n";
}

// The page script of a page that ends a session: it forgets the pages of the session, so that
// they hide when "Back" shows one, and has the session's pages in other tabs hide too.
std::string SessionEndScript() {
  // Both data attributes carry "end". The tag reaches the page's head through SitePage's script
  // argument.
  return "<script src=\"" + HtmlEscape(GatewayState().CorvaneRoot) +
         "/corvane.js\" data-session=\"end\" data-all-tabs=\"end\"></script>\r\n";
}

}  // namespace

std::string LoggedOffPage() {
  return SitePage("You have logged off", SessionEndScript(),
                  "<p class=\"notice notice-good\" role=\"status\">The pages you opened no longer "
                  "show results.</p>\r\n");
}

std::string LogOffNotRecordedPage(const std::string& sessionStamp, const std::string& access) {
  // The stamp and access data are escaped into hidden fields, so the retry form posts them back to
  // the relative "logoff" address exactly as they were posted before.
  return SitePage(
      "Log off not recorded", SessionEndScript(),
      "<p class=\"notice notice-warn\" role=\"alert\">The results server could not record that "
      "you logged off, so the pages of this session may still open results until the session "
      "runs out.</p>\r\n<p>Try to log off again in a moment. Close the browser (all its "
      "windows) if it still fails, so that nobody goes on with your session.</p>\r\n"
      "<form action=\"logoff\" method=\"POST\"><input type=\"hidden\" name=\"SESSIONID\" "
      "value=\"" +
          HtmlEscape(sessionStamp) + "\"><input type=\"hidden\" name=\"ACCESS\" value=\"" +
          HtmlEscape(access) +
          "\"><div class=\"btn-row\"><button type=\"submit\">Try to log off again</button>"
          "</div></form>\r\n");
}

std::string PostOnlyPage() {
  // An empty script argument means no page script: this page ends no session.
  return SitePage("This page opens from its form only", "",
                  "<p>The address of this page answers a form of the results pages, so it "
                  "cannot be opened on its own: from the address bar, a bookmark or a link. "
                  "Log on and find the page again from the search.</p>\r\n");
}

std::string RegistrationNameRefusedPage(const std::string& userName) {
  // The user name is escaped, so a name holding "<" or "&" shows as text inside the strong
  // element.
  return SitePage("This user name cannot be registered", "",
                  "<p class=\"notice notice-bad\" role=\"alert\">The user name <strong>" +
                      HtmlEscape(userName) +
                      "</strong> holds *, ? or [, which the list of registrations would read as a "
                      "pattern, so no computer can be registered for it. Nothing was "
                      "registered.</p>\r\n<p>Register with the user name you log on with, "
                      "without these characters. <a href=\"security\">Start again</a>.</p>\r\n");
}

std::string NotFoundPage() {
  return SitePage("This page does not exist", "",
                  "<p>The results pages have no page at this address. Log on and find the page "
                  "again from the search.</p>\r\n");
}

void ForgetKeptPages(web::TWebResponse& response) {
  // "no-store" keeps this answer itself out of any cache. "Clear-Site-Data" asks the browser to
  // drop what it already keeps for the origin, and its value must stay quoted.
  response.SetCustomHeader("Cache-Control", "no-store");
  response.SetCustomHeader("Clear-Site-Data", "\"cache\"");
}

void RedirectTimedOutSession(web::TWebResponse& response, const std::string& url) {
  // The cache headers, status and location are all set before SendResponse below, since nothing
  // added after sending reaches the browser.
  ForgetKeptPages(response);
  response.SetStatusCode(302);
  response.SetCustomHeader("Location", url);
  // The link text and href get the escaped url, while the Location header carries it unescaped.
  const std::string link = HtmlEscape(url);
  response.SetContent(
      "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"windows-1252\">\r\n"
      "<title>Your session has timed out</title>\r\n</head>\r\n<body>\r\n<p><a href=\"" +
      link + "\">" + link + "</a></p>\r\n</body>\r\n</html>\r\n");
  // The response is sent here rather than left to the handler's return.
  response.SendResponse();
}

}  // namespace gateway
