// The short pages of the chart extension for a request it has no answer for: an address it does
// not answer, or an address asked with a method it does not take. A browser shows the page
// instead of its own error screen; the page leads to the site's logon page.
#pragma once

#include <string>

namespace plotserve {

// The page of an address the chart does not answer (status 404).
std::string NotFoundPage();

// The page of an address asked with a method it does not take (status 405).
std::string MethodNotAllowedPage();

}  // namespace plotserve
