#include "chart/address_pages.h"

namespace plotserve {
namespace {

// The chart extension does not know the gateway's settings: the logon page is the site's own,
// at the root of the web server's site.
constexpr const char* kLogonPage = "/corvanelogon.htm";

std::string ShortPage(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<title>" +
         title + " &middot; Corvane Results</title>\r\n</head>\r\n<body>\r\n<main>\r\n<h1>" +
         title + "</h1>\r\n<p>" + text + "</p>\r\n<p><a href=\"" + kLogonPage +
         "\">Go to the logon page</a></p>\r\n</main>\r\n</body>\r\n</html>\r\n";
}

}  // namespace

std::string NotFoundPage() {
  return ShortPage("This page does not exist",
                   "The chart server has no page at this address. Charts open from the result "
                   "pages: log on and find the patient's results again.");
}

std::string MethodNotAllowedPage() {
  return ShortPage("This page cannot be opened this way",
                   "The chart server does not answer this address for the way it was asked. "
                   "Charts open from the result pages: log on and find the patient's results "
                   "again.");
}

}  // namespace plotserve
